#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "link/DeviceFacts.h"

/** The live state of up to eight tracks; index i is track i + 1. */
struct TrackStatus
{
    int32_t state[trackCount] {};     // 0 empty, 1 recording, 2 overdubbing, 3 stopped, 4 playing, 5 replacing
    int32_t a1[trackCount] {};
    int32_t a2[trackCount] {};
    int32_t a3[trackCount] {};
    int32_t length[trackCount] {};    // loop length in samples at 48 kHz
    int32_t position[trackCount] {};  // play position in samples at 48 kHz
    int32_t current = 0;
    int32_t count = 0;       // 4 or 8 over SysEx, always 8 over the network
};

/** The device's global settings as unpacked from the settings reply. */
struct DeviceSettings
{
    int32_t fields[40] {};
    uint8_t unpacked[2048] {};
    int32_t unpackedLength = 0;
};

/** Settings fields that the settings panel edits (they also hold the last value it sent). */
namespace SettingsField
{
    constexpr int displayMode = 15;
    constexpr int midiInClockMode = 16;
    constexpr int brightness = 17;
    constexpr int noiseGate = 33;
    constexpr int midiChannel = 37;
    constexpr int midiOutClockMode = 39;
}

/** A text shared between threads: replaced and copied whole, under a lock. */
class SharedText
{
public:
    std::string get() const;
    void set (std::string text);
    bool isEmpty() const;

private:
    mutable std::mutex mutex;
    std::string text;
};

/** A record shared between threads: stored and copied whole, under a lock. update() runs a
    read-modify-write under the lock and returns the result, so two writers never tear it. */
template <typename Record>
class SharedRecord
{
public:
    Record get() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return record;
    }

    void set (const Record& newRecord)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        record = newRecord;
    }

    template <typename Fn>
    Record update (Fn&& fn)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        fn (record);
        return record;
    }

private:
    mutable std::mutex mutex;
    Record record {};
};

constexpr int linkModeMidi = 1;
constexpr int linkModeNetwork = 2;
constexpr int upgradeBufferSize = 1000000;

extern std::atomic<int> linkMode;
extern SharedText deviceIdText;
extern SharedText deviceInfoText;
extern SharedRecord<TrackStatus> trackStatus;
extern SharedRecord<DeviceSettings> deviceSettings;
extern SharedRecord<EffectSlots> effectAssignments;
extern std::atomic<bool> noMoreDeviceMessages;
extern std::atomic<int> unansweredStatusQueries;

/** Set when the device a link had been hearing stops answering (a network exchange has ended, or
    the MIDI link has counted its ten unanswered ticks): whatever it holds when it is found again
    may have changed. The next identity reported is the device found again; the main page takes the
    flag then and reads the device once more. */
extern std::atomic<bool> deviceLost;

//==============================================================================
/** The firmware hand-over. upgradeLength > 0 is the request to send; the link that finishes (or
    cannot start) sets it back to 0. The bytes of upgradeBuffer are complete before a non-zero
    length is published (release store / acquire load), and a link reads only the image it claimed.
    upgradeStage keeps the loader and the links apart: a file can replace an image that is pending,
    never one that a link is sending. A pending image belongs to the link it was chosen for (the
    link mode at the click of "Upgrade"): only that link claims it, whatever is clicked later. */
extern uint8_t upgradeBuffer[upgradeBufferSize];
extern std::atomic<int> upgradeLength;
extern std::atomic<bool> upgradeOverMidi;

enum class UpgradeLink : int { midi, network };
enum class UpgradeStage : int { idle, loading, pendingForMidi, pendingForNetwork, sending };
extern std::atomic<UpgradeStage> upgradeStage;

/** Loader (message thread): reserves the buffer, withdrawing any pending image. Returns false,
    changing nothing, while a link is sending. On true, fill upgradeBuffer and then call
    publishUpgradeImage. */
bool beginUpgradeLoad();

/** Loader: publishes length bytes of upgradeBuffer for the given link and returns true. A length
    of 0, or one longer than the buffer (an image that would have to be cut), publishes nothing,
    returns to idle and returns false. */
bool publishUpgradeImage (int length, UpgradeLink link);

/** Link: claims the pending image when it was chosen for this link. Returns its length (> 0) when
    this link now owns it, else 0. */
int beginUpgradeSend (UpgradeLink link);

/** Link: the transfer is over (finished, failed or never started): upgradeLength := 0. */
void endUpgrade();

/** True while a link is sending an image. */
bool isUpgradeSending();

/** Puts every shared value back to its start-up state (tests only). */
void resetDeviceState();
