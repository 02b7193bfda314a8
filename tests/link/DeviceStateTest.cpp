/*
 * Checks the device state globals against their start-up values and the bounds of the firmware
 * upgrade buffer. The fixture resets the state and clears the outgoing SysEx queue before and
 * after each test. The upgrade test runs load, publish and send in order and checks what a
 * rejected publish leaves behind.
 */
#include "tests/link/LinkTestSupport.h"

#include "link/NetworkExchange.h"
#include "link/QVMIDI.h"
#include "tests/support/StartUpValues.h"

using namespace linktest;

using DeviceState = DeviceStateFixture;

TEST (DeviceStateAtStart, HoldsTheStartUpValues)
{
    // Each entry pairs a label with its check, so a failure names the value that differs.
    expectAtProcessStart ([]
    {
        return std::vector<StartUpValue> {
            { "linkMode 1 (MIDI)", linkMode.load() == 1 },
            { "deviceIdText empty", deviceIdText.isEmpty() },
            { "deviceInfoText empty", deviceInfoText.isEmpty() },
            { "trackStatus all zero", allBytesZero (trackStatus.get()) },
            { "deviceSettings all zero", allBytesZero (deviceSettings.get()) },
            { "effectAssignments all zero", allBytesZero (effectAssignments.get()) },
            { "upgradeBuffer all zero", allBytesZero (upgradeBuffer) },
            { "upgradeLength 0", upgradeLength.load() == 0 },
            { "upgradeOverMidi false", ! upgradeOverMidi.load() },
            { "noMoreDeviceMessages false", ! noMoreDeviceMessages.load() },
            { "unansweredStatusQueries 0", unansweredStatusQueries.load() == 0 },
            { "deviceMessageCountdown 5", deviceMessageCountdown.load() == 5 },
            { "pollIdleTicks 0", pollIdleTicks == 0 },
            { "no listener registered", registeredListeners().empty() },
            { "outgoing queue empty", SysexQueue::size() == 0 },
        };
    });
}

TEST_F (DeviceState, AnImageLongerThanTheBufferIsNeverPublishedNorCut)
{
    // 1,000,000 bytes fill the buffer exactly; one byte more would have to be cut.
    ASSERT_TRUE (beginUpgradeLoad());
    EXPECT_FALSE (publishUpgradeImage (1000001, UpgradeLink::network));
    // A rejected publish must leave the length at 0 and the stage idle rather than keep a partial
    // image.
    EXPECT_EQ (upgradeLength.load(), 0);
    EXPECT_EQ (upgradeStage.load(), UpgradeStage::idle);
    EXPECT_EQ (beginUpgradeSend (UpgradeLink::network), 0) << "nothing for a link to send";

    // Loading must start again after a rejected publish.
    ASSERT_TRUE (beginUpgradeLoad());
    EXPECT_TRUE (publishUpgradeImage (1000000, UpgradeLink::network));
    EXPECT_EQ (beginUpgradeSend (UpgradeLink::network), 1000000);
    endUpgrade();
    // endUpgrade clears the published length.
    EXPECT_EQ (upgradeLength.load(), 0);
}
