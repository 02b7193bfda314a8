/*
 * Holds the storage of the process-wide outgoing queue: the messages, a push counter that numbers
 * each message and a taken counter that tells how far the links have got. One mutex guards the
 * deque and both counters; push wakes a waiting consumer through the condition variable.
 */
#include "link/SysexQueue.h"

std::deque<std::vector<uint8_t>> SysexQueue::messages;
std::mutex SysexQueue::mutex;
std::condition_variable SysexQueue::notEmpty;
uint64_t SysexQueue::pushedCount = 0;
uint64_t SysexQueue::takenCount = 0;

uint64_t SysexQueue::push (std::vector<uint8_t> message)
{
    uint64_t number = 0;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        messages.push_back (std::move (message));
        // Numbered under the lock, so numbers follow queue order even when threads push at once.
        number = ++pushedCount;
    }

    // Notified after the lock is released, so the woken consumer does not block at once on the
    // mutex.
    notEmpty.notify_one();
    return number;
}

std::vector<uint8_t> SysexQueue::waitAndPop()
{
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate guards against spurious wakeups; the wait releases the lock while it sleeps.
    notEmpty.wait (lock, [] { return ! messages.empty(); });
    auto message = std::move (messages.front());
    messages.pop_front();
    ++takenCount;
    return message;
}

size_t SysexQueue::size()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return messages.size();
}

uint64_t SysexQueue::taken()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return takenCount;
}

void SysexQueue::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Dropped messages count as taken, so a caller waiting for taken() to reach a dropped
    // message's number still sees it pass.
    takenCount += messages.size();
    messages.clear();
}
