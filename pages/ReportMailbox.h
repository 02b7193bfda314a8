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

/** Follows a page on and off the screen: while the page is shown in a window, each of the
    window's display frames is passed on, on the message thread, just before the window paints
    what changed. Told when the page leaves its window (or its window leaves the screen by a change
    of hierarchy; a window whose peer is deleted without one, as none of the program's is while
    its pages live, is not noticed). Message thread only. */
class PageFrames : private juce::ComponentListener, private juce::ComponentPeer::VBlankListener
{
public:
    PageFrames (juce::Component& pageToFollow, std::function<void()> frameShown, std::function<void (bool)> onScreenChanged)
        : page (pageToFollow), onFrame (std::move (frameShown)), onScreen (std::move (onScreenChanged))
    {
        page.addComponentListener (this);
        follow();
    }

    ~PageFrames() override
    {
        page.removeComponentListener (this);

        if (juce::ComponentPeer::isValidPeer (peer))
            peer->removeVBlankListener (this);
    }

private:
    void componentParentHierarchyChanged (juce::Component&) override   { follow(); }
    void onVBlank() override                                            { onFrame(); }

    void follow()
    {
        // Registered afresh on every change: a window made anew may have its new peer where the
        // old one stood, and a second registration with the same peer counts once.
        if (juce::ComponentPeer::isValidPeer (peer))
            peer->removeVBlankListener (this);

        peer = page.getPeer();

        if (peer != nullptr)
            peer->addVBlankListener (this);

        onScreen (peer != nullptr);
    }

    juce::Component& page;
    const std::function<void()> onFrame;
    const std::function<void (bool)> onScreen;
    juce::ComponentPeer* peer = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PageFrames)
};

/** Carries one kind of report from the link threads to its page. What arrives while an earlier
    report still waits is folded into it (by default the newest replaces it), so however fast the
    device reports, at most one call per mailbox waits in the message queue. A report that finds
    the mailbox idle for a frame is shown at once; a faster stream is shown once a frame.

    While the page is on the screen, nothing is posted at all: the window's next display frame
    shows what waits, just before the window paints (a report is painted in the same frame as when
    it was posted, and neither the link thread nor the message thread is woken for it).

    Build it on the message thread as a member of the page it shows on: the posted call holds a safe
    pointer to that page and does nothing once the page is gone. The page must stop the link
    threads from posting before its members go (it leaves the listener registry in its destructor). */
template <typename Report>
class ReportMailbox : private juce::Timer
{
public:
    using Show = std::function<void (Report&)>;

    ReportMailbox (juce::Component& page, Show showOnPage)
        : owner (&page), show (std::move (showOnPage)),
          frames (page, [this] { frameShown(); }, [this] (bool shown) { setOnScreen (shown); })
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
            reportWaits.store (true);
        }

        if (firstToWait)
        {
            ++ReportMailboxes::waiting;

            // Read after the report is marked as waiting: a page leaving the screen meanwhile
            // either is seen here or sees the report (and posts it).
            if (! onScreen.load())
                postDelivery();
        }
    }

    /** Message thread: how many times the page has been shown a report from this mailbox. */
    int shows() const noexcept { return showCount; }

    /** Message thread: whether a timer is set to show what waits (off the screen, a report that
        came within a show interval of the last one). */
    bool timerWaits() const { return isTimerRunning(); }

    /** Message thread: a display frame of the page's window is about to be painted (called by
        the page's frames; a test stands in for a window with it). */
    void frameShown()
    {
        if (reportWaits.load())
            deliver();
    }

    /** Message thread: whether the page is shown in a window, whose frames then show what waits
        (called by the page's frames; a test stands in for a window with it). */
    void setOnScreen (bool shown)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        onScreen.store (shown);

        // Off the screen no frame will show what waits: it is posted (perhaps twice, if a report
        // just arriving posts it too; a delivery finding nothing to show does nothing).
        if (! shown && reportWaits.load())
            postDelivery();
    }

private:
    void postDelivery()
    {
        postToPage (owner, [this] (juce::Component&) { deliver(); });
    }

    void deliver()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        const auto waitMs = lastShowEndMs + ReportMailboxes::showIntervalMs - juce::Time::getMillisecondCounterHiRes();

        if (waitMs > 0)
        {
            if (! onScreen.load())
                startTimer (juce::jmax (1, (int) std::ceil (waitMs)));   // on the screen, a later frame shows it

            return;
        }

        Report report {};

        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (! holding)
                return;

            std::swap (report, waitingReport);
            holding = false;
            reportWaits.store (false);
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
    bool holding = false;      // guarded by mutex: a report waits to be shown

    std::atomic<bool> reportWaits { false };   // holding, for a look without the lock
    std::atomic<bool> onScreen { false };

    // Message thread only.
    double lastShowEndMs = -ReportMailboxes::showIntervalMs;
    int showCount = 0;
    PageFrames frames;

    JUCE_DECLARE_NON_COPYABLE (ReportMailbox)
};
