#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/AnswerOrder.h"
#include "link/IPQuorvantelleListener.h"
#include "pages/ReportMailbox.h"

/** The "Audio Files" page: reads the device's sessions and a session's audio files, loads a file
    into any of the eight tracks and shows the file name the device reports for each track.
    A file value is (source track << 16) + file number. */
class AudioFileTab : public juce::Component,
                     public IPQuorvantelleListener
{
public:
    AudioFileTab();
    ~AudioFileTab() override;

    void resized() override;

    /** Message thread: queues the session-list request, on every click. */
    void requestSessionList();

    /** Message thread: queues the file-list request for the selected session, if any, and empties
        the file list until that session's list arrives. */
    void requestFileList();

    /** Message thread: queues loading the selected file of the selected session into track
        trackIndex + 1, when both are selected. */
    void loadFileToTrack (int trackIndex);

    // Any thread: sort or copy, then post to the message thread.
    void onSessionList (std::vector<int> sessions) override;
    void onFileList (std::vector<int> files) override;
    void onTrackFileName (int track, std::string name) override;

    /** A file list as the device sent it, sorted, with the stamp of the request it answers, and
        whether it may instead be a copy of the list before it, which was another session's. */
    struct FileListAnswer
    {
        std::vector<int> files;
        AnswerOrder::Stamp answer = AnswerOrder::unasked;
        bool doubtful = false;
    };

    // Message thread.
    void showSessionList (const std::vector<int>& sessions);
    void showFileListAnswer (const FileListAnswer& list);
    void showFileList (const std::vector<int>& files);
    void showTrackFileName (int track, const std::string& name);

    /** The text of every value of the last file list, in list order, also for a value without an item. */
    std::vector<std::string> fileTexts;
    std::vector<std::unique_ptr<juce::TextButton>> loadButtons;
    std::vector<std::unique_ptr<juce::Label>> trackLabels;
    juce::TextButton readSessionListButton { "Read Session List" };
    juce::ComboBox sessionCombo;
    juce::ComboBox fileCombo;

    // What the listener operations hand to the message thread: a newer list replaces one that still
    // waits, names wait per track, and each kind is shown at most about once a display frame.
    ReportMailbox<std::vector<int>> sessionListReports { *this, [this] (std::vector<int>& s) { showSessionList (s); } };
    ReportMailbox<FileListAnswer> fileListReports { *this, [this] (FileListAnswer& f) { showFileListAnswer (f); } };
    ReportMailbox<std::map<int, std::string>> trackFileNameReports { *this, [this] (std::map<int, std::string>& names)
    {
        for (const auto& [track, name] : names)
            showTrackFileName (track, name);
    } };

private:
    /** The file list last received: the request it was taken to answer and that request's session. */
    struct ReceivedFileList
    {
        AnswerOrder::Stamp answer;
        int session;
        std::vector<int> files;
        bool doubtful;
    };

    /** Any thread, with fileListMutex held: the session of the request with that stamp, 0 when
        none; forgets that request and those before it, which the device answered first. */
    int sessionAskedBy (AnswerOrder::Stamp answer);

    // A file list does not name its session: its answer's stamp tells which request it answers.
    std::mutex fileListMutex;
    std::deque<std::pair<AnswerOrder::Stamp, int>> fileListRequests;   // guarded: stamp and session of each request not yet answered
    std::optional<ReceivedFileList> lastFileList;                       // guarded
    AnswerOrder::Stamp newestFileListRequest = AnswerOrder::unasked;    // message thread; unasked until the first request

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileTab)
};
