// Times a click to the dialog it opens: clicks (through the XTest extension, as a user's mouse
// would) at X, Y inside the top-level window titled WINDOW, prints the milliseconds from the
// button's release to the map of a top-level window titled DIALOG, then presses Escape and waits
// for the dialog to go. Exits with 0 when the dialog came and went, 1 otherwise.
//     click_to_dialog WINDOW X Y DIALOG [TIMEOUT_MS]        (default time-out 10000 ms)
// Uses the X server of DISPLAY; the map is seen as an event, not polled.
#include "XWindows.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>

namespace
{
    using namespace XWindows;
    using Clock = std::chrono::steady_clock;

    /** The viewable top-level window with the title, or None. */
    Window findWindow (Display* display, const std::string& title)
    {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        Window found = None;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == None; ++i)
                if (titleOf (display, children[i]) == title && isViewable (display, children[i]))
                    found = children[i];

            XFree (children);
        }

        return found;
    }

    /** Hands each X event to seen until it returns true (then true) or the time is up (false). */
    bool waitForEvent (Display* display, int timeoutMs, const std::function<bool (const XEvent&)>& seen)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

        while (Clock::now() < deadline)
        {
            while (XPending (display) > 0)
            {
                XEvent event {};
                XNextEvent (display, &event);

                if (event.type == CreateNotify)   // in case the title comes after the map
                    XSelectInput (display, event.xcreatewindow.window, PropertyChangeMask | StructureNotifyMask);

                if (seen (event))
                    return true;
            }

            pollfd descriptor { ConnectionNumber (display), POLLIN, 0 };
            poll (&descriptor, 1, 5);
        }

        return false;
    }
}

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: click_to_dialog WINDOW X Y DIALOG [TIMEOUT_MS]\n");
        return 2;
    }

    const std::string windowTitle = argv[1], dialogTitle = argv[4];
    const int x = std::atoi (argv[2]), y = std::atoi (argv[3]);
    const int timeoutMs = argc > 5 ? std::atoi (argv[5]) : 10000;
    const std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (display == nullptr || ! XTestQueryExtension (display.get(), &eventBase, &errorBase, &major, &minor))
    {
        std::fprintf (stderr, "click_to_dialog: no X display with the XTest extension\n");
        return 2;
    }

    auto* const d = display.get();
    XSetErrorHandler (ignoreXErrors);
    const auto window = findWindow (d, windowTitle);

    if (window == None)
    {
        std::fprintf (stderr, "click_to_dialog: no window \"%s\"\n", windowTitle.c_str());
        return 1;
    }

    XSelectInput (d, DefaultRootWindow (d), SubstructureNotifyMask);

    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates (d, window, DefaultRootWindow (d), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (d, -1, rootX, rootY, CurrentTime);
    XSync (d, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));   // as a hand rests before it clicks

    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
    const auto clicked = Clock::now();

    Window dialog = None;
    const auto isDialog = [&] (Window w) { return titleOf (d, w) == dialogTitle && isViewable (d, w); };

    const auto shown = waitForEvent (d, timeoutMs, [&] (const XEvent& event)
    {
        const auto w = event.type == MapNotify ? event.xmap.window
                     : event.type == PropertyNotify ? event.xproperty.window : None;

        if (w != None && isDialog (w))
            dialog = w;

        return dialog != None;
    });

    if (! shown)
    {
        std::fprintf (stderr, "click_to_dialog: no dialog \"%s\" within %d ms\n", dialogTitle.c_str(), timeoutMs);
        return 1;
    }

    std::printf ("%.1f\n", std::chrono::duration<double, std::milli> (Clock::now() - clicked).count());
    std::fflush (stdout);

    // Escape closes the dialog (it has the keyboard focus once shown).
    XSelectInput (d, dialog, StructureNotifyMask);
    const auto escape = XKeysymToKeycode (d, XK_Escape);
    const auto gone = [&]
    {
        XTestFakeKeyEvent (d, escape, True, CurrentTime);
        XTestFakeKeyEvent (d, escape, False, CurrentTime);
        XSync (d, False);

        return waitForEvent (d, 1000, [&] (const XEvent& event)
        {
            return (event.type == UnmapNotify && event.xunmap.window == dialog)
                || (event.type == DestroyNotify && event.xdestroywindow.window == dialog);
        });
    };

    for (int attempt = 0; attempt < timeoutMs / 1000; ++attempt)
        if (gone())
            return 0;

    std::fprintf (stderr, "click_to_dialog: the dialog did not close on Escape\n");
    return 1;
}
