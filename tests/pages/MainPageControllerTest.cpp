#include "tests/pages/MainPageFixture.h"

namespace
{
    std::array<uint8_t, 384> controllerReply (int controller, uint8_t function, uint8_t minimum, uint8_t maximum)
    {
        std::array<uint8_t, 384> bytes {};

        for (size_t c = 0; c < 128; ++c)
            bytes[256 + c] = 127;

        bytes[(size_t) controller] = function;
        bytes[128 + (size_t) controller] = minimum;
        bytes[256 + (size_t) controller] = maximum;
        return bytes;
    }

    std::vector<Bytes> setController (uint8_t c, uint8_t f, uint8_t lo, uint8_t hi)
    {
        return { sysexMessage (0x13, { c, f, lo, hi }) };
    }
}

class MainComponentControllerTest : public MainComponentTest
{
protected:
    void learn (int type, int number)
    {
        page->onMidiLearn (type, number);
        settle();
    }

    void storeReply (int controller, uint8_t function, uint8_t minimum, uint8_t maximum)
    {
        storeReply (controllerReply (controller, function, minimum, maximum));
    }

    void storeReply (const std::array<uint8_t, 384>& bytes)
    {
        page->onControllerSettings (bytes.data());
        settle();
    }

    void choose (juce::ComboBox& combo, int itemId)
    {
        combo.setSelectedId (itemId);
        settle();
    }

    void expectShown (const char* function, const char* minimum, const char* maximum)
    {
        EXPECT_EQ (page->controllerFunctionCombo.getText(), function);
        EXPECT_EQ (page->controllerMinimumCombo.getText(), minimum);
        EXPECT_EQ (page->controllerMaximumCombo.getText(), maximum);
    }
};

TEST_F (MainComponentControllerTest, LearnOfAControlChangeShowsItsStoredSettingsWithoutSending)
{
    learn (1, 7);
    EXPECT_EQ (page->messageTypeCombo.getText(), "CC");
    EXPECT_EQ (page->messageNumberCombo.getText(), "7");
    expectShown (" ", "0", "127");
    EXPECT_EQ (page->controllerFunctionCombo.getSelectedId(), 1000);

    storeReply (64, 20, 5, 90);
    expectShown (" ", "0", "127");   // a reply alone changes no combo
    learn (1, 64);
    expectShown ("Pan", "5", "90");
    EXPECT_EQ (SysexQueue::size(), 0u);
}

// Control change 0, the first number: a choice made before the device has reported its controllers
// is held, not sent, and the report shows the device's values at once, without selecting it again.
TEST_F (MainComponentControllerTest, AChoiceForControlChange0BeforeTheReportGivesWayToTheDevicesValues)
{
    learn (1, 0);
    ASSERT_EQ (page->messageNumberCombo.getText(), "0");
    choose (page->controllerMinimumCombo, 21);
    EXPECT_EQ (SysexQueue::size(), 0u) << "held";
    EXPECT_EQ (page->controllerMinimum[0], 20);
    expectShown (" ", "20", "127");

    storeReply (0, 20, 5, 90);
    {
        SCOPED_TRACE ("controller 0 as the device reports it");
        expectShown ("Pan", "5", "90");
    }

    EXPECT_EQ (page->controllerMinimum[0], 5);
    EXPECT_EQ (SysexQueue::size(), 0u);

    // From then on an edit sends what the device holds beside the value changed.
    choose (page->controllerMaximumCombo, 101);
    EXPECT_EQ (drainQueue(), setController (0, 20, 5, 100));
}

TEST_F (MainComponentControllerTest, EditSendsAllThreeShownValuesAndStoresThem)
{
    storeReply (7, 0, 0, 127);
    learn (1, 7);
    choose (page->controllerMinimumCombo, 11);
    EXPECT_EQ (drainQueue(), setController (7, 0, 10, 127));
    EXPECT_EQ (page->controllerMinimum[7], 10);

    choose (page->controllerFunctionCombo, 19);
    EXPECT_EQ (drainQueue(), setController (7, 19, 10, 127));
    EXPECT_EQ (page->controllerFunction[7], 19);

    // The blank item stands for no function.
    choose (page->controllerFunctionCombo, 1000);
    EXPECT_EQ (drainQueue(), setController (7, 0, 10, 127));
    EXPECT_EQ (page->controllerFunction[7], 0);
}

