/*
 * Tests how the main page shows the device's state and drives the link: status reports fill the
 * eight-column track table, an identity starts a full read, upgrade progress and its outcome
 * appear in the status label, and the timer polls the MIDI link, hands over to the network link
 * after ten unanswered sends and forgets a device that has gone silent. Shared globals such as the
 * SysEx queue, firstIdReadPending, deviceLost, deviceIdText, linkMode, timerTickCount and
 * upgradeLength carry state between the page, the links and the tests, and the fixture resets
 * shared state before and after each test. Several tests call the page from other threads, check
 * what was done on that thread, then settle and check what the page shows.
 */
#include "tests/pages/MainPageFixture.h"
#include "tests/pages/RepaintRecorder.h"
#include "tests/pages/TemporaryFolder.h"
#include "tests/support/ReferenceMessages.h"
#include "tests/support/StartUpValues.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace
{
    // One track's six displayed texts in the table's row order, so that a whole column can be
    // compared in one step.
    struct Column
    {
        juce::String state, length, position, a1, a3, a2;
    };

    Column columnOf (MainComponent& page, size_t t)
    {
        return { page.trackStateLabels[t]->getText(), page.trackLengthLabels[t]->getText(),
                 page.trackPositionLabels[t]->getText(), page.trackA1Labels[t]->getText(),
                 page.trackA3Labels[t]->getText(), page.trackA2Labels[t]->getText() };
    }

    void expectColumn (MainComponent& page, size_t t, const Column& expected)
    {
        // Each text is checked on its own, so that a failure names both the field and the column.
        const auto shown = columnOf (page, t);
        EXPECT_EQ (shown.state, expected.state) << "column " << t;
        EXPECT_EQ (shown.length, expected.length) << "column " << t;
        EXPECT_EQ (shown.position, expected.position) << "column " << t;
        EXPECT_EQ (shown.a1, expected.a1) << "column " << t;
        EXPECT_EQ (shown.a3, expected.a3) << "column " << t;
        EXPECT_EQ (shown.a2, expected.a2) << "column " << t;
    }
}

TEST (MainComponentAtStart, TimerCountsFromZeroAndTheFirstIdentityStillReads)
{
    // A plain test without the fixture; each entry names a global and whether it holds its
    // starting value: a tick count of 0, a first read still pending and no device lost.
    expectAtProcessStart ([]
    {
        return std::vector<StartUpValue> {
            { "timerTickCount 0", timerTickCount == 0 },
            { "firstIdReadPending true", firstIdReadPending.load() },
            { "deviceLost false", ! deviceLost.load() },
        };
    });
}

