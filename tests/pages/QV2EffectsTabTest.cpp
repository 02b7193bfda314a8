/*
 * Tests the QV2 effects page through the link. Device replies are built with effectSlotsReply and
 * handed in on a thread of their own by deviceSends. After settle, the test reads the page's
 * combos and effectSlots, and takes what the page wrote from SysexQueue to compare with
 * setEffectSlotsMessage. The fixture's RecordingListener is a member, so it registers before the
 * page made in SetUp and hears each report the page raises. The cases show that choices made
 * before the device has reported are held but not sent, that the device's report replaces them,
 * and that afterwards an edit sends all sixteen slots, values without an item included.
 */
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <optional>

#include "pages/QV2EffectsTab.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/RecordingListener.h"
#include "tests/support/ReferenceMessages.h"

namespace
{

// The page's starting state and what it reports when nothing is known: every slot none.
EffectSlots allNone()
{
    EffectSlots values;
    // -1 is none; appendDevicePair turns it into 7F 7F, because (-1 >> 7) & 0x7F and -1 & 0x7F are
    // both 0x7F.
    values.fill (-1);
    return values;
}

/** The set-effect-slots message, spelled out byte by byte; none travels as 7F 7F. */
Bytes setEffectSlotsMessage (const EffectSlots& values)
{
    // The marker 08 comes first, so the first slot's pair starts at byte 6 of the message (F0 00
    // 5A 1C 0A 08).
    Bytes payload { 0x08 };

    for (const auto v : values)
        appendDevicePair (payload, v);

    // Example: slot 3 holding 2103 is 16 * 128 + 55, which goes out as 10 37 at bytes 12 and 13.
    return sysexMessage (0x0A, payload);
}

/** Reply 0x09: the marker 08, then the sixteen ids as the device writes them (none as 7F 7F). */
Bytes effectSlotsReply (const EffectSlots& values)
{
    // Same payload as the set message; only the command differs (09 here, 0A there). The device's
    // own 16383 also travels as 7F 7F, so none and 16383 look the same on the wire.
    Bytes payload { 0x08 };

    for (const auto v : values)
        appendDevicePair (payload, v);

    return sysexMessage (0x09, payload);
}

// Maps a slot in 0..15 to its combo. Slots from effectSlotsPerPage on go to the second column,
// shifted down, so slot 9 is slotCombos2[9 - effectSlotsPerPage].
juce::ComboBox& comboForSlot (QV2EffectsTab& page, size_t slot)
{
    return slot < effectSlotsPerPage ? page.slotCombos1[slot]
                                              : page.slotCombos2[slot - effectSlotsPerPage];
}

// mainPage is a member, so it is constructed and registered before SetUp makes the page; the page
// therefore registers after it, as on the main page.
struct QV2EffectsTabTest : PageTest<QV2EffectsTab>
{
    /** A new page on a clean queue, answer order and device state, with nothing heard yet. */
    void startAfresh()
    {
        // The old page goes first and settle drains the calls it posted, so nothing of it reaches
        // the new page or the cleared queue.
        page.reset();
        settle();
        SysexQueue::clear();
        AnswerOrder::clear();
        resetDeviceState();
        page = std::make_unique<QV2EffectsTab>();
        // Forgets what the recorder heard from the previous page, so each case's checks on
        // mainPage see only its own reports.
        mainPage.clear();
    }

    void deviceReports (const EffectSlots& values)
    {
        deviceSends (effectSlotsReply (values));
        // The page shows the reply from a posted call, so the checks hold only after settle.
        settle();
    }

    /** The user picks a function in one slot's combo. */
    void choose (size_t slot, int functionId)
    {
        // The async notification reaches the page's change handler only when the message loop
        // runs, as a real click would; settle runs it and the calls it posts.
        comboForSlot (*page, slot).setSelectedId (FunctionCatalogue::itemIdFor (functionId), juce::sendNotificationAsync);
        settle();
    }

    RecordingListener mainPage;
};
}

