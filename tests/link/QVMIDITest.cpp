#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/DeviceState.h"
#include "link/QVMIDI.h"
#include "link/SysexQueue.h"
#include "tests/support/FakeMidiPorts.h"
#include "tests/support/RecordingListener.h"
#include "tests/support/ReferenceMessages.h"

namespace
{
using Bytes = FakeMidiDevices::Bytes;
using Messages = std::vector<Bytes>;

const juce::String skippedName { "Microsoft GS Wavetable Synth" };

using HandBack = FakeMidiDevices::HandBack;

/** A loopback port of each kind: one that hands a message back inside the send, and one that hands it
    back from its own thread once the send has returned, as ALSA's through port does. */
constexpr HandBack handBackTimes[] { HandBack::duringTheSend, HandBack::afterTheSend };

const char* nameOf (HandBack when) { return when == HandBack::duringTheSend ? "handed back during the send" : "handed back after the send"; }

/** A real SysEx message: F0, the body, F7. */
juce::MidiMessage sysex (const Bytes& body)
{
    static const uint8_t none = 0;
    return juce::MidiMessage::createSysExMessage (body.empty() ? &none : body.data(), (int) body.size());
}

struct QVMIDITest : ::testing::Test
{
    void SetUp() override { resetAll(); }
    void TearDown() override
    {
        link.reset();
        resetAll();
    }

    static void resetAll()
    {
        resetDeviceState();
        SysexQueue::clear();
        pollIdleTicks = 0;
    }

    QVMIDI& openLink()
    {
        link = std::make_unique<QVMIDI> (std::make_unique<FakeMidiPorts> (devices));
        link->openDevices();
        return *link;
    }

    /** One output and one input, as with a QV2 plugged in. */
    QVMIDI& openLinkWithDevice()
    {
        devices->addInput ("QV2");
        devices->addOutput ("QV2");
        return openLink();
    }

    static void knowDevice()
    {
        deviceIdText.set ("QV2");
        deviceInfoText.set ("1.0");
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            link->poll();
    }

    const Messages& sent() const { return devices->receivedByFirstOutput(); }

    /** Loads an image as a file chosen at a click of "Upgrade" in MIDI mode (or, with overMidi
        false, in network mode). */
    static void loadImage (const Bytes& bytes, int length, bool overMidi = true)
    {
        upgradeOverMidi = overMidi;
        ASSERT_TRUE (beginUpgradeLoad());
        std::memcpy (upgradeBuffer, bytes.data(), bytes.size());
        publishUpgradeImage (length, overMidi ? UpgradeLink::midi : UpgradeLink::network);
    }

    std::shared_ptr<FakeMidiDevices> devices = std::make_shared<FakeMidiDevices>();
    std::unique_ptr<QVMIDI> link;
};
}

//==============================================================================
TEST_F (QVMIDITest, WithoutAnswersEveryTickAsksForIdentityAndCountReachesTen)
{
    for (const auto withOutput : { false, true })
    {
        SCOPED_TRACE (withOutput ? "one output" : "no output");
        resetAll();
        devices = std::make_shared<FakeMidiDevices>();

        if (withOutput)
            devices->addOutput ("QV2");

        auto& midi = openLink();

        for (int i = 1; i <= 10; ++i)
        {
            tick();
            EXPECT_EQ (midi.unansweredSends.load(), i);
        }

        if (withOutput)
        {
            ASSERT_EQ (sent().size(), 20u);

            for (size_t i = 0; i < sent().size(); i += 2)
            {
                EXPECT_EQ (sent()[i], ReferenceMessages::deviceIdRequest);
                EXPECT_EQ (sent()[i + 1], ReferenceMessages::deviceInfoRequest);
            }
        }
    }
}

