#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** An open MIDI output, as the link sees it. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** The narrow seam between the MIDI link and the computer's MIDI devices: the device lists, the
    enabling of inputs and the opening of outputs. The production implementation calls JUCE. */
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> availableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> availableOutputs() = 0;

    /** Enables the input (when it is not already) and delivers its messages to the callback. */
    virtual void enableInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    /** Stops delivering every input's messages; returns once no callback is running. */
    virtual void disableInputs (juce::MidiInputCallback& callback) = 0;

    /** The opened output, or nullptr when it cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
};

/** The MIDI side of the device link: listens on every MIDI input, talks through up to ten outputs,
    and is polled once per 50 ms tick by the main page while the link mode is MIDI. */
class QVMIDI : public juce::MidiInputCallback
{
public:
    /** Uses the computer's MIDI devices through JUCE. */
    QVMIDI();

    /** Uses the given ports (tests). */
    explicit QVMIDI (std::unique_ptr<MidiPorts> ports);

    ~QVMIDI() override;

    /** Where a firmware image stops being one this link streams whole: SysEx messages back to back,
        each F0, at least one 7-bit byte and F7, with nothing between or after them. Returns the
        offset of the first byte that cannot stand where it is, length when the image ends inside a
        message, or -1 for a clean image. */
    static int findStreamFault (const uint8_t* image, int length);

    /** Enables every input and opens up to ten outputs; called once. */
    void openDevices();

    /** Stops every input callback; returns once none is running. Called at shut-down before the
        listeners go, and by the destructor. */
    void closeInputs();

    /** One 50 ms tick (message thread). */
    void poll();

    /** The main page has found ten sends unanswered and turns to the network (message thread). A
        device heard here since it last went, and asked something since it was last heard, has gone:
        its identity is forgotten, so that the ticks ask for it again ahead of anything queued, and
        it is marked lost (deviceLost). */
    void deviceStoppedAnswering();

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    static constexpr int maxOutputs = 10;

    /** How long a message this link sent may come back on an input as an echo of itself. */
    static constexpr int echoWindowMs = 1000;

    /** Ticks on which this link sent something since the last SysEx arrived. */
    std::atomic<int> unansweredSends { 0 };

    std::map<juce::String, int> openedInputs;
    std::map<juce::String, int> openedOutputs;
    std::unique_ptr<MidiOutputPort> outputs[maxOutputs];
    int outputCount = 0;

    /** Offset in upgradeBuffer of the next firmware message (message thread). */
    int upgradeReadPosition = 0;
    /** Set when a MIDI firmware upload ends; the main page clears it when it shows how it ended. */
    bool upgradeDone = false;
    /** With upgradeDone: -1 when every byte of the image went out, else how far the upload got
        before a malformed message stopped it, in percent of the image (below 100). */
    int upgradeStoppedAtPercent = -1;

private:
    void sendToOutputs (const uint8_t* bytes, int length);
    void sendToOutputs (const std::vector<uint8_t>& message);

    /** Serves the firmware upload; true when this tick belonged to it. */
    bool pollUpgrade();
    void finishUpgrade();

    /** Takes back the +1 of an idle tick, never below zero (a SysEx may have cleared it meanwhile). */
    void uncountIdleTick();

    /** Notes a message about to go to the outputs, so that a port that hands it back is not taken
        for the device. */
    void rememberSent (const uint8_t* bytes, int length);

    /** Whether an incoming message is one of this link's own, handed back by a loopback port (any
        thread). */
    bool isEcho (const uint8_t* bytes, int length);

    std::unique_ptr<MidiPorts> ports;

    using Clock = std::chrono::steady_clock;

    struct SentMessage
    {
        Clock::time_point time;
        std::vector<uint8_t> bytes;
    };

    /** What went to the outputs within the echo window, oldest first: added on the message thread,
        looked up on the input thread. */
    std::mutex sentMutex;
    std::deque<SentMessage> recentlySent;
    /** Set once an input has handed back a message that only an echo can be (under sentMutex). */
    bool loopbackHeard = false;

    /** Set by every SysEx that counts as an answer; taken when the device stops answering. */
    std::atomic<bool> deviceHeard { false };

    /** Set when the link sends a request the device answers; cleared by every answer. */
    std::atomic<bool> askedSinceHeard { false };

    /** Length of the image this link claimed with beginUpgradeSend(); 0 while not streaming. */
    int claimedUpgradeLength = 0;
};

/** Idle ticks since the last status request; one counter for the whole process (message thread). */
extern int pollIdleTicks;
