#include "pages/MainComponent.h"

#include "link/AnswerOrder.h"
#include "link/DeviceMessages.h"
#include "link/ReadRequests.h"
#include "pages/ShownItem.h"

namespace
{
    constexpr int noControllerFunctionItem = 1000; // the blank item, which stands for code 0
    constexpr int ccTypeItem = 2;                  // "CC" in the message-type combo

    int controllerFunctionItemFor (int code) { return code != 0 ? code : noControllerFunctionItem; }
    int controllerFunctionFromItem (int itemId) { return itemId != noControllerFunctionItem ? itemId : 0; }

    /** Names a controller's function, minimum and maximum, as edits write them and answers report them. */
    auto controllerPart (int controller)
    {
        return [controller] (int part) { return AnswerOrder::Item { AnswerOrder::Topic::controller, controller, part }; };
    }
}

void MainComponent::buildControllerEditor()
{
    controllerFunctionCombo.addItem (" ", noControllerFunctionItem);
    controllerFunctionCombo.addItem ("Track Volume", 1);
    controllerFunctionCombo.addItem ("Feedback", 2);

    for (int n = 1; n <= trackCount; ++n)
        controllerFunctionCombo.addItem ("Track " + juce::String (n) + " Volume", n + 2);

    for (int n = 1; n <= trackCount; ++n)
        controllerFunctionCombo.addItem ("Track " + juce::String (n) + " Feedback", n + 10);

    controllerFunctionCombo.addItem ("Speed", 19);
    controllerFunctionCombo.addItem ("Pan", 20);

    for (int n = 1; n <= trackCount; ++n)
        controllerFunctionCombo.addItem ("Track " + juce::String (n) + " Pan", n + 20);

    addAndMakeVisible (controllerFunctionCombo);
    controllerFunctionCombo.onChange = [this] { sendControllerSettings(); };

    for (int value = 0; value < controllerValueCount; ++value)
    {
        controllerMinimumCombo.addItem (juce::String (value), value + 1);
        controllerMaximumCombo.addItem (juce::String (value), value + 1);
    }

    addAndMakeVisible (controllerMinimumCombo);
    addAndMakeVisible (controllerMaximumCombo);
    controllerMinimumCombo.onChange = [this] { sendControllerSettings(); };
    controllerMaximumCombo.onChange = [this] { sendControllerSettings(); };

    controllerFunctionLabel.setText ("Controller Func", juce::dontSendNotification);
    controllerMinimumLabel.setText ("Controller Min", juce::dontSendNotification);
    controllerMaximumLabel.setText ("Controller Max", juce::dontSendNotification);
    addAndMakeVisible (controllerFunctionLabel);
    addAndMakeVisible (controllerMinimumLabel);
    addAndMakeVisible (controllerMaximumLabel);
}

//==============================================================================
void MainComponent::onControllerSettings (const uint8_t* settings)
{
    if (settings == nullptr)
        return;

    AnsweredReport<ControllerSettingsBytes> report;
    std::copy (settings, settings + report.value.size(), report.value.begin());
    report.answer = AnswerOrder::currentAnswer();

    controllerReports.replace (report);
}

void MainComponent::storeControllerSettings (const ControllerSettingsBytes& settings, AnswerOrder::Stamp answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto fits = true;

    for (size_t c = 0; c < (size_t) controllerCount; ++c)
    {
        std::array<int8_t, 3> values { (int8_t) settings[c], (int8_t) settings[controllerCount + c], (int8_t) settings[2 * controllerCount + c] };

        // A controller written since the device sent this keeps what was sent; news there that no
        // edit expected asks for the controllers again.
        fits = AnswerOrder::keepEditedParts (values, answer, controllerPart ((int) c)) && fits;
        controllerFunction[c] = values[0];
        controllerMinimum[c] = values[1];
        controllerMaximum[c] = values[2];
    }

    if (! fits)
        AnswerOrder::askAgain (ReadRequests::controllerSettings(), answer);

    controllerSettingsKnown = true;

    // What the combos show gives way to what the device holds, also a choice made before it was heard.
    if (messageTypeCombo.getSelectedId() == ccTypeItem && messageNumberCombo.getSelectedId() >= 1)
        showControllerSettings (messageNumberCombo.getSelectedId() - 1);
}

void MainComponent::showControllerSettings (int controller)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (controller < 0 || controller >= controllerCount)
        return;

    const auto c = (size_t) controller;

    // Showing the stored values is not an edit: nothing goes back to the device.
    controllerFunctionCombo.setSelectedId (controllerFunctionItemFor (controllerFunction[c]), juce::dontSendNotification);
    controllerMinimumCombo.setSelectedId (controllerMinimum[c] + 1, juce::dontSendNotification);
    controllerMaximumCombo.setSelectedId (controllerMaximum[c] + 1, juce::dontSendNotification);
}

void MainComponent::clearControllerSettings()
{
    controllerFunctionCombo.setSelectedId (0, juce::dontSendNotification);
    controllerMinimumCombo.setSelectedId (0, juce::dontSendNotification);
    controllerMaximumCombo.setSelectedId (0, juce::dontSendNotification);
}

void MainComponent::sendControllerSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto numberId = messageNumberCombo.getSelectedId();

    if (messageTypeCombo.getSelectedId() != ccTypeItem || numberId < 1)
        return;

    const auto c = (size_t) (numberId - 1);

    // The combos show this controller's values; a stored function without an item stays as it is
    // until the user chooses another.
    const auto function = ShownItem::isUntouched (controllerFunctionCombo, controllerFunctionItemFor (controllerFunction[c]))
                              ? (int) controllerFunction[c]
                              : controllerFunctionFromItem (controllerFunctionCombo.getSelectedId());
    const auto minimum = controllerMinimumCombo.getSelectedId() - 1;
    const auto maximum = controllerMaximumCombo.getSelectedId() - 1;

    // A bound that shows no item has no 7-bit value to send.
    if (minimum < 0 || maximum < 0)
        return;

    const std::array<int, 3> before { controllerFunction[c], controllerMinimum[c], controllerMaximum[c] };
    const std::array<int, 3> after { function, minimum, maximum };

    controllerFunction[c] = (int8_t) function;
    controllerMinimum[c] = (int8_t) minimum;
    controllerMaximum[c] = (int8_t) maximum;

    // Before the device has reported its controllers the choice is held but not sent: the two
    // values the user did not touch would go out over what the device holds. Its report, when it
    // comes, takes the choice's place.
    if (after != before && controllerSettingsKnown)
        AnswerOrder::pushEdit (makeSetControllerSettings ((int) c, function, minimum, maximum),
                               AnswerOrder::writtenParts (before, after, controllerPart ((int) c)));
}