TEST_F (QVMIDITest, IdleTicksSendStatusRequestOnEveryFifthAndReplyClearsCount)
{
    auto& midi = openLinkWithDevice();
    knowDevice();

    for (int i = 1; i <= 15; ++i)
    {
        tick();
        EXPECT_EQ (sent().size(), (size_t) (i / 5)) << "tick " << i;
        EXPECT_EQ (midi.unansweredSends.load(), i / 5) << "tick " << i;
    }

    EXPECT_EQ (sent(), Messages (3, ReferenceMessages::trackStatusRequest));

    devices->deliver (devices->inputs[0].identifier, sysex ({ 0x00, 0x5A, 0x1C, 0x02, 0x04, 0x00 }));
    EXPECT_EQ (midi.unansweredSends.load(), 0);
}

TEST_F (QVMIDITest, IdentityAndInformationRequestsComeBeforeTheQueue)
{
    auto& midi = openLinkWithDevice();
    const Messages queued { ReferenceMessages::sessionListRequest, ReferenceMessages::effectAssignmentsRequest,
                            ReferenceMessages::controllerSettingsRequest };

    for (const auto& message : queued)
        SysexQueue::push (message);

    tick();
    EXPECT_EQ (sent(), (Messages { ReferenceMessages::deviceIdRequest, ReferenceMessages::deviceInfoRequest }));

    deviceInfoText.set ("1.0");
    tick (2);
    EXPECT_EQ (sent().size(), 4u);
    EXPECT_EQ (sent().back(), ReferenceMessages::deviceIdRequest);
    EXPECT_EQ (SysexQueue::size(), 3u);

    deviceIdText.set ("QV2");

    for (size_t i = 0; i < queued.size(); ++i)
    {
        tick();
        EXPECT_EQ (sent().back(), queued[i]);
        EXPECT_EQ (SysexQueue::size(), queued.size() - i - 1);
    }

    EXPECT_EQ (sent().size(), 7u);
    EXPECT_EQ (midi.unansweredSends.load(), 6);
}

TEST_F (QVMIDITest, SendsOneQueuedMessagePerTickWithoutAdvancingTheIdleCount)
{
    openLinkWithDevice();
    knowDevice();

    tick (3); // idle ticks 1 to 3
    SysexQueue::push (ReferenceMessages::sessionListRequest);
    SysexQueue::push (ReferenceMessages::extraSettingsRequest);

    tick();
    EXPECT_EQ (sent(), Messages { ReferenceMessages::sessionListRequest });
    tick();
    EXPECT_EQ (sent(), (Messages { ReferenceMessages::sessionListRequest, ReferenceMessages::extraSettingsRequest }));

    tick(); // idle tick 4
    EXPECT_EQ (sent().size(), 2u);
    tick(); // idle tick 5
    ASSERT_EQ (sent().size(), 3u);
    EXPECT_EQ (sent().back(), ReferenceMessages::trackStatusRequest);
}

TEST_F (QVMIDITest, WithNoOutputOpenQueuedMessagesStayQueuedAndEveryTickStillCounts)
{
    devices->addInput ("QV2");
    auto& midi = openLink();
    knowDevice();
    SysexQueue::push (ReferenceMessages::sessionListRequest);
    SysexQueue::push (ReferenceMessages::effectAssignmentsRequest);

    // Nothing could carry them: they wait for the network link, in order, while the count rises
    // as if they had gone, so the timer still turns to the network after ten ticks.
    tick (10);
    EXPECT_EQ (midi.unansweredSends.load(), 10);
    ASSERT_EQ (SysexQueue::size(), 2u);
    EXPECT_EQ (SysexQueue::waitAndPop(), ReferenceMessages::sessionListRequest);
    EXPECT_EQ (SysexQueue::waitAndPop(), ReferenceMessages::effectAssignmentsRequest);
}

