// The network firmware transfer against its floor, measured in one run. Rounds in turn of
//   - the program's transfer of a 1,000,000-byte image (1,954 blocks) over loopback;
//   - the floor: a raw lock-step sender that sends 516-byte DATA packets, each once the answer to the
//     one before has come, as many as the transfer has blocks.
// Both send to the same echo, which answers every DATA packet at once with its acknowledgement and
// does nothing else but note the time and keep the block, so the two differ only in their sender.
// The sending thread and the echo's thread keep to two fixed CPUs throughout, so that the scheduler
// does not place one variant on one CPU and the other across two. A rate is exchanges a second: one over the median time between two arrivals at the echo, which a
// shared machine's scheduling hiccups move far less than the mean (the transfer's first block, which
// waits for the protocol's time-outs, falls out with them). Prints each round's ratio and their median
// and spread; absolute rates only beside them, since loopback's speed changes with the machine and
// the day. Run it only inside a private network namespace:
//     unshare -n sh -c 'ip link set lo up; exec build/release/bench/transfer_bench [ROUNDS]'
#include "link/DeviceState.h"
#include "link/NetworkMessages.h"
#include "link/NetworkUpgrade.h"
#include "link/platform/UdpSocket.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int imageLength = 1000000;
    constexpr int blockSize = NetworkProtocol::upgradeBlockSize;
    constexpr int blockCount = (imageLength + blockSize - 1) / blockSize;
    constexpr const char* echoAddress = "127.0.0.1";
    constexpr int receiveTimeoutMs = 100;
    constexpr double goal = 0.9;

    struct Spread
    {
        double median = 0, min = 0, max = 0;
    };

    Spread spreadOf (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        const auto median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        return { median, values.front(), values.back() };
    }

    /** Keeps the calling thread to one CPU (the n-th from the last that the process may use). */
    void keepToCpu (size_t fromLast)
    {
        cpu_set_t allowed;
        CPU_ZERO (&allowed);

        if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
            return;

        std::vector<size_t> cpus;

        for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &allowed))
                cpus.push_back (cpu);

        if (cpus.empty())
            return;

        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (cpus[cpus.size() - 1 - std::min (cpus.size() - 1, fromLast)], &one);
        pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
    }

    /** Answers every DATA packet on the transfer port with its acknowledgement, on a thread of its
        own; notes when each arrived and keeps its block. */
    class Echo
    {
    public:
        bool start()
        {
            if (! bindSocket (socket, makeSocketAddress (echoAddress, NetworkProtocol::upgradePort))
                || ! socket.setReceiveTimeout (receiveTimeoutMs))
                return false;

            thread = std::thread ([this] { keepToCpu (1); run(); });
            return true;
        }

        void stop()
        {
            running = false;
            thread.join();
        }

        /** Forgets what arrived. */
        void clear()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            arrivalsMs.clear();
            std::fill (image.begin(), image.end(), 0);
        }

        /** Exchanges a second: one over the median time between two arrivals. */
        double rate() const
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (arrivalsMs.size() < 2)
                return 0;

            std::vector<double> gaps;

            for (size_t i = 1; i < arrivalsMs.size(); ++i)
                gaps.push_back (arrivalsMs[i] - arrivalsMs[i - 1]);

            const auto median = spreadOf (gaps).median;
            return median > 0 ? 1000.0 / median : 0;
        }

        size_t arrivals() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return arrivalsMs.size();
        }

        bool holds (const uint8_t* expected, int length) const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::equal (expected, expected + length, image.begin());
        }

    private:
        void run()
        {
            std::array<uint8_t, NetworkProtocol::upgradePacketSize> packet {};
            std::array<uint8_t, NetworkProtocol::upgradeHeaderSize> acknowledgement { 0, (uint8_t) NetworkProtocol::opcodeAcknowledgement, 0, 0 };

            while (running)
            {
                sockaddr_in from {};
                const auto length = socket.receiveFrom (packet.data(), packet.size(), from);

                if (length < NetworkProtocol::upgradeHeaderSize || readBigEndian16 (packet.data()) != NetworkProtocol::opcodeData)
                    continue;

                const auto block = readBigEndian16 (packet.data() + 2);
                const auto dataLength = (size_t) length - NetworkProtocol::upgradeHeaderSize;

                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    arrivalsMs.push_back (std::chrono::duration<double, std::milli> (Clock::now().time_since_epoch()).count());

                    if (block >= 1 && (size_t) (block - 1) * blockSize + dataLength <= image.size())
                        std::memcpy (image.data() + (size_t) (block - 1) * blockSize, packet.data() + NetworkProtocol::upgradeHeaderSize, dataLength);
                }

                acknowledgement[2] = packet[2];
                acknowledgement[3] = packet[3];
                socket.sendTo (acknowledgement.data(), acknowledgement.size(), from);
            }
        }

        UdpSocket socket;
        std::thread thread;
        std::atomic<bool> running { true };
        mutable std::mutex mutex;
        std::vector<double> arrivalsMs;
        std::vector<uint8_t> image = std::vector<uint8_t> ((size_t) blockCount * blockSize);
    };

    /** The program's transfer of the image to the echo; false when it did not arrive whole. */
    bool programTransfer (Echo& echo, const std::vector<uint8_t>& firmware)
    {
        beginUpgradeLoad();
        std::copy (firmware.begin(), firmware.end(), upgradeBuffer);
        publishUpgradeImage (imageLength, UpgradeLink::network);

        // The command goes to the device's discovery port, where nothing answers here: the transfer
        // then starts at the protocol's time-out, as with a device that sends no read request.
        runNetworkUpgrade (makeSocketAddress (echoAddress, NetworkProtocol::discoveryPort));
        return echo.arrivals() >= (size_t) blockCount && echo.holds (firmware.data(), imageLength);
    }

    /** The floor: DATA packets in lock-step, each once the answer to the one before has come. */
    bool rawTransfer (const std::vector<uint8_t>& firmware)
    {
        UdpSocket sender;

        if (! sender.setReceiveTimeout (receiveTimeoutMs)
            || ! sender.connect (makeSocketAddress (echoAddress, NetworkProtocol::upgradePort)))
            return false;

        DataPacket packet {};
        std::array<uint8_t, 64> answer {};

        for (int block = 1; block <= blockCount; ++block)
        {
            const auto offset = (block - 1) * blockSize;
            const auto length = writeDataPacket (packet, block, firmware.data() + offset, std::min (blockSize, imageLength - offset));

            if (! sender.send (packet.data(), (size_t) length) || sender.receive (answer.data(), answer.size()) < 4)
                return false;
        }

        return true;
    }
}