TEST_F (MainComponentTest, StatusReportFillsTheColumnsOfItsTracksAndLeavesTheOthersAtZero)
{
    TrackStatus eightTracks;
    eightTracks.count = 8;
    // A current track is set only to show that it leaves no mark on the track number labels.
    eightTracks.current = 2;

    const std::array<int32_t, 8> states { 0, 1, 2, 7, 4, 5, -1, 3 };
    // Lengths show 48000 as 1.0, with one decimal rounded to the nearest tenth: 24000 gives 0.5,
    // 2399 gives 0.0, 2400 gives 0.1 and 480000 gives 10.0.
    const std::array<int32_t, 8> lengths { 48000, 0, 100, 480000, 24000, 2399, 2400, 96000 };

    for (size_t t = 0; t < 8; ++t)
    {
        eightTracks.state[t] = states[t];
        eightTracks.length[t] = lengths[t];
        // Positions 0 to 700 are all below 2400, so every position shows 0.0.
        eightTracks.position[t] = 100 * (int) t;
        eightTracks.a1[t] = -(int) t;
        eightTracks.a2[t] = 10 + (int) t;
        eightTracks.a3[t] = 100 - (int) t;
    }

    TrackStatus fourTracks;
    fourTracks.count = 4;

    for (size_t t = 0; t < 4; ++t)
    {
        fourTracks.state[t] = 4;
        fourTracks.length[t] = 48000;
        fourTracks.a3[t] = 80;
    }

    // After the eight-track report, a four-track one must take columns 4 to 7 back to zero values;
    // after any report a zero length reads "0.0" and a3 reads "0", not the starting "0" and "100".
    const Column playing { "playing", "1.0", "0.0", "0", "80", "0" };
    const Column zero { "empty", "0.0", "0.0", "0", "0", "0" };

    struct Case
    {
        const char* what;
        TrackStatus status;
        std::array<Column, 8> columns;
    };

    // State names by number: 0 empty, 1 recording, 2 overdubbing, 3 stopped, 4 playing, 5
    // replacing; any other value shows empty.
    const std::vector<Case> cases {
        { "eight tracks", eightTracks, {{
            { "empty", "1.0", "0.0", "0", "100", "10" },
            { "recording", "0.0", "0.0", "-1", "99", "11" },
            { "overdubbing", "0.0", "0.0", "-2", "98", "12" },
            { "empty", "10.0", "0.0", "-3", "97", "13" },      // state 7 has no name
            { "playing", "0.5", "0.0", "-4", "96", "14" },
            { "replacing", "0.0", "0.0", "-5", "95", "15" },
            { "empty", "0.1", "0.0", "-6", "94", "16" },       // a negative state too
            { "stopped", "2.0", "0.0", "-7", "93", "17" },
        }} },
        { "four tracks", fourTracks, {{ playing, playing, playing, playing, zero, zero, zero, zero }} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        page->onTrackStatus (c.status);
        settle();

        for (size_t t = 0; t < 8; ++t)
            expectColumn (*page, t, c.columns[t]);

        EXPECT_EQ (page->trackNumberLabels[2]->getText(), "Track 3") << "the current track is not marked";
    }
}

TEST_F (MainComponentTest, BurstOfStatusReportsEndsShowingTheNewest)
{
    // A device streaming reports faster than the message thread runs: only the newest matters.
    std::thread device ([this]
    {
        // One status object is reused, and only a2 of track 0 changes, counting the reports 1 to
        // 20000 from a thread other than the message thread.
        TrackStatus status;
        status.count = 8;

        for (int report = 1; report <= 20000; ++report)
        {
            status.a2[0] = report;
            page->onTrackStatus (status);
        }
    });

    runMessageLoopFor (20);   // some reports are shown while the burst goes on
    // Joined before the final settle, so the last report is handled before anything is checked.
    device.join();
    settle();

    EXPECT_EQ (page->trackA2Labels[0]->getText(), "20000");
    // The page's copy of what it shows must also end at the newest report, not just the label.
    EXPECT_EQ (page->shownTrackStatus.a2[0], 20000);
}

TEST_F (MainComponentTest, SuccessiveReportsShowEveryValueAsItChanges)
{
    // Each report changes a few values and takes others back to earlier ones.
    TrackStatus status;
    status.count = 8;
    struct Step { size_t track; int32_t state, length, position, a1, a3, a2; Column expected; };
    // A position of 52800 shows 1.1 (52800 / 48000) and a length of 96000 shows 2.0; later steps
    // take values back to earlier ones, so that no label keeps an old text.
    const std::array<Step, 4> steps {{
        { 1, 4, 96000, 48000, 3, 90, 7, { "playing", "2.0", "1.0", "3", "90", "7" } },
        { 1, 4, 96000, 52800, 3, 90, 7, { "playing", "2.0", "1.1", "3", "90", "7" } },
        { 1, 3, 96000, 0, -3, 90, 7, { "stopped", "2.0", "0.0", "-3", "90", "7" } },
        { 1, 4, 96000, 48000, 3, 100, 0, { "playing", "2.0", "1.0", "3", "100", "0" } },
    }};

    for (const auto& step : steps)
    {
        status.state[step.track] = step.state;
        status.length[step.track] = step.length;
        status.position[step.track] = step.position;
        status.a1[step.track] = step.a1;
        status.a3[step.track] = step.a3;
        status.a2[step.track] = step.a2;
        page->onTrackStatus (status);
        settle();

        expectColumn (*page, step.track, step.expected);
        // Track 0 is never set, so its column must stay at zero values throughout.
        expectColumn (*page, 0, { "empty", "0.0", "0.0", "0", "0", "0" });
    }
}

TEST_F (MainComponentTest, MovedPositionRepaintsOnlyItsOwnLine)
{
    // A playing device moves positions with every report: each moved value must repaint its own
    // line of text, not the rows above and below that its 30-pixel label overlaps.
    page->setVisible (true);
    // Collects the areas the page asks to have repainted.
    auto* recorder = new RepaintRecorder (*page);

    TrackStatus status;
    status.count = 8;
    status.state[2] = 4;
    status.length[2] = 192000;
    status.position[2] = 48000;
    // The first report sets every text, so the next report differs only in its position.
    page->onTrackStatus (status);
    settle();

    // Cleared so that only the repaints caused by the position change are checked.
    recorder->areas.clear();
    status.position[2] = 52800;
    page->onTrackStatus (status);
    settle();

    ASSERT_EQ (page->trackPositionLabels[2]->getText(), "1.1");
    ASSERT_FALSE (recorder->areas.empty());

    const auto cell = page->trackPositionLabels[2]->getBounds();   // 220, 170, 100, 30

    for (const auto& area : recorder->areas)
    {
        EXPECT_TRUE (cell.contains (area)) << area.toString();
        // With the position cell at y 170 and rows 20 pixels apart, every repainted area must lie
        // between 170 and 190, the top 20 pixels of the 30-pixel cell, which ends before the A1
        // label at 190.
        EXPECT_GE (area.getY(), page->trackLengthLabels[2]->getY() + 20) << "reaches the length above: " << area.toString();
        EXPECT_LE (area.getBottom(), page->trackA1Labels[2]->getY()) << "reaches the value below: " << area.toString();
    }
}

//==============================================================================
TEST_F (MainComponentTest, ReadButtonQueuesTheFiftyTwoRequestsInOrder)
{
    // A click queues the full read of 52 requests, the same list that an identity triggers.
    page->readButton.onClick();
    EXPECT_EQ (drainQueue(), ReferenceMessages::fullRead());
}

TEST_F (MainComponentTest, FirstIdentityQueuesTheReadOnceThenTheTimerOnceMore)
{
    // Called directly on the test thread, as a link thread would call it.
    page->onDeviceId ("QV2 #7 fw 3.1");
    EXPECT_EQ (SysexQueue::size(), 52u) << "queued on the reporting thread, before the page shows it";

    settle();
    EXPECT_EQ (page->statusLabel.getText(), "QV2 #7 fw 3.1");
    // The page keeps its own copy of the identity it was told.
    EXPECT_EQ (page->deviceId, "QV2 #7 fw 3.1");

    page->onDeviceId ("QV2 #7 fw 3.1");
    settle();
    EXPECT_EQ (SysexQueue::size(), 52u) << "later identities queue nothing";

    // Ticks 1 to 9 queue nothing; the tenth, with an identity known, queues the full read a second
    // time.
    tick (9);
    EXPECT_EQ (SysexQueue::size(), 52u);
    tick (1);
    EXPECT_EQ (SysexQueue::size(), 104u) << "the tenth tick finds the identity";

    // Ticks 11 to 30 queue nothing more.
    tick (20);
    EXPECT_EQ (SysexQueue::size(), 104u) << "the timer reads once per page";

    // Both reads, in order.
    EXPECT_EQ (drainQueue(), ReferenceMessages::fullReadTwice());
}

TEST_F (MainComponentTest, FirstIdentityQueuesTheReadOnceAcrossThreads)
{
    // Link threads that report an identity at the same moment, released together by one start signal,
    // over and over: the window between testing and clearing the flag is a few instructions wide.
    constexpr int reporterCount = 8;
    constexpr int maxTrials = 20000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    // ready counts the threads that reach each trial's barrier, started holds the trial they may
    // begin, finished counts completed calls, and stopping tells the threads to return.
    std::atomic<int> ready { 0 }, started { 0 }, finished { 0 };
    std::atomic<bool> stopping { false };
    std::vector<std::thread> reporters;

    for (int r = 0; r < reporterCount; ++r)
    {
        reporters.emplace_back ([&]
        {
            for (int trial = 1;; ++trial)
            {
                // Announces arrival at this trial's barrier.
                ready.fetch_add (1);

                // Spin briefly to leave together, then yield so that a busy machine still gets on.
                for (int spins = 0; started.load() < trial; ++spins)
                    if (spins > 2000)
                        std::this_thread::yield();

                // Tested after release, so the last raise of started frees the threads to see it
                // and return.
                if (stopping.load())
                    return;

                page->onDeviceId ("QV2");
                finished.fetch_add (1);
            }
        });
    }

    int trial = 0, trialsThatReadTwice = 0;
    size_t largestQueue = 0;

    while (trial < maxTrials && std::chrono::steady_clock::now() < deadline)
    {
        ++trial;
        // Each trial starts with an empty queue and the first read pending again, so exactly one
        // of the eight concurrent identities may queue the 52 requests.
        SysexQueue::clear();
        firstIdReadPending = true;

        // Waits until all eight threads have reached this trial's barrier, 8 × trial arrivals in
        // all.
        while (ready.load() < reporterCount * trial)
            std::this_thread::yield();

        // Releases all eight threads together.
        started.store (trial);

        while (finished.load() < reporterCount * trial)
            std::this_thread::yield();

        const auto queued = SysexQueue::size();
        // Any count other than 52 means the read was queued twice or not at all in that trial.
        trialsThatReadTwice += queued != 52u ? 1 : 0;
        largestQueue = std::max (largestQueue, queued);

        // The identities posted to the message thread are handled every 200 trials so they do not
        // pile up.
        if (trial % 200 == 0)
            settle();   // the posted identities, a few hundred at a time
    }

    stopping = true;
    // Raises started past the last trial, so each thread leaves its wait, sees stopping and
    // returns.
    started.store (trial + 1);

    for (auto& reporter : reporters)
        reporter.join();

    settle();
    EXPECT_EQ (trialsThatReadTwice, 0) << "largest queue " << largestQueue << " in " << trial << " trials";
    // Enough trials must run before the deadline for a clean result to mean anything.
    EXPECT_GE (trial, 500) << "too few trials to meet the race";
}

// The device is read once when its identity is the first of the run or follows a loss, and once
// when it is both; the next identity, with no loss between, reads nothing.
TEST_F (MainComponentTest, AnIdentityReadsTheDeviceOnceWhenFirstOrFoundAgain)
{
    // An identity message with command 0x17 and a text ending in a zero byte.
    const auto identity = sysexMessage (0x17, { 'Q', 'V', '2', 0x00 });

    // On the input thread of the MIDI driver, which handles the identity and queues any read
    // before the delivery returns.
    const auto deliverIdentity = [&]
    {
        std::thread input ([&]
        {
            // createSysExMessage takes the bytes between F0 and F7, hence the +1 and the size
            // minus 2.
            ASSERT_TRUE (devices->deliver (devices->inputs[0].identifier,
                                           juce::MidiMessage::createSysExMessage (identity.data() + 1, (int) identity.size() - 2)));
        });
        // Joined before the check, since the read is queued before the delivery returns.
        input.join();
    };

    struct Case { const char* what; bool first, lost; };

    const Case cases[] {
        { "found again after a loss", false, true },
        { "the first of the run, a network exchange having ended before it", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SysexQueue::clear();
        // Both flags are set for each case, so each case starts with a read due.
        firstIdReadPending = c.first;
        deviceLost = c.lost;

        deliverIdentity();
        // One full read, with both flags cleared afterwards.
        EXPECT_EQ (drainQueue(), ReferenceMessages::fullRead());
        EXPECT_FALSE (firstIdReadPending.load());
        EXPECT_FALSE (deviceLost.load());

        // A second identity with neither flag set reads nothing.
        deliverIdentity();
        EXPECT_EQ (SysexQueue::size(), 0u) << "no loss since the last identity";
    }

    settle();
    // The label shows the identity's text up to its zero byte.
    EXPECT_EQ (page->statusLabel.getText(), "QV2");
}

TEST_F (MainComponentTest, EmptyIdentityIsShownButTheTimerWaitsForARealOne)
{
    // An empty identity still counts as the first, so the full read is queued.
    page->onDeviceId ("");
    settle();
    EXPECT_EQ (page->statusLabel.getText(), "");
    EXPECT_EQ (drainQueue().size(), 52u);

    // Ten ticks reach the timer's read point, yet nothing is queued for an empty identity.
    tick (10);
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MainComponentTest, IdentityWithBytesThatAreNotUtf8IsShownSafely)
{
    // The two bytes after "QV" are not valid UTF-8; the label need only keep the readable start.
    page->onDeviceId (std::string ("QV\xff\xc3", 4));
    settle();
    EXPECT_TRUE (page->statusLabel.getText().startsWith ("QV"));
}

//==============================================================================
TEST_F (MainComponentTest, NetworkUpgradeProgressHasNoComma)
{
    // Network progress text has no comma at the end, unlike MIDI progress.
    page->onUpgradeProgress (37);
    settle();
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade 37% complete");
}

TEST_F (MainComponentTest, NetworkUpgradeEndIsShownAfterItsProgressWhateverTheFramesFold)
{
    struct Report
    {
        bool failed;
        int percent;
    };

    struct Case
    {
        const char* name;
        std::vector<Report> reports;
        const char* shown;
    };

    // The last report of each case decides the text, and a failure shows the percent it was raised
    // with.
    const std::vector<Case> cases {
        { "stopped after its progress", { { false, 10 }, { true, 10 } }, "Upgrade failed at 10%" },
        { "stopped before any progress", { { true, 0 }, }, "Upgrade failed at 0%" },
        { "the last block acknowledged", { { false, 99 }, { false, 100 } }, "Upgrade 100% complete" },
        { "a next transfer after a failed one", { { true, 40 }, { false, 3 } }, "Upgrade 3% complete" },
    };

    // Raised on a link thread, shown in one frame or frame by frame: the outcome is never overtaken.
    for (const auto oneFrameEach : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (oneFrameEach ? ", a frame each" : ", in one frame"));
            // Sets the label back to the identity between cases.
            page->showDeviceId ("QV2");

            for (const auto& r : c.reports)
            {
                // Raised from a device thread, so the page learns of it later; settling after each
                // report or once at the end must give the same final text.
                raiseFromDeviceThread ([r] (IPQuorvantelleListener& l)
                {
                    if (r.failed)
                        l.onUpgradeFailed (r.percent);
                    else
                        l.onUpgradeProgress (r.percent);
                });

                if (oneFrameEach)
                    settle();
            }

            settle();
            EXPECT_EQ (page->statusLabel.getText(), c.shown);
        }
    }
}

