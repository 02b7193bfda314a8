#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <utility>

#include "pages/PostToPage.h"

/** How many report mailboxes hold a report that their page has not shown yet (tests wait for 0). */
struct ReportMailboxes
{
    static inline std::atomic<int> waiting { 0 };

    /** Shows of one kind of report start at least this long after the previous one ended: about
        one display frame, so a device that reports faster than the screen can follow costs the
        message thread no more than one update a frame. */
    static constexpr double showIntervalMs = 1000.0 / 60.0;
};

/** Carries one kind of report from the link threads to its page. What arrives while an earlier
    report still waits is folded into it (by default the newest replaces it), so however fast the
    device reports, at most one call per mailbox waits in the message queue. A report that finds
    the mailbox idle for a frame is shown at once; a faster stream is shown once a frame.

    Build it on the message thread as a member of the page it shows on: the posted call holds a safe
    pointer to that page and does nothing once the page is gone. The page must stop the link
    threads from posting before its members go (it leaves the listener registry in its destructor). */
template <typename Report>
class ReportMailbox : private juce::Timer
{
public:
    using Show = std::function<void (Report&)>;

    ReportMailbox (juce::Component& page, Show showOnPage)
        : owner (&page), show (std::move (showOnPage))
    {
        JUCE_ASSERT_MESSAGE_THREAD
    }

    ~ReportMailbox() override
    {
        JUCE_ASSERT_MESSAGE_THREAD
        stopTimer();

        const std::lock_guard<std::mutex> lock (mutex);

        if (holding)
            --ReportMailboxes::waiting;
    }

    /** Any thread: the report replaces whatever waits. */
    void replace (Report report)
    {
        fold ([&report] (Report& waiting) { waiting = std::move (report); });
    }

    /** Any thread: merges a report into what waits, with the mailbox locked (keep it short).
        What waits starts as a default Report after each show. */
    template <typename Fn>
    void fold (Fn&& merge)
    {
        bool firstToWait = false;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            merge (waitingReport);
            firstToWait = ! holding;
            holding = true;
        }

        if (firstToWait)
        {
            ++ReportMailboxes::waiting;
            postToPage (owner, [this] (juce::Component&) { deliver(); });
        }
    }

    /** Message thread: how many times the page has been shown a report from this mailbox. */
    int shows() const noexcept { return showCount; }

private:
    void deliver()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        const auto waitMs = lastShowEndMs + ReportMailboxes::showIntervalMs - juce::Time::getMillisecondCounterHiRes();

        if (waitMs > 0)
        {
            startTimer (juce::jmax (1, (int) std::ceil (waitMs)));
            return;
        }

        Report report {};

        {
            const std::lock_guard<std::mutex> lock (mutex);
            std::swap (report, waitingReport);
            holding = false;
        }

        --ReportMailboxes::waiting;
        ++showCount;
        show (report);
        lastShowEndMs = juce::Time::getMillisecondCounterHiRes();
    }

    void timerCallback() override
    {
        stopTimer();
        deliver();
    }

    const juce::Component::SafePointer<juce::Component> owner;
    const Show show;

    std::mutex mutex;
    Report waitingReport {};   // guarded by mutex
    bool holding = false;      // guarded by mutex: a delivery is posted or timed

    // Message thread only.
    double lastShowEndMs = -ReportMailboxes::showIntervalMs;
    int showCount = 0;

    JUCE_DECLARE_NON_COPYABLE (ReportMailbox)
};
