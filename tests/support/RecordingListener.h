#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/DeviceFacts.h"
#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"

/** Registers itself for its lifetime and writes down every call it receives, in order, from
    whichever thread raises it. Read the fields directly where the calls come on the test's own
    thread; where a link thread raises them, read through the accessors, which copy under the lock.
    The clock, when given, stamps each identity (the fake device's, for pacing checks). */
struct RecordingListener : IPQuorvantelleListener
{
    explicit RecordingListener (std::function<double()> clockToUse = {}) : clock (std::move (clockToUse))
    {
        registerListener (this);
    }

    ~RecordingListener() override { unregisterListener (this); }

    void onDeviceId (std::string id) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        calls.push_back ("deviceId");
        texts.push_back (id);
        ids.push_back (id);
        idTimesMs.push_back (clock ? clock() : 0.0);
    }

    void onDeviceMessage (std::string text) override          { record ("deviceMessage", [&] { texts.push_back (text); }); }
    void onDeviceInfo (std::string info) override             { record ("deviceInfo", [&] { texts.push_back (info); }); }
    void onMidiLearn (int type, int number) override          { record ("midiLearn", [&] { ints = { type, number }; }); }
    void onSessionList (std::vector<int> sessions) override   { record ("sessionList", [&] { ints = sessions; }); }
    void onFileList (std::vector<int> files) override         { record ("fileList", [&] { ints = files; }); }
    void onDeviceSettings (const DeviceSettings& s) override  { record ("deviceSettings", [&] { lastSettings = s; }); }

    void onUpgradeProgress (int percent) override
    {
        record ("upgradeProgress", [&] { ints = { percent }; progress.push_back (percent); });
    }

    void onUpgradeFailed (int percent) override
    {
        // Asked during the call: a page that hears of the end may choose the next file at once.
        const auto stillSending = isUpgradeSending();
        record ("upgradeFailed", [&] { ints = { percent }; failures.push_back (percent); sendingAtFailures.push_back (stillSending); });
    }

    void onTrackStatus (const TrackStatus& status) override
    {
        record ("trackStatus", [&] { lastStatus = status; statuses.push_back (status); });
    }

    void onEffectAssignments (const int* values) override
    {
        record ("effectAssignments", [&]
        {
            EffectSlots set;
            std::copy (values, values + set.size(), set.begin());
            ints.assign (set.begin(), set.end());
            assignmentSets.push_back (set);
        });
    }

    void onMidiButtons (int first, int count, const int* rows) override
    {
        record ("midiButtons", [&]
        {
            ints = { first, count };
            ints.insert (ints.end(), rows, rows + functionsPerRow * count);
        });
    }

    void onTrackFileName (int track, std::string name) override
    {
        record ("trackFileName", [&] { ints = { track }; texts.push_back (name); });
    }

    void onControllerSettings (const uint8_t* settings) override
    {
        record ("controllerSettings", [&] { bytes.assign (settings, settings + sizeof (ControllerSettingsBytes)); });
    }

    /** Writes down the link mode as the call finds it. */
    void onMidiLinkResumed() override
    {
        record ("midiLinkResumed", [&] { ints = { linkMode.load() }; });
    }

    std::vector<std::string> callNames() const      { const std::lock_guard<std::mutex> l (mutex); return calls; }
    std::vector<int> lastInts() const               { const std::lock_guard<std::mutex> l (mutex); return ints; }
    std::vector<std::string> deviceIds() const      { const std::lock_guard<std::mutex> l (mutex); return ids; }
    std::vector<double> deviceIdTimes() const       { const std::lock_guard<std::mutex> l (mutex); return idTimesMs; }
    std::vector<int> progressReports() const        { const std::lock_guard<std::mutex> l (mutex); return progress; }
    std::vector<int> failureReports() const         { const std::lock_guard<std::mutex> l (mutex); return failures; }
    /** For each failure report, whether a link was still sending an image while it was made. */
    std::vector<bool> sendingAtFailureReports() const { const std::lock_guard<std::mutex> l (mutex); return sendingAtFailures; }
    std::vector<TrackStatus> trackStatuses() const  { const std::lock_guard<std::mutex> l (mutex); return statuses; }
    std::vector<EffectSlots> effectAssignmentSets() const { const std::lock_guard<std::mutex> l (mutex); return assignmentSets; }
    size_t callCount() const                        { const std::lock_guard<std::mutex> l (mutex); return calls.size(); }

    /** Forgets everything recorded so far. */
    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        calls.clear(); texts.clear(); ints.clear(); bytes.clear();
        ids.clear(); idTimesMs.clear(); progress.clear(); failures.clear(); sendingAtFailures.clear(); statuses.clear(); assignmentSets.clear();
    }

    // Every call by name, and the arguments of the latest (texts collects every text).
    std::vector<std::string> calls;
    std::vector<std::string> texts;
    std::vector<int> ints;
    std::vector<uint8_t> bytes;
    TrackStatus lastStatus {};
    DeviceSettings lastSettings {};

private:
    template <typename Fn>
    void record (const char* call, Fn&& store)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        calls.push_back (call);
        store();
    }

    std::function<double()> clock;
    mutable std::mutex mutex;
    std::vector<std::string> ids;
    std::vector<double> idTimesMs;
    std::vector<int> progress;
    std::vector<int> failures;
    std::vector<bool> sendingAtFailures;
    std::vector<TrackStatus> statuses;
    std::vector<EffectSlots> assignmentSets;
};