//==============================================================================
TEST_F (QV2EffectsTabTest, StartsEmptyRegisteredLastAndSendsNothing)
{
    for (size_t slot = 0; slot < 16; ++slot)
    {
        // Id 0 means no item is selected, so the combo shows empty text.
        EXPECT_EQ (comboForSlot (*page, slot).getSelectedId(), 0);
        EXPECT_EQ (comboForSlot (*page, slot).getText(), juce::String());
        EXPECT_EQ (page->effectSlots[slot], -1);
    }

    const auto listeners = registeredListeners();
    ASSERT_FALSE (listeners.empty());
    // The page is the last listener, so it hears each device report after every listener
    // registered before it.
    EXPECT_EQ (listeners.back(), static_cast<IPQuorvantelleListener*> (page.get()));

    // Even after posted calls have run, a fresh page neither reads nor writes the device, nor
    // raises an assignment report.
    settle();
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_TRUE (mainPage.effectAssignmentSets().empty());
}

TEST_F (QV2EffectsTabTest, ShowsHeaderAndSlotTexts)
{
    const std::array<const char*, 8> page1 { "Retrigger Once", "Retrigger Random", "1/2 Speed", "Replace",
                                             "Replace 1/8", "Replace 1/12", "Replace 1/7", "Replace 1/10" };
    const std::array<const char*, 8> page2 { "Continue", "Retrigger Random", "1/4 Speed", "Reverse",
                                             "Replace 1/16", "Replace 1/24", "Replace 1/9", "Replace 1/64" };

    EXPECT_EQ (page->headerLabel1.getText(), "QV2 Effects 1");
    EXPECT_EQ (page->headerLabel2.getText(), "QV2 Effects 2");

    for (size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ (page->slotLabels1[k].getText(), page1[k]);
        EXPECT_EQ (page->slotLabels2[k].getText(), page2[k]);
    }
}

// Cells are 125 x 40, with the headers in row 0 and slot k in row k + 1. Columns run label 1,
// combo 1, combo 2, label 2 at x = 0, 125, 250, 375, whatever the component's size.
TEST_F (QV2EffectsTabTest, GridIsFixedCellsFromTheTopLeftWhateverTheSize)
{
    struct Case { int width, height; };

    for (const auto size : { Case { 1000, 650 }, Case { 500, 360 }, Case { 300, 200 } })
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        page->setSize (size.width, size.height);

        EXPECT_EQ (page->headerLabel1.getBounds(), juce::Rectangle<int> (0, 0, 125, 40));
        EXPECT_EQ (page->headerLabel2.getBounds(), juce::Rectangle<int> (375, 0, 125, 40));

        for (int k = 0; k < 8; ++k)
        {
            // Row k = 7 lands at y = 320, the position checked again after the loop.
            const auto y = 40 * (k + 1);
            EXPECT_EQ (page->slotLabels1[(size_t) k].getBounds(), juce::Rectangle<int> (0, y, 125, 40));
            EXPECT_EQ (page->slotCombos1[(size_t) k].getBounds(), juce::Rectangle<int> (125, y, 125, 40));
            EXPECT_EQ (page->slotCombos2[(size_t) k].getBounds(), juce::Rectangle<int> (250, y, 125, 40));
            EXPECT_EQ (page->slotLabels2[(size_t) k].getBounds(), juce::Rectangle<int> (375, y, 125, 40));
        }

        // The placeholders of the empty cells live only while the layout runs.
        EXPECT_EQ (page->getNumChildComponents(), 2 + 4 * 8);
    }

    EXPECT_EQ (page->slotLabels2[7].getText(), "Replace 1/64");
    EXPECT_EQ (page->slotLabels2[7].getPosition(), juce::Point<int> (375, 320));
}

//==============================================================================
TEST_F (QV2EffectsTabTest, EverySendReachesEveryListenerEvenWhenNothingChanged)
{
    RecordingListener registeredAfterPage;

    // Called directly, the send reaches listeners at once with no settle, and writes nothing to
    // the device.
    page->sendEffectAssignments();

    EXPECT_EQ (SysexQueue::size(), 0u);
    ASSERT_EQ (mainPage.effectAssignmentSets().size(), 1u);
    // A listener registered after the page hears the same report.
    ASSERT_EQ (registeredAfterPage.effectAssignmentSets().size(), 1u);
    EXPECT_EQ (mainPage.effectAssignmentSets()[0], allNone());
    EXPECT_EQ (registeredAfterPage.effectAssignmentSets()[0], allNone());
}

TEST_F (QV2EffectsTabTest, PendingShowIsDroppedWhenThePageIsGone)
{
    EffectSlots values;
    values.fill (16383);
    // The raise posts a show to the page; it is still waiting when the page is destroyed.
    raiseFromDeviceThread ([&values] (IPQuorvantelleListener& l) { l.onEffectAssignments (values.data()); });

    const auto* gone = static_cast<IPQuorvantelleListener*> (page.get());
    page.reset();
    // Runs what was posted; the destroyed page must neither be shown to nor write to the device.
    settle();

    EXPECT_EQ (SysexQueue::size(), 0u);

    for (auto* listener : registeredListeners())
        EXPECT_NE (listener, gone);
}

