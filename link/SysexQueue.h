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
    static void push (std::vector<uint8_t> message);
    static std::vector<uint8_t> waitAndPop();
    static size_t size();

    /** Drops everything queued (tests only). */
    static void clear();

private:
    static std::deque<std::vector<uint8_t>> messages;
    static std::mutex mutex;
    static std::condition_variable notEmpty;
};
