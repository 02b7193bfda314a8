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
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::pending);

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
        EXPECT_EQ (upgradeStage.load(), UpgradeStage::pending);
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

TEST_F (FirmwareFileMidiUpgradeTest, TooLargeOrEmptyFileIsRefusedWithAStatusTextAndTheWaitingImageStillStreams)
{
    chooseFirmware (messages, "firmware.syx");

    // SysEx messages of four bytes and one byte more than the buffer holds: none of it may go out.
    std::vector<uint8_t> tooLarge;

    while (tooLarge.size() < 1000001)
        tooLarge.insert (tooLarge.end(), { 0xF0, 0x7D, 0x01, 0xF7 });

    tooLarge.resize (1000001);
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
