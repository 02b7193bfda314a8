/*
 * Tests for the audio-file page, which drives the page the way a MIDI link and a device would.
 * Requests the page queues are drained into `sentToDevice` before each simulated reply, so a test
 * sees them in the order the device would. Replies are built as sysex messages whose values go out
 * as 14-bit pairs. File entries travel as a single int, holding the source track in the high 16
 * bits and the file number in the low 16. Each helper ends with `settle()` so that asynchronous
 * work runs before the test checks the page.
 */
#include <gtest/gtest.h>

#include <utility>

#include "pages/AudioFileTab.h"
#include "tests/pages/PageTestSupport.h"

namespace
{
// Packs a track and file number into one int, which the page uses as the file combo's item id. For
// example, fileValue (1, 7) is 65536 + 7 = 65543.
constexpr int fileValue (int sourceTrack, int fileNumber) { return (sourceTrack << 16) + fileNumber; }

struct AudioFileTabTest : PageTest<AudioFileTab>
{
    /** The link takes everything queued to the device: the device answers only what reached it. */
    void linkSends()
    {
        // Drains the queue so that requests made before a reply count as already sent, as they
        // would on a real link.
        for (auto& message : drainQueue())
            sentToDevice.push_back (std::move (message));
    }

    /** Everything the page asked for since the last call: what the link took, then what still waits. */
    std::vector<Bytes> asked()
    {
        linkSends();
        // Returns the accumulated requests and leaves the list empty, so the next call reports
        // only newer ones.
        return std::exchange (sentToDevice, {});
    }

    // Filled only by linkSends and emptied only by asked. startAfresh leaves it alone, so each
    // table case ends with asked() to clear it.
    std::vector<Bytes> sentToDevice;

    // Reply 0x20: one 14-bit pair per session.
    void deviceSendsSessions (const std::vector<int>& sessions)
    {
        Bytes payload;

        for (const auto session : sessions)
            appendDevicePair (payload, session);

        // Requests queued before this reply are taken first, matching a device that answers only
        // what has reached it.
        linkSends();
        deviceSends (sysexMessage (0x20, payload));
        settle();
    }

    // Reply 0x22: source track and file number, a 14-bit pair each.
    void deviceSendsFiles (const std::vector<int>& files)
    {
        Bytes payload;

        for (const auto file : files)
        {
            // The source track goes first, then the file number, each as its own pair, so
            // fileValue (2, 300) goes out as the pairs for 2 and 300.
            appendDevicePair (payload, file >> 16);
            appendDevicePair (payload, file & 0xFFFF);
        }

        linkSends();
        deviceSends (sysexMessage (0x22, payload));
        settle();
    }

    // Reply 0x26: the track counted from 0, the name and its zero byte.
    void deviceSendsTrackName (int track, const std::string& name)
    {
        Bytes payload (name.begin(), name.end());
        // The page numbers tracks from 1 while the wire counts from 0, so track 8 is sent as byte
        // 7.
        payload.insert (payload.begin(), (uint8_t) (track - 1));
        payload.push_back (0);
        deviceSends (sysexMessage (0x26, payload));
        settle();
    }

    // A user's choice is announced later on the message thread, as a click in the list is.
    void choose (juce::ComboBox& combo, int itemId)
    {
        // The page reacts only when the asynchronous notification is delivered during settle.
        combo.setSelectedId (itemId, juce::sendNotificationAsync);
        settle();
    }

    void clickLoad (int trackIndex)
    {
        page->loadButtons[(size_t) trackIndex]->triggerClick();
        settle();
    }

    std::vector<int> comboIds (const juce::ComboBox& combo) const
    {
        std::vector<int> ids;

        for (int i = 0; i < combo.getNumItems(); ++i)
            ids.push_back (combo.getItemId (i));

        return ids;
    }

    /** A new page on a clean queue, for each case of a table. */
    void startAfresh()
    {
        // Calls gtest's fixture hooks directly to destroy the page and build a new one inside a
        // single test.
        TearDown();
        SetUp();
    }

    std::vector<std::pair<int, juce::String>> items (const juce::ComboBox& combo) const
    {
        std::vector<std::pair<int, juce::String>> result;

        for (int i = 0; i < combo.getNumItems(); ++i)
            result.emplace_back (combo.getItemId (i), combo.getItemText (i));

        return result;
    }
};
}