//==============================================================================
namespace
{
// Ids of the catalogue, one per slot.
const EffectSlots catalogueIds { 0, 1, 2103, 48, 2008, 2012, 2007, 2010,
                                 131, 129, 2102, 28, 2016, 2024, 2009, 2064 };
}

// Before the device's report, each choice updates effectSlots, its combo and listeners, but is not
// written to the device.
TEST_F (QV2EffectsTabTest, AChoiceBeforeTheDeviceReportedTheSlotsIsHeldButNotSentUntilTheReportTakesItsPlace)
{
    // Sent, the slots the user did not touch would go out as none, over the device's. The page's
    // own report of each choice is shown before the next one: it does not stand for the device's.
    // (The second choice, sent, would be F0 00 5A 1C 0A 08 00 05 00 07, fourteen 7F 7F, F7.)
    auto chosen = allNone();

    // Slots 0 to 2 get 5, 7 and 48, one after another, each followed by settle.
    for (const auto& [slot, function] : { std::pair<size_t, int> (0, 5), std::pair<size_t, int> (1, 7), std::pair<size_t, int> (2, 48) })
    {
        SCOPED_TRACE ("slot " + std::to_string (slot));
        // Counts the page's shows, so that each choice adds exactly one of its own.
        const auto shownBefore = page->assignmentReports.shows();
        choose (slot, function);
        chosen[slot] = function;

        EXPECT_EQ (drainQueue(), std::vector<Bytes>()) << "held, not sent";
        EXPECT_EQ (page->assignmentReports.shows(), shownBefore + 1) << "the choice's own report is shown";
        EXPECT_EQ (page->effectSlots, chosen) << "held";
        EXPECT_EQ (comboForSlot (*page, slot).getSelectedId(), FunctionCatalogue::itemIdFor (function));
        ASSERT_FALSE (mainPage.effectAssignmentSets().empty());
        EXPECT_EQ (mainPage.effectAssignmentSets().back(), chosen);
    }

    // The device's slots take the choices' place; from then on every choice sends all sixteen,
    // also one made after the previous choice's own report has been shown.
    deviceReports (catalogueIds);
    // The device's values win outright: the held 5, 7 and 48 in slots 0 to 2 are gone.
    EXPECT_EQ (page->effectSlots, catalogueIds);
    EXPECT_EQ (page->slotCombos1[2].getText(), "QV2 1/2 Speed");
    EXPECT_TRUE (drainQueue().empty());

    choose (3, 2103);
    auto expected = catalogueIds;
    expected[3] = 2103;

    const auto sent = drainQueue();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0], setEffectSlotsMessage (expected));
    // Byte 12 starts slot 3's pair: six header bytes, then two bytes for each of slots 0 to 2.
    EXPECT_EQ (sent[0][12], 0x10); // 2103 travels as 10 37
    EXPECT_EQ (sent[0][13], 0x37);
    EXPECT_EQ (page->effectSlots, expected);
    EXPECT_EQ (mainPage.effectAssignmentSets().back(), expected);

    // Further edits in the same slot each send one full message with all sixteen values.
    for (const auto function : { 13, 7 })
    {
        SCOPED_TRACE (function);
        choose (3, function);
        expected[3] = function;

        EXPECT_EQ (drainQueue(), std::vector<Bytes> { setEffectSlotsMessage (expected) });
        EXPECT_EQ (page->effectSlots, expected);
        EXPECT_EQ (mainPage.effectAssignmentSets().back(), expected);
    }

    // Id 7 is the item named here; the catalogue item for 48 reads "Replace".
    EXPECT_EQ (page->slotCombos1[3].getText(), "Select Track 5");
}

