#include "tests/link/LinkTestSupport.h"

#include "link/AnswerOrder.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace linktest;

namespace
{
    constexpr uint8_t rowsReply = 0x0F;
    constexpr uint8_t effectsReply = 0x09;

    AnswerOrder::Request rowsRequest (int first) { return { { 0xF0, 0x00, 0x5A, 0x1C, 0x0E, 0x00, (uint8_t) first, 0x08, 0xF7 }, rowsReply, first }; }
    AnswerOrder::Request effectsRequest() { return { { 0xF0, 0x00, 0x5A, 0x1C, 0x09, 0xF7 }, effectsReply, 0 }; }

    AnswerOrder::Item row (int index) { return { AnswerOrder::Topic::midiButtonRow, index }; }
    const AnswerOrder::Item effectSlot1 { AnswerOrder::Topic::effectSlots, 0 };

    /** An edit of a row's first function, from 0 to 1. */
    void editRow (int index) { AnswerOrder::pushEdit ({ 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0xF7 }, { { row (index), 0, 1 } }); }

    /** A link takes everything queued and sends it. */
    void sendQueued()
    {
        while (SysexQueue::size() != 0)
            SysexQueue::waitAndPop();
    }

    /** The device answers once everything queued so far has gone to it. */
    AnswerOrder::Stamp answerSent (uint8_t replyCommand, int key)
    {
        sendQueued();
        return AnswerOrder::answered (replyCommand, key);
    }

    /** A settings block reply's payload: seven bytes to a group, each after a header of their high
        bits (all clear here). */
    Bytes settingsBlockPayload (uint8_t blockType, const Bytes& unpacked)
    {
        Bytes payload { blockType };

        for (size_t g = 0; g < unpacked.size(); g += 7)
        {
            payload.push_back (0);
            payload.insert (payload.end(), unpacked.begin() + (long) g, unpacked.begin() + (long) g + 7);
        }

        return payload;
    }

    struct AnswerOrderTest : ::testing::Test
    {
        void SetUp() override
        {
            SysexQueue::clear();
            AnswerOrder::clear();
            resetDeviceState();
        }

        void TearDown() override { SetUp(); }
    };
}

TEST_F (AnswerOrderTest, AnAnswerToARequestQueuedBeforeAnEditIsStaleForThatItemOnly)
{
    AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8), effectsRequest() });
    editRow (3);
    AnswerOrder::pushRequests ({ rowsRequest (0) });

    EXPECT_EQ (SysexQueue::size(), 5u) << "every request and the edit, in the order given";

    const auto first = answerSent (rowsReply, 0);
    EXPECT_TRUE (AnswerOrder::isStale (row (3), first));
    EXPECT_FALSE (AnswerOrder::isStale (row (4), first)) << "a row not edited takes the answer";
    EXPECT_FALSE (AnswerOrder::isStale (effectSlot1, answerSent (effectsReply, 0))) << "the effect slots were not edited";
    // Passed over by the effect slots' answer; should its answer come after all, it is as old as its request.
    EXPECT_EQ (answerSent (rowsReply, 8), 2u);

    // The read queued after the edit: its answer is the device's own, and shown.
    EXPECT_FALSE (AnswerOrder::isStale (row (3), answerSent (rowsReply, 0)));
}

TEST_F (AnswerOrderTest, ALostAnswerIsPassedOverByTheAnswerToALaterRequest)
{
    AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) });
    editRow (3);
    editRow (10);
    AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) });

    // The first read's answer for rows 0 to 7 never comes; its rows 8 to 15 do, before the edits.
    EXPECT_TRUE (AnswerOrder::isStale (row (10), answerSent (rowsReply, 8)));

    // So the next answer for rows 0 to 7 belongs to the second read, after the edit.
    EXPECT_FALSE (AnswerOrder::isStale (row (3), answerSent (rowsReply, 0)));
    EXPECT_FALSE (AnswerOrder::isStale (row (10), answerSent (rowsReply, 8)));
}