//==============================================================================
TEST_F (AudioFileTabTest, BuildsItsWidgetsInOrderAndRegistersLast)
{
    // Eight load buttons, eight labels, the read button and the two combos make 19 children.
    ASSERT_EQ (page->loadButtons.size(), 8u);
    ASSERT_EQ (page->trackLabels.size(), 8u);
    ASSERT_EQ (page->getNumChildComponents(), 19);

    for (int k = 0; k < 8; ++k)
    {
        const auto& button = *page->loadButtons[(size_t) k];
        const auto expected = "Load File To Track " + juce::String (k + 1);
        EXPECT_EQ (button.getName(), expected);
        EXPECT_EQ (button.getButtonText(), expected);
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff483d8b));
        // Children alternate button then label per track, so track k's button is child 2k and its
        // label is child 2k+1. The file combo comes before the session combo after them.
        EXPECT_EQ (page->getChildComponent (2 * k), &button);
        EXPECT_EQ (page->getChildComponent (2 * k + 1), page->trackLabels[(size_t) k].get());
        EXPECT_TRUE (page->trackLabels[(size_t) k]->getText().isEmpty());
    }

    EXPECT_EQ (page->readSessionListButton.getButtonText(), "Read Session List");
    EXPECT_EQ (page->readSessionListButton.getName(), "Read Session List");
    EXPECT_EQ (page->readSessionListButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff483d8b));
    EXPECT_EQ (page->getChildComponent (16), &page->readSessionListButton);
    EXPECT_EQ (page->getChildComponent (17), &page->fileCombo);
    EXPECT_EQ (page->getChildComponent (18), &page->sessionCombo);

    EXPECT_EQ (page->sessionCombo.getNumItems(), 0);
    EXPECT_EQ (page->fileCombo.getNumItems(), 0);
    // The page must be the last listener registered.
    EXPECT_EQ (registeredListeners().back(), static_cast<IPQuorvantelleListener*> (page.get()));
    EXPECT_TRUE (asked().empty());
}

TEST_F (AudioFileTabTest, LayoutIsFixedWhateverTheSize)
{
    // Two widths are checked to show the bounds ignore the page size. Columns start at x = 20,
    // 170, 320 and 470, and track rows step down by 50 from y = 70.
    for (const auto width : { 1000, 300 })
    {
        page->setSize (width, 200);

        EXPECT_EQ (page->readSessionListButton.getBounds(), juce::Rectangle<int> (20, 20, 125, 40));
        EXPECT_EQ (page->sessionCombo.getBounds(), juce::Rectangle<int> (20, 70, 125, 40));
        EXPECT_EQ (page->fileCombo.getBounds(), juce::Rectangle<int> (170, 70, 125, 40));

        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ (page->loadButtons[(size_t) k]->getBounds(), juce::Rectangle<int> (320, 70 + 50 * k, 125, 40));
            EXPECT_EQ (page->trackLabels[(size_t) k]->getBounds(), juce::Rectangle<int> (470, 70 + 50 * k, 125, 40));
        }
    }
}

//==============================================================================
TEST_F (AudioFileTabTest, ReadSessionListQueuesOneRequestPerClickWhateverIsShown)
{
    page->readSessionListButton.triggerClick();
    settle();
    EXPECT_EQ (asked(), (std::vector<Bytes> { { 0xF0, 0x00, 0x5A, 0x1C, 0x1F, 0xF7 } }));

    deviceSendsSessions ({ 2 });
    choose (page->sessionCombo, 2);
    // Clears the file request that choosing session 2 queued, so the second click is checked
    // alone.
    asked();

    page->readSessionListButton.triggerClick();
    settle();
    EXPECT_EQ (asked(), (std::vector<Bytes> { { 0xF0, 0x00, 0x5A, 0x1C, 0x1F, 0xF7 } }));
}

TEST_F (AudioFileTabTest, SessionListIsSortedKeepsRepeatsAndSkipsZero)
{
    deviceSendsFiles ({ fileValue (1, 4) });
    choose (page->fileCombo, fileValue (1, 4));

    // Zero is dropped, since a combo item id must be non-zero. The rest are sorted ascending and
    // the repeated 5 is kept.
    deviceSendsSessions ({ 5, 0, 3, 5 });

    EXPECT_EQ (items (page->sessionCombo),
               (std::vector<std::pair<int, juce::String>> { { 3, "3" }, { 5, "5" }, { 5, "5" } }));
    EXPECT_EQ (page->sessionCombo.getSelectedId(), 0);
    // A new session list leaves the file combo and its selection as they were.
    EXPECT_EQ (page->fileCombo.getNumItems(), 1);
    EXPECT_EQ (page->fileCombo.getSelectedId(), fileValue (1, 4));
    EXPECT_TRUE (asked().empty());
}

