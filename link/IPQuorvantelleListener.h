#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TrackStatus;
struct DeviceSettings;

/** What the device link reports. Every operation has an empty default, so a listener overrides
    only what it wants. Pointer and reference arguments are valid only during the call; by-value
    arguments are the listener's own copy. Operations run on the thread that received the data. */
class IPQuorvantelleListener
{
public:
    virtual ~IPQuorvantelleListener() = default;

    virtual void onDeviceId (std::string /*id*/) {}
    virtual void onDeviceMessage (std::string /*text*/) {}
    /** 16 function ids: page 1 slots 1 to 8, then page 2 slots 1 to 8. */
    virtual void onEffectAssignments (const int* /*values*/) {}
    /** type 0 program change, 1 control change, 2 note. */
    virtual void onMidiLearn (int /*type*/, int /*number*/) {}
    virtual void onDeviceSettings (const DeviceSettings& /*settings*/) {}
    virtual void onDeviceInfo (std::string /*info*/) {}
    /** count rows of 8 function ids, row after row, -1 for none. */
    virtual void onMidiButtons (int /*first*/, int /*count*/, const int* /*rows*/) {}
    virtual void onUpgradeProgress (int /*percent*/) {}
    virtual void onSessionList (std::vector<int> /*sessions*/) {}
    /** Each value is (source track << 16) + file number. */
    virtual void onFileList (std::vector<int> /*files*/) {}
    virtual void onTrackStatus (const TrackStatus& /*status*/) {}
    /** track is 1 to 8. */
    virtual void onTrackFileName (int /*track*/, std::string /*name*/) {}
    /** 384 bytes: function code of controllers 0 to 127, then their minimums, then their maximums. */
    virtual void onControllerSettings (const uint8_t* /*settings*/) {}
    /** The network link has ended its scan and handed the device link back to MIDI (link mode 1). */
    virtual void onMidiLinkResumed() {}
    /** A network firmware transfer ended before the device acknowledged the block that holds the
        image's last byte (it stopped answering, or the transfer's socket could not be set up);
        percent is how far it had got, as onUpgradeProgress last reported it (0 before the first
        acknowledgement). A transfer that completes raises only its progress, up to 100. */
    virtual void onUpgradeFailed (int /*percent*/) {}
};

/** Appends a listener to the process-wide registry; one added twice is called twice. */
void registerListener (IPQuorvantelleListener* listener);

/** Removes every entry of a listener. Returns only once no operation is running on it, so the
    caller may be destroyed right afterwards. Must not be called from inside a listener operation
    of another thread's raise that it would wait for (the pages call it from their destructors). */
void unregisterListener (IPQuorvantelleListener* listener);

/** A snapshot of the registry, in registration order (for tests and diagnostics). */
std::vector<IPQuorvantelleListener*> registeredListeners();

namespace detail
{
    /** Held for the whole of a raise; recursive so that a listener may raise in turn. */
    std::recursive_mutex& listenerRegistryMutex();
    std::vector<IPQuorvantelleListener*>& listenerRegistry();
}

/** Raises an operation: calls fn (listener) on every registered listener, front to back, on the
    calling thread. A listener cannot be removed while the walk runs. Callers build a fresh copy of
    every by-value argument inside fn, so each listener gets its own. */
template <typename Fn>
void raiseOnListeners (Fn&& fn)
{
    const std::lock_guard<std::recursive_mutex> lock (detail::listenerRegistryMutex());
    auto& list = detail::listenerRegistry();

    // Index-based: a listener registering another one during the walk must not invalidate it.
    for (size_t i = 0; i < list.size(); ++i)
        fn (*list[i]);
}
