#include "link/NetworkUpgrade.h"

#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/LinkStop.h"
#include "link/NetworkMessages.h"
#include "link/platform/UdpSocket.h"

#include <algorithm>
#include <array>

namespace
{
    constexpr int receiveTimeoutMs = 500;
    constexpr int maxFailedReceives = 10;

    /** Ends the transfer on every way out: the image is dropped whatever happened. */
    struct UpgradeEnd
    {
        ~UpgradeEnd() { endUpgrade(); }
    };

    void reportProgress (int offset, int imageLength)
    {
        const auto percent = (int) ((int64_t) std::min (offset, imageLength) * 100 / imageLength);
        raiseOnListeners ([percent] (IPQuorvantelleListener& listener) { listener.onUpgradeProgress (percent); });
    }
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
    // Only the image claimed here is read; a loader cannot replace it until endUpgrade().
    const auto imageLength = beginUpgradeSend();

    if (imageLength <= 0)
        return;

    const UpgradeEnd end;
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
    int offset = 0;
    int failures = 0;

    while (offset < imageLength && ! networkLinkStop().isRequested())
    {
        const auto received = socket.receive (buffer.data(), buffer.size());

        if (received <= 0)
        {
            if (++failures >= maxFailedReceives || networkLinkStop().isRequested())
                break;

            sendUpgradeBlock (socket, block, offset, imageLength);
            continue;
        }

        failures = 0;

        if (received < 2)
            continue;

        const auto opcode = readBigEndian16 (buffer.data());

        if (opcode == NetworkProtocol::opcodeReadRequest)
        {
            block = 1;
            offset = 0;
            sendUpgradeBlock (socket, block, offset, imageLength);
        }
        else if (opcode == NetworkProtocol::opcodeAcknowledgement)
        {
            // Every acknowledgement moves on one block, whatever number it carries.
            ++block;
            offset += NetworkProtocol::upgradeBlockSize;

            if (offset < imageLength)
                sendUpgradeBlock (socket, block, offset, imageLength);

            reportProgress (offset, imageLength);
        }
    }
}
