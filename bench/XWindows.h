#pragma once

// What the benchmarks' X tools need to know of a top-level window: its title and whether it shows.
#include <X11/Xlib.h>

#include <string>

namespace XWindows
{
    struct DisplayCloser
    {
        void operator() (Display* display) const { XCloseDisplay (display); }
    };

    /** A text property of the window, whatever its type (JUCE writes WM_NAME as UTF8_STRING). */
    inline std::string textProperty (Display* display, Window window, const char* name)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string text;

        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False, AnyPropertyType,
                                &type, &format, &count, &remaining, &data) == Success
            && data != nullptr && format == 8)
            text.assign (reinterpret_cast<const char*> (data), count);

        if (data != nullptr)
            XFree (data);

        return text;
    }

    inline std::string titleOf (Display* display, Window window)
    {
        const auto title = textProperty (display, window, "_NET_WM_NAME");
        return title.empty() ? textProperty (display, window, "WM_NAME") : title;
    }

    inline bool isViewable (Display* display, Window window)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, window, &attributes) && attributes.map_state == IsViewable;
    }

    inline int ignoreXErrors (Display*, XErrorEvent*) { return 0; }   // a window may vanish while we look at it
}
