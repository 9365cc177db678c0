#!/usr/bin/python3
"""Clicks of the pointer for the X11 tests, given to the X server in one
piece: the pointer moves to the point, then the button is pressed and
released COUNT times.

  clicks.py X Y BUTTON COUNT

xdotool sends each press and release on its own and sleeps between the
clicks, so on a loaded machine two of its clicks can reach the server
further apart than the double-click interval and count as two single
clicks. Here every event goes out in one write and the server reads and
stamps them together: their event times lie within a few milliseconds of
each other however late anything runs. The status is 1 when there is no
X server with the XTEST extension.
"""
import ctypes
import sys


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    x, y, button, count = (int(v) for v in argv[1:])
    xlib = ctypes.CDLL('libX11.so.6')
    xtest = ctypes.CDLL('libXtst.so.6')
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultScreen.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtest.XTestQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4
    xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_ulong]
    xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = xlib.XOpenDisplay(None)
    if not display:
        print('clicks.py: no X server')
        return 1
    numbers = [ctypes.c_int() for _ in range(4)]
    if not xtest.XTestQueryExtension(display, *[ctypes.byref(n) for n in numbers]):
        print('clicks.py: the X server has no XTEST extension')
        return 1
    # Each request is only queued here (a delay of 0: at once when read);
    # the one XSync writes them all and waits until the server took them.
    xtest.XTestFakeMotionEvent(display, xlib.XDefaultScreen(display), x, y, 0)
    for _ in range(count):
        xtest.XTestFakeButtonEvent(display, button, 1, 0)
        xtest.XTestFakeButtonEvent(display, button, 0, 0)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
