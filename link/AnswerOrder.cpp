#include "link/AnswerOrder.h"

#include "link/SysexQueue.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace
{
    using Clock = std::chrono::steady_clock;

    struct Waiting
    {
        AnswerOrder::Stamp stamp;
        uint8_t replyCommand;
        int key;
        uint64_t queued;   // its number in the outgoing queue
    };

    struct Edit
    {
        AnswerOrder::Stamp requestsBefore;
        int value;
    };

    using PartKey = std::tuple<int, int, int>;

    std::mutex mutex;
    std::deque<Waiting> waiting;
    std::map<std::pair<int, int>, AnswerOrder::Stamp> lastOfKind;   // by reply command and key: the newest request answered or passed over
    std::map<PartKey, Edit> lastEdits;   // by topic, index and part
    AnswerOrder::Stamp requestsQueued = 0;
    Clock::time_point lastActivity;

    thread_local AnswerOrder::Stamp answerOnThisThread = AnswerOrder::unasked;

    PartKey keyOf (const AnswerOrder::Item& item) { return { (int) item.topic, item.index, item.part }; }
}

AnswerOrder::Stamp AnswerOrder::pushRequests (std::vector<Request> requests)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto now = Clock::now();

    // Nothing queued and nothing heard for a while: whatever still waits was lost on the way.
    if (SysexQueue::size() == 0 && now - lastActivity >= std::chrono::milliseconds (quietMs))
        waiting.clear();

    for (auto& request : requests)
    {
        const auto stamp = ++requestsQueued;
        waiting.push_back ({ stamp, request.replyCommand, request.key, SysexQueue::push (std::move (request.message)) });
    }

    lastActivity = now;
    return requestsQueued;
}

void AnswerOrder::pushEdit (std::vector<uint8_t> message, const std::vector<EditedPart>& changed)
{
    // Under the lock, so that no request can be numbered before the edit and queued after it.
    const std::lock_guard<std::mutex> lock (mutex);

    for (const auto& part : changed)
        lastEdits[keyOf (part.item)] = { requestsQueued, part.value };

    SysexQueue::push (std::move (message));
}

AnswerOrder::Stamp AnswerOrder::answered (uint8_t replyCommand, int key)
{
    const std::lock_guard<std::mutex> lock (mutex);
    lastActivity = Clock::now();

    // Only a request that a link has taken from the queue can have reached the device; the queue
    // is first in, first out, so those are the first ones waiting.
    const auto taken = SysexQueue::taken();
    const auto gone = std::find_if (waiting.begin(), waiting.end(), [taken] (const Waiting& w) { return w.queued > taken; });

    const auto match = std::find_if (waiting.begin(), gone, [&] (const Waiting& w)
    {
        return w.replyCommand == replyCommand && w.key == key;
    });

    // A copy, an answer overtaken by a later one, or one behind a report that took its request: it
    // left the device no later than the newest request of its kind that is no longer waiting.
    if (match == gone)
    {
        const auto last = lastOfKind.find ({ replyCommand, key });
        return last != lastOfKind.end() ? last->second : unasked;
    }

    // The device answers in order: the requests before this one will get no answer now, or a late one.
    for (auto w = waiting.begin(); w != match + 1; ++w)
        lastOfKind[{ w->replyCommand, w->key }] = w->stamp;

    const auto stamp = match->stamp;
    waiting.erase (waiting.begin(), match + 1);
    return stamp;
}

bool AnswerOrder::isStale (Item item, Stamp answer)
{
    return editedSince (item, answer).has_value();
}

std::optional<int> AnswerOrder::editedSince (Item item, Stamp answer)
{
    if (answer == unasked)
        return std::nullopt;

    const std::lock_guard<std::mutex> lock (mutex);
    const auto edit = lastEdits.find (keyOf (item));

    if (edit == lastEdits.end() || answer > edit->second.requestsBefore)
        return std::nullopt;

    return edit->second.value;
}

AnswerOrder::Answering::Answering (Stamp answer)
    : previous (answerOnThisThread)
{
    answerOnThisThread = answer;
}

AnswerOrder::Answering::~Answering()
{
    answerOnThisThread = previous;
}

AnswerOrder::Stamp AnswerOrder::currentAnswer()
{
    return answerOnThisThread;
}

void AnswerOrder::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    waiting.clear();
    lastOfKind.clear();
    lastEdits.clear();
    requestsQueued = 0;
    lastActivity = {};
}
