#include "tests/pages/MainPageFixture.h"
#include "tests/pages/TemporaryFolder.h"
#include "tests/support/ReferenceMessages.h"

#include "pages/FirmwareFile.h"

#include <atomic>
#include <thread>

namespace
{
    std::vector<uint8_t> patternBytes (size_t size, uint8_t seed)
    {
        std::vector<uint8_t> bytes (size);

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (uint8_t) ((i * 7 + seed) & 0xFF);

        return bytes;
    }

    juce::File writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
    {
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    bool bufferStartsWith (const std::vector<uint8_t>& bytes)
    {
        return std::equal (bytes.begin(), bytes.end(), upgradeBuffer);
    }

    /** SysEx messages of four bytes: F0 n 2n F7. */
    std::vector<std::vector<uint8_t>> firmwareMessages (uint8_t count = 20)
    {
        std::vector<std::vector<uint8_t>> messages;

        for (uint8_t n = 0; n < count; ++n)
            messages.push_back ({ 0xF0, n, (uint8_t) (2 * n), 0xF7 });

        return messages;
    }

    std::vector<uint8_t> joined (const std::vector<std::vector<uint8_t>>& messages, const std::vector<uint8_t>& tail = {})
    {
        std::vector<uint8_t> bytes;

        for (const auto& message : messages)
            bytes.insert (bytes.end(), message.begin(), message.end());

        bytes.insert (bytes.end(), tail.begin(), tail.end());
        return bytes;
    }

    /** Four-byte SysEx messages, cut at one byte more than the firmware buffer holds. */
    std::vector<uint8_t> tooLargeSysex()
    {
        std::vector<uint8_t> bytes;

        while (bytes.size() < 1000001)
            bytes.insert (bytes.end(), { 0xF0, 0x7D, 0x01, 0xF7 });

        bytes.resize (1000001);
        return bytes;
    }
}

/** The firmware hand-over on its own: the shared state starts afresh for each test. */
class FirmwareFileTest : public ::testing::Test
{
protected:
    void SetUp() override { resetDeviceState(); }
    void TearDown() override { resetDeviceState(); }

    TemporaryFolder folder;
};

TEST_F (FirmwareFileTest, LoadsAFileOfAtMostAMillionBytesWholeAndRefusesALongerOneWithItsSize)
{
    struct Case
    {
        size_t fileSize;
        bool loaded;
        const char* text;
    };

    const std::vector<Case> cases {
        { 1500000, false, "Upgrade file too large: 1500000 > 1000000 bytes" },
        { 1000001, false, "Upgrade file too large: 1000001 > 1000000 bytes" },
        { 1000000, true, "" },
        { 999999, true, "" },
        { 1, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileSize);
        resetDeviceState();

        // An image waiting for its link: a refused file must leave it as it was, never cut.
        const auto waiting = patternBytes (3000, 5);
        loadUpgradeFile (writeBytes (folder.file ("waiting.bin"), waiting));

        const auto bytes = patternBytes (c.fileSize, 3);
        const auto load = loadUpgradeFile (writeBytes (folder.file ("image.bin"), bytes));

        EXPECT_EQ (upgradeFileStatusText (load), c.text);
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::pendingForNetwork);

        if (c.loaded)
        {
            EXPECT_EQ (upgradeLength.load(), (int) c.fileSize);
            EXPECT_TRUE (bufferStartsWith (bytes));
        }
        else
        {
            EXPECT_EQ (upgradeLength.load(), 3000);
            EXPECT_TRUE (bufferStartsWith (waiting));
        }
    }
}

