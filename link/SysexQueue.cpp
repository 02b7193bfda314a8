#include "link/SysexQueue.h"

std::deque<std::vector<uint8_t>> SysexQueue::messages;
std::mutex SysexQueue::mutex;
std::condition_variable SysexQueue::notEmpty;

void SysexQueue::push (std::vector<uint8_t> message)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        messages.push_back (std::move (message));
    }
    notEmpty.notify_one();
}

std::vector<uint8_t> SysexQueue::waitAndPop()
{
    std::unique_lock<std::mutex> lock (mutex);
    notEmpty.wait (lock, [] { return ! messages.empty(); });
    auto message = std::move (messages.front());
    messages.pop_front();
    return message;
}

size_t SysexQueue::size()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return messages.size();
}

void SysexQueue::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    messages.clear();
}