TEST_F (MainComponentTest, FileChosenWhileTheNetworkLinkSendsIsRefusedAndTheProgressSaysSoUntilTheEnd)
{
    TemporaryFolder folder;
    std::vector<uint8_t> image (3000, 0x11);
    const auto first = folder.file ("first.bin");
    const auto second = folder.file ("second.bin");
    first.replaceWithData (image.data(), image.size());
    second.replaceWithData (image.data(), 1000);
    page->fileDialogStandIn = [] (const MainComponent::FileDialogRequest&) {};
    linkMode = linkModeNetwork;

    for (const auto failed : { false, true })
    {
        SCOPED_TRACE (failed ? "the transfer fails" : "the transfer completes");
        page->upgradeButton.triggerClick();
        page->loadUpgradeFileFrom (first);
        // Begins the send as the network link would, getting the 3000-byte length of the first
        // image.
        ASSERT_EQ (beginUpgradeSend (UpgradeLink::network), 3000);   // the network link takes it up

        page->onUpgradeProgress (45);
        settle();
        page->upgradeButton.triggerClick();
        page->loadUpgradeFileFrom (second);
        // While that transfer runs, the second file is refused, and the progress text says so.
        EXPECT_EQ (page->statusLabel.getText(), "Upgrade 45%, new file refused");
        EXPECT_EQ (upgradeLength.load(), 3000) << "the running transfer is unchanged";

        page->onUpgradeProgress (51);
        settle();
        // The note stays with each later progress report.
        EXPECT_EQ (page->statusLabel.getText(), "Upgrade 51%, new file refused");

        // The end is told as ever.
        endUpgrade();
        // After endUpgrade the outcome is shown without the note, and the loop's second pass shows
        // that a new file is accepted again.
        failed ? page->onUpgradeFailed (51) : page->onUpgradeProgress (100);
        settle();
        EXPECT_EQ (page->statusLabel.getText(), failed ? "Upgrade failed at 51%" : "Upgrade 100% complete");
    }
}

