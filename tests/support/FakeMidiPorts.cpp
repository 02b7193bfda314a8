#include "tests/support/FakeMidiPorts.h"

namespace
{
class FakeMidiOutputPort final : public MidiOutputPort
{
public:
    FakeMidiOutputPort (std::shared_ptr<FakeMidiDevices> d, juce::String id)
        : devices (std::move (d)), identifier (std::move (id))
    {
    }

    ~FakeMidiOutputPort() override { devices->events.push_back ("close " + identifier.toStdString()); }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto* raw = message.getRawData();
        const auto& sent = devices->received[identifier].emplace_back (raw, raw + message.getRawDataSize());

        if (devices->onSend)
            devices->onSend (identifier, sent);

        const auto loopback = devices->loopbacks.find (identifier);

        if (loopback != devices->loopbacks.end())
            devices->deliver (loopback->second, message);
    }

private:
    std::shared_ptr<FakeMidiDevices> devices;
    juce::String identifier;
};

juce::MidiDeviceInfo makeInfo (const char* prefix, const juce::String& name, size_t index)
{
    return { name, prefix + name + "#" + juce::String ((int) index) };
}
}

void FakeMidiDevices::addInput (const juce::String& name)
{
    inputs.push_back (makeInfo ("in:", name, inputs.size()));
}

void FakeMidiDevices::addOutput (const juce::String& name, bool failsToOpen)
{
    outputs.push_back (makeInfo ("out:", name, outputs.size()));

    if (failsToOpen)
        failingOutputs.insert (outputs.back().identifier);
}

void FakeMidiDevices::addLoopback (const juce::String& name)
{
    addInput (name);
    addOutput (name);
    loopbacks[outputs.back().identifier] = inputs.back().identifier;
}

bool FakeMidiDevices::deliver (const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> lock (callbackMutex);
    const auto found = callbacks.find (inputIdentifier);

    if (found == callbacks.end() || found->second == nullptr)
        return false;

    found->second->handleIncomingMidiMessage (nullptr, message);
    return true;
}

const std::vector<FakeMidiDevices::Bytes>& FakeMidiDevices::receivedByFirstOutput() const
{
    static const std::vector<Bytes> none;

    if (outputs.empty())
        return none;

    const auto found = received.find (outputs.front().identifier);
    return found != received.end() ? found->second : none;
}

//==============================================================================
FakeMidiPorts::FakeMidiPorts (std::shared_ptr<FakeMidiDevices> d) : devices (std::move (d)) {}

juce::Array<juce::MidiDeviceInfo> FakeMidiPorts::availableInputs()
{
    return { devices->inputs.data(), (int) devices->inputs.size() };
}

juce::Array<juce::MidiDeviceInfo> FakeMidiPorts::availableOutputs()
{
    return { devices->outputs.data(), (int) devices->outputs.size() };
}

void FakeMidiPorts::enableInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    devices->enabledInputs.push_back (identifier);
    const std::lock_guard<std::mutex> lock (devices->callbackMutex);
    devices->callbacks[identifier] = &callback;
}

void FakeMidiPorts::disableInputs (juce::MidiInputCallback&)
{
    devices->events.push_back ("disable inputs");
    const std::lock_guard<std::mutex> lock (devices->callbackMutex);

    for (auto& entry : devices->callbacks)
        entry.second = nullptr;
}

std::unique_ptr<MidiOutputPort> FakeMidiPorts::openOutput (const juce::String& identifier)
{
    devices->openAttempts.push_back (identifier);

    if (devices->failingOutputs.count (identifier) != 0)
        return nullptr;

    return std::make_unique<FakeMidiOutputPort> (devices, identifier);
}
