#include "pages/AudioFileTab.h"

#include <algorithm>

#include "link/DeviceFacts.h"
#include "link/DeviceMessages.h"
#include "link/SysexQueue.h"

namespace
{
    const juce::Colour buttonColour { 0xff483d8b };

    constexpr int cellWidth = 125;
    constexpr int cellHeight = 40;
    constexpr int rowTop = 70;
    constexpr int rowPitch = 50;

    int sourceTrackOf (int fileValue) { return fileValue >> fileValueTrackShift; }
    int fileNumberOf (int fileValue)  { return fileValue & ((1 << fileValueTrackShift) - 1); }
}

AudioFileTab::AudioFileTab()
{
    readSessionListButton.setColour (juce::TextButton::buttonColourId, buttonColour);
    readSessionListButton.onClick = [this] { requestSessionList(); };

    for (int i = 1; i <= trackCount; ++i)
    {
        auto& button = *loadButtons.emplace_back (std::make_unique<juce::TextButton> ("Load File To Track " + juce::String (i)));
        button.setColour (juce::TextButton::buttonColourId, buttonColour);
        addAndMakeVisible (button);
        button.onClick = [this, trackIndex = i - 1] { loadFileToTrack (trackIndex); };

        auto& label = *trackLabels.emplace_back (std::make_unique<juce::Label>());
        label.setText ({}, juce::dontSendNotification);
        addAndMakeVisible (label);
    }

    sessionCombo.onChange = [this] { requestFileList(); };

    addAndMakeVisible (readSessionListButton);
    addAndMakeVisible (fileCombo);
    addAndMakeVisible (sessionCombo);

    registerListener (this);
}

AudioFileTab::~AudioFileTab()
{
    // Waits for any raise in progress, so no listener call reaches a page that is going.
    unregisterListener (this);
}

void AudioFileTab::resized()
{
    readSessionListButton.setBounds (20, 20, cellWidth, cellHeight);
    sessionCombo.setBounds (20, rowTop, cellWidth, cellHeight);
    fileCombo.setBounds (170, rowTop, cellWidth, cellHeight);

    for (size_t k = 0; k < loadButtons.size(); ++k)
    {
        const auto y = rowTop + rowPitch * (int) k;
        loadButtons[k]->setBounds (320, y, cellWidth, cellHeight);
        trackLabels[k]->setBounds (470, y, cellWidth, cellHeight);
    }
}

//==============================================================================
void AudioFileTab::requestSessionList()
{
    JUCE_ASSERT_MESSAGE_THREAD
    SysexQueue::push (makeSessionListRequest());
}

void AudioFileTab::requestFileList()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto session = sessionCombo.getSelectedId();

    if (session > 0)
        SysexQueue::push (makeFileListRequest (session));
}

void AudioFileTab::loadFileToTrack (int trackIndex)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto session = sessionCombo.getSelectedId();
    const auto fileValue = fileCombo.getSelectedId();

    if (session > 0 && fileValue > 0)
        SysexQueue::push (makeLoadFileMessage (session, fileValue, trackIndex + 1));
}

//==============================================================================
void AudioFileTab::onSessionList (std::vector<int> sessions)
{
    std::sort (sessions.begin(), sessions.end());
    sessionListReports.replace (std::move (sessions));
}

void AudioFileTab::onFileList (std::vector<int> files)
{
    // Ascending values order the files by source track, then by file number.
    std::sort (files.begin(), files.end());
    fileListReports.replace (std::move (files));
}

void AudioFileTab::onTrackFileName (int track, std::string name)
{
    trackFileNameReports.fold ([track, &name] (std::map<int, std::string>& waiting) { waiting[track] = std::move (name); });
}

//==============================================================================
void AudioFileTab::showSessionList (const std::vector<int>& sessions)
{
    JUCE_ASSERT_MESSAGE_THREAD
    sessionCombo.clear (juce::sendNotificationAsync);

    // Id 0 means "nothing selected", so session 0 can have no item.
    for (const auto session : sessions)
        if (session != 0)
            sessionCombo.addItem (juce::String (session), session);
}

void AudioFileTab::showFileList (const std::vector<int>& files)
{
    JUCE_ASSERT_MESSAGE_THREAD
    fileCombo.clear (juce::sendNotificationAsync);
    fileTexts.clear();

    for (const auto fileValue : files)
    {
        fileTexts.push_back ("Tr " + std::to_string (sourceTrackOf (fileValue))
                             + " - " + std::to_string (fileNumberOf (fileValue)));

        if (fileValue != 0)
            fileCombo.addItem (juce::String (fileTexts.back()), fileValue);
    }
}

void AudioFileTab::showTrackFileName (int track, const std::string& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (track < 1 || track > (int) trackLabels.size())
        return;

    trackLabels[(size_t) (track - 1)]->setText (juce::String (name), juce::dontSendNotification);
}
