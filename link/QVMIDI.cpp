#include "link/QVMIDI.h"

#include "link/DeviceMessages.h"
#include "link/DeviceState.h"
#include "link/ReplyDispatcher.h"
#include "link/SysexQueue.h"

#include <algorithm>

int pollIdleTicks = 0;

namespace
{
/** The output that never carries the device: the system's software synthesiser. */
const juce::String skippedOutputName { "Microsoft GS Wavetable Synth" };

/** ALSA's through ports, on most Linux desktops: everything sent to one comes straight back on its
    input, and a queued message sent there would be lost. */
const juce::String skippedOutputPrefix { "Midi Through Port-" };

bool isSkippedOutput (const juce::String& name)
{
    return name == skippedOutputName || name.startsWith (skippedOutputPrefix);
}

/** The one request that a device reply can equal byte for byte: the device's "no more messages"
    answer to it is the same F0 00 5A 1C 03 F7. */
bool isAlsoADeviceReply (const uint8_t* bytes, int length)
{
    static const auto request = makeDeviceMessageRequest();
    return (size_t) length == request.size() && std::equal (request.begin(), request.end(), bytes);
}

/** Whether the device answers the message: a request, not a write (which it takes silently) nor a
    firmware message. */
bool asksForAnAnswer (const uint8_t* bytes, int length)
{
    constexpr uint8_t requests[] { DeviceCommand::trackStatus, DeviceCommand::deviceMessage, DeviceCommand::effectAssignments,
                                   DeviceCommand::midiButtonRows, DeviceCommand::controllerSettings, DeviceCommand::settingsBlock,
                                   DeviceCommand::deviceId, DeviceCommand::deviceInfo, DeviceCommand::sessionList, DeviceCommand::fileList };

    return length > 5 && bytes[0] == sysexStart && std::equal (bytes + 1, bytes + 4, manufacturerId)
        && std::find (std::begin (requests), std::end (requests), bytes[4]) != std::end (requests);
}

/** Every fifth idle tick asks for the track status. */
constexpr int idleTicksPerStatusRequest = 5;

/** The smallest firmware message: F0, one byte, F7. */
constexpr int minimumUpgradeMessageLength = 3;

class JuceMidiOutputPort final : public MidiOutputPort
{
public:
    explicit JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

/** The computer's MIDI devices through JUCE. The device manager only enables inputs and delivers
    their messages; no audio device is opened. */
class JuceMidiPorts final : public MidiPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> availableInputs() override  { return juce::MidiInput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> availableOutputs() override { return juce::MidiOutput::getAvailableDevices(); }

    void enableInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        if (! deviceManager.isMidiInputDeviceEnabled (identifier))
            deviceManager.setMidiInputDeviceEnabled (identifier, true);

        deviceManager.addMidiInputDeviceCallback (identifier, &callback);
        callbackInputs.addIfNotAlreadyThere (identifier);
    }

    void disableInputs (juce::MidiInputCallback& callback) override
    {
        // Removal takes the manager's callback lock, so once it returns no delivery is running.
        for (const auto& identifier : callbackInputs)
            deviceManager.removeMidiInputDeviceCallback (identifier, &callback);

        callbackInputs.clear();
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        if (auto output = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<JuceMidiOutputPort> (std::move (output));

        return nullptr;
    }

private:
    juce::AudioDeviceManager deviceManager;
    juce::StringArray callbackInputs;
};
}

//==============================================================================
QVMIDI::QVMIDI() : QVMIDI (std::make_unique<JuceMidiPorts>()) {}

QVMIDI::QVMIDI (std::unique_ptr<MidiPorts> p) : ports (std::move (p)) {}

QVMIDI::~QVMIDI()
{
    // Inputs first: no callback may reach the dispatcher while this object goes away.
    closeInputs();

    for (auto& output : outputs)
        output.reset();

    outputCount = 0;
}

void QVMIDI::openDevices()
{
    for (const auto& device : ports->availableInputs())
    {
        if (openedInputs.count (device.name) != 0)
            continue;

        ports->enableInput (device.identifier, *this);
        openedInputs[device.name] = 1;
    }

    for (const auto& device : ports->availableOutputs())
    {
        if (outputCount >= maxOutputs)
            break;

        if (openedOutputs.count (device.name) != 0 || isSkippedOutput (device.name))
            continue;

        // Entered before the attempt: an output that fails to open is not tried again.
        openedOutputs[device.name] = 1;

        if (auto output = ports->openOutput (device.identifier))
            outputs[outputCount++] = std::move (output);
    }
}

void QVMIDI::closeInputs()
{
    ports->disableInputs (*this);
}

//==============================================================================
void QVMIDI::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* const raw = message.getRawData();
    const auto size = message.getRawDataSize();

    if (raw == nullptr || size < 1 || raw[0] != sysexStart)
        return;

    // Our own words handed back by a loopback port are no answer and nothing the device said.
    if (isEcho (raw, size))
        return;

    // Any other SysEx counts as an answer, before its header is looked at.
    unansweredSends.store (0);
    askedSinceHeard.store (false);
    deviceHeard.store (true);

    const std::vector<uint8_t> copy (raw, raw + size);
    handleDeviceSysex (copy.data(), (int) copy.size());
}

//==============================================================================
void QVMIDI::poll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    unansweredSends.fetch_add (1);

    if (pollUpgrade())
        return;

    auto sent = false;

    if (deviceIdText.isEmpty())
    {
        sendToOutputs (makeDeviceIdRequest());
        sent = true;
    }

    if (deviceInfoText.isEmpty())
    {
        sendToOutputs (makeDeviceInfoRequest());
        sent = true;
    }

    if (SysexQueue::size() != 0)
    {
        // The identity and information requests come first; queued messages wait for them. With no
        // output open a message would go nowhere: it stays queued for the network link, and the
        // tick counts as a send all the same.
        if (! sent && outputCount > 0)
            sendToOutputs (SysexQueue::waitAndPop());

        return;
    }

    if (sent)
        return;

    if (++pollIdleTicks < idleTicksPerStatusRequest)
    {
        uncountIdleTick();
        return;
    }

    pollIdleTicks = 0;
    sendToOutputs (makeTrackStatusRequest());
}