TEST_F (MainComponentTest, EveryUpgradeAndSaveTextFitsTheStatusLabelAtFullWidth)
{
    // The longest of each kind.
    const char* const texts[] {
        "Upgrade failed at 99%",
        "Upgrade 99%, new file refused",
        "Not a SysEx file: byte 999999 is F7",
        "Not a SysEx file: no F7 at the end",
        "No MIDI output: upgrade not sent",
        "Not saved: configuration.json",
        "Upgrade file is empty",
        "Upgrade 100% complete",
        "Upgrade 100% complete,",
    };

    const auto& label = page->statusLabel;
    // The room is the label's width less its left and right borders.
    const auto room = (float) (label.getWidth() - label.getBorderSize().getLeftAndRight());

    for (const auto* text : texts)
        EXPECT_LE (label.getFont().getStringWidthFloat (text), room) << text;
}

TEST_F (MainComponentTest, MidiUpgradeProgressShowsOnEveryTenthTick)
{
    // 370 of 1000 is 37%.
    upgradeLength = 1000;
    page->midiLink.upgradeReadPosition = 370;

    // Progress shows only on a tenth tick; ticks 1 to 9 leave the starting text.
    tick (9);
    EXPECT_EQ (page->statusLabel.getText(), "No QV connected");
    tick (1);
    // MIDI progress text ends with a comma.
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade 37% complete,");
}

