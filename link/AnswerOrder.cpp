#include "link/AnswerOrder.h"

#include "link/SysexQueue.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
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
        int before;
        int value;
    };

    // An answer older than all of a part's edits kept finds its value among them or is asked again.
    constexpr size_t editsKeptPerPart = 16;

    using PartKey = std::tuple<int, int, int>;

    std::mutex mutex;
    std::deque<Waiting> waiting;
    std::map<std::pair<int, int>, AnswerOrder::Stamp> lastOfKind;     // by reply command and key: the newest request answered or passed over
    std::map<std::pair<int, int>, AnswerOrder::Stamp> newestOfKind;   // by reply command and key: the newest request queued
    std::map<PartKey, std::deque<Edit>> edits;   // by topic, index and part; oldest first
    AnswerOrder::Stamp requestsQueued = 0;
    Clock::time_point lastActivity;

    thread_local AnswerOrder::Stamp answerOnThisThread = AnswerOrder::unasked;

    PartKey keyOf (const AnswerOrder::Item& item) { return { (int) item.topic, item.index, item.part }; }

    // With the lock held.
    void queueRequests (std::vector<AnswerOrder::Request> requests)
    {
        const auto now = Clock::now();

        // Nothing queued and nothing heard for a while: whatever still waits was lost on the way.
        if (SysexQueue::size() == 0 && now - lastActivity >= std::chrono::milliseconds (AnswerOrder::quietMs))
            waiting.clear();

        for (auto& request : requests)
        {
            const auto stamp = ++requestsQueued;
            newestOfKind[{ request.replyCommand, request.key }] = stamp;
            waiting.push_back ({ stamp, request.replyCommand, request.key, SysexQueue::push (std::move (request.message)) });
        }

        lastActivity = now;
    }

    // With the lock held: the part's edits that the device took after an answer with that stamp left it.
    using EditRange = std::pair<std::deque<Edit>::const_iterator, std::deque<Edit>::const_iterator>;

    EditRange editsSince (const AnswerOrder::Item& item, AnswerOrder::Stamp answer)
    {
        static const std::deque<Edit> noEdits;
        const auto part = edits.find (keyOf (item));

        if (answer == AnswerOrder::unasked || part == edits.end())
            return { noEdits.end(), noEdits.end() };

        const auto& all = part->second;
        return { std::find_if (all.begin(), all.end(), [answer] (const Edit& e) { return answer <= e.requestsBefore; }), all.end() };
    }
}

AnswerOrder::Stamp AnswerOrder::pushRequests (std::vector<Request> requests)
{
    const std::lock_guard<std::mutex> lock (mutex);
    queueRequests (std::move (requests));
    return requestsQueued;
}

void AnswerOrder::pushEdit (std::vector<uint8_t> message, const std::vector<WrittenPart>& written)
{
    // Under the lock, so that no request can be numbered before the edit and queued after it.
    const std::lock_guard<std::mutex> lock (mutex);

    for (const auto& part : written)
    {
        auto& partEdits = edits[keyOf (part.item)];
        partEdits.push_back ({ requestsQueued, part.before, part.value });

        if (partEdits.size() > editsKeptPerPart)
            partEdits.pop_front();
    }

    SysexQueue::push (std::move (message));
}

void AnswerOrder::askAgain (Request request, Stamp answer)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto newest = newestOfKind.find ({ request.replyCommand, request.key });

    if (newest != newestOfKind.end() && newest->second > answer)
        return;

    std::vector<Request> requests;
    requests.push_back (std::move (request));
    queueRequests (std::move (requests));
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
    const std::lock_guard<std::mutex> lock (mutex);
    const auto [first, end] = editsSince (item, answer);
    return first != end;
}

AnswerOrder::PartSince AnswerOrder::sinceAnswer (Item item, Stamp answer, int reported)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto [first, end] = editsSince (item, answer);

    if (first == end)
        return {};

    // The device held the first edit's before when the answer left it. A report it sent unasked
    // takes the stamp of the last request of its kind, though it may have left after any of the
    // edits: it may carry a value one of them wrote.
    const auto written = std::any_of (first, end, [reported] (const Edit& e) { return e.value == reported; });
    return { true, std::prev (end)->value, reported == first->before || written };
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
    newestOfKind.clear();
    edits.clear();
    requestsQueued = 0;
    lastActivity = {};
}
