// Measures the network firmware transfer of a 1,000,000-byte image to the fake device on loopback,
// which acknowledges every block at once, and the loopback round trip of a 516-byte datagram
// answered by a 4-byte one, for comparison. Run it only inside a private network namespace:
//     unshare -n sh -c 'ip link set lo up; exec build/release/bench/transfer_bench'
#include "link/DeviceState.h"
#include "link/NetworkMessages.h"
#include "link/NetworkUpgrade.h"
#include "tests/support/FakeQV2.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestSockets.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
    constexpr int imageLength = 1000000;
    constexpr int runs = 5;
    constexpr int roundTrips = 2000;   // per run: about as many exchanges as one transfer

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    /** Mean round trip in microseconds of a lock-step 516-byte / 4-byte exchange on loopback. */
    double loopbackRoundTripUs()
    {
        UdpSocket echo, client;
        const auto echoAddress = makeSocketAddress ("127.0.0.1", 4999);

        if (! bindSocket (echo, echoAddress) || ! client.connect (echoAddress))
            return -1;

        std::thread echoThread ([&echo]
        {
            std::array<uint8_t, 600> buffer {};
            const std::array<uint8_t, 4> acknowledgement { 0, 4, 0, 1 };

            for (int i = 0; i < roundTrips; ++i)
            {
                sockaddr_in from {};

                if (echo.receiveFrom (buffer.data(), buffer.size(), from) < 0)
                    return;

                echo.sendTo (acknowledgement.data(), acknowledgement.size(), from);
            }
        });

        std::array<uint8_t, NetworkProtocol::upgradePacketSize> packet {};
        std::array<uint8_t, 16> reply {};
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < roundTrips; ++i)
        {
            client.send (packet.data(), packet.size());
            client.receive (reply.data(), reply.size());
        }

        const auto elapsed = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        echoThread.join();
        return elapsed / roundTrips;
    }

    struct TransferResult
    {
        double blocksPerSecond = 0;
        double totalMs = 0;
        bool exact = false;
    };

    TransferResult transferOnce (FakeQV2& device)
    {
        device.clearReceived();
        beginUpgradeLoad();

        for (int i = 0; i < imageLength; ++i)
            upgradeBuffer[i] = (uint8_t) (i * 31 + 7);

        publishUpgradeImage (imageLength);

        const auto start = std::chrono::steady_clock::now();
        runNetworkUpgrade (makeSocketAddress (FakeQV2::deviceAddress, NetworkProtocol::discoveryPort));
        const auto totalMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

        std::vector<double> dataTimes;

        for (const auto& datagram : device.receivedOn (NetworkProtocol::upgradePort))
            if (datagram.opcode() == NetworkProtocol::opcodeData)
                dataTimes.push_back (datagram.timeMs);

        TransferResult result;
        result.totalMs = totalMs;

        // Block 1 waits for the protocol's first 500 ms time-out; the rate counts from there.
        if (dataTimes.size() > 1)
            result.blocksPerSecond = (double) (dataTimes.size() - 1) * 1000.0 / (dataTimes.back() - dataTimes.front());

        const auto image = device.receivedImage();
        result.exact = image.size() == (size_t) imageLength && std::equal (image.begin(), image.end(), upgradeBuffer);
        return result;
    }
}

int main()
{
    if (! inPrivateNetwork())
    {
        std::fprintf (stderr, "transfer_bench: run me inside a private network namespace (unshare -n)\n");
        return 2;
    }

    FakeQV2 device;

    if (! device.start())
    {
        std::fprintf (stderr, "transfer_bench: the fake device cannot bind on loopback\n");
        return 1;
    }

    std::vector<double> rates, totals;
    bool allExact = true;

    for (int run = 0; run < runs; ++run)
    {
        const auto result = transferOnce (device);
        rates.push_back (result.blocksPerSecond);
        totals.push_back (result.totalMs);
        allExact = allExact && result.exact;
    }

    device.stop();

    std::vector<double> roundTripTimes;

    for (int run = 0; run < runs; ++run)
        roundTripTimes.push_back (loopbackRoundTripUs());

    const auto roundTripUs = median (roundTripTimes);

    std::printf ("image: %d bytes, 1954 blocks, %d runs\n", imageLength, runs);
    std::printf ("transfer after the first block: %.0f blocks/s (median; min %.0f, max %.0f)\n",
                 median (rates), *std::min_element (rates.begin(), rates.end()), *std::max_element (rates.begin(), rates.end()));
    std::printf ("whole transfer including the protocol's two 500 ms waits: %.0f ms (median)\n", median (totals));
    std::printf ("loopback round trip, 516-byte datagram and 4-byte answer: %.1f us (median of %d runs of %d; %.0f lock-step exchanges/s)\n",
                 roundTripUs, runs, roundTrips, 1e6 / roundTripUs);
    std::printf ("image received byte-exact: %s\n", allExact ? "yes" : "NO");
    return allExact ? 0 : 1;
}
