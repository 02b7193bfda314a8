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

TEST_F (DeviceState, AnImageLongerThanTheBufferIsNeverPublishedNorCut)
{
    // 1,000,000 bytes fill the buffer exactly; one byte more would have to be cut.
    ASSERT_TRUE (beginUpgradeLoad());
    EXPECT_FALSE (publishUpgradeImage (1000001));
    EXPECT_EQ (upgradeLength.load(), 0);
    EXPECT_EQ (upgradeStage.load(), UpgradeStage::idle);
    EXPECT_EQ (beginUpgradeSend(), 0) << "nothing for a link to send";

    ASSERT_TRUE (beginUpgradeLoad());
    EXPECT_TRUE (publishUpgradeImage (1000000));
    EXPECT_EQ (beginUpgradeSend(), 1000000);
    endUpgrade();
    EXPECT_EQ (upgradeLength.load(), 0);
}