// The device's first report is raised, and before the message loop runs the user makes a choice:
// its own report comes while the device's still waits, and must not take the device's place.
TEST_F (QV2EffectsTabTest, AChoiceInTheFrameWhereTheDevicesFirstSlotsWaitLeavesThemToBeShown)
{
    // The read request the link would send; pushRequests registers it to await reply 09.
    const auto& request = ReferenceMessages::effectAssignmentsRequest;

    struct Case { const char* what; bool asked; };

    for (const auto c : { Case { "the read's answer", true }, Case { "a report the device sent unasked", false } })
    {
        SCOPED_TRACE (c.what);
        startAfresh();

        if (c.asked)
        {
            AnswerOrder::pushRequests ({ { request, 0x09, 0 } });
            ASSERT_EQ (drainQueue(), std::vector<Bytes> { request }) << "the link takes the request";
        }

        deviceSends (effectSlotsReply (catalogueIds));
        // The reply has been raised but not yet shown, because its show waits for the message
        // loop.
        ASSERT_EQ (page->effectSlots, allNone()) << "the device's slots wait to be shown";

        // A sync notification runs the choice within this frame, ahead of the device's waiting
        // show.
        page->slotCombos1[3].setSelectedId (FunctionCatalogue::itemIdFor (7), juce::sendNotificationSync);
        EXPECT_EQ (page->effectSlots[3], 7) << "held";
        EXPECT_TRUE (drainQueue().empty());

        // The device's report is shown after the choice: slot 3 becomes 48 ("Replace") again, not
        // the held 7.
        settle();
        EXPECT_EQ (page->effectSlots, catalogueIds);
        EXPECT_EQ (page->slotCombos1[3].getText(), "Replace");
        EXPECT_EQ (page->slotCombos1[2].getText(), "QV2 1/2 Speed");
        EXPECT_TRUE (drainQueue().empty());

        // Known now: the choice made again goes out with the device's slots beside it.
        choose (3, 7);
        auto expected = catalogueIds;
        expected[3] = 7;
        EXPECT_EQ (drainQueue(), std::vector<Bytes> { setEffectSlotsMessage (expected) });
    }
}

TEST_F (QV2EffectsTabTest, ValuesWithoutAnItemAreKeptAndTheNextEditSendsThemAsHeld)
{
    struct Case { size_t slot; int value; size_t edited; };

    // Values the catalogue has no item for: 16383 (7F 7F), 127 and 128, each in a different slot,
    // with another slot edited.
    for (const auto c : { Case { 0, 16383, 5 }, Case { 9, 127, 8 }, Case { 15, 128, 0 } })
    {
        SCOPED_TRACE (c.value);
        // Resets the page to known values, so each case starts the same whatever the previous case
        // left.
        deviceReports (catalogueIds); // a known starting point
        ASSERT_TRUE (drainQueue().empty());

        auto values = catalogueIds;
        values[c.slot] = c.value;
        deviceReports (values);

        EXPECT_TRUE (drainQueue().empty()) << "showing a reply never writes to the device";
        // No item shows the value, yet effectSlots and the report to listeners still carry it.
        EXPECT_EQ (comboForSlot (*page, c.slot).getSelectedId(), 0);
        EXPECT_EQ (page->effectSlots, values);
        EXPECT_EQ (mainPage.effectAssignmentSets().back(), values);

        // Only the slot the user changed carries a new value.
        choose (c.edited, 60);
        auto expected = values;
        expected[c.edited] = 60;

        // The unknown value goes back as the device holds it, beside the one edited slot.
        EXPECT_EQ (drainQueue(), std::vector<Bytes> { setEffectSlotsMessage (expected) });
        EXPECT_EQ (comboForSlot (*page, c.slot).getSelectedId(), 0);
        EXPECT_EQ (comboForSlot (*page, c.edited).getText(), "Play/Stop Now");
        EXPECT_EQ (page->effectSlots, expected);
        EXPECT_EQ (mainPage.effectAssignmentSets().back(), expected);
    }
}

TEST_F (QV2EffectsTabTest, EditBesideEmptyAndUnknownSlotsSendsThemBackAsTheDeviceHoldsThem)
{
    // Page 1: 7F 7F in slot 2, id 127 in slot 3; everything else known.
    deviceReports ({ 0, 16383, 127, 48, 2008, 2012, 2007, 2010, 131, 129, 2102, 28, 2016, 2024, 2009, 2064 });
    ASSERT_TRUE (drainQueue().empty());

    choose (8, 100);   // page 2, slot 1: "Switch-Record"

    // Slot 1's 16383 goes back as 7F 7F, slot 2's 127 as 00 7F and slot 8's 100 as 00 64, by the
    // same two 7-bit groups as appendDevicePair.
    const Bytes expected { 0xF0, 0x00, 0x5A, 0x1C, 0x0A, 0x08,
                           0x00, 0x00, 0x7F, 0x7F, 0x00, 0x7F, 0x00, 0x30, 0x0F, 0x58, 0x0F, 0x5C, 0x0F, 0x57, 0x0F, 0x5A,
                           0x00, 0x64, 0x01, 0x01, 0x10, 0x36, 0x00, 0x1C, 0x0F, 0x60, 0x0F, 0x68, 0x0F, 0x59, 0x10, 0x10,
                           0xF7 };
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { expected });
}