TEST_F (MainComponentTest, MidiUpgradeEndShowsDoneAndAsksForTheIdentityAgain)
{
    // A stoppedAt of −1 means the upgrade did not stop.
    struct Case { int length; int position; bool done; const char* shown; bool identityCleared; int stoppedAt = -1; };

    // Done with no stop point shows done and clears the shared identity; a stop point shows a
    // failure; a position one past the length counts as done, two past shows the percent; no
    // length and not done shows nothing new.
    const Case cases[] {
        { 0, 0, true, "Upgrade done.", true },
        { 0, 0, true, "Upgrade failed at 45%", false, 45 },   // stopped short at a malformed message
        { 0, 0, true, "Upgrade failed at 0%", false, 0 },     // stopped before a hundredth had gone: not done either
        { 100, 101, false, "Upgrade done.", true },          // a shorter image replaced the one being read
        { 100, 102, false, "Upgrade 102% complete,", false },
        { 0, 50, false, "QV2", false },                       // nothing to send: nothing shown
    };

    for (const auto& c : cases)
    {
        page->showDeviceId ("QV2");
        deviceIdText.set ("QV2");
        upgradeLength = c.length;
        page->midiLink.upgradeReadPosition = c.position;
        page->midiLink.upgradeDone = c.done;
        page->midiLink.upgradeStoppedAtPercent = c.stoppedAt;
        // Set to 9 so that the single callback below is the tenth tick.
        timerTickCount = 9;

        page->timerCallback();

        EXPECT_EQ (page->statusLabel.getText(), c.shown) << c.length << "/" << c.position;
        EXPECT_EQ (deviceIdText.isEmpty(), c.identityCleared) << c.length << "/" << c.position;
        // The done flag is consumed in every case.
        EXPECT_FALSE (page->midiLink.upgradeDone);
        EXPECT_EQ (page->deviceId, "QV2") << "the page keeps the identity it was told";
    }
}

