#include "pages/MainComponent.h"

#include "link/AnswerOrder.h"
#include "link/DeviceMessages.h"

namespace
{
    // Brightness bytes, which are also the values the device reports.
    constexpr int brightnessHigh = 0;
    constexpr int brightnessMedium = 3;
    constexpr int brightnessLow = 7;

    constexpr int noiseGateOff = 0;
    constexpr int lowestNoiseGateLevel = 9;
    constexpr int highestNoiseGateLevel = 12;
    constexpr int noiseGateItemOffset = 7; // item id of level v is v - 7

    constexpr int midiChannelCount = 16;

    // The clock modes are reported as 0 or 1; each is sent as one of the four values of command 0x08.
    constexpr std::array<int, 2> midiInClockBytes { ClockMode::midiInAllowed, ClockMode::midiInIgnored };
    constexpr std::array<int, 2> midiOutClockBytes { ClockMode::midiOutOff, ClockMode::midiOutOn };

    int brightnessForItem (int itemId)
    {
        switch (itemId)
        {
            case 2:  return brightnessMedium;
            case 3:  return brightnessLow;
            default: return brightnessHigh;
        }
    }

    int brightnessItemFor (int value)
    {
        switch (value)
        {
            case brightnessMedium: return 2;
            case brightnessLow:    return 3;
            default:               return 1;
        }
    }

    /** Selects the item that shows a reported value; a value without an item selects none, so
        the combo never shows a value the device does not hold. */
    void showIfInRange (juce::ComboBox& combo, int value, int lowest, int highest, int itemOffset)
    {
        const auto inRange = value >= lowest && value <= highest;
        combo.setSelectedId (inRange ? value + itemOffset : 0, juce::dontSendNotification);
    }
}

void MainComponent::buildSettingsPanel()
{
    brightnessLabel.setText ("QV2 Display Brightness", juce::dontSendNotification);
    displayModeLabel.setText ("QV2 Display Mode", juce::dontSendNotification);
    midiChannelLabel.setText ("MIDI Channel", juce::dontSendNotification);
    midiInClockModeLabel.setText ("MIDI In Clock Mode", juce::dontSendNotification);
    midiOutClockModeLabel.setText ("MIDI Out Clock Mode", juce::dontSendNotification);
    noiseGateLabel.setText ("Noise Gate Level", juce::dontSendNotification);

    brightnessCombo.addItem ("High", 1);
    brightnessCombo.addItem ("Medium", 2);
    brightnessCombo.addItem ("Low", 3);
    brightnessCombo.onChange = [this] { sendBrightness(); };

    displayModeCombo.addItem ("Original", 1);
    displayModeCombo.addItem ("New", 2);
    displayModeCombo.onChange = [this] { sendDisplayMode(); };

    midiInClockModeCombo.addItem ("Allow", 1);
    midiInClockModeCombo.addItem ("Ignore", 2);
    midiInClockModeCombo.onChange = [this] { sendMidiInClockMode(); };

    midiOutClockModeCombo.addItem ("Off", 1);
    midiOutClockModeCombo.addItem ("On", 2);
    midiOutClockModeCombo.onChange = [this] { sendMidiOutClockMode(); };

    for (int channel = 1; channel <= midiChannelCount; ++channel)
        midiChannelCombo.addItem (juce::String (channel), channel);

    midiChannelCombo.onChange = [this] { sendMidiChannel(); };

    noiseGateCombo.addItem ("Off", 1);

    for (int level = lowestNoiseGateLevel; level <= highestNoiseGateLevel; ++level)
        noiseGateCombo.addItem (juce::String (level), level - noiseGateItemOffset);

    noiseGateCombo.onChange = [this] { sendNoiseGateLevel(); };

    for (auto* label : settingsLabelsOnScreen())
        addAndMakeVisible (label);

    for (auto* combo : settingsCombosOnScreen())
        addAndMakeVisible (combo);
}

std::array<juce::Label*, 6> MainComponent::settingsLabelsOnScreen()
{
    return { &brightnessLabel, &displayModeLabel, &midiChannelLabel, &midiInClockModeLabel, &midiOutClockModeLabel, &noiseGateLabel };
}

std::array<juce::ComboBox*, 6> MainComponent::settingsCombosOnScreen()
{
    return { &brightnessCombo, &displayModeCombo, &midiChannelCombo, &midiInClockModeCombo, &midiOutClockModeCombo, &noiseGateCombo };
}

//==============================================================================
void MainComponent::onDeviceSettings (const DeviceSettings& settings)
{
    // Each report holds every field received so far, so the newest is all the page needs.
    settingsReports.replace ({ settings, AnswerOrder::currentAnswer() });
}

