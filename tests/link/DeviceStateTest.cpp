#include "tests/link/LinkTestSupport.h"

using namespace linktest;

using DeviceState = DeviceStateFixture;

// Runs without the fixture: it reads the values as static initialisation left them.
TEST (DeviceStateAtStart, HoldsTheStartUpValues)
{
    EXPECT_EQ (linkMode, linkModeMidi);
    EXPECT_TRUE (deviceIdText.isEmpty());
    EXPECT_TRUE (deviceInfoText.isEmpty());
    EXPECT_EQ (upgradeLength, 0);
    EXPECT_FALSE (upgradeOverMidi);
    EXPECT_FALSE (noMoreDeviceMessages);
    EXPECT_EQ (unansweredStatusQueries, 0);
    EXPECT_TRUE (registeredListeners().empty());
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