TEST_F (FirmwareFileTest, NothingToReadStartsNothingAndLeavesAWaitingImageAsItWas)
{
    const auto empty = folder.file ("empty.syx");
    ASSERT_TRUE (empty.create().wasOk());

    // An empty file says so; a cancelled dialog or a file that cannot be read stays silent.
    struct Refused
    {
        const char* what;
        juce::File file;
        juce::String text;
    };

    const std::vector<Refused> refused {
        { "an empty file", empty, "Upgrade file is empty" },
        { "a missing file", folder.file ("missing.syx"), "" },
        { "no file", juce::File(), "" },
        { "a folder", folder.get(), "" },
    };

    // Nothing waiting: nothing starts.
    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.what);
        resetDeviceState();
        EXPECT_EQ (upgradeFileStatusText (loadUpgradeFile (r.file)), r.text);
        EXPECT_EQ (upgradeLength.load(), 0);
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::idle);
    }

    // An image waiting: it stays as it was.
    const auto image = patternBytes (5000, 1);
    loadUpgradeFile (writeBytes (folder.file ("image.syx"), image));
    ASSERT_EQ (upgradeLength.load(), 5000);

    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.what);
        EXPECT_EQ (upgradeFileStatusText (loadUpgradeFile (r.file)), r.text);
        EXPECT_EQ (upgradeLength.load(), 5000);
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::pendingForNetwork);
        EXPECT_TRUE (bufferStartsWith (image));
    }
}

TEST_F (FirmwareFileTest, FileReplacesAnImageNoLinkHasTakenUp)
{
    loadUpgradeFile (writeBytes (folder.file ("first.bin"), patternBytes (3000, 1)));

    const auto second = patternBytes (1200, 9);
    loadUpgradeFile (writeBytes (folder.file ("second.bin"), second));

    EXPECT_EQ (upgradeLength.load(), 1200);
    EXPECT_TRUE (bufferStartsWith (second));
    EXPECT_EQ (beginUpgradeSend (UpgradeLink::network), 1200);
    endUpgrade();
}

TEST_F (FirmwareFileTest, FileChosenWhileALinkSendsIsRefused)
{
    const auto first = patternBytes (3000, 1);
    loadUpgradeFile (writeBytes (folder.file ("first.bin"), first));
    ASSERT_EQ (beginUpgradeSend (UpgradeLink::network), 3000);

    loadUpgradeFile (writeBytes (folder.file ("second.bin"), patternBytes (1200, 9)));

    EXPECT_EQ (upgradeLength.load(), 3000);
    EXPECT_TRUE (bufferStartsWith (first));
    EXPECT_TRUE (isUpgradeSending());

    // Once the transfer is over the next file goes through.
    endUpgrade();
    loadUpgradeFile (folder.file ("second.bin"));
    EXPECT_EQ (upgradeLength.load(), 1200);
}

TEST_F (FirmwareFileTest, ASendingLinkOnlyEverSeesTheWholeImageItClaimed)
{
    // Two images whose every byte tells which one it is.
    const auto small = writeBytes (folder.file ("small.bin"), std::vector<uint8_t> (1000, 0xAA));
    const auto large = writeBytes (folder.file ("large.bin"), std::vector<uint8_t> (20000, 0xBB));

    std::atomic<bool> stop { false };
    std::atomic<int> claims { 0 };
    std::atomic<int> torn { 0 };

    std::thread link ([&]
    {
        while (! stop.load())
        {
            const auto length = beginUpgradeSend (UpgradeLink::network);

            if (length == 0)
                continue;

            const auto expected = length == 1000 ? 0xAA : 0xBB;

            if ((length != 1000 && length != 20000)
                || ! std::all_of (upgradeBuffer, upgradeBuffer + length, [expected] (uint8_t b) { return b == expected; }))
                ++torn;

            ++claims;
            endUpgrade();
        }
    });

    for (int i = 0; i < 400; ++i)
        loadUpgradeFile (i % 2 == 0 ? small : large);

    stop = true;
    link.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (claims.load(), 0);
}

//==============================================================================
/** A main page to which the upgrade button hands a SysEx firmware file in MIDI mode. */
class FirmwareFileMidiUpgradeTest : public MainComponentTest
{
protected:
    /** Clicks "Upgrade" and chooses a file of the given messages in its dialog. */
    void chooseFirmware (const std::vector<std::vector<uint8_t>>& firmwareMessages, const juce::String& name)
    {
        chooseFile (name, joined (firmwareMessages));
    }

    void chooseFile (const juce::String& name, const std::vector<uint8_t>& bytes)
    {
        page->fileDialogStandIn = [] (const MainComponent::FileDialogRequest&) {};
        page->chooseUpgradeFile();
        page->loadUpgradeFileFrom (writeBytes (folder.file (name), bytes));
    }

