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

    if (session <= 0)
        return;

    // The list on show answered another request: none of its files may be loaded from this session.
    showFileList ({});

    // Noted under the lock, so that its answer, however soon it comes, finds the session it asked for.
    const std::lock_guard<std::mutex> lock (fileListMutex);
    newestFileListRequest = AnswerOrder::pushRequests ({ { makeFileListRequest (session), DeviceCommand::fileListReply, 0 } });
    fileListRequests.emplace_back (newestFileListRequest, session);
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
    // A file list does not name its session. The device answers in the order asked, so the stamp
    // of the request it answers tells; a list that came while nothing had been asked is unasked.
    const auto answer = AnswerOrder::currentAnswer();
    bool doubtful = false;

    if (answer != AnswerOrder::unasked)
    {
        const std::lock_guard<std::mutex> lock (fileListMutex);

        if (lastFileList.has_value() && lastFileList->answer == answer)
        {
            // A second answer to one request is a copy of the first; when the first was doubtful it
            // may be the request's own. Another list is a late copy of an older one.
            if (files != lastFileList->files && ! lastFileList->doubtful)
                return;

            lastFileList->files = files;
            lastFileList->doubtful = false;
        }
        else
        {
            // The same list as the one before, which answered another session, may be that list's
            // copy (two MIDI outputs, a datagram that came twice) taken for this request's answer.
            const auto session = sessionAskedBy (answer);
            doubtful = lastFileList.has_value() && files == lastFileList->files && session != lastFileList->session;
            lastFileList = ReceivedFileList { answer, session, files, doubtful };
        }
    }

    // Ascending values order the files by source track, then by file number.
    std::sort (files.begin(), files.end());
    fileListReports.replace ({ std::move (files), answer, doubtful });
}

int AudioFileTab::sessionAskedBy (AnswerOrder::Stamp answer)
{
    const auto asked = std::find_if (fileListRequests.begin(), fileListRequests.end(),
                                     [answer] (const auto& request) { return request.first == answer; });

    if (asked == fileListRequests.end())
        return 0;

    const auto session = asked->second;
    fileListRequests.erase (fileListRequests.begin(), asked + 1);
    return session;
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

void AudioFileTab::showFileListAnswer (const FileListAnswer& list)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only the answer to the newest request lists the session last chosen (before the first
    // request, every list is shown).
    if (list.answer != newestFileListRequest)
        return;

    // It may be the list of the session chosen before: the answer to asking once more tells.
    if (list.doubtful)
        requestFileList();
    else
        showFileList (list.files);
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