TEST_F (AnswerOrderTest, AnAnswerNoRequestAskedForIsNeverStaleAndLeavesTheWaitingOnesAlone)
{
    AnswerOrder::pushRequests ({ rowsRequest (0) });
    editRow (3);

    const auto unasked = answerSent (rowsReply, 8);
    EXPECT_EQ (unasked, AnswerOrder::unasked);
    EXPECT_FALSE (AnswerOrder::isStale (row (10), unasked));
    EXPECT_FALSE (AnswerOrder::isStale (row (3), AnswerOrder::unasked));

    EXPECT_TRUE (AnswerOrder::isStale (row (3), answerSent (rowsReply, 0)));

    // Each request is answered once: a second answer to it is a copy of the first, as old as it (it
    // used to count as unasked, and so undid the edit).
    EXPECT_EQ (answerSent (rowsReply, 0), 1u);
}

TEST_F (AnswerOrderTest, AReadWhollyLostIsForgottenOnceTheLinkHasBeenQuiet)
{
    struct Case { const char* what; bool sent; bool quiet; bool answerJustBefore; bool staleAfterEdit; };

    for (const auto& c : { Case { "the next read queued at once: its answer counts as the lost one's", true, false, false, true },
                           Case { "after a quiet spell with nothing queued: its answer is its own", true, true, false, false },
                           Case { "after a quiet spell with the lost read still queued: it is not lost yet", false, true, false, true },
                           Case { "after a quiet spell ended by an answer: the link is not quiet", true, true, true, true } })
    {
        SCOPED_TRACE (c.what);
        AnswerOrder::clear();
        SysexQueue::clear();
        AnswerOrder::pushRequests ({ rowsRequest (0) });
        editRow (3);

        if (c.sent)
            SysexQueue::clear();   // sent, and never answered

        if (c.quiet)
            std::this_thread::sleep_for (std::chrono::milliseconds (AnswerOrder::quietMs + 50));

        if (c.answerJustBefore)
            answerSent (effectsReply, 0);   // a report nothing asked for

        AnswerOrder::pushRequests ({ rowsRequest (0) });
        EXPECT_EQ (AnswerOrder::isStale (row (3), answerSent (rowsReply, 0)), c.staleAfterEdit);
        SysexQueue::clear();
    }
}

TEST_F (AnswerOrderTest, TheDispatcherStampsTheAnswersItRaisesAndASettingsAnswerKeepsTheFieldsEditedSinceItLeft)
{
    struct StampRecorder : RecordingListener
    {
        void onMidiButtons (int, int, const int*) override { stamps.push_back (AnswerOrder::currentAnswer()); }
        void onDeviceSettings (const DeviceSettings&) override { stamps.push_back (AnswerOrder::currentAnswer()); }
        std::vector<AnswerOrder::Stamp> stamps;
    } listener;

    AnswerOrder::pushRequests ({ rowsRequest (0),
                                 { { 0xF0, 0x00, 0x5A, 0x1C, 0x14, 0x00, 0xF7 }, 0x15, settingsBlockMain } });

    // The user chooses brightness "Low" (7) before the answers come back; the device still reports 3.
    deviceSettings.update ([] (DeviceSettings& s) { s.fields[SettingsField::brightness] = 7; });
    AnswerOrder::pushEdit ({ 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 }, { { { AnswerOrder::Topic::settingsField, SettingsField::brightness }, 3, 7 } });

    Bytes rows { 0x00, 0x00, 0x08 };
    rows.resize (3 + 2 * 64, 0x7F);
    sendQueued();
    dispatch (reply (0x0F, rows));

    Bytes unpacked (98, 0);
    unpacked[52] = 1;   // display mode: New
    unpacked[56] = 3;   // brightness: Medium
    dispatch (reply (0x15, settingsBlockPayload (settingsBlockMain, unpacked)));

    ASSERT_EQ (listener.stamps.size(), 2u);
    EXPECT_EQ (listener.stamps[0], 1u);
    EXPECT_EQ (listener.stamps[1], 2u);
    EXPECT_EQ (AnswerOrder::currentAnswer(), AnswerOrder::unasked) << "only while the listeners run";

    const auto settings = deviceSettings.get();
    EXPECT_EQ (settings.fields[SettingsField::brightness], 7) << "edited after the answer left the device";
    EXPECT_EQ (settings.fields[SettingsField::displayMode], 1) << "not edited: the device's value";
}

