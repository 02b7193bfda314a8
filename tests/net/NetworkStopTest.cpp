#include "tests/net/NetworkTestFixture.h"

#include "link/NetworkLink.h"
#include "tests/support/SchedulingAllowance.h"

#include <dirent.h>

namespace
{
    int threadCount()
    {
        int count = 0;

        if (auto* tasks = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (tasks))
                if (entry->d_name[0] != '.')
                    ++count;

            closedir (tasks);
        }

        return count;
    }

    /** Whether the process is back at the given number of threads within half a second: a joined
        thread can stay listed for a moment after its join returns, until the kernel reaps it, but a
        thread left running stays for good. */
    bool threadCountReturnsTo (int expected)
    {
        return FakeQV2::waitUntil ([expected] { return threadCount() == expected; }, 500);
    }

    /** Starts the link and switches to the network once the thread has set MIDI on its start. */
    void startAndSwitch()
    {
        startNetworkLink();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        linkMode = linkModeNetwork;
    }

    /** The bound on a stop (widened in a sanitised build, see SchedulingAllowance.h). */
    constexpr double stopLimitMs = 100.0 + schedulingAllowanceMs;

    double stopTimedMs()
    {
        const auto start = std::chrono::steady_clock::now();
        stopNetworkLink();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

using NetworkLinkStop = NetworkTest;

TEST_F (NetworkLinkStop, StopsWithin100MsFromEveryStateAndLeavesNoThread)
{
    const auto baseline = threadCount();

    // Waiting for the switch to the network.
    startNetworkLink();
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_LT (stopTimedMs(), stopLimitMs);
    EXPECT_TRUE (threadCountReturnsTo (baseline)) << threadCount() << " threads, " << baseline << " before";

    // In the 2 s wait before the scan.
    startAndSwitch();
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    EXPECT_LT (stopTimedMs(), stopLimitMs);
    EXPECT_TRUE (threadCountReturnsTo (baseline)) << threadCount() << " threads, " << baseline << " before";

    // In an exchange, with a firmware transfer waiting for an acknowledgement that never comes.
    FakeQV2::TransferSwitches switches;
    switches.silentFromBlock = 1;
    device.setTransferSwitches (switches);

    startAndSwitch();
    ASSERT_TRUE (waitForStatusQueries (1, 4000));
    EXPECT_GT (threadCount(), baseline + 1);   // the network thread and the polling thread

    ASSERT_TRUE (beginUpgradeLoad());
    publishUpgradeImage (5000, UpgradeLink::network);
    ASSERT_TRUE (FakeQV2::waitUntil ([this] { return ! device.receivedOn (4069).empty(); }, 3000));

    EXPECT_LT (stopTimedMs(), stopLimitMs);
    EXPECT_TRUE (threadCountReturnsTo (baseline)) << threadCount() << " threads, " << baseline << " before";
    EXPECT_EQ (upgradeLength.load(), 0);   // a transfer that ends for any reason drops the image

    // Stopping twice, or with nothing running, is harmless.
    EXPECT_LT (stopTimedMs(), stopLimitMs);
}

TEST (NetworkLinkExit, ProgramThatNeverStopsTheLinkStillExitsCleanly)
{
    QV_REQUIRE_PRIVATE_NETWORK();
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT ({
        startAndSwitch();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        std::exit (0);
    }, ::testing::ExitedWithCode (0), "");
}