//==============================================================================
TEST_F (MainComponentTest, TimerIsSilentInNetworkModeAndResumesItsCount)
{
    tick (4);
    EXPECT_EQ (timerTickCount, 4);

    linkMode = linkModeNetwork;
    const auto sentBefore = sentOverMidi().size();
    // In network mode, ticks neither count nor send on MIDI.
    tick (25);
    EXPECT_EQ (timerTickCount, 4);
    EXPECT_EQ (sentOverMidi().size(), sentBefore) << "the MIDI link is not polled";
    EXPECT_EQ (linkMode.load(), linkModeNetwork);

    linkMode = linkModeMidi;
    // Back in MIDI mode the count resumes from 4.
    tick (1);
    EXPECT_EQ (timerTickCount, 5);
}

// A tick in network mode does nothing, so the timer stops there (no wake-ups while the network link
// runs) and starts again when the network link hands back to MIDI.
TEST_F (MainComponentTest, TimerStopsInNetworkModeAndRestartsWhenTheNetworkLinkHandsBack)
{
    page->startTimer (50);
    linkMode = linkModeNetwork;
    // A tick in network mode stops the timer without counting.
    tick (1);
    EXPECT_FALSE (page->isTimerRunning());
    EXPECT_EQ (timerTickCount, 0);

    // As the network thread does after its scan: the mode first, then the listeners.
    linkMode = linkModeMidi;
    // Called from another thread after the mode is set; after settle the timer runs again.
    std::thread ([this] { page->onMidiLinkResumed(); }).join();
    settle();
    ASSERT_TRUE (page->isTimerRunning());
    // It restarts at its earlier interval.
    EXPECT_EQ (page->getTimerInterval(), 50);

    ASSERT_TRUE (runMessageLoopUntil ([] { return timerTickCount >= 2; }, 2000)) << "the ticks go on by themselves";
    // Stopped so that it cannot fire while the fixture is torn down.
    page->stopTimer();
}

