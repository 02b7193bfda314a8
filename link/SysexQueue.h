#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

/** The process-wide first-in first-out queue of outgoing device messages. Any thread pushes;
    exactly one link drains it (the MIDI timer or the network polling thread, kept apart by the
    link mode). Each consumer asks size() first, so waitAndPop() never actually blocks there. */
class SysexQueue
{
public:
    /** Queues the message; returns its number: messages are numbered 1, 2, 3… in queue order. */
    static uint64_t push (std::vector<uint8_t> message);
    static std::vector<uint8_t> waitAndPop();
    static size_t size();

    /** How many messages have left the queue so far: message n has gone to a link once this is n or more. */
    static uint64_t taken();

    /** Drops everything queued, which counts as taken (tests only). */
    static void clear();

private:
    static std::deque<std::vector<uint8_t>> messages;
    static uint64_t pushedCount;
    static uint64_t takenCount;
    static std::mutex mutex;
    static std::condition_variable notEmpty;
};
