/*
 * Tests the page's MIDI button editor, in which two selectors pick one row of a map of
 * eight-function rows, eight function combos show that row, and editing a combo sends the whole
 * row to the device through the shared SysEx queue. Rows come from the device through
 * onMidiButtons in blocks of eight; each reported row is stored and marked known, and showing a
 * report never sends anything. The tests trace how reports, choices, the blank item and refused
 * choices keep the stored row, the combos and the sends in step. A row that was never reported
 * holds the user's choice locally but is not sent until the device reports it.
 */
#include "tests/pages/MainPageFixture.h"

namespace
{
    // The value a row uses for an empty slot; a combo shows it as no selection.
    constexpr int none = -1;
    // The item id of the blank entry in each function combo; choosing it empties its slot and
    // every slot after it.
    constexpr int blankItem = 30001;
    using Row = std::array<int, 8>;

    // The expected set-row message for a row index, built by the shared test support so that tests
    // compare whole messages.
    Bytes setRow (int index, const Row& row) { return setMidiButtonRowMessage (index, row); }
}

class MainComponentMidiButtonTest : public MainComponentTest
{
protected:
    /** Delivers rows first .. first + 7 as the device reports them; `rows` fills them from the front. */
    void reportRows (int first, const std::vector<Row>& rows)
    {
        // Slots that rows does not fill stay none, but an empty braced Row in rows is eight zeros,
        // not none, so rows ahead of the one under test hold function 0 in every slot.
        std::vector<int> values (8 * 8, none);

        for (size_t r = 0; r < rows.size(); ++r)
            std::copy (rows[r].begin(), rows[r].end(), values.begin() + (long) (8 * r));

        // Delivered the way the device reports: a block of eight rows, 64 values, starting at row
        // first.
        page->onMidiButtons (first, 8, values.data());
        settle();
    }

    // The type and then the number; the row follows from both, as the first test shows.
    void select (int typeId, int numberId)
    {
        page->messageTypeCombo.setSelectedId (typeId);
        page->messageNumberCombo.setSelectedId (numberId);
        settle();
    }

    void choose (int combo, int itemId)
    {
        page->functionCombos[(size_t) combo].setSelectedId (itemId);
        settle();
    }

    // The catalogue's name for a function id; at() throws when the id has no entry, so only named
    // ids may be passed.
    juce::String nameOf (int functionId) const { return page->catalogue.byId.at (functionId); }

    std::vector<juce::String> shownTexts() const
    {
        std::vector<juce::String> texts;

        for (const auto& combo : page->functionCombos)
            texts.push_back (combo.getText());

        return texts;
    }
};

TEST_F (MainComponentMidiButtonTest, TheTwoSelectorsNameTheRow)
{
    struct Case { int typeId, numberId, row; };

    // Row = (type id − 1) × 128 + number id − 1: type 2, number 8 gives 128 + 7 = 135, and type 3,
    // number 128 gives 256 + 127 = 383, the last row of the map.
    for (const auto& c : { Case { 2, 8, 135 }, Case { 1, 1, 0 }, Case { 3, 128, 383 }, Case { 3, 61, 316 } })
    {
        select (c.typeId, c.numberId);
        EXPECT_EQ (page->selectedMidiButton(), c.row);
    }
}

TEST_F (MainComponentMidiButtonTest, AReportedRowIsShownAsItCameWithoutAnySend)
{
    select (2, 8);
    // Rows 128 to 134 receive zeros; only row 135, the selected one, carries the values under
    // test.
    reportRows (128, { {}, {}, {}, {}, {}, {}, {}, { 5, none, 7, 127, 16383, none, 0, 2103 } });

    EXPECT_EQ (page->midiButtons[135], (std::array<int32_t, 8> { 5, none, 7, 127, 16383, none, 0, 2103 }));
    EXPECT_TRUE (page->midiButtonKnown[135]);
    // The ids 127 and 16383 have no catalogue item and show blank, like the nones, while 0 and
    // 2103 have items and show their names.
    EXPECT_EQ (shownTexts(), (std::vector<juce::String> { nameOf (5), "", nameOf (7), "", "", "", nameOf (0), nameOf (2103) }));

    settle();
    EXPECT_EQ (SysexQueue::size(), 0u) << "a function after a none, or one without an item, is not sent back";
    EXPECT_EQ (page->midiButtons[135][2], 7);
}