TEST_F (MainComponentTest, TimerHandsOverToTheNetworkOnTheTickThatFindsTenUnansweredSends)
{
    // No device answers: every tick asks for the identity and counts one more unanswered send.
    tick (10);
    // Each tick adds one unanswered send.
    EXPECT_EQ (page->midiLink.unansweredSends.load(), 10);
    EXPECT_EQ (linkMode.load(), linkModeMidi);

    const auto sentBefore = sentOverMidi().size();
    // The eleventh tick finds ten unanswered sends, polls once more and switches.
    tick (1);
    EXPECT_EQ (linkMode.load(), linkModeNetwork);
    EXPECT_GT (sentOverMidi().size(), sentBefore) << "the switching tick still polls the MIDI link";

    const auto sentAtSwitch = sentOverMidi().size();
    // In network mode the next five ticks send nothing on MIDI.
    tick (5);
    EXPECT_EQ (sentOverMidi().size(), sentAtSwitch);

    // Back from a scan that found nothing: the count is still high, so one poll, then the network again.
    linkMode = linkModeMidi;
    // The hand-back does not reset the unanswered count, so the next tick polls once and switches
    // again.
    tick (1);
    EXPECT_EQ (linkMode.load(), linkModeNetwork);
    EXPECT_GT (sentOverMidi().size(), sentAtSwitch);
}

//==============================================================================
// A device that answered on MIDI and then leaves ten sends unanswered, a request among them, has
// gone: the tick that turns to the network forgets who it was, so that it is asked again, ahead of
// whatever was queued. Edits alone are never answered, and say nothing of the device.

namespace
{
    struct UnansweredSends
    {
        const char* name;
        bool heardBefore;
        // False only for the case whose sends are all edits.
        bool requestAmongThem = true;
    };

    // Lets GoogleTest print a case by its name.
    void PrintTo (const UnansweredSends& c, std::ostream* os) { *os << c.name; }
}

class TenUnansweredSends : public MainComponentTest,
                           public ::testing::WithParamInterface<UnansweredSends>
{
protected:
    void answer()
    {
        // The reply reaches the page through the fake input like any device message; its arrival
        // marks the device as heard on MIDI.
        ASSERT_TRUE (devices->deliver (devices->inputs[0].identifier,
                                       juce::MidiMessage::createSysExMessage (statusReply.data() + 1, (int) statusReply.size() - 2)));
    }

    // A status reply with command 0x02.
    const Bytes statusReply = sysexMessage (0x02, { 0x04, 0x00 });
};