    /** Whether the link has sent only its own requests: nothing of a firmware file. */
    bool sentOnlyRequests() const
    {
        return std::all_of (sentOverMidi().begin(), sentOverMidi().end(), [] (const FakeMidiDevices::Bytes& message)
        {
            return message == ReferenceMessages::deviceIdRequest || message == ReferenceMessages::deviceInfoRequest
                || message == ReferenceMessages::trackStatusRequest;
        });
    }

    /** The firmware messages sent over MIDI (four bytes each; the link's own requests have six). */
    std::vector<std::vector<uint8_t>> sentFirmware() const
    {
        std::vector<std::vector<uint8_t>> firmware;

        for (const auto& message : sentOverMidi())
            if (message.size() == 4)
                firmware.push_back (message);

        return firmware;
    }

    /** The first messages sent over MIDI, as many as given. */
    std::vector<std::vector<uint8_t>> firstSent (size_t count) const
    {
        const auto& sent = sentOverMidi();
        return { sent.begin(), sent.begin() + (long) std::min (count, sent.size()) };
    }

    TemporaryFolder folder;
    const std::vector<std::vector<uint8_t>> messages = firmwareMessages();
};

TEST_F (FirmwareFileMidiUpgradeTest, SysexFileStreamsFromTheNextTickAndShowsProgressAndTheEnd)
{
    chooseFirmware (messages, "firmware.syx");
    deviceIdText.set ("QV2");

    ASSERT_TRUE (sentOverMidi().empty());
    tick();
    ASSERT_EQ (sentOverMidi().size(), 1u);
    EXPECT_EQ (sentOverMidi()[0], messages[0]);

    // The tenth tick shows the progress before it sends its message: nine of twenty sent.
    tick (9);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade 45% complete,");

    tick (11);
    EXPECT_EQ (firstSent (messages.size()), messages);
    EXPECT_EQ (upgradeLength.load(), 0);

    tick (9);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade done.");
    EXPECT_TRUE (deviceIdText.isEmpty()) << "the identity is asked for again";
}

TEST_F (FirmwareFileMidiUpgradeTest, FileChosenDuringTheStreamIsRefusedAndTheProgressSaysSoUntilTheEnd)
{
    chooseFirmware (messages, "firmware.syx");
    tick (3);

    chooseFirmware ({ { 0xF0, 0x7E, 0x7E, 0xF7 } }, "other.syx");
    EXPECT_EQ (upgradeLength.load(), 80);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade 0%, new file refused");

    // The next progress keeps the refusal in view: nine of twenty sent at the tenth tick.
    tick (7);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade 45%, new file refused");

    tick (10);
    EXPECT_EQ (firstSent (messages.size()), messages);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade 95%, new file refused");

    // The end is told as ever, and the progress of a next file is plain again.
    tick (10);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade done.");
    chooseFirmware (messages, "firmware.syx");
    tick (10);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade 45% complete,");
}

TEST_F (FirmwareFileMidiUpgradeTest, FileThatIsNotACleanSysexStreamIsRefusedSayingWhereAndNothingIsSent)
{
    const auto forty = firmwareMessages (40);
    const std::string text = "Load this into the device\n";

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* shown;
    };

    const std::vector<Case> cases {
        { "a text file", { text.begin(), text.end() }, "Not a SysEx file: byte 0 is 4C" },
        { "a .bin renamed", patternBytes (3000, 0x9A), "Not a SysEx file: byte 0 is 9A" },
        { "junk after message 40", joined (forty, { 'j', 'u', 'n', 'k' }), "Not a SysEx file: byte 160 is 6A" },
        { "two stray bytes after the last message", joined (forty, { 0x0D, 0x0A }), "Not a SysEx file: byte 160 is 0D" },
        { "a status byte inside message 3", joined ({ forty[0], forty[1], { 0xF0, 0x02, 0x90, 0xF7 } }), "Not a SysEx file: byte 10 is 90" },
        { "an empty message", joined ({ forty[0], { 0xF0, 0xF7 }, forty[1] }), "Not a SysEx file: byte 5 is F7" },
        { "the last message cut", joined (forty, { 0xF0, 0x01, 0x02 }), "Not a SysEx file: no F7 at the end" },
    };

    // Each file is chosen with the MIDI link on, which no device answers: it hands over to the
    // network after ten ticks.
    const auto midiLinkOn = [this]
    {
        linkMode = linkModeMidi;
        page->midiLink.unansweredSends = 0;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        midiLinkOn();
        chooseFile ("firmware.syx", c.bytes);
        EXPECT_EQ (page->statusLabel.getText(), c.shown);
        EXPECT_EQ (upgradeLength.load(), 0);
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::idle);

        tick (30);
        EXPECT_TRUE (sentOnlyRequests());
        EXPECT_EQ (page->statusLabel.getText(), c.shown) << "no upgrade ran, so none is done";
    }

    // A file of clean messages only goes out whole, as ever.
    midiLinkOn();
    chooseFirmware (forty, "firmware.syx");
    tick (60);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade done.");
    EXPECT_EQ (sentFirmware(), forty);
}

