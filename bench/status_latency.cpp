// Time from a status datagram's arrival to the main page's track table showing it. Run it only
// inside a private network namespace:
//     unshare -n sh -c 'ip link set lo up; exec build/release/bench/status_latency [DATAGRAMS]'
//
// The main page is built as the program builds it (network thread, listener, 50 ms timer; MIDI
// through ports with no devices), off screen, and the message loop runs as the program's does.
// Two paths are timed, one datagram at a time, each with different values:
//   network: the real network link finds the in-process fake QV2 on loopback and holds the exchange;
//            the fake is then made silent and sends each status datagram itself. The clock starts
//            just before the send, so the figure includes the loopback hop and the receive loop.
//   decoder: with the link stopped, a thread of its own hands each datagram to decodeNetTrackStatus,
//            as the receive loop does. The clock starts just before the call.
// The clock stops on the message thread when the table's last label shows the datagram's value: a
// listener registered after the page posts a check behind the page's own posted update, and the
// check reads the label.
#include "link/DeviceMessages.h"
#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/NetworkLink.h"
#include "link/NetworkMessages.h"
#include "link/ReplyDispatcher.h"
#include "pages/MainComponent.h"
#include "tests/support/FakeMidiPorts.h"
#include "tests/support/FakeQV2.h"
#include "tests/support/PrivateNetwork.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int warmUpDatagrams = 50;
    constexpr int lostAfterMs = 1000;
    constexpr int fullReadRequests = 52;

    /** A status datagram for eight tracks in which every value that the table shows follows serial. */
    std::vector<uint8_t> statusDatagram (int serial)
    {
        StatusWords words {};
        words[1] = 8;

        for (int t = 0; t < 8; ++t)
        {
            words[(size_t) (2 + t)] = serial % 6;           // state
            words[(size_t) (10 + t)] = serial * 4800;       // length
            words[(size_t) (18 + t)] = serial * 480;        // position
            words[(size_t) (26 + t)] = serial;              // a1
            words[(size_t) (34 + t)] = serial;              // a2
            words[(size_t) (42 + t)] = serial;              // a3
        }

        return FakeQV2::makeStatusDatagram (words);
    }

    /** Matches each datagram's start with the moment the track table shows it. */
    class ShownProbe : public IPQuorvantelleListener
    {
    public:
        explicit ShownProbe (MainComponent& p) : page (&p) {}

        void expect (int serial)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            expected = serial;
            shown = false;
            start = Clock::now();
        }

        /** Waits until the expected datagram is shown; its latency in ms, or -1 when it never is. */
        double waitUntilShown()
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (! changed.wait_for (lock, std::chrono::milliseconds (lostAfterMs), [this] { return shown; }))
                return -1;

            return latencyMs;
        }

        // The network thread (or the feeding thread) raises this after the page's own operation,
        // which has posted its update already: this check runs right behind it.
        void onTrackStatus (const TrackStatus& status) override
        {
            postCheck (status.a2[7]);
        }

    private:
        void postCheck (int serial)
        {
            juce::MessageManager::callAsync ([this, serial] { check (serial); });
        }

        void check (int serial)
        {
            if (page == nullptr)
                return;

            // The table fills column by column; this label is the last one written.
            if (page->trackA2Labels[7]->getText() != juce::String (serial))
            {
                postCheck (serial);
                return;
            }

            const auto now = Clock::now();
            const std::lock_guard<std::mutex> lock (mutex);

            if (serial != expected || shown)
                return;

            latencyMs = std::chrono::duration<double, std::milli> (now - start).count();
            shown = true;
            changed.notify_all();
        }

        juce::Component::SafePointer<MainComponent> page;
        std::mutex mutex;
        std::condition_variable changed;
        int expected = -1;
        bool shown = false;
        Clock::time_point start;
        double latencyMs = 0;
    };

    struct Result
    {
        std::vector<double> latenciesMs;
        int lost = 0;
    };

    /** Sends warm-up datagrams and then the measured ones, one at a time with a random pause of a
        little more than a display frame: the page shows a report that comes within a frame of the
        one before at the next frame, and a device reports its status about nine times a second. */
    template <typename Send>
    Result measure (ShownProbe& probe, int datagrams, int firstSerial, Send&& send)
    {
        std::mt19937 random (12345);
        std::uniform_int_distribution<int> pauseUs (20000, 24000);
        Result result;

        for (int i = 0; i < warmUpDatagrams + datagrams; ++i)
        {
            const auto serial = firstSerial + i;
            const auto datagram = statusDatagram (serial);
            probe.expect (serial);
            send (datagram);
            const auto latency = probe.waitUntilShown();

            if (i >= warmUpDatagrams)
            {
                if (latency < 0)
                    ++result.lost;
                else
                    result.latenciesMs.push_back (latency);
            }

            std::this_thread::sleep_for (std::chrono::microseconds (pauseUs (random)));
        }

        return result;
    }

    /** The nearest-rank percentile (fraction 0.5 for the median) of a non-empty sample. */
    double percentile (std::vector<double> values, double fraction)
    {
        std::sort (values.begin(), values.end());
        const auto rank = std::max (1.0, std::ceil (fraction * (double) values.size()));
        return values[(size_t) rank - 1];
    }

    void report (const char* path, const Result& result)
    {
        const auto& v = result.latenciesMs;

        if (v.empty())
        {
            std::printf ("%-8s no datagram shown (%d lost)\n", path, result.lost);
            return;
        }

        double sum = 0;

        for (const auto x : v)
            sum += x;

        std::printf ("%-8s %6zu shown, %d lost   median %.3f ms   p99 %.3f ms   mean %.3f ms   min %.3f ms   max %.3f ms\n",
                     path, v.size(), result.lost, percentile (v, 0.5), percentile (v, 0.99), sum / (double) v.size(),
                     percentile (v, 0.0), percentile (v, 1.0));
    }

    /** The whole run on a thread of its own while the message thread runs its loop; false on failure. */
    bool runBench (ShownProbe& probe, int datagrams)
    {
        FakeQV2 device;

        if (! device.start())
        {
            std::fprintf (stderr, "status_latency: the fake device cannot bind on loopback\n");
            return false;
        }

        // The page's MIDI link has no devices to answer it; hand over to the network as the timer would.
        linkMode.store (linkModeNetwork);

        const auto readDone = [&device]
        {
            int requests = 0;

            for (const auto& datagram : device.receivedOn (NetworkProtocol::discoveryPort))
                for (const auto command : { DeviceCommand::midiButtonRows, DeviceCommand::effectAssignments,
                                            DeviceCommand::settingsBlock, DeviceCommand::controllerSettings })
                    if (datagram.isSysex (command))
                        ++requests;

            return requests >= fullReadRequests;
        };

        if (! FakeQV2::waitUntil (readDone, 10000))
        {
            std::fprintf (stderr, "status_latency: the link did not connect to the fake device and read it\n");
            return false;
        }

        // Let the replies of the read reach the page; from now on only our datagrams arrive.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        device.setSilent (true);

        const auto network = measure (probe, datagrams, 1, [&device] (const std::vector<uint8_t>& datagram)
        {
            device.sendToHost (datagram);
        });

        stopNetworkLink();
        device.stop();
        // The stopped network thread handed back to MIDI; keep the timer idle, as while connected.
        linkMode.store (linkModeNetwork);

        const auto decoder = measure (probe, datagrams, 1000000, [] (const std::vector<uint8_t>& datagram)
        {
            decodeNetTrackStatus (datagram.data(), (int) datagram.size());
        });

        std::printf ("status datagram to track table shown, %d datagrams per path after %d unmeasured, one at a time, 20-24 ms apart\n",
                     datagrams, warmUpDatagrams);
        report ("network", network);
        report ("decoder", decoder);
        std::printf ("goal, under 5 ms median on the network path: %s\n",
                     ! network.latenciesMs.empty() && percentile (network.latenciesMs, 0.5) < 5.0 ? "met" : "NOT met");
        return network.lost == 0 && decoder.lost == 0;
    }
}

int main (int argc, char** argv)
{
    if (! inPrivateNetwork())
    {
        std::fprintf (stderr, "status_latency: run me inside a private network namespace (unshare -n)\n");
        return 2;
    }

    const int datagrams = argc > 1 ? std::max (1, std::atoi (argv[1])) : 1000;

    // The page stays off screen and needs no X server. Without DISPLAY, JUCE would connect to ":0.0",
    // which may be another program's server that can go away mid-run and take this process with it.
    setenv ("DISPLAY", "none", 1);
    juce::ScopedJuceInitialiser_GUI juce;
    bool succeeded = false;

    {
        MainComponent page (std::make_unique<FakeMidiPorts> (std::make_shared<FakeMidiDevices>()));
        page.setSize (1000, 650);
        ShownProbe probe (page);
        registerListener (&probe);

        std::thread bench ([&]
        {
            succeeded = runBench (probe, datagrams);
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

        juce::MessageManager::getInstance()->runDispatchLoop();
        bench.join();
        stopNetworkLink();
        unregisterListener (&probe);
    }

    return succeeded ? 0 : 1;
}