TEST_F (MainComponentControllerTest, EditsOnlyWhileTheTypeComboShowsCC)
{
    storeReply (60, 3, 4, 50);
    learn (2, 60);
    EXPECT_EQ (page->messageTypeCombo.getText(), "Note");
    expectShown ("", "", "");

    choose (page->controllerMinimumCombo, 5);
    choose (page->controllerMaximumCombo, 50);
    choose (page->controllerFunctionCombo, 4);
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_EQ (page->controllerFunction[60], 3);
    EXPECT_EQ (page->controllerMinimum[60], 4);

    // Switching to CC by hand shows controller 60 as stored, and sends nothing by itself.
    choose (page->messageTypeCombo, 2);
    expectShown ("Track 1 Volume", "4", "50");
    EXPECT_EQ (SysexQueue::size(), 0u);

    choose (page->controllerMaximumCombo, 52);
    EXPECT_EQ (drainQueue(), setController (60, 3, 4, 51));
}

TEST_F (MainComponentControllerTest, ChoosingATypeOrNumberByHandShowsThatControllerAsLearnDoes)
{
    auto bytes = controllerReply (64, 20, 5, 90);
    bytes[70] = 11;           // Track 1 Feedback
    bytes[128 + 70] = 2;
    bytes[256 + 70] = 117;
    storeReply (bytes);

    learn (1, 64);
    expectShown ("Pan", "5", "90");

    choose (page->messageNumberCombo, 71);
    expectShown ("Track 1 Feedback", "2", "117");
    EXPECT_EQ (SysexQueue::size(), 0u);

    // Only the field the user changed differs from controller 70's own values.
    choose (page->controllerMaximumCombo, 121);
    EXPECT_EQ (drainQueue(), (std::vector<Bytes> { { 0xF0, 0x00, 0x5A, 0x1C, 0x13, 0x46, 0x0B, 0x02, 0x78, 0xF7 } }));
    EXPECT_EQ (page->controllerFunction[64], 20);
    EXPECT_EQ (page->controllerMinimum[64], 5);

    // Any other message type empties the combos, as a learn of it does; CC again shows the controller.
    choose (page->messageTypeCombo, 3);
    expectShown ("", "", "");
    choose (page->messageTypeCombo, 2);
    expectShown ("Track 1 Feedback", "2", "120");
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MainComponentControllerTest, ABoundThatShowsNoItemSendsNothing)
{
    // A malformed reply byte of 0x80 or more reads as a negative bound, which no item shows.
    auto bytes = controllerReply (7, 0, 0, 127);
    bytes[128 + 7] = 0x90;
    storeReply (bytes);

    learn (1, 7);
    expectShown (" ", "", "127");
    choose (page->controllerFunctionCombo, 4);
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_EQ (page->controllerFunction[7], 0);

    choose (page->controllerMinimumCombo, 1);
    EXPECT_EQ (drainQueue(), setController (7, 4, 0, 127));
}

TEST_F (MainComponentControllerTest, UnknownFunctionCodeIsShownAsNoItemAndKeptByAnEditOfABound)
{
    storeReply (9, 40, 1, 2);
    learn (1, 9);
    expectShown ("", "1", "2");
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_EQ (page->controllerFunction[9], 40);

    choose (page->controllerMaximumCombo, 11);
    EXPECT_EQ (drainQueue(), setController (9, 40, 1, 10));

    // Choosing the blank item is the user's own choice of no function.
    choose (page->controllerFunctionCombo, 1000);
    EXPECT_EQ (drainQueue(), setController (9, 0, 1, 10));
}

TEST_F (MainComponentControllerTest, LearnOutsideTheThreeTypesOrNumbersIsIgnored)
{
    learn (1, 7);

    for (const auto& [type, number] : { std::pair (1, 128), std::pair (3, 5), std::pair (-1, 5), std::pair (0, -1) })
    {
        learn (type, number);
        EXPECT_EQ (page->messageTypeCombo.getText(), "CC");
        EXPECT_EQ (page->messageNumberCombo.getText(), "7");
        expectShown (" ", "0", "127");
    }
}