TEST_F (AudioFileTabTest, EmptyListsLeaveEmptyCombos)
{
    deviceSendsSessions ({ 1, 2 });
    deviceSendsFiles ({ fileValue (1, 1) });

    deviceSendsSessions ({});
    deviceSendsFiles ({});

    EXPECT_EQ (page->sessionCombo.getNumItems(), 0);
    EXPECT_EQ (page->fileCombo.getNumItems(), 0);
    // An empty file list clears the kept texts as well as the combo.
    EXPECT_TRUE (page->fileTexts.empty());
}

TEST_F (AudioFileTabTest, ChoosingASessionRequestsItsFilesOnce)
{
    deviceSendsSessions ({ 3, 200 });

    choose (page->sessionCombo, 3);
    EXPECT_EQ (asked(), (std::vector<Bytes> { { 0xF0, 0x00, 0x5A, 0x1C, 0x21, 0x00, 0x03, 0xF7 } }));

    // The session is already selected, so choosing it again queues no request.
    choose (page->sessionCombo, 3);
    EXPECT_TRUE (asked().empty());

    choose (page->sessionCombo, 200);
    // Session 200 is sent as the pair 0x01, 0x48, because 200 = 1 × 128 + 72.
    EXPECT_EQ (asked(), (std::vector<Bytes> { { 0xF0, 0x00, 0x5A, 0x1C, 0x21, 0x01, 0x48, 0xF7 } }));

    // A new list drops the selection; the announcement finds nothing selected and asks for nothing.
    deviceSendsSessions ({ 3 });
    EXPECT_EQ (page->sessionCombo.getSelectedId(), 0);
    EXPECT_TRUE (asked().empty());
}

TEST_F (AudioFileTabTest, FileListIsOrderedByTrackThenNumberAndKeepsEveryText)
{
    deviceSendsFiles ({ fileValue (5, 5) });
    choose (page->fileCombo, fileValue (5, 5));

    // The zero entry is kept in fileTexts but never becomes a combo item. Sorting by the packed
    // value orders entries by track, then by file number.
    deviceSendsFiles ({ fileValue (2, 15), fileValue (1, 7), 0, fileValue (1, 300) });

    EXPECT_EQ (items (page->fileCombo), (std::vector<std::pair<int, juce::String>> {
                                            { fileValue (1, 7), "Tr 1 - 7" },
                                            { fileValue (1, 300), "Tr 1 - 300" },
                                            { fileValue (2, 15), "Tr 2 - 15" } }));
    // fileTexts keeps one text per received entry, including the zero one, in sorted order.
    EXPECT_EQ (page->fileTexts, (std::vector<std::string> { "Tr 0 - 0", "Tr 1 - 7", "Tr 1 - 300", "Tr 2 - 15" }));
    EXPECT_EQ (page->fileCombo.getSelectedId(), 0);
    EXPECT_TRUE (asked().empty());
}

//==============================================================================
TEST_F (AudioFileTabTest, LoadButtonQueuesTheLoadIntoItsOwnTrack)
{
    struct Case { int session; int file; int buttonIndex; Bytes expected; };

    // The load request reads as a session pair, a single source-track byte, a file-number pair,
    // then the target track, which is the button index plus 1. For example, button 2 targets track
    // 3.
    const Case cases[] {
        { 4, fileValue (2, 15), 2, { 0xF0, 0x00, 0x5A, 0x1C, 0x23, 0x00, 0x04, 0x02, 0x00, 0x0F, 0x03, 0xF7 } },
        { 5, fileValue (2, 300), 2, { 0xF0, 0x00, 0x5A, 0x1C, 0x23, 0x00, 0x05, 0x02, 0x02, 0x2C, 0x03, 0xF7 } },
        { 130, fileValue (7, 1), 7, { 0xF0, 0x00, 0x5A, 0x1C, 0x23, 0x01, 0x02, 0x07, 0x00, 0x01, 0x08, 0xF7 } },
        { 1, fileValue (8, 2), 0, { 0xF0, 0x00, 0x5A, 0x1C, 0x23, 0x00, 0x01, 0x08, 0x00, 0x02, 0x01, 0xF7 } },
    };

    // There is no startAfresh between cases: fresh lists and choices replace the previous case's
    // state.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.session);
        deviceSendsSessions ({ c.session });
        choose (page->sessionCombo, c.session);
        deviceSendsFiles ({ c.file });
        choose (page->fileCombo, c.file);
        // Discards the file request from choosing the session, so only the load is checked.
        asked();

        clickLoad (c.buttonIndex);
        EXPECT_EQ (asked(), std::vector<Bytes> { c.expected });
    }
}