//==============================================================================
TEST_F (QVMIDITest, StreamsFirmwareImagesOneMessagePerTick)
{
    struct Case
    {
        const char* name;
        Bytes buffer;  // what upgradeBuffer holds
        int length;    // the published length (bytes past it are not the image)
        Messages expected;
        int stoppedAt; // percent of the image sent when a malformed message stopped it; -1 when all went
    };

    const Case cases[] {
        { "two complete messages", { 0xF0, 1, 2, 0xF7, 0xF0, 3, 0xF7 }, 7, { { 0xF0, 1, 2, 0xF7 }, { 0xF0, 3, 0xF7 } }, -1 },
        { "image without leading F0", { 0x01, 0xF0, 2, 0xF7 }, 4, {}, 0 },
        { "last message without F7", { 0xF0, 1, 0xF7, 0xF0, 2, 3 }, 6, { { 0xF0, 1, 0xF7 } }, 50 },
        { "F7 only past the length", { 0xF0, 1, 2, 0xF7 }, 3, {}, 0 },
        { "two bytes left over", { 0xF0, 1, 0xF7, 0xF0, 0xF7 }, 5, { { 0xF0, 1, 0xF7 } }, 60 },
        { "byte between messages", { 0xF0, 1, 0xF7, 0x00, 0xF0, 2, 0xF7 }, 7, { { 0xF0, 1, 0xF7 } }, 42 },
        { "empty message, then one ending on the last byte", { 0xF0, 0xF7, 0xF0, 5, 0xF7 }, 5, { { 0xF0, 0xF7 }, { 0xF0, 5, 0xF7 } }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetAll();
        devices = std::make_shared<FakeMidiDevices>();
        auto& midi = openLinkWithDevice();
        loadImage (c.buffer, c.length);

        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            tick();
            EXPECT_EQ (midi.unansweredSends.load(), 0);
            EXPECT_FALSE (midi.upgradeDone);
            EXPECT_EQ (upgradeLength.load(), c.length);
        }

        tick(); // ends the upload without sending
        EXPECT_EQ (sent(), c.expected);
        EXPECT_TRUE (midi.upgradeDone);
        EXPECT_EQ (midi.upgradeStoppedAtPercent, c.stoppedAt);
        EXPECT_EQ (upgradeLength.load(), 0);
        EXPECT_EQ (midi.upgradeReadPosition, 0);
        EXPECT_EQ (midi.unansweredSends.load(), 0);
        EXPECT_FALSE (isUpgradeSending());

        // Ordinary ticks again: the identity is asked for.
        tick();
        EXPECT_EQ (sent().size(), c.expected.size() + 2);
        EXPECT_EQ (sent()[c.expected.size()], ReferenceMessages::deviceIdRequest);
    }
}

TEST_F (QVMIDITest, FindsWhereAnImageStopsBeingACleanSysexStream)
{
    struct Case
    {
        const char* name;
        Bytes image;
        int fault;   // -1: clean; the image's length: it ends inside a message
    };

    const Case cases[] {
        { "one message", { 0xF0, 0x01, 0xF7 }, -1 },
        { "messages back to back", { 0xF0, 0x01, 0x02, 0xF7, 0xF0, 0x7F, 0xF7, 0xF0, 0x00, 0xF7 }, -1 },
        { "text", { 0x4C, 0x6F, 0x61, 0x64 }, 0 },
        { "a byte between messages", { 0xF0, 0x01, 0xF7, 0x00, 0xF0, 0x02, 0xF7 }, 3 },
        { "two stray bytes after the last message", { 0xF0, 0x01, 0xF7, 0x0D, 0x0A }, 3 },
        { "a status byte inside a message", { 0xF0, 0x01, 0x90, 0x02, 0xF7 }, 2 },
        { "an F0 inside a message", { 0xF0, 0x01, 0xF0, 0x02, 0xF7 }, 2 },
        { "an empty message", { 0xF0, 0xF7, 0xF0, 0x01, 0xF7 }, 1 },
        { "the last message without F7", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03 }, 6 },
        { "a lone F0 at the end", { 0xF0, 0x01, 0xF7, 0xF0 }, 4 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVMIDI::findStreamFault (c.image.data(), (int) c.image.size()), c.fault) << c.name;
}

