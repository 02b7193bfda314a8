#include "tests/pages/MainPageFixture.h"

namespace
{
    constexpr int none = -1;
    constexpr int blankItem = 30001;
    using Row = std::array<int, 8>;

    Bytes setRow (int index, const Row& row)
    {
        Bytes payload { (uint8_t) (index >> 7), (uint8_t) (index & 0x7F) };

        for (const auto value : row)
            appendDevicePair (payload, value);

        return sysexMessage (0x10, payload);
    }
}

class MidiButtonEditorTest : public MainPageTest
{
protected:
    /** Delivers rows first .. first + 7 as the device reports them; `rows` fills them from the front. */
    void reportRows (int first, const std::vector<Row>& rows)
    {
        std::vector<int> values (8 * 8, none);

        for (size_t r = 0; r < rows.size(); ++r)
            std::copy (rows[r].begin(), rows[r].end(), values.begin() + (long) (8 * r));

        page->onMidiButtons (first, 8, values.data());
        settleMessages();
    }

    void select (int typeId, int numberId)
    {
        page->messageTypeCombo.setSelectedId (typeId);
        page->messageNumberCombo.setSelectedId (numberId);
        settleMessages();
    }

    void choose (int combo, int itemId)
    {
        page->functionCombos[(size_t) combo].setSelectedId (itemId);
        settleMessages();
    }

    juce::String nameOf (int functionId) const { return page->catalogue.byId.at (functionId); }

    std::vector<juce::String> shownTexts() const
    {
        std::vector<juce::String> texts;

        for (const auto& combo : page->functionCombos)
            texts.push_back (combo.getText());

        return texts;
    }
};

TEST_F (MidiButtonEditorTest, TheTwoSelectorsNameTheRow)
{
    struct Case { int typeId, numberId, row; };

    for (const auto& c : { Case { 2, 8, 135 }, Case { 1, 1, 0 }, Case { 3, 128, 383 }, Case { 3, 61, 316 } })
    {
        select (c.typeId, c.numberId);
        EXPECT_EQ (page->selectedMidiButton(), c.row);
    }
}

TEST_F (MidiButtonEditorTest, AReportedRowIsShownAsItCameWithoutAnySend)
{
    select (2, 8);
    reportRows (128, { {}, {}, {}, {}, {}, {}, {}, { 5, none, 7, 127, 16383, none, 0, 2103 } });

    EXPECT_EQ (page->midiButtons[135], (std::array<int32_t, 8> { 5, none, 7, 127, 16383, none, 0, 2103 }));
    EXPECT_TRUE (page->midiButtonKnown[135]);
    EXPECT_EQ (shownTexts(), (std::vector<juce::String> { nameOf (5), "", nameOf (7), "", "", "", nameOf (0), nameOf (2103) }));

    settleMessages();
    EXPECT_EQ (SysexQueue::size(), 0u) << "a function after a none, or one without an item, is not sent back";
    EXPECT_EQ (page->midiButtons[135][2], 7);
}

TEST_F (MidiButtonEditorTest, BlankInTheSecondComboEmptiesEverySlotAfterIt)
{
    const Row reported { 5, 6, 7, 8, 9, 10, 13, 14 };
    select (1, 4);
    reportRows (0, { {}, {}, {}, reported });

    choose (1, blankItem);
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { setRow (3, { 5, none, none, none, none, none, none, none }) });
    EXPECT_EQ (page->midiButtons[3], (std::array<int32_t, 8> { 5, none, none, none, none, none, none, none }));
    EXPECT_EQ (page->functionCombos[2].getText(), nameOf (7)) << "the later combos keep their text until shown again";

    // A later slot's own change finds the row unchanged.
    choose (5, FunctionCatalogue::itemIdFor (20));
    EXPECT_EQ (SysexQueue::size(), 0u);

    page->showMidiButton (3);
    EXPECT_EQ (shownTexts(), (std::vector<juce::String> { nameOf (5), "", "", "", "", "", "", "" }));
    settleMessages();
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MidiButtonEditorTest, ChoosingSendsTheRowOnceAndReselectingSendsNothing)
{
    select (3, 1);
    reportRows (256, { { 0, 1, 2, 3, 4, 5, 6, 7 } });

    choose (0, FunctionCatalogue::itemIdFor (100));
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { setRow (256, { 100, 1, 2, 3, 4, 5, 6, 7 }) });

    choose (0, FunctionCatalogue::itemIdFor (100));
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MidiButtonEditorTest, EditingARowNeverReadSendsTheCombosAsTheyStand)
{
    choose (0, FunctionCatalogue::itemIdFor (13));
    EXPECT_EQ (SysexQueue::size(), 0u) << "no button selected";

    select (1, 10);   // row 9, never reported: the combos keep what they show
    choose (1, FunctionCatalogue::itemIdFor (14));
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { setRow (9, { 13, 14, none, none, none, none, none, none }) });
    EXPECT_FALSE (page->midiButtonKnown[9]);

    select (1, 1);
    select (1, 10);
    EXPECT_EQ (page->functionCombos[0].getText(), nameOf (13)) << "an unread row is never drawn";
}

TEST_F (MidiButtonEditorTest, AReplyRedrawsOnlyWhenItHoldsTheSelectedButton)
{
    const Row row { 0, 1, 2, 3, 4, 5, 6, 7 };
    const std::vector<Row> rows (8, row);

    select (1, 126);   // row 125: among 120 .. 127
    reportRows (120, rows);
    EXPECT_EQ (page->functionCombos[7].getText(), nameOf (7));

    for (auto& combo : page->functionCombos)
        combo.setSelectedId (0, juce::dontSendNotification);

    select (2, 3);     // row 130
    reportRows (120, rows);
    EXPECT_EQ (page->functionCombos[7].getText(), "");

    page->messageNumberCombo.setSelectedId (0, juce::dontSendNotification);
    reportRows (128, rows);
    EXPECT_EQ (page->functionCombos[7].getText(), "") << "a type alone selects no button";
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MidiButtonEditorTest, RowsOutsideTheMapAreNotStored)
{
    std::vector<int> values (64, 1);
    page->onMidiButtons (380, 8, values.data());
    page->onMidiButtons (-8, 8, values.data());
    settleMessages();

    for (const auto known : page->midiButtonKnown)
        EXPECT_FALSE (known);
}

TEST_F (MidiButtonEditorTest, LearnSelectsTheButtonAndShowsItsRow)
{
    reportRows (192, { { 40, 41, none, none, none, none, none, none } });
    reportRows (312, { {}, {}, {}, {}, { 15, none, none, none, none, none, none, none } });

    page->onMidiLearn (1, 64);
    settleMessages();
    EXPECT_EQ (page->messageTypeCombo.getText(), "CC");
    EXPECT_EQ (page->messageNumberCombo.getText(), "64");
    EXPECT_EQ (page->functionCombos[1].getText(), nameOf (41));
    EXPECT_EQ (page->controllerMaximumCombo.getText(), "127");

    page->onMidiLearn (2, 60);
    settleMessages();
    EXPECT_EQ (page->messageTypeCombo.getText(), "Note");
    EXPECT_EQ (page->messageNumberCombo.getText(), "60");
    EXPECT_EQ (page->functionCombos[0].getText(), nameOf (15));
    EXPECT_EQ (page->controllerFunctionCombo.getSelectedId(), 0);
    EXPECT_EQ (page->controllerMinimumCombo.getSelectedId(), 0);
    EXPECT_EQ (page->controllerMaximumCombo.getSelectedId(), 0);

    EXPECT_EQ (SysexQueue::size(), 0u);
}
