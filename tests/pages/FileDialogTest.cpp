/*
 * Checks which file dialog each of the page's configuration and upgrade buttons requests, and what
 * happens once the dialog returns. The fixture swaps the dialog for a callback that records each
 * request. expectRequest checks the one pending request and then clears it, so each click is
 * checked on its own. The tests then call the page's callbacks directly, passing either the
 * chooser the click made (a cancel) or a real file.
 */
#include "tests/pages/MainPageFixture.h"
#include "tests/pages/TemporaryFolder.h"

#include "link/platform/DocumentsFolder.h"
#include "pages/FirmwareFile.h"

namespace
{
    // Flag values the page must pass for open and save dialogs, compared as plain ints.
    constexpr int openFlags = 5;
    constexpr int saveFlags = 6;
}

/** The page's file buttons with the dialog replaced: each click hands over its request instead. */
class MainComponentFileDialogTest : public MainComponentTest
{
protected:
    void SetUp() override
    {
        MainComponentTest::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        page->fileDialogStandIn = [this] (const MainComponent::FileDialogRequest& request) { requests.push_back (request); };
    }

    void expectRequest (const char* title, const char* pattern, int flags)
    {
        // ASSERT stops the test here, so indexing requests[0] below never runs on an empty list.
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].title, title);
        EXPECT_EQ (requests[0].pattern, pattern);
        EXPECT_EQ (requests[0].flags, flags);
        EXPECT_EQ (requests[0].startLocation, userDocumentsFolder());
        requests.clear();
    }

    std::vector<MainComponent::FileDialogRequest> requests;
};

TEST_F (MainComponentFileDialogTest, ConfigurationButtonsAskForJsonFilesAndCancellingTouchesNothing)
{
    const auto untouched = page->midiButtons;

    page->saveConfigButton.onClick();
    expectRequest ("Configuration File", "*.json", saveFlags);
    // The callback below needs the chooser this click created.
    ASSERT_NE (page->fileChooser, nullptr);

    // A cancelled dialog hands its callback a chooser with no result.
    page->saveConfig (*page->fileChooser);

    const auto* const saveChooser = page->fileChooser.get();
    page->loadConfigButton.onClick();
    expectRequest ("Configuration File", "*.json", openFlags);
    EXPECT_NE (page->fileChooser.get(), saveChooser) << "each click makes a fresh chooser";

    page->loadConfig (*page->fileChooser);
    EXPECT_TRUE (drainQueue().empty());
    EXPECT_EQ (page->midiButtons, untouched);
    EXPECT_FALSE (upgradeOverMidi.load()) << "only the upgrade button sets the flag";
}

TEST_F (MainComponentFileDialogTest, UpgradeButtonOffersTheFileOfTheLinkModeAtTheClickAndSetsTheFlagEvenWhenCancelled)
{
    struct Case
    {
        int mode;
        bool flagBefore;
        const char* pattern;
        bool overMidi;
    };

    // Each case sets the flag opposite to its expected value, proving the click overwrites it;
    // mode 0 is treated like MIDI.
    const std::vector<Case> cases {
        { linkModeNetwork, true, "*.bin", false },
        { linkModeMidi, false, "*.syx", true },
        { 0, false, "*.syx", true },
    };

    for (const auto& c : cases)
    {
        linkMode = c.mode;
        upgradeOverMidi = c.flagBefore;

        page->upgradeButton.onClick();
        expectRequest ("Upgrade File", c.pattern, openFlags);
        EXPECT_EQ (upgradeOverMidi.load(), c.overMidi) << c.pattern;

        // Cancelled: the callback gets no file; the flag stays as the click set it, and nothing is loaded.
        ASSERT_NE (page->fileChooser, nullptr);
        loadUpgradeFile (*page->fileChooser);
        EXPECT_EQ (upgradeOverMidi.load(), c.overMidi) << c.pattern;
        EXPECT_EQ (upgradeLength.load(), 0) << c.pattern;
    }
}

TEST_F (MainComponentFileDialogTest, FileChosenAfterTheModeChangedIsLoadedWithTheFlagOfTheClick)
{
    TemporaryFolder folder;
    const auto image = folder.file ("firmware.syx");
    const std::array<uint8_t, 3> bytes { 0xF0, 0x01, 0xF7 };
    image.replaceWithData (bytes.data(), bytes.size());

    linkMode = linkModeMidi;
    page->upgradeButton.onClick();
    expectRequest ("Upgrade File", "*.syx", openFlags);

    // Changing the mode after the click must not matter: the 3-byte file loads with the flag the
    // MIDI click set.
    linkMode = linkModeNetwork;
    loadUpgradeFile (image);

    EXPECT_EQ (upgradeLength.load(), 3);
    EXPECT_TRUE (upgradeOverMidi.load());
}
