#include "link/NetworkLink.h"

#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/LinkStop.h"
#include "link/NetworkExchange.h"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
    constexpr int linkModeCheckMs = 500;
    constexpr int waitBeforeScanMs = 2000;

    std::mutex threadMutex;
    std::thread networkThread;

    /** A program that never calls stopNetworkLink must not end in std::terminate or leave the
        thread running while statics go: the handler stops it at exit, before the statics it uses
        (built here first) are destroyed. */
    void stopAtExit()
    {
        static const bool registered = []
        {
            detail::listenerRegistryMutex();
            detail::listenerRegistry();
            networkLinkStop();
            return std::atexit ([] { stopNetworkLink(); }) == 0;
        }();

        (void) registered;
    }
}

void networkThreadMain()
{
    auto& stop = networkLinkStop();

    // startNetworkLink has set the mode to MIDI already, before this thread existed, so that a
    // mode set right after the start is never overwritten by a late thread start.
    while (! stop.isRequested())
    {
        do
        {
            if (! stop.waitFor (linkModeCheckMs))
                return;
        }
        while (linkMode.load() != linkModeNetwork);

        scanNetwork();
        linkMode.store (linkModeMidi);
        raiseOnListeners ([] (IPQuorvantelleListener& listener) { listener.onMidiLinkResumed(); });
    }
}

void scanNetwork()
{
    if (! networkLinkStop().waitFor (waitBeforeScanMs))
        return;

    for (const auto& address : listBroadcastAddresses())
    {
        if (networkLinkStop().isRequested())
            return;

        discoverAndConnect (address);
    }
}

void startNetworkLink()
{
    const std::lock_guard<std::mutex> lock (threadMutex);

    if (networkThread.joinable())
        return;

    stopAtExit();
    networkLinkStop().clear();
    linkMode.store (linkModeMidi);

    try
    {
        networkThread = std::thread (networkThreadMain);
    }
    catch (const std::system_error&)
    {
        // No thread: the program stays on the MIDI link.
    }
}

void stopNetworkLink()
{
    const std::lock_guard<std::mutex> lock (threadMutex);
    networkLinkStop().request();

    if (networkThread.joinable())
        networkThread.join();

    networkLinkStop().clear();
}
