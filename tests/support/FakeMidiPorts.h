#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "link/QVMIDI.h"

class LateHandBacks;

/** The computer's MIDI devices as the fake ports present them, and what happened to them. Shared
    between a test and the FakeMidiPorts that the link owns, so it outlives the link. */
struct FakeMidiDevices
{
    using Bytes = std::vector<uint8_t>;

    FakeMidiDevices();
    ~FakeMidiDevices();

    std::vector<juce::MidiDeviceInfo> inputs;
    std::vector<juce::MidiDeviceInfo> outputs;

    /** Identifiers of outputs that fail to open. */
    std::set<juce::String> failingOutputs;

    /** Identifiers in the order the link enabled them / tried to open them. */
    std::vector<juce::String> enabledInputs;
    std::vector<juce::String> openAttempts;

    /** Every message each output received, by output identifier. */
    std::map<juce::String, std::vector<Bytes>> received;

    /** "disable inputs", "close <identifier>": the order in which the link let go of its devices. */
    std::vector<std::string> events;

    /** The callback registered per input identifier (null once inputs are disabled). */
    std::map<juce::String, juce::MidiInputCallback*> callbacks;

    /** Held while a callback runs and while callbacks change: disabling waits for a delivery on
        another thread, as JUCE's device manager does. */
    std::mutex callbackMutex;

    /** Called with every message an output sends, after it is recorded (the sending thread). */
    std::function<void (const juce::String& outputIdentifier, const Bytes&)> onSend;

    /** Adds an input or output named name, with identifier "in:<name>#<n>" / "out:<name>#<n>". */
    void addInput (const juce::String& name);
    void addOutput (const juce::String& name, bool failsToOpen = false);

    /** When a loopback port hands a message back. */
    enum class HandBack
    {
        duringTheSend,   // on the sending thread, before the send returns
        afterTheSend     // from a thread of its own once the send has returned, as ALSA's through port
                         // does: when the port is sent its next message, or handBackAfterMs after the
                         // send when none follows
    };

    /** The longest a loopback of HandBack::afterTheSend holds a message: well inside the link's
        echo window, and shorter than the page's 50 ms tick. */
    static constexpr int handBackAfterMs = 20;

    /** Adds an input and an output named name whose output hands every message it is sent back to
        its input, as a MIDI through or loopback port does. */
    void addLoopback (const juce::String& name, HandBack when = HandBack::duringTheSend);

    struct Loopback
    {
        juce::String input;   // the input it hands its messages back to
        HandBack when;
    };

    /** Output identifier to the loopback behind it. */
    std::map<juce::String, Loopback> loopbacks;

    /** Messages sent to loopback outputs, and those of them handed back to an input's callback
        (a message handed back to an input no longer enabled is not counted). Any thread. */
    std::atomic<int> sentToLoopbacks { 0 };
    std::atomic<int> handedBack { 0 };

    /** True once every loopback has handed back everything it was sent. */
    bool loopbacksHandedBackAll() const { return handedBack.load() == sentToLoopbacks.load(); }

    /** Waits until every loopback has handed back everything it was sent, for at most timeoutMs;
        for a test that sends nothing meanwhile. Returns whether they have. */
    bool waitUntilLoopbacksHandedBackAll (int timeoutMs = 2000) const;

    /** Hands the message to the callback of the input, as its input thread would; false when none.
        Callable from any thread. */
    bool deliver (const juce::String& inputIdentifier, const juce::MidiMessage& message);

    /** What the first listed output received (the link sends the same to every output). */
    const std::vector<Bytes>& receivedByFirstOutput() const;

    /** Made by the first loopback of HandBack::afterTheSend; its thread is joined first of all. */
    std::unique_ptr<LateHandBacks> lateHandBacks;
};

class FakeMidiPorts final : public MidiPorts
{
public:
    explicit FakeMidiPorts (std::shared_ptr<FakeMidiDevices> devices);

    juce::Array<juce::MidiDeviceInfo> availableInputs() override;
    juce::Array<juce::MidiDeviceInfo> availableOutputs() override;
    void enableInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    void disableInputs (juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

private:
    std::shared_ptr<FakeMidiDevices> devices;
};