TEST_F (AnswerOrderTest, ASettingsAnswerWithNewsInAFieldEditedSinceAsksForItsBlockAgain)
{
    const Bytes mainBlockRequest { 0xF0, 0x00, 0x5A, 0x1C, 0x14, 0x00, 0xF7 };
    const Bytes extraBlockRequest { 0xF0, 0x00, 0x5A, 0x1C, 0x14, 0x48, 0xF7 };

    struct Case { const char* what; uint8_t block; uint8_t brightness; std::vector<Bytes> askedAgain; };

    // The device was read with brightness Medium (3); while the next read is under way the user chooses Low (7).
    for (const auto& c : { Case { "the main block as held before the edit", settingsBlockMain, 3, {} },
                           Case { "the main block with the value the edit wrote", settingsBlockMain, 7, {} },
                           Case { "the main block with brightness High, set on the panel", settingsBlockMain, 0, { mainBlockRequest } },
                           Case { "the extra block, which carries no brightness", settingsBlockExtra, 0, {} } })
    {
        SCOPED_TRACE (c.what);
        SetUp();
        deviceSettings.update ([] (DeviceSettings& s) { s.fields[SettingsField::brightness] = 3; });
        AnswerOrder::pushRequests ({ { mainBlockRequest, 0x15, settingsBlockMain }, { extraBlockRequest, 0x15, settingsBlockExtra } });

        deviceSettings.update ([] (DeviceSettings& s) { s.fields[SettingsField::brightness] = 7; });
        AnswerOrder::pushEdit ({ 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 }, { { { AnswerOrder::Topic::settingsField, SettingsField::brightness }, 3, 7 } });
        sendQueued();

        Bytes unpacked (105, 0);
        unpacked[56] = c.brightness;
        dispatch (reply (0x15, settingsBlockPayload (c.block, unpacked)));

        EXPECT_EQ (deviceSettings.get().fields[SettingsField::brightness], 7) << "what the device holds once it took the edit";
        std::vector<Bytes> queued;

        while (SysexQueue::size() != 0)
            queued.push_back (SysexQueue::waitAndPop());

        EXPECT_EQ (queued, c.askedAgain);
    }
}

//==============================================================================
// However an answer arrives (twice, after a later one, behind a report the device sent unasked),
// it is stale for an item exactly when the device sent it before it took the item's last edit.

namespace
{
    void editEffectSlots() { AnswerOrder::pushEdit ({ 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0xF7 }, { { effectSlot1, 35, 5 } }); }

    /** Rows 0 to 15 and the effect slots read, and answered in order. */
    void readInOrder()
    {
        AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8), effectsRequest() });
        answerSent (rowsReply, 0);
        answerSent (rowsReply, 8);
        answerSent (effectsReply, 0);
    }

    struct ArrivalCase
    {
        const char* what;
        std::function<AnswerOrder::Stamp()> arrive;   // queues, edits and answers; returns the stamp of the last answer
        AnswerOrder::Item item;
        bool stale;
    };
}

TEST_F (AnswerOrderTest, AnAnswerIsStaleExactlyWhenTheDeviceSentItBeforeTheItemsLastEdit)
{
    const std::vector<ArrivalCase> cases {
        { "a copy of an answer sent before the edit",
          [] { AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) }); editRow (3);
               answerSent (rowsReply, 0);
               return answerSent (rowsReply, 0); },
          row (3), true },

        { "a copy of an answer to a read queued after the edit",
          [] { editRow (3); AnswerOrder::pushRequests ({ rowsRequest (0) });
               answerSent (rowsReply, 0);
               return answerSent (rowsReply, 0); },
          row (3), false },

        { "an answer overtaken by a later one, when none of its kind has been answered before",
          [] { AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) }); editRow (3);
               answerSent (rowsReply, 8);
               return answerSent (rowsReply, 0); },
          row (3), true },

        { "an answer overtaken by a later one, its kind answered in an earlier read",
          [] { readInOrder(); AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) }); editRow (3);
               answerSent (rowsReply, 8);
               return answerSent (rowsReply, 0); },
          row (3), true },

        { "an answer behind a report the device sent unasked, which took a later request of the read",
          [] { readInOrder(); AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8), effectsRequest() }); editRow (10);
               answerSent (rowsReply, 0);
               answerSent (effectsReply, 0);   // the report
               return answerSent (rowsReply, 8); },
          row (10), true },

        { "the read's own answer after that report",
          [] { readInOrder(); AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8), effectsRequest() }); editEffectSlots();
               answerSent (rowsReply, 0);
               answerSent (effectsReply, 0);   // the report
               answerSent (rowsReply, 8);
               return answerSent (effectsReply, 0); },
          effectSlot1, true },

        { "an unasked report about an item never edited: news",
          [] { readInOrder(); editRow (3);
               return answerSent (effectsReply, 0); },
          effectSlot1, false },

        { "an unasked report about an item edited before the last answer of its kind: news",
          [] { editEffectSlots(); readInOrder();
               return answerSent (effectsReply, 0); },
          effectSlot1, false },

        { "an item edited before a read and again while it is under way: the second edit counts",
          [] { editRow (3); AnswerOrder::pushRequests ({ rowsRequest (0) }); editRow (3);
               return answerSent (rowsReply, 0); },
          row (3), true },

        { "the rows' answer lost, then the effect slots' answer to a read queued after the edit (both keyed 0)",
          [] { AnswerOrder::pushRequests ({ rowsRequest (0) }); editEffectSlots(); AnswerOrder::pushRequests ({ effectsRequest() });
               return answerSent (effectsReply, 0); },
          effectSlot1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AnswerOrder::clear();
        SysexQueue::clear();
        const auto answer = c.arrive();
        EXPECT_NE (answer, AnswerOrder::unasked);
        EXPECT_EQ (AnswerOrder::isStale (c.item, answer), c.stale);
    }
}

