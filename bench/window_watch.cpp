// Times a program's start-up to its window drawn: launches PROGRAM, follows every top-level window
// it creates, and prints two times in milliseconds since the launch: when a window titled TITLE of
// WIDTH x HEIGHT was mapped, and when the program first drew something into that window (the first
// damage report on it after which the window is not blank). Then it asks the program to quit with
// SIGINT (as a user's quit request) and exits with 0 when the program ended with 0.
//     window_watch TITLE WIDTH HEIGHT PROGRAM [ARGUMENTS...]
// Uses the X server of DISPLAY, which needs the DAMAGE extension. Windows are watched from their
// creation, so a window that maps small first and is drawn before it takes its final size is not
// taken for the final one. The windows are created with no background, so every damage is the
// program's own drawing; but JUCE may first copy a blank (all-zero) image into a window that it adds
// to the desktop before showing its content, so a damage after which the window still reads blank
// does not count. With WINDOW_WATCH_LOG set, every event is written to standard error.
#include "XWindows.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using namespace XWindows;
    using Clock = std::chrono::steady_clock;
    constexpr int giveUpAfterMs = 20000;
    constexpr int quitWithinMs = 5000;

    /** Waits for the child for up to the given time; its exit status, or -1. */
    int waitForExit (pid_t child, int withinMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (withinMs);

        while (Clock::now() < deadline)
        {
            int status = 0;

            if (waitpid (child, &status, WNOHANG) == child)
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

            usleep (2000);
        }

        return -1;
    }

    /** Whether the damaged area holds anything but zero pixels, read on three rows across it. */
    bool showsSomething (Display* display, Window window, const XRectangle& area)
    {
        for (const auto row : { area.height / 4, area.height / 2, 3 * area.height / 4 })
        {
            auto* image = XGetImage (display, window, area.x, area.y + row, area.width, 1, AllPlanes, ZPixmap);

            if (image == nullptr)
                continue;

            bool found = false;

            for (int x = 0; x < image->width && ! found; ++x)
                found = XGetPixel (image, x, 0) != 0;

            XDestroyImage (image);

            if (found)
                return true;
        }

        return false;
    }

    /** What is known of one top-level window of the program. */
    struct Watched
    {
        int width = 0, height = 0;
        bool mapped = false;
        double mappedMs = -1;   // the last time it was mapped
    };
}

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: window_watch TITLE WIDTH HEIGHT PROGRAM [ARGUMENTS...]\n");
        return 2;
    }

    const std::string wanted = argv[1];
    const int wantedWidth = std::atoi (argv[2]), wantedHeight = std::atoi (argv[3]);
    const bool logEvents = std::getenv ("WINDOW_WATCH_LOG") != nullptr;
    const std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));

    if (display == nullptr)
    {
        std::fprintf (stderr, "window_watch: no X display\n");
        return 2;
    }

    int damageEvent = 0, damageError = 0;

    if (! XDamageQueryExtension (display.get(), &damageEvent, &damageError))
    {
        std::fprintf (stderr, "window_watch: the X server has no DAMAGE extension\n");
        return 2;
    }

    XSetErrorHandler (ignoreXErrors);
    const auto root = DefaultRootWindow (display.get());
    XSelectInput (display.get(), root, SubstructureNotifyMask);
    XSync (display.get(), False);

    const auto start = Clock::now();
    const auto sinceStartMs = [start] (Clock::time_point t) { return std::chrono::duration<double, std::milli> (t - start).count(); };
    const pid_t child = fork();

    if (child < 0)
        return 2;

    if (child == 0)
    {
        execvp (argv[4], argv + 4);
        _exit (127);
    }

    std::map<Window, Watched> windows;
    double mappedMs = -1, drawnMs = -1;
    const auto connection = ConnectionNumber (display.get());

    // The final window: the title, the size, and mapped.
    const auto isFinal = [&display, wanted, wantedWidth, wantedHeight] (Window window, const Watched& watched)
    {
        return watched.mapped && watched.width == wantedWidth && watched.height == wantedHeight
            && titleOf (display.get(), window) == wanted;
    };

    while (drawnMs < 0)
    {
        while (XPending (display.get()) > 0 && drawnMs < 0)
        {
            XEvent event {};
            XNextEvent (display.get(), &event);
            const auto now = Clock::now();

            if (event.type == CreateNotify && event.xcreatewindow.parent == root)
            {
                // Before the program can map it, let alone draw: nothing it draws goes unseen.
                auto& watched = windows[event.xcreatewindow.window];
                watched.width = event.xcreatewindow.width;
                watched.height = event.xcreatewindow.height;
                XDamageCreate (display.get(), event.xcreatewindow.window, XDamageReportRawRectangles);   // freed with the window

                if (logEvents)
                    std::fprintf (stderr, "%8.1f create 0x%lx %dx%d\n", sinceStartMs (now), event.xcreatewindow.window,
                                  watched.width, watched.height);
            }
            else if (event.type == ConfigureNotify && windows.count (event.xconfigure.window) > 0)
            {
                auto& watched = windows[event.xconfigure.window];
                watched.width = event.xconfigure.width;
                watched.height = event.xconfigure.height;

                if (logEvents)
                    std::fprintf (stderr, "%8.1f configure 0x%lx %dx%d\n", sinceStartMs (now), event.xconfigure.window,
                                  watched.width, watched.height);
            }
            else if ((event.type == MapNotify || event.type == UnmapNotify) && windows.count (event.xmap.window) > 0)
            {
                auto& watched = windows[event.xmap.window];
                watched.mapped = event.type == MapNotify;
                watched.mappedMs = sinceStartMs (now);

                if (logEvents)
                    std::fprintf (stderr, "%8.1f %s 0x%lx \"%s\"\n", sinceStartMs (now), event.type == MapNotify ? "map" : "unmap",
                                  event.xmap.window, titleOf (display.get(), event.xmap.window).c_str());
            }
            else if (event.type == DestroyNotify)
            {
                windows.erase (event.xdestroywindow.window);
            }
            else if (event.type == damageEvent + XDamageNotify)
            {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&> (event);
                const auto found = windows.find (damage.drawable);
                const auto ofFinalWindow = found != windows.end() && damage.geometry.width == wantedWidth
                                        && damage.geometry.height == wantedHeight && isFinal (found->first, found->second);
                const auto drawn = ofFinalWindow && showsSomething (display.get(), damage.drawable, damage.area);

                if (logEvents)
                    std::fprintf (stderr, "%8.1f damage 0x%lx %dx%d+%d+%d of %dx%d%s\n", sinceStartMs (now), damage.drawable,
                                  damage.area.width, damage.area.height, damage.area.x, damage.area.y,
                                  damage.geometry.width, damage.geometry.height, ofFinalWindow && ! drawn ? " (blank)" : "");

                if (drawn)
                {
                    drawnMs = sinceStartMs (now);
                    mappedMs = found->second.mappedMs;
                }
            }
        }

        if (drawnMs >= 0)
            break;

        const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();

        if (elapsedMs > giveUpAfterMs || waitpid (child, nullptr, WNOHANG) == child)
        {
            std::fprintf (stderr, "window_watch: no window \"%s\" of %d x %d drawn within %d ms\n",
                          wanted.c_str(), wantedWidth, wantedHeight, giveUpAfterMs);
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
            return 1;
        }

        pollfd descriptor { connection, POLLIN, 0 };
        poll (&descriptor, 1, 10);
    }

    std::printf ("%.1f %.1f\n", mappedMs, drawnMs);
    std::fflush (stdout);

    kill (child, SIGINT);
    const auto status = waitForExit (child, quitWithinMs);

    if (status < 0)
    {
        std::fprintf (stderr, "window_watch: %s did not quit within %d ms\n", argv[4], quitWithinMs);
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
        return 1;
    }

    if (status != 0)
        std::fprintf (stderr, "window_watch: %s exited with %d\n", argv[4], status);

    return status == 0 ? 0 : 1;
}
