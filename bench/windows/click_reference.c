/* The reference for the click benchmark: the least an X client does to
 * answer a click with pixels. A 200x200 window whose colour flips between
 * two on every release of the first button. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void)
{
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 200, 200, 0, 0,
                                        0x3366CC);
    XStoreName(display, window, "Reference");
    XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask | ExposureMask);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, NULL);
    unsigned long colours[2] = {0x3366CC, 0xCC6633};
    int which = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonRelease && event.xbutton.button == Button1)
            which = !which;
        else if (event.type != Expose)
            continue;
        XSetForeground(display, gc, colours[which]);
        XFillRectangle(display, window, gc, 0, 0, 200, 200);
        XFlush(display);
    }
}
