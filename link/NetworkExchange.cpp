/*
 * Finds a device through each adapter's broadcast address and holds the exchange with it over one
 * UDP socket. discoverAndConnect sends the discovery query, takes the first answer within the
 * time-out as the device, and hands the same socket to runSession. runSession connects the socket
 * and starts a polling thread running sessionPollLoop. It then receives on its own thread and
 * routes each datagram by its first byte. The two threads share unansweredStatusQueries: the
 * poller counts each status query it sends and gives up past five, and the receiver resets the
 * count on every status datagram.
 */
#include "link/NetworkExchange.h"

#include "link/DeviceMessages.h"
#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/LinkStop.h"
#include "link/NetworkMessages.h"
#include "link/NetworkUpgrade.h"
#include "link/ReplyDispatcher.h"
#include "link/SysexQueue.h"
#include "link/platform/UdpSocket.h"

#include <array>
#include <system_error>
#include <thread>

// The countdown starts at five and drops by one each polling cycle, so the first device-message
// request goes on the sixth cycle.
std::atomic<int> deviceMessageCountdown { 5 };

namespace
{
    constexpr int discoveryTimeoutMs = 500;
    constexpr int exchangeTimeoutMs = 2000;
    constexpr int firstCycleDelayMs = 200;
    constexpr int shortWaitMs = 10;
    constexpr int idleCycleWaitMs = 100;
    constexpr int maxUnansweredStatusQueries = 5;
    constexpr int deviceMessagePauseCycles = 100;

    bool wait (int milliseconds)
    {
        return networkLinkStop().waitFor (milliseconds);
    }

    bool send (UdpSocket& socket, const std::vector<uint8_t>& bytes)
    {
        return socket.send (bytes.data(), bytes.size());
    }

    /** Sends every queued message, one datagram each, back to back; returns how many went. */
    int sendQueuedMessages (UdpSocket& socket)
    {
        int sent = 0;

        // The queue's lock is held only while a message is taken, never during the send.
        while (SysexQueue::size() != 0)
        {
            send (socket, SysexQueue::waitAndPop());
            ++sent;
        }

        return sent;
    }

    bool isSameAddress (const sockaddr_in& a, const sockaddr_in& b)
    {
        return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
    }

    void dispatchDatagram (const uint8_t* bytes, int length)
    {
        // Every caller passes a length above zero, so the first byte exists; that byte alone
        // chooses the handler.
        if (bytes[0] == sysexStart)
        {
            handleDeviceSysex (bytes, length);
        }
        else if (bytes[0] == NetworkProtocol::identityReplyStart)
        {
            handleIdReply (bytes, length);
        }
        else
        {
            decodeNetTrackStatus (bytes, length);
            unansweredStatusQueries.store (0);   // any status datagram counts as an answer, accepted or not
        }
    }
}

//==============================================================================
std::vector<sockaddr_in> broadcastAddressesOf (const std::vector<AdapterAddress>& adapters)
{
    std::vector<sockaddr_in> addresses;
    addresses.reserve (adapters.size());

    for (const auto& adapter : adapters)
    {
        const auto prefix = adapter.prefixLength;
        // Shifting a 32-bit value by 32 or more is undefined, so those prefixes are settled apart.
        // With prefix 0 or less every bit is a host bit, and with 32 none is. With prefix 24 the
        // shift gives 0xFF, so 0xC0A80107 becomes 0xC0A801FF.
        const uint32_t hostBits = prefix <= 0 ? 0xFFFFFFFFu
                                : prefix >= 32 ? 0u
                                : (0xFFFFFFFFu >> prefix);
        addresses.push_back (makeSocketAddress (adapter.address | hostBits, 0));
    }

    return addresses;
}

std::vector<sockaddr_in> listBroadcastAddresses()
{
    return broadcastAddressesOf (listAdapterAddresses());
}

void handleIdReply (const uint8_t* bytes, int length)
{
    std::string identity;

    // A status datagram that happens to begin with '<' fails the match and leaves the stored
    // identity as it was.
    if (! matchIdentity (datagramText (bytes, length), identity))
        return;

    deviceIdText.set (identity);
    raiseOnListeners ([&identity] (IPQuorvantelleListener& listener) { listener.onDeviceId (identity); });
}