TEST_F (MainComponentMidiButtonTest, BlankInTheSecondComboEmptiesEverySlotAfterIt)
{
    const Row reported { 5, 6, 7, 8, 9, 10, 13, 14 };
    select (1, 4);
    // Row 3 gets the reported values, and rows 0 to 2 are zeros.
    reportRows (0, { {}, {}, {}, reported });

    choose (1, blankItem);
    // Blanking slot 1 sends the row with slots 1 to 7 set to none; slot 0 keeps its function.
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { setRow (3, { 5, none, none, none, none, none, none, none }) });
    EXPECT_EQ (page->midiButtons[3], (std::array<int32_t, 8> { 5, none, none, none, none, none, none, none }));
    EXPECT_EQ (shownTexts(), (std::vector<juce::String> { nameOf (5), "", "", "", "", "", "", "" }))
        << "the combos show the row as sent";

    // A function chosen after the none is refused: nothing goes out and the combo shows the row again.
    choose (5, FunctionCatalogue::itemIdFor (20));
    EXPECT_EQ (SysexQueue::size(), 0u);
    // The refused combo is set back to the blank that the stored row holds.
    EXPECT_EQ (page->functionCombos[5].getText(), "");
    EXPECT_EQ (page->midiButtons[3][5], none);
}

TEST_F (MainComponentMidiButtonTest, AfterEverySendTheCombosShowTheRowSent)
{
    // CC 7 holds Play/Stop, Stop, Select Track 4, Stop.
    select (2, 8);
    reportRows (128, { {}, {}, {}, {}, {}, {}, {}, { 1, 14, 6, 16, none, none, none, none } });
    ASSERT_EQ (page->functionCombos[2].getText(), "Select Track 4");

    choose (1, blankItem);

    // The expected message is spelled out byte by byte, so the encoding is checked beyond what
    // setRow builds.
    const Bytes sent { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x01, 0x07, 0x00, 0x01,
                       0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 };
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { sent });
    EXPECT_EQ (shownTexts(), (std::vector<juce::String> { "Play/Stop", "", "", "", "", "", "", "" }));
}

TEST_F (MainComponentMidiButtonTest, UntouchedSlotsKeepTheirStoredValuesAndOnlyTheUsersChoiceChanges)
{
    struct Case
    {
        const char* what;
        Row reported;
        int combo;
        int itemId;
        Row stored;   // the row afterwards; it is sent when it differs from the reported one
    };

    const std::vector<Case> cases {
        { "an unknown id and the slots beside it stay", { 127, 1, none, none, none, none, none, none },
          2, FunctionCatalogue::itemIdFor (16), { 127, 1, 16, none, none, none, none, none } },
        { "a function after the device's none stays", { 5, none, 7, none, none, none, none, none },
          0, FunctionCatalogue::itemIdFor (6), { 6, none, 7, none, none, none, none, none } },
        { "an id without an item stays", { 5, 128, 7, 16000, none, none, none, none },
          2, FunctionCatalogue::itemIdFor (9), { 5, 128, 9, 16000, none, none, none, none } },
        { "a function chosen after a none is refused", { 5, none, 7, none, none, none, none, none },
          3, FunctionCatalogue::itemIdFor (9), { 5, none, 7, none, none, none, none, none } },
        { "the blank item empties its slot and every one after it", { 127, 1, 2, 3, 4, 5, 6, 128 },
          1, blankItem, { 127, none, none, none, none, none, none, none } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        select (1, 11);   // Pgm Change 10: row 10
        // Row 10 is third in the block that starts at 8: rows 8 and 9 are zeros and rows 11 to 15
        // are none.
        reportRows (8, { {}, {}, c.reported });
        // The report alone must queue nothing.
        ASSERT_TRUE (drainQueue().empty());

        choose (c.combo, c.itemId);

        // A choice that leaves the row as reported, as the refused one does, sends nothing.
        const auto expectedSends = c.stored == c.reported ? std::vector<Bytes>() : std::vector<Bytes> { setRow (10, c.stored) };
        EXPECT_EQ (drainQueue(), expectedSends);
        EXPECT_EQ (page->midiButtons[10], c.stored);

        // Each combo must show its stored slot: the selected id is the function id plus one when
        // the catalogue names it, otherwise 0, as for none or for ids such as 127 and 16000.
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ (page->functionCombos[k].getSelectedId(), page->catalogue.byId.count (c.stored[k]) > 0 ? c.stored[k] + 1 : 0)
                << "slot " << k + 1;
    }
}

TEST_F (MainComponentMidiButtonTest, UnknownIdThenStopInFunctionThreeIsSentByteForByte)
{
    select (1, 11);
    reportRows (8, { {}, {}, { 127, 1, none, none, none, none, none, none } });
    choose (2, FunctionCatalogue::itemIdFor (16));

    // The message for row 10 keeps the unknown id 127 in slot 0 exactly as the device reported it.
    const Bytes sent { 0xF0, 0x00, 0x5A, 0x1C, 0x10, 0x00, 0x0A, 0x00, 0x7F, 0x00, 0x01, 0x00, 0x10,
                       0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 };
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { sent });
    EXPECT_EQ (shownTexts(), (std::vector<juce::String> { "", "Play/Stop", "Stop", "", "", "", "", "" }));
}