TEST_F (AudioFileTabTest, LoadNeedsASessionAndAFile)
{
    clickLoad (0);
    EXPECT_TRUE (asked().empty());

    deviceSendsSessions ({ 4 });
    choose (page->sessionCombo, 4);
    asked();
    clickLoad (0);
    EXPECT_TRUE (asked().empty());

    deviceSendsFiles ({ fileValue (1, 1) });
    choose (page->fileCombo, fileValue (1, 1));
    // Resending the session list clears the session selection, so the load finds no session even
    // though a file is still chosen.
    deviceSendsSessions ({ 4 });
    clickLoad (0);
    EXPECT_TRUE (asked().empty());
}

TEST_F (AudioFileTabTest, ChoosingAnotherSessionEmptiesTheFileListUntilItsOwnArrives)
{
    deviceSendsSessions ({ 1, 2 });
    choose (page->sessionCombo, 1);
    deviceSendsFiles ({ fileValue (1, 3), fileValue (2, 4) });
    choose (page->fileCombo, fileValue (1, 3));

    choose (page->sessionCombo, 2);
    EXPECT_EQ (page->fileCombo.getNumItems(), 0);
    EXPECT_EQ (page->fileCombo.getSelectedId(), 0);
    EXPECT_TRUE (page->fileTexts.empty());

    // Session 1's file 3 is not loaded from session 2: the click finds no file to load.
    clickLoad (0);
    // Only the two file requests are queued. The click added nothing.
    EXPECT_EQ (asked(), (std::vector<Bytes> { { 0xF0, 0x00, 0x5A, 0x1C, 0x21, 0x00, 0x01, 0xF7 },
                                                   { 0xF0, 0x00, 0x5A, 0x1C, 0x21, 0x00, 0x02, 0xF7 } }));

    deviceSendsFiles ({ fileValue (1, 6) });
    EXPECT_EQ (items (page->fileCombo), (std::vector<std::pair<int, juce::String>> { { fileValue (1, 6), "Tr 1 - 6" } }));
    choose (page->fileCombo, fileValue (1, 6));
    clickLoad (0);
    // Session 2, source track 1, file 6, into track 1 from button 0.
    EXPECT_EQ (asked(), (std::vector<Bytes> { { 0xF0, 0x00, 0x5A, 0x1C, 0x23, 0x00, 0x02, 0x01, 0x00, 0x06, 0x01, 0xF7 } }));
}