TEST_F (QVMIDITest, WithNoOutputOpenAnImageIsLeftWaiting)
{
    devices->addInput ("QV2");
    auto& midi = openLink();
    loadImage ({ 0xF0, 0x01, 0xF7 }, 3);

    // Streamed to no output it would end as done with nothing sent. The ticks go on as without an
    // image, so the timer still turns to the network after ten.
    tick (10);
    EXPECT_FALSE (midi.upgradeDone);
    EXPECT_EQ (midi.unansweredSends.load(), 10);
    EXPECT_EQ (upgradeLength.load(), 3);
    EXPECT_EQ (beginUpgradeSend (UpgradeLink::network), 0) << "never for the other link";
    EXPECT_EQ (beginUpgradeSend (UpgradeLink::midi), 3) << "still there for this one";
    endUpgrade();
}

TEST_F (QVMIDITest, ReadPositionAdvancesPastEachMessage)
{
    auto& midi = openLinkWithDevice();
    loadImage ({ 0xF0, 1, 2, 0xF7, 0xF0, 3, 0xF7 }, 7);

    tick();
    EXPECT_EQ (midi.upgradeReadPosition, 4);
    tick();
    EXPECT_EQ (midi.upgradeReadPosition, 7);
}

TEST_F (QVMIDITest, ImageChosenForTheNetworkIsNeverSentByThisLink)
{
    auto& midi = openLinkWithDevice();
    knowDevice();
    loadImage ({ 0xF0, 1, 0xF7 }, 3, false);

    // Not even once a later click of "Upgrade" in MIDI mode has set the flag: the image waits for
    // the link it was chosen for.
    for (const auto flag : { false, true })
    {
        SCOPED_TRACE (flag ? "flag set later" : "flag clear");
        upgradeOverMidi = flag;
        tick (5);
        EXPECT_EQ (sent().back(), ReferenceMessages::trackStatusRequest);
        EXPECT_EQ (upgradeLength.load(), 3);
        EXPECT_FALSE (midi.upgradeDone);
        EXPECT_FALSE (isUpgradeSending());
    }

    EXPECT_EQ (sent(), (Messages { ReferenceMessages::trackStatusRequest, ReferenceMessages::trackStatusRequest }));
    EXPECT_EQ (beginUpgradeSend (UpgradeLink::network), 3);
    endUpgrade();
}

TEST_F (QVMIDITest, ImageBeingSentCannotBeReplacedAndEndedStreamIsNotResumedOnAnother)
{
    auto& midi = openLinkWithDevice();
    loadImage ({ 0xF0, 1, 0xF7, 0xF0, 2, 0xF7 }, 6);

    tick();
    EXPECT_FALSE (beginUpgradeLoad()); // a loader cannot swap the bytes under the stream

    // Should the image be ended elsewhere and another one loaded, that one starts from its own beginning.
    endUpgrade();
    loadImage ({ 0xF0, 7, 7, 7, 0xF7 }, 5);
    tick();
    EXPECT_EQ (sent(), (Messages { { 0xF0, 1, 0xF7 }, { 0xF0, 7, 7, 7, 0xF7 } }));
    EXPECT_EQ (midi.upgradeReadPosition, 5);
}