TEST_F (MainComponentMidiButtonTest, ChoosingSendsTheRowOnceAndReselectingSendsNothing)
{
    select (3, 1);
    reportRows (256, { { 0, 1, 2, 3, 4, 5, 6, 7 } });

    // Row 256 is type 3, number 1, the block's first row.
    choose (0, FunctionCatalogue::itemIdFor (100));
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { setRow (256, { 100, 1, 2, 3, 4, 5, 6, 7 }) });

    // Choosing the item already shown leaves the row unchanged, so nothing goes out.
    choose (0, FunctionCatalogue::itemIdFor (100));
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MainComponentMidiButtonTest, AChoiceInARowNeverReportedIsHeldButNotSentUntilTheDeviceReportsTheRow)
{
    // Neither selector has a choice yet, so no row exists to change.
    choose (0, FunctionCatalogue::itemIdFor (13));
    EXPECT_EQ (SysexQueue::size(), 0u) << "no button selected";

    select (1, 10);   // row 9, never reported: the page holds none there, not what the combos showed
    EXPECT_EQ (shownTexts(), std::vector<juce::String> (8, ""));

    // Sent, the seven functions the user did not touch would go out as none, over the device's.
    choose (0, FunctionCatalogue::itemIdFor (14));
    EXPECT_EQ (SysexQueue::size(), 0u);
    // The page holds the choice in slot 0 and none in the others, and the row stays marked
    // unknown.
    EXPECT_EQ (page->midiButtons[9], (Row { 14, none, none, none, none, none, none, none })) << "held";
    EXPECT_FALSE (page->midiButtonKnown[9]);

    // A function after a none is refused here too.
    choose (2, FunctionCatalogue::itemIdFor (20));
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_EQ (page->functionCombos[2].getText(), "");

    // Leaving the row and coming back redraws it from the held values, showing that the refused
    // choice in slot 2 was not stored.
    select (1, 1);
    select (1, 10);
    EXPECT_EQ (shownTexts(), (std::vector<juce::String> { nameOf (14), "", "", "", "", "", "", "" })) << "the row as held";

    // The blank item, which empties a row the device may hold functions in, is held back alike.
    select (3, 5);    // Note 4: row 260
    choose (0, blankItem);
    EXPECT_EQ (SysexQueue::size(), 0u);

    // The device's row takes the choice's place, and from then on an edit of it goes out.
    select (1, 10);
    // Explicit nones rather than empty braces, so rows 8 and 10 to 15 hold no functions; rows[1]
    // is row 9.
    std::vector<Row> rows (8, Row { none, none, none, none, none, none, none, none });
    rows[1] = { 5, 6, none, none, none, none, none, none };
    reportRows (8, rows);
    EXPECT_EQ (shownTexts(), (std::vector<juce::String> { nameOf (5), nameOf (6), "", "", "", "", "", "" }));
    // The device's row replacing the held one is shown but sends nothing.
    EXPECT_EQ (SysexQueue::size(), 0u);

    choose (1, FunctionCatalogue::itemIdFor (7));
    // Now that the row is known, an edit goes out at once, with the device's function in slot 0
    // kept.
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { setRow (9, { 5, 7, none, none, none, none, none, none }) });
}

