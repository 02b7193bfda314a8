#include <gtest/gtest.h>

#include "pages/ReportMailbox.h"
#include "tests/pages/PageTestSupport.h"

#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    /** A page with one mailbox that records what it shows, and when. */
    struct RecordingPage : juce::Component
    {
        std::vector<int> shown;
        std::vector<double> shownAtMs;

        ReportMailbox<int> reports { *this, [this] (int& report)
        {
            shown.push_back (report);
            shownAtMs.push_back (juce::Time::getMillisecondCounterHiRes());
        } };
    };

    template <typename Fn>
    void fromLinkThread (Fn fn)
    {
        std::thread link (fn);
        link.join();
    }

    /** A link thread reporting 1, 2, 3, ... to the page, a pause apart, until stopped. */
    class ReportStream
    {
    public:
        ReportStream (RecordingPage& page, std::chrono::microseconds pause)
            : thread ([this, &page, pause]
              {
                  for (int report = 1; streaming; ++report)
                  {
                      page.reports.replace (report);
                      last = report;
                      std::this_thread::sleep_for (pause);
                  }
              })
        {
        }

        ~ReportStream() { stop(); }

        /** Stops the stream; returns the last report sent. */
        int stop()
        {
            streaming = false;

            if (thread.joinable())
                thread.join();

            return last;
        }

    private:
        std::atomic<bool> streaming { true };
        std::atomic<int> last { 0 };
        std::thread thread;
    };
}

TEST (ReportMailbox, ReportsThatArriveWhileOneWaitsLeaveOneCallAndTheNewestIsShown)
{
    RecordingPage page;
    const auto waitingBefore = PostedToPage::waiting();

    fromLinkThread ([&page] { for (int report = 1; report <= 20000; ++report) page.reports.replace (report); });

    EXPECT_EQ (PostedToPage::waiting(), waitingBefore + 1);
    EXPECT_EQ (ReportMailboxes::waiting.load(), 1);

    settle();
    EXPECT_EQ (page.shown, std::vector<int> { 20000 });
    EXPECT_EQ (PostedToPage::waiting(), waitingBefore);
    EXPECT_EQ (ReportMailboxes::waiting.load(), 0);
}

TEST (ReportMailbox, ReportAfterAQuietFrameIsShownAtOnce)
{
    RecordingPage page;

    page.reports.replace (1);
    runPostedCalls();
    EXPECT_EQ (page.shown, std::vector<int> { 1 }) << "the first report waits for nothing";

    runMessageLoopFor ((int) ReportMailboxes::showIntervalMs + 10);
    fromLinkThread ([&page] { page.reports.replace (2); });
    runPostedCalls();
    EXPECT_EQ (page.shown, (std::vector<int> { 1, 2 })) << "one frame after the last show, none waits either";
}

TEST (ReportMailbox, AStreamFasterThanTheScreenIsShownAtMostOnceAFrame)
{
    RecordingPage page;
    ReportStream stream (page, std::chrono::microseconds (100));

    runMessageLoopFor (400);
    const auto last = stream.stop();
    settle();

    ASSERT_GE (page.shown.size(), 5u) << "the page keeps following the stream";
    EXPECT_LE (page.shown.size(), (size_t) (400 / ReportMailboxes::showIntervalMs) + 3);
    EXPECT_EQ (page.shown.back(), last);

    for (size_t i = 1; i < page.shownAtMs.size(); ++i)
        EXPECT_GE (page.shownAtMs[i] - page.shownAtMs[i - 1], ReportMailboxes::showIntervalMs) << "show " << i;
}

TEST (ReportMailbox, FoldKeepsWhatEachReportCarries)
{
    juce::Component page;
    std::vector<std::map<int, int>> shown;
    ReportMailbox<std::map<int, int>> reports { page, [&shown] (std::map<int, int>& r) { shown.push_back (r); } };

    fromLinkThread ([&reports]
    {
        for (const auto& [key, value] : std::vector<std::pair<int, int>> { { 3, 30 }, { 1, 10 }, { 3, 31 }, { 7, 70 } })
            reports.fold ([key = key, value = value] (std::map<int, int>& waiting) { waiting[key] = value; });
    });

    settle();
    EXPECT_EQ (shown, (std::vector<std::map<int, int>> { { { 1, 10 }, { 3, 31 }, { 7, 70 } } }));

    // What waits starts afresh after each show.
    reports.fold ([] (std::map<int, int>& waiting) { waiting[5] = 50; });
    settle();
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1], (std::map<int, int> { { 5, 50 } }));
}