//==============================================================================
TEST_F (QVMIDITest, AnySysexFromAnyInputClearsTheCount)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        bool clears;
    };

    const Case cases[] {
        { "device reply", sysex ({ 0x00, 0x5A, 0x1C, 0x17, 'Q', 'V', 0x00 }), true },
        { "foreign manufacturer", sysex ({ 0x00, 0x20, 0x29, 0x01, 0x02 }), true },
        { "universal identity reply", sysex ({ 0x7E, 0x00, 0x06, 0x02 }), true },
        { "empty SysEx", sysex ({}), true },
        { "note on", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), false },
        { "control change", juce::MidiMessage::controllerEvent (1, 7, 0x70), false },
    };

    devices->addInput ("Keyboard");
    devices->addInput ("QV2");
    auto& midi = openLink();

    for (const auto& input : devices->inputs)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (input.name + ": " + c.name);
            tick (3);
            const auto before = midi.unansweredSends.load();
            ASSERT_GT (before, 0);

            ASSERT_TRUE (devices->deliver (input.identifier, c.message));
            EXPECT_EQ (midi.unansweredSends.load(), c.clears ? 0 : before);
        }
    }
}

TEST_F (QVMIDITest, CountKeepsRisingInNetworkModeUntilSysexArrives)
{
    auto& midi = openLinkWithDevice();
    tick (12);
    EXPECT_EQ (midi.unansweredSends.load(), 12);

    // Inputs stay enabled whatever the link mode: SysEx still arrives and clears the count.
    linkMode = linkModeNetwork;
    devices->deliver (devices->inputs[0].identifier, sysex ({ 0x00, 0x5A, 0x1C, 0x03 }));
    EXPECT_EQ (midi.unansweredSends.load(), 0);
}

//==============================================================================
// A MIDI through or loopback port hands back everything the link sends it: those messages are the
// link's own, not the device answering.

TEST_F (QVMIDITest, WhatALoopbackPortHandsBackIsNeitherAnAnswerNorDispatched)
{
    for (const auto when : handBackTimes)
    {
        SCOPED_TRACE (nameOf (when));
        resetAll();
        devices = std::make_shared<FakeMidiDevices>();
        devices->addLoopback ("Loopback A", when);
        devices->addLoopback ("Loopback B", when);
        const RecordingListener listener;
        auto& midi = openLink();

        // Every identity and information request comes back twice, and the switch comes as with no device.
        for (int i = 1; i <= 10; ++i)
        {
            tick();
            EXPECT_EQ (midi.unansweredSends.load(), i);
        }

        EXPECT_EQ (sent().size(), 20u);
        ASSERT_TRUE (devices->waitUntilLoopbacksHandedBackAll());
        EXPECT_EQ (devices->handedBack.load(), 40);
        EXPECT_EQ (midi.unansweredSends.load(), 10) << "once all came back";

        // A firmware message shaped like the device's information text is not taken for it when handed back.
        knowDevice();
        loadImage ({ 0xF0, 0x00, 0x5A, 0x1C, 0x1A, 'x', 0xF7 }, 7);
        tick (2);
        EXPECT_TRUE (midi.upgradeDone);
        ASSERT_TRUE (devices->waitUntilLoopbacksHandedBackAll());
        EXPECT_EQ (devices->handedBack.load(), 42);
        EXPECT_EQ (deviceInfoText.get(), "1.0");
        EXPECT_EQ (listener.callCount(), 0u);

        // Anything else from the same inputs is somebody answering, as ever.
        devices->deliver (devices->inputs[0].identifier, sysex ({ 0x00, 0x5A, 0x1C, 0x17, 'Q', 'V', 0x00 }));
        EXPECT_EQ (midi.unansweredSends.load(), 0);
        EXPECT_EQ (listener.callNames(), std::vector<std::string> { "deviceId" });
    }
}

TEST_F (QVMIDITest, AMessageHandedBackAfterTheEchoWindowCountsAsAnAnswer)
{
    devices->addLoopback ("Loopback");
    auto& midi = openLink();
    tick();
    ASSERT_EQ (midi.unansweredSends.load(), 1);

    std::this_thread::sleep_for (std::chrono::milliseconds (QVMIDI::echoWindowMs + 100));
    devices->deliver (devices->inputs[0].identifier, juce::MidiMessage (ReferenceMessages::deviceIdRequest.data(),
                                                                        (int) ReferenceMessages::deviceIdRequest.size()));
    EXPECT_EQ (midi.unansweredSends.load(), 0) << "too late for an echo: somebody sent it";
}