TEST_F (AnswerOrderTest, EachAnswerOfAReadTakesTheStampOfTheRequestOfItsKindInWhateverOrderItArrives)
{
    struct StampRecorder : RecordingListener
    {
        void onEffectAssignments (const int*) override { stamps.push_back (AnswerOrder::currentAnswer()); }
        void onMidiButtons (int, int, const int*) override { stamps.push_back (AnswerOrder::currentAnswer()); }
        void onDeviceSettings (const DeviceSettings&) override { stamps.push_back (AnswerOrder::currentAnswer()); }
        void onControllerSettings (const uint8_t*) override { stamps.push_back (AnswerOrder::currentAnswer()); }
        std::vector<AnswerOrder::Stamp> stamps;
    } listener;

    // A read's requests of every kind: rows 0 to 7 (1), effect slots (2), main settings (3), extra settings (4), controllers (5).
    AnswerOrder::pushRequests ({ rowsRequest (0), effectsRequest(),
                                 { { 0xF0, 0x00, 0x5A, 0x1C, 0x14, 0x00, 0xF7 }, 0x15, 0x00 },
                                 { { 0xF0, 0x00, 0x5A, 0x1C, 0x14, 0x48, 0xF7 }, 0x15, 0x48 },
                                 { { 0xF0, 0x00, 0x5A, 0x1C, 0x11, 0xF7 }, 0x12, 0 } });

    Bytes rows { 0x00, 0x00, 0x08 };
    rows.resize (3 + 2 * 64, 0x7F);
    Bytes effects { 0x08 };
    effects.resize (1 + 2 * 16, 0x00);

    struct Arrival { const char* what; Bytes answer; AnswerOrder::Stamp stamp; };
    sendQueued();

    for (const auto& a : { Arrival { "the extra settings block first", reply (0x15, { 0x48 }), 4 },
                           Arrival { "the effect slots, overtaken", reply (0x09, effects), 2 },
                           Arrival { "the main settings block, overtaken", reply (0x15, { 0x00 }), 3 },
                           Arrival { "the controllers", reply (0x12, Bytes (384, 0)), 5 },
                           Arrival { "rows 0 to 7, overtaken", reply (0x0F, rows), 1 },
                           Arrival { "the extra settings block again", reply (0x15, { 0x48 }), 4 } })
    {
        SCOPED_TRACE (a.what);
        const auto before = listener.stamps.size();
        dispatch (a.answer);
        ASSERT_EQ (listener.stamps.size(), before + 1);
        EXPECT_EQ (listener.stamps.back(), a.stamp);
    }
}

//==============================================================================
// Only a request that a link has taken from the queue can have reached the device, and so be answered.

