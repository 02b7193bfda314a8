#include "pages/MainComponent.h"

#include "link/AnswerOrder.h"
#include "link/DeviceMessages.h"
#include "link/ReadRequests.h"
#include "pages/ShownItem.h"

namespace
{
    constexpr int controlChangeType = 1;

    /** Names each function of a row, as edits write it and answers report it. */
    auto rowFunction (int row)
    {
        return [row] (int k) { return AnswerOrder::Item { AnswerOrder::Topic::midiButtonRow, row, k }; };
    }
}

void MainComponent::buildMidiButtonEditor()
{
    messageTypeCombo.addItem ("Pgm Change", 1);
    messageTypeCombo.addItem ("CC", 2);
    messageTypeCombo.addItem ("Note", 3);
    addAndMakeVisible (messageTypeCombo);

    for (int number = 0; number < midiNumberCount; ++number)
        messageNumberCombo.addItem (juce::String (number), number + 1);

    addAndMakeVisible (messageNumberCombo);

    messageTypeCombo.onChange = [this] { showSelectedMidiButton(); };
    messageNumberCombo.onChange = [this] { showSelectedMidiButton(); };

    for (size_t k = 0; k < (size_t) functionsPerRow; ++k)
    {
        functionLabels[k].setComponentID ("FunctionLabel" + juce::String ((int) k));
        functionLabels[k].setText ("Function " + juce::String ((int) k + 1), juce::dontSendNotification);
        addAndMakeVisible (functionLabels[k]);

        catalogue.fillCombo (functionCombos[k]);
        addAndMakeVisible (functionCombos[k]);
        functionCombos[k].onChange = [this] { applyMidiButtonEdits(); };
    }
}

int MainComponent::selectedMidiButton() const
{
    const auto typeId = messageTypeCombo.getSelectedId();
    const auto numberId = messageNumberCombo.getSelectedId();

    if (typeId <= 0 || numberId <= 0)
        return -1;

    return midiButtonRowIndex (typeId - 1, numberId - 1);
}

void MainComponent::showSelectedMidiButton()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto index = selectedMidiButton();

    if (index >= 0)
        showMidiMessage (index / midiNumberCount, index % midiNumberCount);
}

void MainComponent::showMidiMessage (int type, int number)
{
    JUCE_ASSERT_MESSAGE_THREAD
    showMidiButton (midiButtonRowIndex (type, number));

    if (type == controlChangeType)
        showControllerSettings (number);
    else
        clearControllerSettings();
}

void MainComponent::showMidiButton (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Also a row never read: the combos then show what the page holds and would send for it, not
    // whatever row they showed before.
    if (index < 0 || index >= midiButtonRowCount)
        return;

    showFunctions (midiButtons[(size_t) index]);
}

void MainComponent::showFunctions (const MidiButtonRow& row)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Showing a row is not an edit: it must not send the row back, even one the combos cannot show as it is.
    for (size_t k = 0; k < (size_t) functionsPerRow; ++k)
        functionCombos[k].setSelectedId (FunctionCatalogue::itemIdFor (row[k]), juce::dontSendNotification);
}

void MainComponent::applyMidiButtonEdits()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto index = selectedMidiButton();

    if (index < 0)
        return;

    auto& row = midiButtons[(size_t) index];
    const auto before = row;
    bool noneChosen = false;
    bool noneBefore = false;

    for (size_t k = 0; k < (size_t) functionsPerRow; ++k)
    {
        const auto& combo = functionCombos[k];
        auto value = row[k];

        // Only what the user changed is read from the combos; every other slot keeps what the row
        // holds, also a function that no item shows or one that follows a none.
        if (! ShownItem::isUntouched (combo, FunctionCatalogue::itemIdFor (value)))
        {
            const auto chosen = FunctionCatalogue::functionIdFromItem (combo.getSelectedId());

            if (chosen == noFunction)
                noneChosen = true;
            else if (! noneBefore)
                value = chosen;   // a function chosen after a none is refused: the row keeps its slot
        }

        // Emptying a slot empties every slot after it.
        if (noneChosen)
            value = noFunction;

        noneBefore = noneBefore || value == noFunction;
        row[k] = value;
    }

    // A row the device has not reported is held but not sent: the slots the user did not touch
    // would go out as none, over what the device holds. Its report, when it comes, takes its place.
    if (row != before && midiButtonKnown[(size_t) index])
        queueMidiButtonRow (index, before);

    // The combos show exactly the row as stored and sent.
    showFunctions (row);
}

void MainComponent::queueMidiButtonRow (int index, const MidiButtonRow& before)
{
    // An edit writes the row whole: answers the device sent before it takes the row show the row as written.
    const auto& row = midiButtons[(size_t) index];
    AnswerOrder::pushEdit (makeSetMidiButtonRow (index, row.data()), AnswerOrder::writtenParts (before, row, rowFunction (index)));
}

//==============================================================================
void MainComponent::onMidiButtons (int first, int count, const int* rows)
{
    if (rows == nullptr || first < 0 || count <= 0 || count > midiButtonRowCount - first)
        return;

    // Rows that still wait are replaced row by row: every reply carries rows of its own.
    midiButtonReports.fold ([first, count, rows, answer = AnswerOrder::currentAnswer()] (MidiButtonRows& waiting)
    {
        for (int r = 0; r < count; ++r)
        {
            auto& report = waiting[first + r];
            std::copy (rows + r * functionsPerRow, rows + (r + 1) * functionsPerRow, report.value.begin());
            report.answer = answer;
        }
    });
}

void MainComponent::storeMidiButtonRows (const MidiButtonRows& rows)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (const auto& [index, report] : rows)
        storeMidiButtons (index, 1, std::vector<int> (report.value.begin(), report.value.end()), report.answer);
}

void MainComponent::storeMidiButtons (int first, int count, const std::vector<int>& rows, AnswerOrder::Stamp answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (int r = 0; r < count; ++r)
    {
        const auto index = first + r;
        auto& row = midiButtons[(size_t) index];

        for (size_t k = 0; k < (size_t) functionsPerRow; ++k)
            row[k] = rows[(size_t) r * functionsPerRow + k];

        // A row written since the device sent this holds what the device holds once it takes the edit;
        // news there that no edit expected asks for the row's block again.
        if (! AnswerOrder::keepEditedParts (row, answer, rowFunction (index)))
            AnswerOrder::askAgain (ReadRequests::midiButtonRows (index - index % rowsPerRequest), answer);

        midiButtonKnown[(size_t) index] = true;
    }

    refreshShownMidiButton (first, count);
}

void MainComponent::refreshShownMidiButton (int first, int count)
{
    const auto index = selectedMidiButton();

    if (index >= first && index < first + count)
        showMidiButton (index);
}

//==============================================================================
void MainComponent::onMidiLearn (int type, int number)
{
    if (type < 0 || type >= midiMessageTypeCount || number < 0 || number >= midiNumberCount)
        return;

    midiLearnReports.replace ({ type, number });
}

void MainComponent::showMidiLearn (int type, int number)
{
    JUCE_ASSERT_MESSAGE_THREAD
    messageTypeCombo.setSelectedId (type + 1, juce::sendNotificationAsync);
    messageNumberCombo.setSelectedId (number + 1, juce::sendNotificationAsync);
    showMidiMessage (type, number);
}
