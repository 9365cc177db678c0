#!/usr/bin/python3
"""What a window manager would do to a window, for the X11 tests (there is
no window manager on their server): ask it to close (WM_DELETE_WINDOW),
iconify it (WM_STATE iconic, then unmapped) and restore it.

  xwm.py close|iconify|restore WINDOW      (the display from $DISPLAY)
  xwm.py monitors                          splits the screen into two monitors
                                           side by side, the left one primary
  xwm.py workarea X Y WIDTH HEIGHT         says the desktop's working area is that
                                           (_NET_WORKAREA), as a panel would make it
  xwm.py pixels X Y [X Y ...]              prints the screen's pixel at each point
                                           as R,G,B, read from the root window
                                           (what the server shows, composited)
  xwm.py waitgrab                          waits (up to 10 s) until another
                                           client holds the pointer grabbed
"""
import ctypes
import sys
import time

xlib = ctypes.CDLL('libX11.so.6')
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
xlib.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]


class MonitorInfo(ctypes.Structure):
    _fields_ = [('name', ctypes.c_ulong), ('primary', ctypes.c_int), ('automatic', ctypes.c_int),
                ('noutput', ctypes.c_int), ('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int),
                ('height', ctypes.c_int), ('mwidth', ctypes.c_int), ('mheight', ctypes.c_int),
                ('outputs', ctypes.c_void_p)]


def split_monitors(display):
    xrandr = ctypes.CDLL('libXrandr.so.2')
    xrandr.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(MonitorInfo)]
    root = xlib.XDefaultRootWindow(display)
    width, height = xlib.XDisplayWidth(display, 0), xlib.XDisplayHeight(display, 0)
    for index, name in enumerate((b'LEFT', b'RIGHT')):
        monitor = MonitorInfo()
        monitor.name = xlib.XInternAtom(display, name, 0)
        monitor.primary = 1 if index == 0 else 0
        monitor.x, monitor.y = index * (width // 2), 0
        monitor.width, monitor.height = width // 2, height
        monitor.mwidth, monitor.mheight = width // 8, height // 4
        xrandr.XRRSetMonitor(display, root, ctypes.byref(monitor))


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]


def main(argv):
    display = xlib.XOpenDisplay(None)
    if not display:
        print('no display')
        return 1
    if argv[1] == 'pixels':
        xlib.XGetImage.restype = ctypes.c_void_p
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XGetPixel.restype = ctypes.c_ulong
        xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
        root = xlib.XDefaultRootWindow(display)
        points = [int(v) for v in argv[2:]]
        colours = []
        for x, y in zip(points[0::2], points[1::2]):
            image = xlib.XGetImage(display, root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
            pixel = xlib.XGetPixel(image, 0, 0)
            xlib.XDestroyImage(image)
            colours.append('%d,%d,%d' % (pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF))
        print(' '.join(colours))
        xlib.XCloseDisplay(display)
        return 0
    if argv[1] == 'workarea':
        area = (ctypes.c_long * 4)(*(int(v) for v in argv[2:6]))
        workarea = xlib.XInternAtom(display, b'_NET_WORKAREA', 0)
        xlib.XChangeProperty(display, xlib.XDefaultRootWindow(display), workarea, 6, 32, 0, area, 4)  # CARDINAL
        xlib.XSync(display, 0)
        xlib.XCloseDisplay(display)
        return 0
    if argv[1] == 'waitgrab':
        # A grab of our own succeeds while nobody holds the pointer: it is
        # let go at once and tried again.
        xlib.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        xlib.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        root = xlib.XDefaultRootWindow(display)
        for _ in range(200):
            status = xlib.XGrabPointer(display, root, 0, 0, 1, 1, 0, 0, 0)
            if status == 1:  # AlreadyGrabbed
                xlib.XCloseDisplay(display)
                return 0
            if status == 0:
                xlib.XUngrabPointer(display, 0)
            xlib.XSync(display, 0)
            time.sleep(0.05)
        print('nobody grabbed the pointer')
        xlib.XCloseDisplay(display)
        return 1
    if argv[1] == 'monitors':
        split_monitors(display)
        xlib.XSync(display, 0)
        xlib.XCloseDisplay(display)
        return 0
    window = int(argv[2], 0)
    if argv[1] == 'close':
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = xlib.XInternAtom(display, b'WM_PROTOCOLS', 0)
        event.format = 32
        event.data[0] = xlib.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
        xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    elif argv[1] in ('iconify', 'restore'):
        wm_state = xlib.XInternAtom(display, b'WM_STATE', 0)
        state = (ctypes.c_long * 2)(3 if argv[1] == 'iconify' else 1, 0)
        xlib.XChangeProperty(display, window, wm_state, wm_state, 32, 0, state, 2)
        if argv[1] == 'iconify':
            xlib.XUnmapWindow(display, window)
        else:
            xlib.XMapWindow(display, window)
    else:
        print(__doc__)
        return 2
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