TEST (ReportMailbox, NothingIsShownOnceThePageIsGone)
{
    const auto waitingBefore = PostedToPage::waiting();

    for (const bool heldForAFrame : { false, true })
    {
        SCOPED_TRACE (heldForAFrame);
        auto page = std::make_unique<RecordingPage>();
        auto* shown = &page->shown;

        if (heldForAFrame)
        {
            // Shown once, so the next report waits on the page's timer rather than in the queue.
            page->reports.replace (1);
            runPostedCalls();
            ASSERT_EQ (*shown, std::vector<int> { 1 });

            // A slow run (a sanitizer, a loaded machine) may reach the next report after its frame
            // is over and show it at once: report again, right behind that show, until one waits.
            for (int report = 2; report < 50 && ReportMailboxes::waiting.load() == 0; ++report)
            {
                page->reports.replace (report);
                runPostedCalls();
            }
        }
        else
        {
            fromLinkThread ([&page] { page->reports.replace (1); });
        }

        EXPECT_EQ (ReportMailboxes::waiting.load(), 1);
        page.reset();
        EXPECT_EQ (ReportMailboxes::waiting.load(), 0);

        // The posted call and the timer find the page gone (AddressSanitizer reports any touch).
        runMessageLoopFor ((int) ReportMailboxes::showIntervalMs * 3);
        EXPECT_EQ (PostedToPage::waiting(), waitingBefore);
    }
}

// On the screen nothing is posted: the window's next frame shows what waits, at most once a frame.
TEST (ReportMailbox, OnTheScreenTheNextFrameShowsWhatWaitsAndNothingIsPosted)
{
    RecordingPage page;
    page.reports.setOnScreen (true);
    const auto waitingBefore = PostedToPage::waiting();

    fromLinkThread ([&page] { for (int report = 1; report <= 100; ++report) page.reports.replace (report); });

    EXPECT_EQ (PostedToPage::waiting(), waitingBefore) << "no call posted for a page on the screen";
    EXPECT_EQ (ReportMailboxes::waiting.load(), 1);
    runPostedCalls();
    EXPECT_TRUE (page.shown.empty()) << "shown by a frame, not by the message queue";

    page.reports.frameShown();
    EXPECT_EQ (page.shown, std::vector<int> { 100 });
    EXPECT_EQ (ReportMailboxes::waiting.load(), 0);

    // A frame right after a show leaves the next report waiting; a frame a show interval later shows it.
    page.reports.replace (101);
    page.reports.frameShown();
    EXPECT_EQ (page.shown.size(), 1u) << "a second show within one interval";
    EXPECT_FALSE (page.reports.timerWaits()) << "on the screen the next frame shows it, not a timer";
    runMessageLoopFor ((int) ReportMailboxes::showIntervalMs + 5);
    EXPECT_EQ (page.shown.size(), 1u) << "on the screen no timer shows it";
    page.reports.frameShown();
    EXPECT_EQ (page.shown, (std::vector<int> { 100, 101 }));

    page.reports.frameShown();
    EXPECT_EQ (page.shown.size(), 2u) << "a frame with nothing waiting shows nothing";
}

// A page leaving the screen with a report waiting has it posted; off the screen, reports are posted again.
TEST (ReportMailbox, LeavingTheScreenPostsWhatWaits)
{
    RecordingPage page;
    page.reports.setOnScreen (true);

    fromLinkThread ([&page] { page.reports.replace (1); });
    page.reports.setOnScreen (false);
    settle();
    EXPECT_EQ (page.shown, std::vector<int> { 1 });

    runMessageLoopFor ((int) ReportMailboxes::showIntervalMs + 5);
    fromLinkThread ([&page] { page.reports.replace (2); });
    settle();
    EXPECT_EQ (page.shown, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (ReportMailboxes::waiting.load(), 0);
}

// Reports arriving from a link thread while the page goes on and off the screen are all shown, the last one last.
TEST (ReportMailbox, NoReportIsLeftBehindAsThePageComesAndGoes)
{
    RecordingPage page;
    ReportStream stream (page, std::chrono::microseconds (50));

    for (int i = 0; i < 200; ++i)
    {
        page.reports.setOnScreen (i % 2 == 0);
        page.reports.frameShown();
        runMessageLoopFor (1);
    }

    const auto last = stream.stop();
    page.reports.setOnScreen (false);
    settle();

    ASSERT_FALSE (page.shown.empty());
    EXPECT_EQ (page.shown.back(), last);
    EXPECT_EQ (ReportMailboxes::waiting.load(), 0);
}