TEST_F (QVMIDITest, TheDevicesEmptyMessageReplyIsToldFromTheEchoOfTheRequestItEquals)
{
    // F0 00 5A 1C 03 F7 is both the request for the device's next message and its answer that it has
    // none. The request goes over MIDI only when the network link left it queued. Each one sent lets
    // one copy back as its echo, once a loopback port has shown itself; any further copy is the answer.
    struct Case
    {
        const char* name;
        bool deviceOnMidi;
        bool loopback;
        bool answered;   // the count cleared and the device taken to have no more messages
    };

    const Case cases[] {
        { "the device alone: its answer, as ever", true, false, true },
        { "the device beside a loopback port: its answer", true, true, true },
        { "a loopback port alone: no answer", false, true, false },
    };

    for (const auto when : handBackTimes)
    {
        for (const auto& c : cases)
        {
            if (! c.loopback && when != HandBack::duringTheSend)
                continue;

            SCOPED_TRACE (c.name + std::string (", ") + nameOf (when));
            resetAll();
            devices = std::make_shared<FakeMidiDevices>();

            if (c.deviceOnMidi)
            {
                devices->addInput ("QV2");
                devices->addOutput ("QV2");
            }

            if (c.loopback)
                devices->addLoopback ("Loopback", when);

            auto& midi = openLink();
            tick();   // the identity and information requests: a loopback port hands them back
            knowDevice();
            SysexQueue::push (ReferenceMessages::deviceMessageRequest);
            tick();

            if (c.deviceOnMidi)
                devices->deliver ("in:QV2#0", juce::MidiMessage (ReferenceMessages::deviceMessageRequest.data(),
                                                                 (int) ReferenceMessages::deviceMessageRequest.size()));

            // The answer and the echo may come in either order: what counts is once both are in.
            ASSERT_TRUE (devices->waitUntilLoopbacksHandedBackAll());
            EXPECT_EQ (devices->handedBack.load(), c.loopback ? 3 : 0);
            EXPECT_EQ (midi.unansweredSends.load(), c.answered ? 0 : 2);
            EXPECT_EQ (noMoreDeviceMessages.load(), c.answered);
        }
    }
}

TEST_F (QVMIDITest, ThroughPortOutputsAreNeverOpenedTheirInputsAre)
{
    devices->addLoopback ("Midi Through Port-0");
    devices->addLoopback ("Midi Through Port-1");
    devices->addLoopback ("Loopback");
    devices->addInput ("QV2");
    devices->addOutput ("QV2");
    auto& midi = openLink();

    EXPECT_EQ (devices->openAttempts, (std::vector<juce::String> { "out:Loopback#2", "out:QV2#3" }));
    EXPECT_EQ (devices->enabledInputs.size(), 4u);
    EXPECT_EQ (midi.outputCount, 2);
}

//==============================================================================
TEST_F (QVMIDITest, OpensAtMostTenOutputsInListOrderSkippingTheSoftwareSynth)
{
    devices->addOutput ("Out 0");
    devices->addOutput (skippedName);

    for (int i = 1; i < 12; ++i)
        devices->addOutput ("Out " + juce::String (i));

    auto& midi = openLink();

    ASSERT_EQ (midi.outputCount, 10);
    ASSERT_EQ (devices->openAttempts.size(), 10u);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (devices->openAttempts[(size_t) i], "out:Out " + juce::String (i) + "#" + juce::String (i == 0 ? 0 : i + 1));

    EXPECT_EQ (midi.openedOutputs.count (skippedName), 0u);
    EXPECT_EQ (midi.openedOutputs.count ("Out 10"), 0u);

    tick();

    for (size_t i = 0; i < devices->outputs.size(); ++i)
    {
        const auto& identifier = devices->outputs[i].identifier;
        const auto expected = devices->received.count (identifier) != 0 ? devices->received[identifier].size() : 0u;
        const auto opened = i != 1 && i <= 10;
        EXPECT_EQ (expected, opened ? 2u : 0u) << identifier;
    }
}

