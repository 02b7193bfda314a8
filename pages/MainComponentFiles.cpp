#include "pages/MainComponent.h"

#include "link/DeviceMessages.h"
#include "link/SysexQueue.h"
#include "link/platform/DocumentsFolder.h"
#include "pages/ConfigurationFile.h"
#include "pages/FirmwareFile.h"

namespace
{
    const juce::String configurationTitle { "Configuration File" };
    const juce::String configurationPattern { "*.json" };
    const juce::String upgradeTitle { "Upgrade File" };
    const juce::String midiFirmwarePattern { "*.syx" };
    const juce::String networkFirmwarePattern { "*.bin" };
    const juce::String notSavedPrefix { "Not saved: " };

    constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    constexpr int openDialogFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
}

void MainComponent::openFileChooser (const FileDialogRequest& request, std::function<void (const juce::FileChooser&)> callback)
{
    // The page holds one chooser: a dialog still open goes with the old one, and its callback with it.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.startLocation, request.pattern);

    if (fileDialogStandIn)
    {
        fileDialogStandIn (request);
        return;
    }

    fileChooser->launchAsync (request.flags, std::move (callback));
}

//==============================================================================
void MainComponent::chooseConfigToSave()
{
    openFileChooser ({ configurationTitle, userDocumentsFolder(), configurationPattern, saveDialogFlags },
                     [this] (const juce::FileChooser& chooser) { saveConfig (chooser); });
}

void MainComponent::saveConfig (const juce::FileChooser& chooser)
{
    saveConfigTo (chooser.getResult());
}

void MainComponent::saveConfigTo (const juce::File& file)
{
    if (file == juce::File())
        return;   // the dialog was cancelled

    const auto target = ConfigurationFile::withJsonExtension (file);
    const auto notSavedText = notSavedPrefix + target.getFileName();

    if (ConfigurationFile::writeJsonFile (target, ConfigurationFile::makeConfiguration (midiButtons, effectSlots)))
    {
        // Saved at last: what the label showed before the failed attempt at this file comes back.
        if (statusLabel.getText() == notSavedText)
            statusLabel.setText (statusBeforeNotSaved, juce::dontSendNotification);

        return;
    }

    // A failed save leaves an existing file as it was; unsaid, the user would count on a backup that is not there.
    if (! statusLabel.getText().startsWith (notSavedPrefix))
        statusBeforeNotSaved = statusLabel.getText();

    statusLabel.setText (notSavedText, juce::dontSendNotification);
}

void MainComponent::chooseConfigToLoad()
{
    openFileChooser ({ configurationTitle, userDocumentsFolder(), configurationPattern, openDialogFlags },
                     [this] (const juce::FileChooser& chooser) { loadConfig (chooser); });
}

void MainComponent::loadConfig (const juce::FileChooser& chooser)
{
    loadConfigFrom (chooser.getResult());
}

void MainComponent::loadConfigFrom (const juce::File& file)
{
    // A file is the user's choice of every value in it. A row the device has reported is skipped
    // where it equals what the page holds; any other goes out whole, a row of nones included, and
    // once written the page knows what the device holds there.
    for (const auto& [index, row] : ConfigurationFile::readMidiButtons (file))
    {
        auto& stored = midiButtons[(size_t) index];

        if (stored == row && midiButtonKnown[(size_t) index])
            continue;

        const auto before = stored;
        stored = row;
        sendStoredMidiButton (index, before);
    }
}

void MainComponent::sendStoredMidiButton (int row, const MidiButtonRow& before)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (row < 0 || row >= midiButtonRowCount)
        return;

    queueMidiButtonRow (row, before);
    midiButtonKnown[(size_t) row] = true;
    refreshShownMidiButton (row, 1);
}

//==============================================================================
void MainComponent::chooseUpgradeFile()
{
    const auto overNetwork = linkMode.load() == linkModeNetwork;

    // Decided at the click, and kept when the dialog is cancelled.
    upgradeOverMidi.store (! overNetwork);

    openFileChooser ({ upgradeTitle, userDocumentsFolder(), overNetwork ? networkFirmwarePattern : midiFirmwarePattern, openDialogFlags },
                     [this] (const juce::FileChooser& chooser) { loadUpgradeFileFrom (chooser.getResult()); });
}

void MainComponent::loadUpgradeFileFrom (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto load = loadUpgradeFile (file, midiLink.outputCount > 0);

    switch (load.outcome)
    {
        case UpgradeFileLoad::Outcome::loaded:
            // A new transfer: the link's own texts report it from its first progress on.
            upgradePercent = 0;
            upgradeFileRefused = false;
            return;

        case UpgradeFileLoad::Outcome::linkSending:
            // The running transfer goes on unchanged, and its progress says the file was refused.
            upgradeFileRefused = true;
            showUpgradePercent (upgradePercent, "");
            return;

        case UpgradeFileLoad::Outcome::unchanged:
        case UpgradeFileLoad::Outcome::empty:
        case UpgradeFileLoad::Outcome::tooLarge:
        case UpgradeFileLoad::Outcome::notSysex:
        case UpgradeFileLoad::Outcome::noMidiOutput:
            break;
    }

    // A refused file says why.
    if (const auto text = upgradeFileStatusText (load); text.isNotEmpty())
        statusLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
void MainComponent::onEffectAssignments (const int* values)
{
    if (values == nullptr)
        return;

    EffectSlots copy;
    std::copy (values, values + copy.size(), copy.begin());

    // The newest wins, whether the device's reply or the effects page raised it, but the page's
    // own never displaces the device's while that waits.
    effectSlotReports.replace (copy);
}

void MainComponent::storeEffectSlots (const EffectSlots& slots)
{
    JUCE_ASSERT_MESSAGE_THREAD
    effectSlots = slots;
}