/** The main page on a computer with a MIDI input but no MIDI output. */
class FirmwareFileWithoutMidiOutputTest : public FirmwareFileMidiUpgradeTest
{
protected:
    FirmwareFileWithoutMidiOutputTest() { withMidiOutput = false; }
};

TEST_F (FirmwareFileWithoutMidiOutputTest, SysexFileIsRefusedAndNothingIsLeftForTheNetworkLink)
{
    chooseFirmware (messages, "firmware.syx");
    EXPECT_EQ (page->statusLabel.getText(), "No MIDI output: upgrade not sent");
    EXPECT_EQ (upgradeLength.load(), 0);

    tick (30);
    EXPECT_EQ (page->statusLabel.getText(), "No MIDI output: upgrade not sent");
    EXPECT_EQ (beginUpgradeSend (UpgradeLink::network), 0) << "the network link sends whatever is pending";

    // Chosen while the network link is on, a ".bin" is taken as before.
    linkMode = linkModeNetwork;
    chooseFile ("firmware.bin", patternBytes (3000, 4));
    EXPECT_EQ (upgradeLength.load(), 3000);
}

TEST_F (FirmwareFileMidiUpgradeTest, TooLargeOrEmptyFileIsRefusedWithAStatusTextAndTheWaitingImageStillStreams)
{
    chooseFirmware (messages, "firmware.syx");

    // SysEx messages and one byte more than the buffer holds: none of it may go out.
    const auto tooLarge = tooLargeSysex();
    const auto empty = folder.file ("empty.syx");
    ASSERT_TRUE (empty.create().wasOk());

    page->chooseUpgradeFile();
    page->loadUpgradeFileFrom (writeBytes (folder.file ("too-large.syx"), tooLarge));
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade file too large: 1000001 > 1000000 bytes");
    EXPECT_EQ (upgradeLength.load(), 80);

    page->chooseUpgradeFile();
    page->loadUpgradeFileFrom (empty);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade file is empty");
    EXPECT_EQ (upgradeLength.load(), 80);

    tick (21);
    EXPECT_EQ (firstSent (messages.size() + 1), messages);
    EXPECT_EQ (upgradeLength.load(), 0);
}

TEST_F (FirmwareFileMidiUpgradeTest, FileRefusedForAReasonOfItsOwnDuringTheStreamGetsTheStreamsRefusal)
{
    const auto empty = folder.file ("empty.syx");
    ASSERT_TRUE (empty.create().wasOk());

    const std::vector<std::pair<const char*, juce::File>> refused {
        { "an empty file", empty },
        { "a file too large", writeBytes (folder.file ("too-large.syx"), tooLargeSysex()) },
        { "a missing file", folder.file ("missing.syx") },
    };

    // Nine of twenty messages are out at the tenth tick.
    chooseFirmware (messages, "firmware.syx");
    tick (10);
    ASSERT_EQ (page->statusLabel.getText(), "Upgrade 45% complete,");

    // Whatever else is wrong with it, the file was chosen while the stream ran.
    for (const auto& [what, file] : refused)
    {
        SCOPED_TRACE (what);
        page->chooseUpgradeFile();
        page->loadUpgradeFileFrom (file);
        EXPECT_EQ (page->statusLabel.getText(), "Upgrade 45%, new file refused");
        EXPECT_EQ (upgradeLength.load(), 80);
    }

    tick (20);
    EXPECT_EQ (sentFirmware(), messages);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade done.");
}

