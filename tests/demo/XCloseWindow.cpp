// Xlib on its own: its macros (None, Status, Display...) would clash with the test framework's names.
#include <X11/Xlib.h>

#include <string>

namespace DemoTest {

bool CloseWindow(const std::string& display, unsigned long window) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(x, window, False, NoEventMask, &e);
    XFlush(x);
    XCloseDisplay(x);
    return sent != 0;
}

}  // namespace DemoTest