void MainComponent::showDeviceSettings (const DeviceSettings& reported, AnswerOrder::Stamp answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A field edited since the device sent this shows the value sent, which the record holds.
    auto settings = reported;
    const auto current = deviceSettings.get();

    for (const auto field : { SettingsField::brightness, SettingsField::displayMode, SettingsField::midiInClockMode,
                              SettingsField::midiOutClockMode, SettingsField::midiChannel, SettingsField::noiseGate })
        if (AnswerOrder::isStale ({ AnswerOrder::Topic::settingsField, field }, answer))
            settings.fields[field] = current.fields[field];

    // Showing a report is not an edit: the combos change silently, so nothing echoes back.
    brightnessCombo.setSelectedId (brightnessItemFor (settings.fields[SettingsField::brightness]), juce::dontSendNotification);
    showIfInRange (displayModeCombo, settings.fields[SettingsField::displayMode], 0, 1, 1);
    showIfInRange (midiInClockModeCombo, settings.fields[SettingsField::midiInClockMode], 0, 1, 1);
    showIfInRange (midiOutClockModeCombo, settings.fields[SettingsField::midiOutClockMode], 0, 1, 1);
    showIfInRange (midiChannelCombo, settings.fields[SettingsField::midiChannel], 0, midiChannelCount - 1, 1);

    const auto noiseGate = settings.fields[SettingsField::noiseGate];

    if (noiseGate == noiseGateOff)
        noiseGateCombo.setSelectedId (1, juce::dontSendNotification);
    else
        showIfInRange (noiseGateCombo, noiseGate, lowestNoiseGateLevel, highestNoiseGateLevel, -noiseGateItemOffset);
}

//==============================================================================
void MainComponent::sendSettingIfChanged (int field, int recordedValue, bool lowByteOnly, std::vector<uint8_t> message)
{
    // Under the record's lock, so that a settings reply decoded meanwhile is not torn, and comes
    // either before the edit or after it, when it keeps the value sent.
    deviceSettings.update ([&] (DeviceSettings& settings)
    {
        auto& stored = settings.fields[field];

        if ((lowByteOnly ? (stored & 0xFF) : stored) == recordedValue)
            return;

        AnswerOrder::pushEdit (std::move (message), { { { AnswerOrder::Topic::settingsField, field }, stored, recordedValue } });
        stored = recordedValue;
    });
}

void MainComponent::sendBrightness()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto value = brightnessForItem (brightnessCombo.getSelectedId());
    sendSettingIfChanged (SettingsField::brightness, value, false, makeBrightnessMessage (value));
}

void MainComponent::sendDisplayMode()
{
    JUCE_ASSERT_MESSAGE_THREAD
    sendItemIndexSetting (displayModeCombo, SettingsField::displayMode, makeDisplayModeMessage);
}

void MainComponent::sendMidiChannel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    sendItemIndexSetting (midiChannelCombo, SettingsField::midiChannel, makeMidiChannelMessage);
}

void MainComponent::sendItemIndexSetting (const juce::ComboBox& combo, int field, std::vector<uint8_t> (*makeMessage) (int))
{
    const auto id = combo.getSelectedId();

    if (id <= 0)
        return;

    const auto value = (id - 1) & 0xFF;
    sendSettingIfChanged (field, value, true, makeMessage (value));
}

void MainComponent::sendMidiInClockMode()
{
    JUCE_ASSERT_MESSAGE_THREAD
    sendClockMode (midiInClockModeCombo, SettingsField::midiInClockMode, midiInClockBytes);
}

void MainComponent::sendMidiOutClockMode()
{
    JUCE_ASSERT_MESSAGE_THREAD
    sendClockMode (midiOutClockModeCombo, SettingsField::midiOutClockMode, midiOutClockBytes);
}

void MainComponent::sendClockMode (const juce::ComboBox& combo, int field, const std::array<int, 2>& bytes)
{
    const auto id = combo.getSelectedId();

    if (id <= 0 || id > (int) bytes.size())
        return;

    // Recorded as reported (0 or 1), sent as one of the four values of the clock-mode command.
    sendSettingIfChanged (field, id - 1, false, makeClockModeMessage (bytes[(size_t) id - 1]));
}

void MainComponent::sendNoiseGateLevel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto id = noiseGateCombo.getSelectedId();

    if (id <= 0)
        return;

    const auto value = id == 1 ? noiseGateOff : id + noiseGateItemOffset;
    sendSettingIfChanged (SettingsField::noiseGate, value, false, makeNoiseGateMessage (value));
}