// The device answers in the order asked, but its file list does not say which session it lists.
TEST_F (AudioFileTabTest, OnlyTheAnswerForTheSessionLastChosenIsShown)
{
    const std::vector<int> session1 { fileValue (1, 3) };
    const std::vector<int> session2 { fileValue (2, 8) };
    const std::vector<int> nothing {};
    const Bytes askFor1 { 0xF0, 0x00, 0x5A, 0x1C, 0x21, 0x00, 0x01, 0xF7 };
    const Bytes askFor2 { 0xF0, 0x00, 0x5A, 0x1C, 0x21, 0x00, 0x02, 0xF7 };

    // A step chooses a session, or the device sends a list and then the page shows `shown`.
    struct Step { int session; std::vector<int> list; std::vector<int> shown; };
    // A step with a session above zero is a choice. A step built with session 0 is a reply from
    // the device.
    const auto chosen = [] (int session) { return Step { session, {}, {} }; };
    const auto sent = [] (std::vector<int> list, std::vector<int> shown) { return Step { 0, std::move (list), std::move (shown) }; };

    struct Case { const char* what; std::vector<Step> steps; std::vector<Bytes> asked; };

    // Every case expects a list to be shown only when it answers the session currently chosen.
    // Answers that arrive for an earlier choice show nothing. In some cases the page asks for
    // session 2 a second time, and the expected request lists include that extra request.
    const Case cases[] {
        { "session 1's answer comes after session 2 was chosen",
          { chosen (1), chosen (2), sent (session1, nothing), sent (session2, session2) }, { askFor1, askFor2 } },
        { "a second copy of session 1's answer comes after session 2 was chosen (a datagram that came twice)",
          { chosen (1), sent (session1, session1), chosen (2), sent (session1, nothing), sent (session2, session2), sent (session2, session2) },
          { askFor1, askFor2, askFor2 } },
        { "both requests wait and each answer comes twice (two MIDI outputs)",
          { chosen (1), chosen (2), sent (session1, nothing), sent (session1, nothing), sent (session2, session2), sent (session2, session2) },
          { askFor1, askFor2, askFor2 } },
        { "a copy of session 1's answer comes after session 2's",
          { chosen (1), sent (session1, session1), chosen (2), sent (session2, session2), sent (session1, session2) }, { askFor1, askFor2 } },
        { "session 2 holds the same files as session 1: asked once more, the same list is its own",
          { chosen (1), sent (session1, session1), chosen (2), sent (session1, nothing), sent (session1, session1) },
          { askFor1, askFor2, askFor2 } },
        { "the answer for the session chosen again comes after the one for the session chosen between",
          { chosen (1), sent (session1, session1), chosen (2), chosen (1), sent (session2, nothing), sent (session1, session1) },
          { askFor1, askFor2, askFor1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs a fresh page and no pending requests.
        startAfresh();
        // Drains any leftover queue before the list arrives, then offers sessions 1 and 2 to
        // choose from.
        deviceSendsSessions ({ 1, 2 });

        for (const auto& step : c.steps)
        {
            if (step.session > 0)
            {
                choose (page->sessionCombo, step.session);
                continue;
            }

            deviceSendsFiles (step.list);
            // comboIds gives the ids in combo order, which here are the packed file values.
            EXPECT_EQ (comboIds (page->fileCombo), step.shown);
        }

        // Checks every request the case made, in order, including any repeated ones.
        EXPECT_EQ (asked(), c.asked);
    }
}

//==============================================================================
TEST_F (AudioFileTabTest, TrackFileNameReplacesOneLabelWhole)
{
    deviceSendsTrackName (8, "a rather long file name");
    // The second name for track 8 replaces the longer one whole, leaving no trailing characters.
    deviceSendsTrackName (8, "abc");
    deviceSendsTrackName (2, "loop");

    for (int k = 0; k < 8; ++k)
    {
        const auto expected = k == 7 ? "abc" : (k == 1 ? "loop" : "");
        // Label index k shows track k + 1, so track 8 lands at index 7 and track 2 at index 1.
        EXPECT_EQ (page->trackLabels[(size_t) k]->getText(), expected) << "track " << k + 1;
    }

    // Lists leave the names alone.
    deviceSendsSessions ({ 1 });
    deviceSendsFiles ({ fileValue (1, 1) });
    EXPECT_EQ (page->trackLabels[7]->getText(), "abc");
}

TEST_F (AudioFileTabTest, TrackOutsideOneToEightChangesNothing)
{
    // The dispatcher never raises such a track; the page holds its labels safe all the same.
    for (const auto track : { 0, 9, -1 })
        raiseFromDeviceThread ([track] (IPQuorvantelleListener& l) { l.onTrackFileName (track, "x"); });

    settle();

    for (const auto& label : page->trackLabels)
        EXPECT_TRUE (label->getText().isEmpty());
}

TEST_F (AudioFileTabTest, PendingShowIsDroppedWhenThePageIsGone)
{
    raiseFromDeviceThread ([] (IPQuorvantelleListener& l)
    {
        // All three updates are raised before the page is destroyed, so their display work is
        // still pending when settle runs.
        l.onSessionList ({ 1, 2 });
        l.onFileList ({ fileValue (1, 1) });
        l.onTrackFileName (1, "x");
    });

    const auto* gone = static_cast<IPQuorvantelleListener*> (page.get());
    // Destroying the page must remove it from the listeners, and the pending updates must not
    // reach it.
    page.reset();
    settle();

    for (auto* listener : registeredListeners())
        EXPECT_NE (listener, gone);
}