TEST_P (TenUnansweredSends, ForgetADeviceHeardOnMidiWhichIsThenAskedWhoItIsAheadOfTheQueue)
{
    // The device counts as gone only when it was heard and a request went unanswered; edits alone
    // do not count.
    const auto gone = GetParam().heardBefore && GetParam().requestAmongThem;
    const Bytes edit { 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 };

    // Found and read some time ago.
    deviceIdText.set ("QV2");
    deviceInfoText.set ("QV2 1.0");
    deviceLost = false;

    if (GetParam().heardBefore)
        answer();

    // A request and edits made as it goes, one a tick, none answered.
    const Bytes sessionListRequest { 0xF0, 0x00, 0x5A, 0x1C, 0x1F, 0xF7 };
    std::vector<Bytes> sent (10, edit);

    // The first of the ten becomes a request when the case has one.
    if (GetParam().requestAmongThem)
        sent.front() = sessionListRequest;

    for (const auto& message : sent)
        SysexQueue::push (message);

    // Two edits are queued beyond the ten, to show whether the switching tick sends the next edit
    // or puts the identity request ahead of them.
    SysexQueue::push (edit);
    SysexQueue::push (edit);

    tick (10);
    // The ten ticks send the ten queued messages in order, one per tick.
    ASSERT_EQ (sentOverMidi(), sent);
    tick();
    EXPECT_EQ (linkMode.load(), linkModeNetwork) << "heard or not";
    EXPECT_EQ (deviceIdText.isEmpty(), gone);
    EXPECT_EQ (deviceLost.load(), gone);
    // When the device is gone, the identity request goes out ahead of the queue and both edits
    // remain; otherwise the switching tick sends the next edit and one remains.
    EXPECT_EQ (sentOverMidi().back(), gone ? ReferenceMessages::deviceIdRequest : edit);
    EXPECT_EQ (SysexQueue::size(), gone ? 2u : 1u);

    if (! gone)
        return;

    // Found on the network meanwhile: the hand-backs to MIDI, unanswered there, do not lose it again.
    deviceIdText.set ("QV2");
    deviceLost = false;
    linkMode = linkModeMidi;
    // The device was not heard on MIDI since it was lost, so this hand-back tick switches again
    // but loses nothing.
    tick();
    EXPECT_EQ (linkMode.load(), linkModeNetwork);
    EXPECT_FALSE (deviceLost.load());
    EXPECT_EQ (sentOverMidi().back(), edit);

    // Heard on MIDI again, then gone again: lost once more.
    answer();
    linkMode = linkModeMidi;

    // After the new answer, a request followed by nine edits forms ten more unanswered sends.
    SysexQueue::push (sessionListRequest);

    for (int t = 0; t < 9; ++t)
        SysexQueue::push (edit);

    // Eleven ticks: ten sends and then the switching tick.
    tick (11);
    EXPECT_EQ (linkMode.load(), linkModeNetwork);
    EXPECT_TRUE (deviceIdText.isEmpty());
    EXPECT_TRUE (deviceLost.load());
    EXPECT_EQ (sentOverMidi().back(), ReferenceMessages::deviceIdRequest);
}

// Three cases; the name lambda gives each test its case's name as suffix.
INSTANTIATE_TEST_SUITE_P (MidiDevice, TenUnansweredSends,
                          ::testing::Values (UnansweredSends { "HeardThenSilent", true },
                                             UnansweredSends { "HeardThenSentOnlyEdits", true, false },
                                             UnansweredSends { "NeverHeardOnMidi", false }),
                          [] (const ::testing::TestParamInfo<UnansweredSends>& p) { return std::string (p.param.name); });

//==============================================================================
TEST_F (MainComponentTest, RepliesArrivingOnAMidiInputReachThePage)
{
    tick (3);
    // Some unanswered sends are built up so that their reset can be seen.
    ASSERT_GT (page->midiLink.unansweredSends.load(), 0);

    const auto identity = sysexMessage (0x17, { 'Q', 'V', '2', 0x00 });
    // A learn message with command 0x18, type 1 and number 0x40, which is 64.
    const auto learn = sysexMessage (0x18, { 0x01, 0x40 });

    // The input thread of the MIDI driver, as the page meets it.
    std::thread input ([&]
    {
        // The fake's identifier for the first QV2 input.
        devices->deliver ("in:QV2#0", juce::MidiMessage::createSysExMessage (identity.data() + 1, (int) identity.size() - 2));
        devices->deliver ("in:QV2#0", juce::MidiMessage::createSysExMessage (learn.data() + 1, (int) learn.size() - 2));
    });
    input.join();

    // The replies reset the unanswered count.
    EXPECT_EQ (page->midiLink.unansweredSends.load(), 0);
    // The identity queued the full read on the input thread.
    EXPECT_EQ (SysexQueue::size(), 52u);

    settle();
    EXPECT_EQ (page->statusLabel.getText(), "QV2");
    // After settle, the learn has selected CC 64.
    EXPECT_EQ (page->messageTypeCombo.getText(), "CC");
    EXPECT_EQ (page->messageNumberCombo.getText(), "64");
}
