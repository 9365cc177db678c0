#!/usr/bin/python3
"""The click benchmark: from a click sent to the X server to the pixels that
answer it, for the engine (a stack whose mouseUp handler changes its
background colour) and for a minimal Xlib program that flips the colour of
a rectangle on each release, in the same run on the same server. Prints the
median and the ratio.

  click_bench.py KXENGINE MKINSTALLER [EVENTS]     (a Release build)
"""
import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def load_x():
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11'))
    xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library('Xtst'))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetPixel.restype = ctypes.c_ulong
    xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return xlib, xtst


def pixel(xlib, display, root):
    image = xlib.XGetImage(display, root, 100, 100, 1, 1, 0xFFFFFFFF, 2)
    if not image:
        return None
    value = xlib.XGetPixel(image, 0, 0) & 0xFFFFFF
    xlib.XDestroyImage(image)
    return value


def wait_for_colour(xlib, display, root, colour, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if pixel(xlib, display, root) == colour:
            return True
        time.sleep(0.01)
    return False


def measure(xlib, xtst, display, root, events):
    """Clicks in the window and times until the pixel at (100, 100) changes.
    The clicks alternate between two points further apart than the
    double-click distance, so that each is a single click."""
    times = []
    for index in range(events):
        place = 90 + 20 * (index % 2)
        xlib.XWarpPointer(display, 0, root, 0, 0, 0, 0, place, place)
        xlib.XSync(display, 0)
        before = pixel(xlib, display, root)
        start = time.perf_counter()
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        xlib.XFlush(display)
        while pixel(xlib, display, root) == before:
            if time.perf_counter() - start > 5.0:
                raise RuntimeError('no answer to a click')
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def run(engine, mkinstaller, events):
    work = tempfile.mkdtemp()
    number = 120
    while os.path.exists('/tmp/.X%d-lock' % number):
        number += 1
    server = subprocess.Popen(['Xvfb', ':%d' % number, '-screen', '0', '640x480x24', '-nolisten', 'tcp'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ['DISPLAY'] = ':%d' % number
    processes = []
    try:
        xlib, xtst = load_x()
        display = None
        for _ in range(200):
            display = xlib.XOpenDisplay(None)
            if display:
                break
            time.sleep(0.05)
        if not display:
            raise RuntimeError('Xvfb did not start')
        root = xlib.XDefaultRootWindow(display)
        reference = os.path.join(work, 'reference')
        subprocess.check_call(['cc', '-O2', '-o', reference, os.path.join(HERE, 'click_reference.c'), '-lX11'])
        probe = os.path.join(work, 'probe')
        subprocess.check_call([mkinstaller, '--engine', engine, '--main-stack', os.path.join(HERE, 'click_probe.kxs'),
                               '--output', probe], stdout=subprocess.DEVNULL)
        results = {}
        for name, command in (('reference', [reference]), ('engine', [probe])):
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            processes.append(process)
            if not wait_for_colour(xlib, display, root, 0x3366CC):
                raise RuntimeError(name + ' showed no window')
            results[name] = measure(xlib, xtst, display, root, events)
            process.kill()
            process.wait()
            time.sleep(0.2)
        print('click to pixels, median of %d: reference %.3f ms, engine %.3f ms, ratio %.2f' %
              (events, results['reference'] * 1000, results['engine'] * 1000,
               results['engine'] / results['reference']))
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
        server.kill()
        server.wait()


if __name__ == '__main__':
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    run(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1000)
