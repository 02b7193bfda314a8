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

class ControllerEditorTest : public MainPageTest
{
protected:
    void learn (int type, int number)
    {
        page->onMidiLearn (type, number);
        settleMessages();
    }

    void storeReply (int controller, uint8_t function, uint8_t minimum, uint8_t maximum)
    {
        const auto bytes = controllerReply (controller, function, minimum, maximum);
        page->onControllerSettings (bytes.data());
        settleMessages();
    }

    void choose (juce::ComboBox& combo, int itemId)
    {
        combo.setSelectedId (itemId);
        settleMessages();
    }

    void expectShown (const char* function, const char* minimum, const char* maximum)
    {
        EXPECT_EQ (page->controllerFunctionCombo.getText(), function);
        EXPECT_EQ (page->controllerMinimumCombo.getText(), minimum);
        EXPECT_EQ (page->controllerMaximumCombo.getText(), maximum);
    }
};

TEST_F (ControllerEditorTest, LearnOfAControlChangeShowsItsStoredSettingsWithoutSending)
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

TEST_F (ControllerEditorTest, EditSendsAllThreeShownValuesAndStoresThem)
{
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

TEST_F (ControllerEditorTest, EditsOnlyWhileTheTypeComboShowsCC)
{
    learn (2, 60);
    EXPECT_EQ (page->messageTypeCombo.getText(), "Note");
    expectShown ("", "", "");

    choose (page->controllerMinimumCombo, 5);
    choose (page->controllerMaximumCombo, 50);
    choose (page->controllerFunctionCombo, 3);
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_EQ (page->controllerFunction[60], 0);
    EXPECT_EQ (page->controllerMinimum[60], 0);

    choose (page->messageTypeCombo, 2);
    EXPECT_EQ (SysexQueue::size(), 0u) << "switching to CC sends nothing by itself";

    choose (page->controllerMaximumCombo, 51);
    EXPECT_EQ (drainQueue(), setController (60, 3, 4, 50));
}

TEST_F (ControllerEditorTest, ChoosingANumberByHandKeepsTheCombosAndEditsThatController)
{
    learn (1, 7);
    choose (page->messageNumberCombo, 21);
    expectShown (" ", "0", "127");
    EXPECT_EQ (SysexQueue::size(), 0u);

    storeReply (20, 0, 0, 127);
    choose (page->controllerMaximumCombo, 100);
    EXPECT_EQ (drainQueue(), setController (20, 0, 0, 99));
    EXPECT_EQ (page->controllerMaximum[20], 99);
    EXPECT_EQ (page->controllerMaximum[7], 127);
}

TEST_F (ControllerEditorTest, ABoundThatShowsNoItemSendsNothing)
{
    learn (0, 7);
    choose (page->messageTypeCombo, 2);
    choose (page->controllerFunctionCombo, 4);
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_EQ (page->controllerFunction[7], 0);

    choose (page->controllerMinimumCombo, 1);
    EXPECT_EQ (SysexQueue::size(), 0u) << "the maximum still shows nothing";
    choose (page->controllerMaximumCombo, 128);
    EXPECT_EQ (drainQueue(), setController (7, 4, 0, 127));
}

TEST_F (ControllerEditorTest, UnknownFunctionCodeIsShownAsNoItemWithoutSending)
{
    storeReply (9, 40, 1, 2);
    learn (1, 9);
    expectShown ("", "1", "2");
    EXPECT_EQ (SysexQueue::size(), 0u);
    EXPECT_EQ (page->controllerFunction[9], 40);
}

TEST_F (ControllerEditorTest, LearnOutsideTheThreeTypesOrNumbersIsIgnored)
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