void QVMIDI::uncountIdleTick()
{
    auto count = unansweredSends.load();

    while (count > 0 && ! unansweredSends.compare_exchange_weak (count, count - 1))
    {
    }
}

void QVMIDI::deviceStoppedAnswering()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Switched off or unplugged, it may hold something else when it answers again, which its identity
    // reply then reports. With none heard here (no device on MIDI) nothing has gone from this link.
    // Edits alone are never answered: ten of them in a row say nothing of the device.
    if (askedSinceHeard.load() && deviceHeard.exchange (false))
    {
        deviceIdText.set ({});
        deviceLost.store (true);
    }
}

int QVMIDI::findStreamFault (const uint8_t* image, int length)
{
    auto messageStart = -1;   // of the message being read; -1 between messages

    for (int i = 0; i < length; ++i)
    {
        const auto byte = image[i];

        if (messageStart < 0)
        {
            if (byte != sysexStart)
                return i;

            messageStart = i;
        }
        else if (byte == sysexEnd && i > messageStart + 1)
        {
            messageStart = -1;
        }
        else if (byte >= 0x80)
        {
            return i;   // a status byte inside a message, or an F7 that would leave it empty
        }
    }

    return messageStart < 0 ? -1 : length;
}

bool QVMIDI::pollUpgrade()
{
    // An image this link was streaming has been ended elsewhere: let it go, never read a new one.
    if (claimedUpgradeLength != 0
        && (! isUpgradeSending() || upgradeLength.load (std::memory_order_acquire) != claimedUpgradeLength))
    {
        claimedUpgradeLength = 0;
        upgradeReadPosition = 0;
    }

    if (claimedUpgradeLength == 0)
    {
        // Only an image chosen for this link, whatever "Upgrade" was clicked since. With no output
        // open the stream would go nowhere and still end as done: the image is left waiting.
        if (outputCount == 0)
            return false;

        claimedUpgradeLength = beginUpgradeSend (UpgradeLink::midi);

        if (claimedUpgradeLength == 0)
            return false;

        upgradeReadPosition = 0;
    }

    unansweredSends.store (0);

    const auto start = upgradeReadPosition;
    const auto length = claimedUpgradeLength;

    if (length - start < minimumUpgradeMessageLength || upgradeBuffer[start] != sysexStart)
    {
        finishUpgrade();
        return true;
    }

    for (auto end = start + 1; end < length; ++end)
    {
        if (upgradeBuffer[end] == sysexEnd)
        {
            sendToOutputs (upgradeBuffer + start, end - start + 1);
            upgradeReadPosition = end + 1;
            return true;
        }
    }

    finishUpgrade();
    return true;
}

void QVMIDI::finishUpgrade()
{
    // Below 100 whenever bytes were left unsent: the division rounds down.
    upgradeStoppedAtPercent = upgradeReadPosition < claimedUpgradeLength
                                  ? (int) ((int64_t) upgradeReadPosition * 100 / claimedUpgradeLength)
                                  : -1;
    endUpgrade();
    claimedUpgradeLength = 0;
    upgradeReadPosition = 0;
    upgradeDone = true;
}

void QVMIDI::sendToOutputs (const std::vector<uint8_t>& message)
{
    sendToOutputs (message.data(), (int) message.size());
}

void QVMIDI::sendToOutputs (const uint8_t* bytes, int length)
{
    if (length <= 0 || outputCount == 0)
        return;

    // Noted before it goes: a loopback port may hand it back before the send returns.
    rememberSent (bytes, length);

    if (asksForAnAnswer (bytes, length))
        askedSinceHeard.store (true);

    const juce::MidiMessage message (bytes, length, 0.0);

    for (int i = 0; i < outputCount; ++i)
        outputs[i]->sendMessageNow (message);
}

//==============================================================================
void QVMIDI::rememberSent (const uint8_t* bytes, int length)
{
    const auto now = Clock::now();
    const std::lock_guard<std::mutex> lock (sentMutex);

    while (! recentlySent.empty() && now - recentlySent.front().time > std::chrono::milliseconds (echoWindowMs))
        recentlySent.pop_front();

    // At most two messages a tick, so about forty: a firmware stream's add up to no more than its image.
    recentlySent.push_back ({ now, std::vector<uint8_t> (bytes, bytes + length) });
}

bool QVMIDI::isEcho (const uint8_t* bytes, int length)
{
    const auto oldest = Clock::now() - std::chrono::milliseconds (echoWindowMs);
    const std::lock_guard<std::mutex> lock (sentMutex);

    const auto sent = std::find_if (recentlySent.begin(), recentlySent.end(), [&] (const SentMessage& m)
    {
        return m.time >= oldest && (int) m.bytes.size() == length && std::equal (m.bytes.begin(), m.bytes.end(), bytes);
    });

    if (sent == recentlySent.end())
        return false;

    if (! isAlsoADeviceReply (bytes, length))
    {
        // Every copy within the window is an echo: two loopback ports hand back two.
        loopbackHeard = true;
        return true;
    }

    // The device's empty answer looks the same. Without a loopback it is always the device's; beside
    // one, each request sent lets one copy through as the echo and the next as the answer.
    if (! loopbackHeard)
        return false;

    recentlySent.erase (sent);
    return true;
}
