#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "link/QVMIDI.h"

/** The computer's MIDI devices as the fake ports present them, and what happened to them. Shared
    between a test and the FakeMidiPorts that the link owns, so it outlives the link. */
struct FakeMidiDevices
{
    using Bytes = std::vector<uint8_t>;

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

    /** Adds an input and an output named name whose output hands every message it is sent straight
        back to its input, on the sending thread, as a MIDI through or loopback port does. */
    void addLoopback (const juce::String& name);

    /** Output identifier to the input identifier it hands its messages back to. */
    std::map<juce::String, juce::String> loopbacks;

    /** Hands the message to the callback of the input, as its input thread would; false when none.
        Callable from any thread. */
    bool deliver (const juce::String& inputIdentifier, const juce::MidiMessage& message);

    /** What the first listed output received (the link sends the same to every output). */
    const std::vector<Bytes>& receivedByFirstOutput() const;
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
