#include "tests/pages/MainPageFixture.h"
#include "tests/pages/TemporaryFolder.h"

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

    /** Twenty SysEx messages of four bytes: F0 n 2n F7. */
    std::vector<std::vector<uint8_t>> firmwareMessages()
    {
        std::vector<std::vector<uint8_t>> messages;

        for (uint8_t n = 0; n < 20; ++n)
            messages.push_back ({ 0xF0, n, (uint8_t) (2 * n), 0xF7 });

        return messages;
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

TEST_F (FirmwareFileTest, LoadsTheFirstMillionBytesAtMost)
{
    struct Case
    {
        size_t fileSize;
        int expectedLength;
    };

    const std::vector<Case> cases { { 1500000, 1000000 }, { 1000000, 1000000 }, { 999999, 999999 }, { 1, 1 } };

    for (const auto& c : cases)
    {
        resetDeviceState();
        const auto bytes = patternBytes (c.fileSize, 3);
        loadUpgradeFile (writeBytes (folder.file ("image.bin"), bytes));

        EXPECT_EQ (upgradeLength.load(), c.expectedLength) << c.fileSize;
        EXPECT_TRUE (std::equal (upgradeBuffer, upgradeBuffer + c.expectedLength, bytes.begin())) << c.fileSize;
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::pending) << c.fileSize;
    }
}

TEST_F (FirmwareFileTest, NothingToReadStartsNothingAndLeavesAWaitingImageAsItWas)
{
    const auto empty = folder.file ("empty.syx");
    ASSERT_TRUE (empty.create().wasOk());

    struct Refused
    {
        const char* what;
        juce::File file;
    };

    const std::vector<Refused> refused {
        { "an empty file", empty },
        { "a missing file", folder.file ("missing.syx") },
        { "no file", juce::File() },
        { "a folder", folder.get() },
    };

    // Nothing waiting: nothing starts.
    for (const auto& r : refused)
    {
        resetDeviceState();
        loadUpgradeFile (r.file);
        EXPECT_EQ (upgradeLength.load(), 0) << r.what;
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::idle) << r.what;
    }

    // An image waiting: it stays as it was.
    const auto image = patternBytes (5000, 1);
    loadUpgradeFile (writeBytes (folder.file ("image.syx"), image));
    ASSERT_EQ (upgradeLength.load(), 5000);

    for (const auto& r : refused)
    {
        loadUpgradeFile (r.file);
        EXPECT_EQ (upgradeLength.load(), 5000) << r.what;
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::pending) << r.what;
        EXPECT_TRUE (bufferStartsWith (image)) << r.what;
    }
}

TEST_F (FirmwareFileTest, FileReplacesAnImageNoLinkHasTakenUp)
{
    loadUpgradeFile (writeBytes (folder.file ("first.bin"), patternBytes (3000, 1)));

    const auto second = patternBytes (1200, 9);
    loadUpgradeFile (writeBytes (folder.file ("second.bin"), second));

    EXPECT_EQ (upgradeLength.load(), 1200);
    EXPECT_TRUE (bufferStartsWith (second));
    EXPECT_EQ (beginUpgradeSend(), 1200);
    endUpgrade();
}

TEST_F (FirmwareFileTest, FileChosenWhileALinkSendsIsRefused)
{
    const auto first = patternBytes (3000, 1);
    loadUpgradeFile (writeBytes (folder.file ("first.bin"), first));
    ASSERT_EQ (beginUpgradeSend(), 3000);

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
            const auto length = beginUpgradeSend();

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
    /** Clicks "Upgrade" and loads a file of the given messages, as the dialog's callback would. */
    void chooseFirmware (const std::vector<std::vector<uint8_t>>& firmwareMessages, const juce::String& name)
    {
        std::vector<uint8_t> image;

        for (const auto& message : firmwareMessages)
            image.insert (image.end(), message.begin(), message.end());

        page->fileDialogStandIn = [] (const MainComponent::FileDialogRequest&) {};
        page->chooseUpgradeFile();
        loadUpgradeFile (writeBytes (folder.file (name), image));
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

TEST_F (FirmwareFileMidiUpgradeTest, FileChosenDuringTheStreamIsRefused)
{
    chooseFirmware (messages, "firmware.syx");
    tick (3);

    chooseFirmware ({ { 0xF0, 0x7E, 0x7E, 0xF7 } }, "other.syx");
    EXPECT_EQ (upgradeLength.load(), 80);

    tick (17);
    EXPECT_EQ (firstSent (messages.size()), messages);
}