TEST_F (AnswerOrderTest, ARequestStillQueuedIsNeverMatchedAndACopyBeforeItGoesIsAsOldAsTheAnswerItCopies)
{
    // The first read goes out and is answered; the effect slots are edited; a second read is queued.
    AnswerOrder::pushRequests ({ rowsRequest (0), effectsRequest() });
    sendQueued();
    EXPECT_EQ (AnswerOrder::answered (rowsReply, 0), 1u);
    EXPECT_EQ (AnswerOrder::answered (effectsReply, 0), 2u);
    editEffectSlots();
    AnswerOrder::pushRequests ({ rowsRequest (0), effectsRequest() });

    // A second copy of the first read's answers (a device on two outputs) comes while the second
    // read is still queued: not its answers, but copies as old as the ones they copy.
    EXPECT_EQ (AnswerOrder::answered (rowsReply, 0), 1u);
    const auto copy = AnswerOrder::answered (effectsReply, 0);
    EXPECT_EQ (copy, 2u);
    EXPECT_TRUE (AnswerOrder::isStale (effectSlot1, copy)) << "sent before the edit";

    // Once the link has taken the second read's first request, only that one can be answered.
    SysexQueue::waitAndPop();   // the edit
    SysexQueue::waitAndPop();   // rows 0 to 7
    EXPECT_EQ (AnswerOrder::answered (effectsReply, 0), 2u) << "the effect slots' request is still queued";
    EXPECT_EQ (AnswerOrder::answered (rowsReply, 0), 3u);

    sendQueued();
    const auto answer = AnswerOrder::answered (effectsReply, 0);
    EXPECT_EQ (answer, 4u);
    EXPECT_FALSE (AnswerOrder::isStale (effectSlot1, answer)) << "asked after the edit";
}

TEST_F (AnswerOrderTest, AReportNoRequestWaitsForIsAsOldAsTheNewestRequestOfItsKind)
{
    // A read, an edit of the effect slots, a second read: a report the device then sends unasked
    // is no older than the second read's answer, which came after the edit.
    readInOrder();
    editEffectSlots();
    readInOrder();

    const auto report = AnswerOrder::answered (effectsReply, 0);
    EXPECT_EQ (report, 6u);
    EXPECT_FALSE (AnswerOrder::isStale (effectSlot1, report));
}

TEST_F (AnswerOrderTest, AnOlderAnswerShowsTheItemAsLastWrittenAndFitsOnlyWhatTheEditsSinceExpected)
{
    using Row = std::array<int, 8>;
    const auto function = [] (int k) { return AnswerOrder::Item { AnswerOrder::Topic::midiButtonRow, 5, k }; };

    // Row 5 holds Switch-Record and Play/Stop; while its read is under way the user chooses 2 in
    // function 3, then 7. Each edit writes the whole row.
    const Row held { 100, 1, -1, -1, -1, -1, -1, -1 };
    const Row firstEdit { 100, 1, 2, -1, -1, -1, -1, -1 };
    const Row lastEdit { 100, 1, 7, -1, -1, -1, -1, -1 };

    AnswerOrder::pushRequests ({ rowsRequest (0) });
    AnswerOrder::pushEdit ({ 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0xF7 }, AnswerOrder::writtenParts (held, firstEdit, function));
    AnswerOrder::pushEdit ({ 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0xF7 }, AnswerOrder::writtenParts (firstEdit, lastEdit, function));
    const auto answer = answerSent (rowsReply, 0);

    struct Case { const char* what; Row reported; bool fits; };

    for (const auto& c : { Case { "the row as held before the edits", held, true },
                           Case { "the row as the first edit wrote it (a report sent unasked)", firstEdit, true },
                           Case { "the row as the last edit wrote it", lastEdit, true },
                           Case { "function 1 changed on the panel: the edits wrote over it", { 12, 1, -1, -1, -1, -1, -1, -1 }, false },
                           Case { "function 3 changed on the panel", { 100, 1, 9, -1, -1, -1, -1, -1 }, false },
                           Case { "function 8 changed on the panel", { 100, 1, -1, -1, -1, -1, -1, 4 }, false } })
    {
        SCOPED_TRACE (c.what);
        auto row = c.reported;
        EXPECT_EQ (AnswerOrder::keepEditedParts (row, answer, function), c.fits);
        EXPECT_EQ (row, lastEdit) << "what the device holds once it took the edits";
        EXPECT_TRUE (AnswerOrder::isStale (function (7), answer)) << "a part written as it was is written all the same";

        const auto since = AnswerOrder::sinceAnswer (function (2), answer, c.reported[2]);
        EXPECT_TRUE (since.edited);
        EXPECT_EQ (since.value, 7) << "the last edit's value";
    }

    // An answer to a read queued after the edits is the device's own, news and all.
    AnswerOrder::pushRequests ({ rowsRequest (0) });
    const Row news { 12, 1, 7, -1, -1, -1, -1, 4 };
    auto row = news;
    EXPECT_TRUE (AnswerOrder::keepEditedParts (row, answerSent (rowsReply, 0), function));
    EXPECT_EQ (row, news);

    row = news;
    EXPECT_TRUE (AnswerOrder::keepEditedParts (row, AnswerOrder::unasked, function)) << "of a kind never asked for";
    EXPECT_EQ (row, news);
}