TEST_F (QV2EffectsTabTest, BlankItemEmptiesTheSlotAndSendsNoneUnlessItWasEmptyAlready)
{
    auto withUnknown = catalogueIds;
    withUnknown[4] = 127;

    struct Case
    {
        const char* what;
        std::optional<EffectSlots> reply;   // what the device reported first, if anything
        size_t slot;
        bool sends;
    };

    // Slot 12 with no report is already none, so it sends nothing. A filled slot and a slot whose
    // value has no item each send.
    const std::vector<Case> cases {
        { "an empty slot", std::nullopt, 12, false },
        { "a filled slot", catalogueIds, 11, true },
        { "a slot without an item", withUnknown, 4, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();

        if (c.reply.has_value())
            deviceReports (*c.reply);

        ASSERT_TRUE (drainQueue().empty());

        auto expected = c.reply.value_or (allNone());
        expected[c.slot] = -1;

        auto& combo = comboForSlot (*page, c.slot);
        // The item just after noneId is the blank entry; choosing it makes the slot -1.
        combo.setSelectedId (FunctionCatalogue::noneId + 1, juce::sendNotificationAsync);
        settle();

        EXPECT_EQ (drainQueue(), c.sends ? std::vector<Bytes> { setEffectSlotsMessage (expected) } : std::vector<Bytes> {});
        // The blank choice itself does not stay selected: the combo goes back to id 0 and empty
        // text.
        EXPECT_EQ (combo.getSelectedId(), 0);
        EXPECT_EQ (combo.getText(), juce::String());
        EXPECT_EQ (page->effectSlots, expected);
        ASSERT_FALSE (mainPage.effectAssignmentSets().empty());
        // A report is raised even when nothing is sent, as in the empty-slot case.
        EXPECT_EQ (mainPage.effectAssignmentSets().back(), expected);
    }
}

TEST_F (QV2EffectsTabTest, ReplyShowsWhatTheDeviceHoldsAndSendsNothing)
{
    // 16383 is the device's none; no item shows it, so the combos stay blank, but effectSlots
    // keeps 16383 rather than -1.
    EffectSlots empty;
    empty.fill (16383);   // the device's own 7F 7F, which no item shows

    struct Case
    {
        const char* what;
        EffectSlots values;
        // nullptr means the name is looked up in the catalogue by the reported id.
        std::array<const char*, 16> shown;   // "" where no item shows the value
    };

    const std::vector<Case> cases {
        { "every slot empty", empty, { "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "" } },
        { "every slot in the catalogue", catalogueIds,
          { "Rec/Dub", nullptr, "QV2 1/2 Speed", nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Twice: the second time every combo already shows its item.
        for (int report = 0; report < 2; ++report)
        {
            const auto heardBefore = mainPage.effectAssignmentSets().size();
            deviceReports (c.values);

            EXPECT_TRUE (drainQueue().empty()) << "showing a reply never writes to the device";
            EXPECT_EQ (page->effectSlots, c.values);
            // Showing the reply raises no report of the page's own, so exactly one set is heard
            // for each reply, the second time as well.
            ASSERT_EQ (mainPage.effectAssignmentSets().size(), heardBefore + 1); // only the device's own report
            EXPECT_EQ (mainPage.effectAssignmentSets().back(), c.values);

            for (size_t slot = 0; slot < 16; ++slot)
            {
                const auto& combo = comboForSlot (*page, slot);
                // An empty string means no item shows the value, so no id is selected; an entry
                // with a name, or a nullptr looked up in the catalogue, means an item is selected.
                const auto known = c.shown[slot] == nullptr || *c.shown[slot] != 0;
                const auto name = c.shown[slot] != nullptr ? juce::String (c.shown[slot])
                                                           : juce::String (page->catalogue.byId.at (c.values[slot]));
                EXPECT_EQ (combo.getText(), name) << "slot " << slot;
                EXPECT_EQ (combo.getSelectedId() != 0, known) << "slot " << slot;
            }
        }
    }
}
