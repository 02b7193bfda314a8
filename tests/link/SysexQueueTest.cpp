/*
 * Checks the static SysexQueue in three ways: first-in first-out order with a size that counts
 * down, a waitAndPop that blocks until another thread pushes, and several threads pushing while
 * one thread drains. The drain test marks each message with its pusher and a sequence number, so
 * it can count lost, broken, duplicated or reordered messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/SysexQueue.h"

namespace
{
struct SysexQueueTest : ::testing::Test
{
    // The queue is reached only through static calls, so it is shared by every test; clearing it
    // before and after each test keeps leftover messages out of the next one.
    void SetUp() override { SysexQueue::clear(); }
    void TearDown() override { SysexQueue::clear(); }
};
}

TEST_F (SysexQueueTest, KeepsOrderAndCountsDown)
{
    SysexQueue::push ({ 1 });
    SysexQueue::push ({ 2 });
    SysexQueue::push ({ 3 });

    for (uint8_t expected = 1; expected <= 3; ++expected)
    {
        // Size is read before each pop: with expected = 1 three messages are still queued, and
        // with expected = 3 only one is.
        EXPECT_EQ (SysexQueue::size(), 4u - expected);
        EXPECT_EQ (SysexQueue::waitAndPop(), std::vector<uint8_t> { expected });
    }

    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (SysexQueueTest, WaitAndPopBlocksUntilAnotherThreadPushes)
{
    std::thread pusher ([]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        SysexQueue::push ({ 0xF0, 0xF7 });
    });

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (SysexQueue::waitAndPop(), (std::vector<uint8_t> { 0xF0, 0xF7 }));
    // The 40 ms bound sits below the pusher's 50 ms sleep, leaving slack for clock and scheduling
    // jitter while still showing that the pop waited.
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (40));
    pusher.join();
}

TEST_F (SysexQueueTest, PushesFromSeveralThreadsWhileOneDrainsLoseNothing)
{
    // The pages, the polling thread and a link thread may all push while the draining link takes
    // messages; each message says who pushed it and its place among that pusher's messages.
    constexpr int pusherCount = 4;
    constexpr int perPusher = 20000;
    std::atomic<bool> go { false };
    std::atomic<int> pushersDone { 0 };
    std::vector<std::thread> pushers;

    for (int p = 0; p < pusherCount; ++p)
    {
        pushers.emplace_back ([p, &go, &pushersDone]
        {
            while (! go.load())
                std::this_thread::yield();

            for (int n = 0; n < perPusher; ++n)
                SysexQueue::push ({ 0xF0, (uint8_t) p, (uint8_t) (n >> 14), (uint8_t) ((n >> 7) & 0x7F), (uint8_t) (n & 0x7F), 0xF7 });

            pushersDone.fetch_add (1);
        });
    }

    std::vector<int> nextExpected (pusherCount, 0);
    int taken = 0, outOfPlace = 0;
    go = true;
    // The deadline makes a lost message fail the counts below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    // As the links drain: ask the size first, take only when it is not zero.
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Popping only when the size is non-zero keeps waitAndPop from blocking forever once the
        // pushers stop. The second size check, made after all pushers report done, catches
        // messages pushed after the first check.
        if (SysexQueue::size() == 0)
        {
            if (pushersDone.load() == pusherCount && SysexQueue::size() == 0)
                break;

            continue;
        }

        const auto message = SysexQueue::waitAndPop();
        ++taken;

        if (message.size() != 6 || message[1] >= pusherCount)
        {
            ++outOfPlace;
            continue;
        }

        auto& expected = nextExpected[message[1]];
        const auto n = (message[2] << 14) | (message[3] << 7) | message[4];
        // A gap or a repeat in one pusher's sequence counts as out of place; resyncing to n + 1
        // counts each fault once.
        outOfPlace += n != expected ? 1 : 0;
        expected = n + 1;
    }

    for (auto& pusher : pushers)
        pusher.join();

    EXPECT_EQ (taken, pusherCount * perPusher);
    EXPECT_EQ (outOfPlace, 0) << "each pusher's messages leave whole, once and in the order pushed";
    EXPECT_EQ (SysexQueue::size(), 0u);
}