TEST_F (AnswerOrderTest, AnItemIsAskedForAgainOnceForAnAnswerThatCannotBePlacedUnlessANewerRequestOfItsKindWasQueued)
{
    const Bytes effectsRequestBytes { 0xF0, 0x00, 0x5A, 0x1C, 0x09, 0xF7 };

    // Two reads of the effect slots queued, then an edit; the first read's answer brings news.
    AnswerOrder::pushRequests ({ effectsRequest() });
    AnswerOrder::pushRequests ({ effectsRequest() });
    editEffectSlots();
    const auto first = answerSent (effectsReply, 0);
    EXPECT_EQ (first, 1u);

    AnswerOrder::askAgain (effectsRequest(), first);
    EXPECT_EQ (SysexQueue::size(), 0u) << "the second read's answer tells";

    // It brings the news too: asked again once, whichever page or copy finds it first.
    const auto second = answerSent (effectsReply, 0);
    EXPECT_EQ (second, 2u);

    for (int finder = 0; finder < 3; ++finder)
        AnswerOrder::askAgain (effectsRequest(), second);

    ASSERT_EQ (SysexQueue::size(), 1u);
    EXPECT_EQ (SysexQueue::waitAndPop(), effectsRequestBytes);

    // A copy that comes once the request has gone takes its stamp (that request is not answered
    // yet); either way it asks nothing more, and the answer is the device's own.
    const auto answer = AnswerOrder::answered (effectsReply, 0);
    EXPECT_EQ (answer, 3u);
    AnswerOrder::askAgain (effectsRequest(), second);
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_FALSE (AnswerOrder::isStale (effectSlot1, answer));

    // Each kind on its own: rows 0 to 7 and rows 8 to 15.
    AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) });
    editRow (3);
    editRow (10);
    const auto rows0 = answerSent (rowsReply, 0);
    const auto rows8 = answerSent (rowsReply, 8);
    AnswerOrder::askAgain (rowsRequest (0), rows0);
    AnswerOrder::askAgain (rowsRequest (8), rows8);
    EXPECT_EQ (SysexQueue::size(), 2u);
}

TEST_F (AnswerOrderTest, RowsAnswersAreMatchedByTheirFirstRowWhileTwoReadsWait)
{
    struct StampRecorder : RecordingListener
    {
        void onMidiButtons (int first, int, const int*) override { stamps.emplace_back (first, AnswerOrder::currentAnswer()); }
        std::vector<std::pair<int, AnswerOrder::Stamp>> stamps;
    } listener;

    // Two reads of rows 0 to 15, both gone to the device, and row 10 edited between them.
    AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) });
    editRow (10);
    AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) });
    sendQueued();

    const auto rowsReplyFrom = [] (uint8_t first)
    {
        Bytes rows { 0x00, first, 0x08 };
        rows.resize (3 + 2 * 64, 0x7F);
        return reply (0x0F, rows);
    };

    dispatch (rowsReplyFrom (0));
    dispatch (rowsReplyFrom (8));
    dispatch (rowsReplyFrom (0));
    dispatch (rowsReplyFrom (8));

    const std::vector<std::pair<int, AnswerOrder::Stamp>> expected { { 0, 1 }, { 8, 2 }, { 0, 3 }, { 8, 4 } };
    EXPECT_EQ (listener.stamps, expected);
    EXPECT_TRUE (AnswerOrder::isStale (row (10), listener.stamps[1].second)) << "the first read's rows 8 to 15 left before the edit";
}
