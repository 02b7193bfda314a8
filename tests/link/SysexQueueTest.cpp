#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "link/SysexQueue.h"

namespace
{
struct SysexQueueTest : ::testing::Test
{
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
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (40));
    pusher.join();
}
