#include "link/NetworkUpgrade.h"

#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/LinkStop.h"
#include "link/NetworkMessages.h"
#include "link/platform/UdpSocket.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace
{
    constexpr int receiveTimeoutMs = 500;
    constexpr int maxFailedReceives = 10;

    using Clock = std::chrono::steady_clock;

    /** Whether an acknowledgement moves the transfer on. A peer may number its acknowledgements
        wrongly (always 1, always 0, off by one) and rely on every one of them moving the transfer
        on, so that stays the rule until the peer has shown that it numbers them: the
        acknowledgements of two blocks after the first carried the number of the block in flight
        (two: a peer that always sends the same number matches once at most). From then on an
        acknowledgement without the number of the block in flight is a duplicate or a late one;
        moving on for it would put two blocks in flight, and a block lost after that would never
        be sent again. */
    class AcknowledgementNumbering
    {
    public:
        /** acknowledged: the number the acknowledgement carries, or -1 when it carries none. */
        bool movesOn (int acknowledged, int block)
        {
            const auto carriesBlock = acknowledged == (block & 0xFFFF);

            if (matches >= matchesToTrust)
                return carriesBlock;

            if (carriesBlock && block > 1)
                ++matches;

            return true;
        }

    private:
        static constexpr int matchesToTrust = 2;
        int matches = 0;
    };

    /** The transfer's receive: each waits 500 ms, except that after resume() it waits only for
        what was left of the wait before. An ignored acknowledgement resumes: it is treated as if it
        never came, so a peer repeating stale numbers cannot hold off the time-outs that resend the
        block in flight and, ten in a row, end the transfer. */
    class ReceiveWait
    {
    public:
        explicit ReceiveWait (UdpSocket& s) : socket (s) {}

        /** The datagram's length, or -1 on a time-out or a failed receive. */
        int receive (uint8_t* buffer, size_t capacity)
        {
            if (! resuming)
                start = Clock::now();

            const auto waitMs = resuming ? receiveTimeoutMs - (int) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count()
                                         : receiveTimeoutMs;
            resuming = false;

            if (waitMs <= 0)
                return -1;

            // The socket option is touched only when the wait differs from the one it holds.
            if (waitMs != timeoutSet)
            {
                if (! socket.setReceiveTimeout (waitMs))
                    return -1;

                timeoutSet = waitMs;
            }

            return socket.receive (buffer, capacity);
        }

        void resume() { resuming = true; }

    private:
        UdpSocket& socket;
        Clock::time_point start = Clock::now();
        bool resuming = false;
        int timeoutSet = receiveTimeoutMs;   // set on the socket before the upgrade command
    };

    int progressPercent (int offset, int imageLength)
    {
        return (int) ((int64_t) std::min (offset, imageLength) * 100 / imageLength);
    }

    void reportProgress (int offset, int imageLength)
    {
        const auto percent = progressPercent (offset, imageLength);
        raiseOnListeners ([percent] (IPQuorvantelleListener& listener) { listener.onUpgradeProgress (percent); });
    }

    /** Ends the transfer on every way out: the image is dropped whatever happened. Only the
        acknowledgement of the block holding the last byte takes offset to the image's end; a
        transfer that ends short of it is reported, so that it never passes for one still running. */
    struct UpgradeEnd
    {
        const int imageLength;
        const int& offset;

        ~UpgradeEnd()
        {
            endUpgrade();

            if (offset < imageLength)
            {
                const auto percent = progressPercent (offset, imageLength);
                raiseOnListeners ([percent] (IPQuorvantelleListener& listener) { listener.onUpgradeFailed (percent); });
            }
        }
    };
}

void sendUpgradeBlock (UdpSocket& socket, int block, int offset, int imageLength)
{
    const auto end = std::clamp (imageLength, 0, upgradeBufferSize);
    const auto start = std::clamp (offset, 0, end);
    const auto dataLength = std::min (NetworkProtocol::upgradeBlockSize, end - start);

    DataPacket packet;
    const auto packetLength = writeDataPacket (packet, block, upgradeBuffer + start, dataLength);
    socket.send (packet.data(), (size_t) packetLength);
}

void runNetworkUpgrade (const sockaddr_in& device)
{
    // Only an image chosen for the network, and only the one claimed here is read: a loader cannot
    // replace it until endUpgrade().
    const auto imageLength = beginUpgradeSend (UpgradeLink::network);

    if (imageLength <= 0)
        return;

    int offset = 0;   // of the block in flight
    const UpgradeEnd end { imageLength, offset };
    UdpSocket socket;

    if (! socket.isValid())
        return;

    const ScopedSocketWatch watch (socket);

    if (networkLinkStop().isRequested() || ! socket.setReceiveTimeout (receiveTimeoutMs))
        return;

    const auto command = makeUpgradeCommand (imageLength);
    socket.sendTo (command.data(), command.size(), device);

    std::array<uint8_t, NetworkProtocol::upgradePacketSize> buffer {};
    sockaddr_in source {};
    auto peer = device;
    const auto answered = socket.receiveFrom (buffer.data(), buffer.size(), source);

    // A read request names the peer; it does not send block 1, which waits for the first time-out.
    if (answered >= 3 && readBigEndian16 (buffer.data()) == NetworkProtocol::opcodeReadRequest)
        peer = source;

    peer.sin_port = htons (NetworkProtocol::upgradePort);

    if (networkLinkStop().isRequested() || ! socket.connect (peer))
        return;

    int block = 1;
    int failures = 0;
    AcknowledgementNumbering numbering;
    ReceiveWait wait (socket);

    while (offset < imageLength && ! networkLinkStop().isRequested())
    {
        const auto received = wait.receive (buffer.data(), buffer.size());

        if (received <= 0)
        {
            if (++failures >= maxFailedReceives || networkLinkStop().isRequested())
                break;

            sendUpgradeBlock (socket, block, offset, imageLength);
            continue;
        }

        const int opcode = received >= 2 ? readBigEndian16 (buffer.data()) : -1;

        if (opcode == NetworkProtocol::opcodeAcknowledgement
            && ! numbering.movesOn (received >= NetworkProtocol::upgradeHeaderSize ? readBigEndian16 (buffer.data() + 2) : -1, block))
        {
            wait.resume();
            continue;
        }

        failures = 0;

        if (opcode == NetworkProtocol::opcodeReadRequest)
        {
            block = 1;
            offset = 0;
            sendUpgradeBlock (socket, block, offset, imageLength);
        }
        else if (opcode == NetworkProtocol::opcodeAcknowledgement)
        {
            ++block;
            offset += NetworkProtocol::upgradeBlockSize;

            if (offset < imageLength)
                sendUpgradeBlock (socket, block, offset, imageLength);

            reportProgress (offset, imageLength);
        }
    }
}