void discoverAndConnect (const sockaddr_in& broadcastAddress)
{
    UdpSocket socket;

    if (! socket.isValid())
        return;

    const ScopedSocketWatch watch (socket);

    if (networkLinkStop().isRequested() || ! socket.setBroadcast (true) || ! socket.setReceiveTimeout (discoveryTimeoutMs))
        return;

    auto destination = broadcastAddress;
    // The broadcast addresses carry port 0, so the discovery port is set here.
    destination.sin_port = htons (NetworkProtocol::discoveryPort);
    const auto query = makeDiscoveryQuery();

    if (! socket.sendTo (query.data(), query.size(), destination))
        return;

    std::array<uint8_t, NetworkProtocol::discoveryAnswerSize> answer {};
    sockaddr_in device {};
    const auto received = socket.receiveFrom (answer.data(), answer.size(), device);

    // Any answer makes its sender the device, even one that is not an identity reply;
    // handleIdReply only ignores it.
    if (received < 0 || networkLinkStop().isRequested())
        return;

    handleIdReply (answer.data(), received);
    runSession (socket, device);
}

void runSession (UdpSocket& socket, const sockaddr_in& device)
{
    if (! socket.setReceiveTimeout (exchangeTimeoutMs) || ! socket.connect (device))
        return;

    unansweredStatusQueries.store (0);

    // This flag lets the receive loop know that no thread is left to send a pending image.
    std::atomic<bool> pollingEnded { false };
    std::thread poller;

    try
    {
        // The references stay valid because the thread is joined before this function returns.
        poller = std::thread ([&socket, &device, &pollingEnded]
        {
            sessionPollLoop (socket, device);
            pollingEnded.store (true);
        });
    }
    catch (const std::system_error&)
    {
        return;   // without a polling thread nobody would query or send: no exchange
    }

    std::array<uint8_t, NetworkProtocol::exchangeBufferSize> buffer {};

    while (! networkLinkStop().isRequested())
    {
        sockaddr_in source {};
        const auto received = socket.receiveFrom (buffer.data(), buffer.size(), source);

        // connect() keeps what was queued before it: a second device's discovery answer is not ours.
        if (received > 0 && ! isSameAddress (source, device))
            continue;

        // After 2000 ms without any datagram, the exchange ends. A firmware transfer is the
        // exception: it runs on the polling thread and sends no status queries meanwhile.
        if (received <= 0)
        {
            // A pending image keeps the exchange alive, but only while a polling thread can send it.
            if (upgradeLength.load (std::memory_order_acquire) > 0 && ! pollingEnded.load())
                continue;

            break;
        }

        dispatchDatagram (buffer.data(), received);
    }

    // Once the receive loop stops resetting the counter, the poller passes five unanswered queries
    // within a few cycles and returns. A stop request ends it sooner.
    poller.join();

    // The device has stopped answering (or the link is stopping): whatever it holds by the time a
    // discovery finds it again may have changed.
    deviceLost.store (true);
}

void sessionPollLoop (UdpSocket& socket, const sockaddr_in& device)
{
    // Each wait returns false when the loop must end, and the loop then returns at once.
    if (! wait (firstCycleDelayMs))
        return;

    const auto statusQuery = makeStatusQuery();

    for (;;)
    {
        // The transfer runs on this thread, so status queries pause until it returns.
        if (upgradeLength.load (std::memory_order_acquire) > 0)
            runNetworkUpgrade (device);

        if (networkLinkStop().isRequested())
            return;

        // The request is queued on every cycle until the information arrives, and it goes out with
        // the rest of the queue below.
        if (deviceInfoText.isEmpty())
        {
            SysexQueue::push (makeDeviceInfoRequest());

            if (! wait (shortWaitMs))
                return;
        }

        // The count rises before the send. The sixth query in a row with no status datagram
        // between is still sent, and then the loop ends.
        const auto unanswered = unansweredStatusQueries.fetch_add (1) + 1;
        send (socket, statusQuery);

        if (unanswered > maxUnansweredStatusQueries)
            return;

        if (! wait (shortWaitMs))
            return;

        if (deviceMessageCountdown.load() > 0)
        {
            deviceMessageCountdown.fetch_sub (1);
        }
        else
        {
            SysexQueue::push (makeDeviceMessageRequest());

            if (! wait (shortWaitMs))
                return;

            // When the device has no more messages, the next request waits 100 cycles; otherwise
            // it goes on the next cycle.
            deviceMessageCountdown.store (noMoreDeviceMessages.load() ? deviceMessagePauseCycles : 0);
        }

        const auto sent = sendQueuedMessages (socket);

        // After sending, the wait is short so that a long queue drains quickly.
        if (! wait (sent > 0 ? shortWaitMs : idleCycleWaitMs))
            return;
    }
}