TEST_F (FirmwareFileMidiUpgradeTest, ImageThatStopsShortOfItsEndIsToldAsFailedNotDone)
{
    // No file gets here so (the dialog refuses it), but the link may be handed such an image:
    // ten messages, a stray byte, ten more.
    const auto ten = firmwareMessages (10);
    const auto image = joined (ten, joined ({ { 0x00 } }, joined (ten)));
    ASSERT_TRUE (beginUpgradeLoad());
    std::copy (image.begin(), image.end(), upgradeBuffer);
    publishUpgradeImage ((int) image.size(), UpgradeLink::midi);
    deviceIdText.set ("QV2");

    tick (20);
    EXPECT_EQ (sentFirmware(), ten) << "the stream stops at the stray byte";
    EXPECT_EQ (upgradeLength.load(), 0);

    // 40 of 81 bytes went out; the identity stays, so the text is not replaced by it.
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade failed at 49%");
    EXPECT_EQ (deviceIdText.get(), "QV2");
}

//==============================================================================
/** A firmware image waits for the link it was chosen for: a ".bin" chosen in network mode while no
    exchange runs, whatever "Upgrade" is clicked later in MIDI mode. */
TEST_F (FirmwareFileMidiUpgradeTest, ImageChosenForTheNetworkIsNeverTakenUpByTheMidiLink)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        bool laterDialogCancelled;   // else still open
    };

    const std::vector<Case> cases {
        { "a .bin, later dialog cancelled", patternBytes (3000, 0x9A), true },
        { "a .bin, later dialog still open", patternBytes (3000, 0x9A), false },
        { "a .bin that begins like SysEx", joined ({ { 0xF0, 0x7D, 0x01, 0xF7 }, { 0xF0, 0x7D, 0x02, 0xF7 } }, patternBytes (2992, 0x9A)), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (c.image.size(), 3000u);
        linkMode = linkModeNetwork;
        chooseFile ("firmware.bin", c.image);
        ASSERT_EQ (upgradeLength.load(), 3000);

        // Back in MIDI mode the user clicks "Upgrade" again, and the device goes on answering.
        linkMode = linkModeMidi;
        const auto shownBefore = page->statusLabel.getText();
        page->chooseUpgradeFile();
        ASSERT_TRUE (upgradeOverMidi.load());

        if (c.laterDialogCancelled)
            page->loadUpgradeFileFrom (juce::File());

        for (int i = 0; i < 30; ++i)
        {
            page->midiLink.unansweredSends = 0;
            tick();
        }

        EXPECT_TRUE (sentOnlyRequests());
        EXPECT_EQ (page->statusLabel.getText(), shownBefore) << "no upgrade ran over MIDI, so none is done";

        // The image still waits, whole, for the network link.
        EXPECT_EQ (upgradeLength.load(), 3000);
        EXPECT_TRUE (bufferStartsWith (c.image));
        EXPECT_EQ (beginUpgradeSend (UpgradeLink::network), 3000);
        endUpgrade();
    }
}

TEST_F (FirmwareFileMidiUpgradeTest, SysexChosenAfterTheLinkTurnedToTheNetworkWaitsForTheMidiLink)
{
    MainComponent::FileDialogRequest request;
    page->fileDialogStandIn = [&request] (const MainComponent::FileDialogRequest& r) { request = r; };
    page->chooseUpgradeFile();
    ASSERT_EQ (request.pattern, "*.syx");

    // A device answers over the network while the dialog is open; then the file is chosen.
    linkMode = linkModeNetwork;
    page->loadUpgradeFileFrom (writeBytes (folder.file ("firmware.syx"), joined (messages)));
    EXPECT_EQ (upgradeLength.load(), 80);
    EXPECT_EQ (beginUpgradeSend (UpgradeLink::network), 0) << "a SysEx file is never sent as a firmware image";

    // When the MIDI link is in use again, the file goes out there, whole.
    tick (10);
    EXPECT_TRUE (sentOverMidi().empty());
    linkMode = linkModeMidi;
    deviceIdText.set ("QV2");
    tick (30);
    EXPECT_EQ (sentFirmware(), messages);
    EXPECT_EQ (page->statusLabel.getText(), "Upgrade done.");
}
