// Times a program's start-up to its window: launches PROGRAM, waits for the X server to map a
// top-level window titled TITLE, prints the milliseconds from launch to that map, then asks the
// program to quit with SIGINT (as a user's quit request) and exits with 0 when it ended with 0.
//     window_watch TITLE PROGRAM [ARGUMENTS...]
// Uses the X server of DISPLAY; the map is seen as an event, not polled.
#include "XWindows.h"


#include <chrono>
#include <csignal>
#include <cstdio>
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
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: window_watch TITLE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }

    const std::string wanted = argv[1];
    const std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));

    if (display == nullptr)
    {
        std::fprintf (stderr, "window_watch: no X display\n");
        return 2;
    }

    XSetErrorHandler (ignoreXErrors);
    const auto root = DefaultRootWindow (display.get());
    XSelectInput (display.get(), root, SubstructureNotifyMask);
    XSync (display.get(), False);

    const auto start = Clock::now();
    const pid_t child = fork();

    if (child < 0)
        return 2;

    if (child == 0)
    {
        execvp (argv[2], argv + 2);
        _exit (127);
    }

    double shownMs = -1;
    const auto connection = ConnectionNumber (display.get());

    while (shownMs < 0)
    {
        while (XPending (display.get()) > 0 && shownMs < 0)
        {
            XEvent event {};
            XNextEvent (display.get(), &event);
            const auto now = Clock::now();
            Window window = None;

            if (event.type == MapNotify)
                window = event.xmap.window;
            else if (event.type == CreateNotify)
                XSelectInput (display.get(), event.xcreatewindow.window, PropertyChangeMask);   // in case the title comes after the map
            else if (event.type == PropertyNotify)
                window = event.xproperty.window;

            if (window != None && titleOf (display.get(), window) == wanted && isViewable (display.get(), window))
                shownMs = std::chrono::duration<double, std::milli> (now - start).count();
        }

        if (shownMs >= 0)
            break;

        const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();

        if (elapsedMs > giveUpAfterMs || waitpid (child, nullptr, WNOHANG) == child)
        {
            std::fprintf (stderr, "window_watch: no window \"%s\" within %d ms\n", wanted.c_str(), giveUpAfterMs);
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
            return 1;
        }

        pollfd descriptor { connection, POLLIN, 0 };
        poll (&descriptor, 1, 10);
    }

    std::printf ("%.1f\n", shownMs);
    std::fflush (stdout);

    kill (child, SIGINT);
    const auto status = waitForExit (child, quitWithinMs);

    if (status < 0)
    {
        std::fprintf (stderr, "window_watch: %s did not quit within %d ms\n", argv[2], quitWithinMs);
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
        return 1;
    }

    if (status != 0)
        std::fprintf (stderr, "window_watch: %s exited with %d\n", argv[2], status);

    return status == 0 ? 0 : 1;
}
