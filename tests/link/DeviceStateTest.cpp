#include "tests/link/LinkTestSupport.h"

#include "link/NetworkExchange.h"
#include "link/QVMIDI.h"
#include "tests/support/StartUpValues.h"

using namespace linktest;

using DeviceState = DeviceStateFixture;

TEST (DeviceStateAtStart, HoldsTheStartUpValues)
{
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

TEST_F (DeviceState, AnImageIsNeverLongerThanTheBuffer)
{
    ASSERT_TRUE (beginUpgradeLoad());
    publishUpgradeImage (upgradeBufferSize + 5);
    EXPECT_EQ (upgradeLength.load(), upgradeBufferSize);
    EXPECT_EQ (beginUpgradeSend(), upgradeBufferSize);
    endUpgrade();
    EXPECT_EQ (upgradeLength.load(), 0);
}
