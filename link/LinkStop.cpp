/*
 * Lets the network link's threads be stopped from another thread. One mutex guards both the
 * request flag and the set of watched sockets. request() wakes condition-variable waits and shuts
 * down watched sockets, and clear() makes the stop usable again.
 */
#include "link/LinkStop.h"

#include "link/platform/UdpSocket.h"

#include <chrono>

void LinkStop::request()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        requested = true;

        // Under the lock: a socket cannot be closed (it unwatches first) while it is shut down here.
        for (auto* socket : sockets)
            socket->shutdown();
    }

    // Notified after the lock is released; waiters recheck requested under the lock, so none
    // misses the request.
    wakeUp.notify_all();
}

void LinkStop::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    requested = false;
}

bool LinkStop::isRequested() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return requested;
}

bool LinkStop::waitFor (int milliseconds)
{
    std::unique_lock<std::mutex> lock (mutex);
    // A request made before the call makes wait_for return true at once, so this returns false
    // without waiting.
    return ! wakeUp.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return requested; });
}

void LinkStop::watch (UdpSocket& socket)
{
    const std::lock_guard<std::mutex> lock (mutex);
    sockets.insert (&socket);

    if (requested)
        socket.shutdown();
}

void LinkStop::unwatch (UdpSocket& socket)
{
    const std::lock_guard<std::mutex> lock (mutex);
    sockets.erase (&socket);
}

LinkStop& networkLinkStop()
{
    // A function-local static, created once on the first call and shared by every caller.
    static LinkStop stop;
    return stop;
}