TEST_F (MainComponentMidiButtonTest, AReplyRedrawsOnlyWhenItHoldsTheSelectedButton)
{
    const Row row { 0, 1, 2, 3, 4, 5, 6, 7 };
    const std::vector<Row> rows (8, row);

    select (1, 126);   // row 125: among 120 .. 127
    reportRows (120, rows);
    EXPECT_EQ (page->functionCombos[7].getText(), nameOf (7));

    // The combos are cleared without notification so that a redraw by the next report can be seen.
    for (auto& combo : page->functionCombos)
        combo.setSelectedId (0, juce::dontSendNotification);

    // Row 130 lies outside the block 120 to 127 reported next, so the combos must stay blank.
    select (2, 3);     // row 130
    reportRows (120, rows);
    EXPECT_EQ (page->functionCombos[7].getText(), "");

    // A type remains selected, but there is no number.
    page->messageNumberCombo.setSelectedId (0, juce::dontSendNotification);
    reportRows (128, rows);
    EXPECT_EQ (page->functionCombos[7].getText(), "") << "a type alone selects no button";
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MainComponentMidiButtonTest, RowsOutsideTheMapAreNotStored)
{
    // A block at 380 covers rows 380 to 387, past the last row 383, and the test expects even rows
    // 380 to 383 to stay unknown; a block at −8 covers rows −8 to −1.
    std::vector<int> values (64, 1);
    page->onMidiButtons (380, 8, values.data());
    page->onMidiButtons (-8, 8, values.data());
    settle();

    for (const auto known : page->midiButtonKnown)
        EXPECT_FALSE (known);
}

TEST_F (MainComponentMidiButtonTest, LearnSelectsTheButtonAndShowsItsRow)
{
    reportRows (192, { { 40, 41, none, none, none, none, none, none } });
    reportRows (312, { {}, {}, {}, {}, { 15, none, none, none, none, none, none, none } });

    // A learn of type 1, number 64 selects CC and "64", which is row 128 + 64 = 192, reported
    // above with 41 in slot 1; for a CC the controller maximum shows 127.
    page->onMidiLearn (1, 64);
    settle();
    EXPECT_EQ (page->messageTypeCombo.getText(), "CC");
    EXPECT_EQ (page->messageNumberCombo.getText(), "64");
    EXPECT_EQ (page->functionCombos[1].getText(), nameOf (41));
    EXPECT_EQ (page->controllerMaximumCombo.getText(), "127");

    // A learn of type 2 selects Note; number 60 gives row 256 + 60 = 316, the fifth row of the
    // block from 312, and the controller combos are cleared.
    page->onMidiLearn (2, 60);
    settle();
    EXPECT_EQ (page->messageTypeCombo.getText(), "Note");
    EXPECT_EQ (page->messageNumberCombo.getText(), "60");
    EXPECT_EQ (page->functionCombos[0].getText(), nameOf (15));
    EXPECT_EQ (page->controllerFunctionCombo.getSelectedId(), 0);
    EXPECT_EQ (page->controllerMinimumCombo.getSelectedId(), 0);
    EXPECT_EQ (page->controllerMaximumCombo.getSelectedId(), 0);

    // Learning only selects and shows a row; it sends nothing.
    EXPECT_EQ (SysexQueue::size(), 0u);
}
