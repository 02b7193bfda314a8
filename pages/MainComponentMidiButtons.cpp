#include "pages/MainComponent.h"

#include "link/DeviceMessages.h"
#include "link/SysexQueue.h"

namespace
{
    constexpr int messageTypeCount = 3;
    constexpr int messageNumberCount = 128;
    constexpr int functionsPerButton = 8;
}

void MainComponent::buildMidiButtonEditor()
{
    messageTypeCombo.addItem ("Pgm Change", 1);
    messageTypeCombo.addItem ("CC", 2);
    messageTypeCombo.addItem ("Note", 3);
    addAndMakeVisible (messageTypeCombo);

    for (int number = 0; number < messageNumberCount; ++number)
        messageNumberCombo.addItem (juce::String (number), number + 1);

    addAndMakeVisible (messageNumberCombo);

    messageTypeCombo.onChange = [this] { showSelectedMidiButton(); };
    messageNumberCombo.onChange = [this] { showSelectedMidiButton(); };

    for (size_t k = 0; k < (size_t) functionsPerButton; ++k)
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
    const auto index = selectedMidiButton();

    if (index >= 0)
        showMidiButton (index);
}

void MainComponent::showMidiButton (int index)
{
    if (index < 0 || index >= midiButtonRowCount || ! midiButtonKnown[(size_t) index])
        return;

    // Showing a row is not an edit: it must not send the row back, even one the combos cannot show as it is.
    for (size_t k = 0; k < (size_t) functionsPerButton; ++k)
        functionCombos[k].setSelectedId (FunctionCatalogue::itemIdFor (midiButtons[(size_t) index][k]),
                                         juce::dontSendNotification);
}

void MainComponent::applyMidiButtonEdits()
{
    const auto index = selectedMidiButton();

    if (index < 0)
        return;

    auto& row = midiButtons[(size_t) index];
    bool noneSeen = false;
    bool changed = false;

    for (size_t k = 0; k < (size_t) functionsPerButton; ++k)
    {
        auto value = FunctionCatalogue::functionIdFromItem (functionCombos[k].getSelectedId());

        // Every slot after the first empty one is empty, whatever its combo shows.
        if (value == noFunction || noneSeen)
        {
            noneSeen = true;
            value = noFunction;
        }

        changed = changed || value != row[k];
        row[k] = value;
    }

    if (changed)
        SysexQueue::push (makeSetMidiButtonRow (index, row.data()));
}

//==============================================================================
void MainComponent::onMidiButtons (int first, int count, const int* rows)
{
    if (rows == nullptr || first < 0 || count <= 0 || count > midiButtonRowCount - first)
        return;

    // Rows that still wait are replaced row by row: every reply carries rows of its own.
    midiButtonReports.fold ([first, count, rows] (MidiButtonRows& waiting)
    {
        for (int r = 0; r < count; ++r)
            std::copy (rows + r * functionsPerButton, rows + (r + 1) * functionsPerButton, waiting[first + r].begin());
    });
}

void MainComponent::storeMidiButtonRows (const MidiButtonRows& rows)
{
    for (const auto& [index, row] : rows)
        storeMidiButtons (index, 1, std::vector<int> (row.begin(), row.end()));
}

void MainComponent::storeMidiButtons (int first, int count, const std::vector<int>& rows)
{
    for (int r = 0; r < count; ++r)
    {
        const auto index = (size_t) (first + r);

        for (size_t k = 0; k < (size_t) functionsPerButton; ++k)
            midiButtons[index][k] = rows[(size_t) r * functionsPerButton + k];

        midiButtonKnown[index] = true;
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
    if (type < 0 || type >= messageTypeCount || number < 0 || number >= messageNumberCount)
        return;

    midiLearnReports.replace ({ type, number });
}

void MainComponent::showMidiLearn (int type, int number)
{
    messageTypeCombo.setSelectedId (type + 1, juce::sendNotificationAsync);
    messageNumberCombo.setSelectedId (number + 1, juce::sendNotificationAsync);
    showMidiButton (midiButtonRowIndex (type, number));

    if (type == 1)
        showControllerSettings (number);
    else
        clearControllerSettings();
}
