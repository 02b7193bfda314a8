#include "pages/MainComponent.h"

#include "link/AnswerOrder.h"
#include "link/DeviceMessages.h"
#include "pages/ShownItem.h"

namespace
{
    constexpr int controlChangeType = 1;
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

void MainComponent::queueMidiButtonRow (int index, const std::optional<MidiButtonRow>& before)
{
    // An edit: answers the device sent before it takes the row keep, of that row, the functions it
    // changed (every one when the row is written whole).
    const auto& row = midiButtons[(size_t) index];
    const auto function = [index] (int k) { return AnswerOrder::Item { AnswerOrder::Topic::midiButtonRow, index, k }; };
    std::vector<AnswerOrder::EditedPart> changed;

    if (before.has_value())
        changed = AnswerOrder::changedParts (*before, row, function);
    else
        for (int k = 0; k < functionsPerRow; ++k)
            changed.push_back ({ function (k), row[(size_t) k] });

    AnswerOrder::pushEdit (makeSetMidiButtonRow (index, row.data()), changed);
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

        // A function edited since the device sent this holds what the device holds once it takes the edit.
        AnswerOrder::keepEditedParts (row, answer, [index] (int k) { return AnswerOrder::Item { AnswerOrder::Topic::midiButtonRow, index, k }; });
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