int main (int argc, char** argv)
{
    if (! inPrivateNetwork())
    {
        std::fprintf (stderr, "transfer_bench: run me inside a private network namespace (unshare -n)\n");
        return 2;
    }

    const auto rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 15;
    keepToCpu (0);
    Echo echo;

    if (! echo.start())
    {
        std::fprintf (stderr, "transfer_bench: the echo cannot bind on loopback\n");
        return 1;
    }

    std::vector<uint8_t> firmware (imageLength);

    for (int i = 0; i < imageLength; ++i)
        firmware[(size_t) i] = (uint8_t) (i * 31 + 7);

    std::printf ("the firmware transfer (%d bytes, %d blocks) against a raw lock-step sender, both to the same echo on loopback; %d rounds in turn\n",
                 imageLength, blockCount, rounds);
    std::printf ("%-6s %22s %22s %10s\n", "round", "transfer, exchanges/s", "raw sender, exchanges/s", "ratio");

    std::vector<double> ratios, transferRates, rawRates;
    bool allWhole = true;

    for (int round = 1; round <= rounds; ++round)
    {
        double transfer = 0, raw = 0;
        bool whole = true, answered = true;

        // Which goes first alternates, so that neither always runs on the other's heels.
        for (int turn = 0; turn < 2; ++turn)
        {
            echo.clear();

            if ((turn == 0) == (round % 2 == 1))
            {
                whole = programTransfer (echo, firmware);
                transfer = echo.rate();
            }
            else
            {
                answered = rawTransfer (firmware);
                raw = echo.rate();
            }
        }

        allWhole = allWhole && whole;

        if (! whole || ! answered || transfer <= 0 || raw <= 0)
        {
            std::printf ("%-6d %s\n", round, ! whole ? "the image did not arrive whole" : "a raw exchange went unanswered");
            continue;
        }

        ratios.push_back (transfer / raw);
        transferRates.push_back (transfer);
        rawRates.push_back (raw);
        std::printf ("%-6d %22.0f %22.0f %10.3f\n", round, transfer, raw, transfer / raw);
    }

    echo.stop();

    if (ratios.empty())
    {
        std::printf ("no round completed\n");
        return 1;
    }

    const auto ratio = spreadOf (ratios);
    const auto met = std::count_if (ratios.begin(), ratios.end(), [] (double r) { return r >= goal; });
    std::printf ("transfer / raw lock-step sender over %zu rounds: x%.3f (x%.3f to x%.3f, median, min to max); goal at least x%.1f: met in %ld of %zu rounds\n",
                 ratios.size(), ratio.median, ratio.min, ratio.max, goal, (long) met, ratios.size());
    std::printf ("context, exchanges a second (median): transfer %.0f, raw sender %.0f\n",
                 spreadOf (transferRates).median, spreadOf (rawRates).median);
    std::printf ("image received whole in every round: %s\n", allWhole ? "yes" : "NO");
    return allWhole ? 0 : 1;
}
