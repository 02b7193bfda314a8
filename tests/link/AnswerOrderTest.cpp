#include "tests/link/LinkTestSupport.h"

#include "link/AnswerOrder.h"

#include <chrono>
#include <thread>

using namespace linktest;

namespace
{
    constexpr uint8_t rowsReply = 0x0F;
    constexpr uint8_t effectsReply = 0x09;

    AnswerOrder::Request rowsRequest (int first) { return { { 0xF0, 0x00, 0x5A, 0x1C, 0x0E, 0x00, (uint8_t) first, 0x08, 0xF7 }, rowsReply, first }; }
    AnswerOrder::Request effectsRequest() { return { { 0xF0, 0x00, 0x5A, 0x1C, 0x09, 0xF7 }, effectsReply, 0 }; }

    AnswerOrder::Item row (int index) { return { AnswerOrder::Topic::midiButtonRow, index }; }

    void editRow (int index) { AnswerOrder::pushEdit ({ 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0xF7 }, row (index)); }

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

    const auto first = AnswerOrder::answered (rowsReply, 0);
    EXPECT_TRUE (AnswerOrder::isStale (row (3), first));
    EXPECT_FALSE (AnswerOrder::isStale (row (4), first)) << "a row not edited takes the answer";
    EXPECT_FALSE (AnswerOrder::isStale (allEffectSlots, AnswerOrder::answered (effectsReply, 0))) << "the effect slots were not edited";
    EXPECT_EQ (AnswerOrder::answered (rowsReply, 8), AnswerOrder::unasked) << "passed over by the effect slots' answer";

    // The read queued after the edit: its answer is the device's own, and shown.
    EXPECT_FALSE (AnswerOrder::isStale (row (3), AnswerOrder::answered (rowsReply, 0)));
}

TEST_F (AnswerOrderTest, ALostAnswerIsPassedOverByTheAnswerToALaterRequest)
{
    AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) });
    editRow (3);
    editRow (10);
    AnswerOrder::pushRequests ({ rowsRequest (0), rowsRequest (8) });

    // The first read's answer for rows 0 to 7 never comes; its rows 8 to 15 do, before the edits.
    EXPECT_TRUE (AnswerOrder::isStale (row (10), AnswerOrder::answered (rowsReply, 8)));

    // So the next answer for rows 0 to 7 belongs to the second read, after the edit.
    EXPECT_FALSE (AnswerOrder::isStale (row (3), AnswerOrder::answered (rowsReply, 0)));
    EXPECT_FALSE (AnswerOrder::isStale (row (10), AnswerOrder::answered (rowsReply, 8)));
}

TEST_F (AnswerOrderTest, AnAnswerNoRequestAskedForIsNeverStaleAndLeavesTheWaitingOnesAlone)
{
    AnswerOrder::pushRequests ({ rowsRequest (0) });
    editRow (3);

    const auto unasked = AnswerOrder::answered (rowsReply, 8);
    EXPECT_EQ (unasked, AnswerOrder::unasked);
    EXPECT_FALSE (AnswerOrder::isStale (row (10), unasked));
    EXPECT_FALSE (AnswerOrder::isStale (row (3), AnswerOrder::unasked));

    EXPECT_TRUE (AnswerOrder::isStale (row (3), AnswerOrder::answered (rowsReply, 0)));
    EXPECT_EQ (AnswerOrder::answered (rowsReply, 0), AnswerOrder::unasked) << "each request is answered once";
}

TEST_F (AnswerOrderTest, AReadWhollyLostIsForgottenOnceTheLinkHasBeenQuiet)
{
    struct Case { const char* what; bool quiet; bool staleAfterEdit; };

    for (const auto& c : { Case { "the next read queued at once: its answer counts as the lost one's", false, true },
                           Case { "after a quiet spell with nothing queued: its answer is its own", true, false } })
    {
        SCOPED_TRACE (c.what);
        AnswerOrder::clear();
        AnswerOrder::pushRequests ({ rowsRequest (0) });
        editRow (3);
        SysexQueue::clear();   // sent, and never answered

        if (c.quiet)
            std::this_thread::sleep_for (std::chrono::milliseconds (AnswerOrder::quietMs + 50));

        AnswerOrder::pushRequests ({ rowsRequest (0) });
        EXPECT_EQ (AnswerOrder::isStale (row (3), AnswerOrder::answered (rowsReply, 0)), c.staleAfterEdit);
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
    AnswerOrder::pushEdit ({ 0xF0, 0x00, 0x5A, 0x1C, 0x07, 0x07, 0xF7 }, { AnswerOrder::Topic::settingsField, SettingsField::brightness });

    Bytes rows { 0x00, 0x00, 0x08 };
    rows.resize (3 + 2 * 64, 0x7F);
    dispatch (reply (0x0F, rows));

    Bytes unpacked (98, 0);
    unpacked[52] = 1;   // display mode: New
    unpacked[56] = 3;   // brightness: Medium
    Bytes payload { settingsBlockMain };
    // Seven bytes to a group, each after a header of their high bits (all clear here).
    for (size_t g = 0; g < unpacked.size(); g += 7)
    {
        payload.push_back (0);
        payload.insert (payload.end(), unpacked.begin() + (long) g, unpacked.begin() + (long) g + 7);
    }
    dispatch (reply (0x15, payload));

    ASSERT_EQ (listener.stamps.size(), 2u);
    EXPECT_EQ (listener.stamps[0], 1u);
    EXPECT_EQ (listener.stamps[1], 2u);
    EXPECT_EQ (AnswerOrder::currentAnswer(), AnswerOrder::unasked) << "only while the listeners run";

    const auto settings = deviceSettings.get();
    EXPECT_EQ (settings.fields[SettingsField::brightness], 7) << "edited after the answer left the device";
    EXPECT_EQ (settings.fields[SettingsField::displayMode], 1) << "not edited: the device's value";
}