TEST_F (QVMIDITest, OutputThatFailsToOpenIsNotKeptCountedOrRetried)
{
    devices->addOutput ("Broken", true);
    devices->addOutput ("QV2");
    devices->addOutput ("QV2"); // the same name again: matched by name, so skipped
    auto& midi = openLink();

    EXPECT_EQ (midi.outputCount, 1);
    EXPECT_EQ (devices->openAttempts, (std::vector<juce::String> { "out:Broken#0", "out:QV2#1" }));
    EXPECT_EQ (midi.openedOutputs, (std::map<juce::String, int> { { "Broken", 1 }, { "QV2", 1 } }));

    devices->failingOutputs.clear();
    midi.openDevices();
    EXPECT_EQ (midi.outputCount, 1);
    EXPECT_EQ (devices->openAttempts.size(), 2u);

    tick();
    EXPECT_EQ (devices->received.size(), 1u);
    EXPECT_EQ (devices->received["out:QV2#1"].size(), 2u);
}

TEST_F (QVMIDITest, EnablesEveryInputOnceByName)
{
    devices->addInput ("Keyboard");
    devices->addInput (skippedName);
    devices->addInput ("Keyboard");
    devices->addInput ("QV2");
    auto& midi = openLink();
    midi.openDevices();

    EXPECT_EQ (devices->enabledInputs,
               (std::vector<juce::String> { "in:Keyboard#0", "in:" + skippedName + "#1", "in:QV2#3" }));
    EXPECT_EQ (midi.openedInputs.size(), 3u);
}

TEST_F (QVMIDITest, StopsInputCallbacksBeforeClosingOutputs)
{
    devices->addInput ("QV2");
    devices->addOutput ("A");
    devices->addOutput ("B");
    openLink();

    link.reset();

    EXPECT_EQ (devices->events, (std::vector<std::string> { "disable inputs", "close out:A#0", "close out:B#1" }));
    EXPECT_FALSE (devices->deliver ("in:QV2#0", sysex ({ 0x00, 0x5A, 0x1C, 0x17 })));
}

TEST_F (QVMIDITest, ComputerMidiDevicesOpenAndCloseCleanly)
{
    QVMIDI midi;
    midi.openDevices();
    EXPECT_LE (midi.outputCount, QVMIDI::maxOutputs);
    midi.closeInputs();
}

//==============================================================================
TEST_F (QVMIDITest, ClearsFromTheInputThreadAreNeverLostOrOvershot)
{
    auto& midi = openLinkWithDevice();
    knowDevice();

    std::atomic<bool> stop { false };
    std::atomic<int> clears { 0 };
    // Not F0 00 5A 1C 02 F7: that is the link's own status request, which an input hands back only as an echo.
    const auto reply = sysex ({ 0x00, 0x5A, 0x1C, 0x02, 0x04, 0x00 });

    std::thread input ([&]
    {
        while (! stop.load())
        {
            midi.handleIncomingMidiMessage (nullptr, reply);
            clears.fetch_add (1);
        }
    });

    // Stops and joins the input thread however the test leaves.
    const juce::ScopeGuard joinInput { [&] { stop = true; input.join(); } };

    // An idle tick takes back only its own count: with clears landing in between, the count never goes
    // below zero nor above the status requests sent.
    for (int i = 1; i <= 200000 || (clears.load() < 100000 && i <= 5000000); ++i)
    {
        tick();
        const auto count = midi.unansweredSends.load();
        ASSERT_GE (count, 0) << "tick " << i;
        ASSERT_LE (count, i / 5) << "tick " << i;
    }
}
