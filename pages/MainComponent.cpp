#include "pages/MainComponent.h"

#include "link/NetworkLink.h"

namespace
{
    const juce::Colour buttonColour { 0xff483d8b };
    const juce::Colour separatorColour { 0xffe6e6fa };
    constexpr int midiTickMs = 50;
}

MainComponent::MainComponent()
{
    buildPage();
}

MainComponent::MainComponent (std::unique_ptr<MidiPorts> ports)
    : midiLink (std::move (ports))
{
    buildPage();
}

MainComponent::~MainComponent()
{
    stopTimer();
    // Waits for any listener call in progress on a link thread; none reaches this page afterwards.
    unregisterListener (this);
}

void MainComponent::buildPage()
{
    // Until the device reports them, every controller drives nothing over its full range.
    controllerMaximum.fill (controllerValueCount - 1);

    // None until the device or the effects page reports the assignments.
    effectSlots.fill (noFunction);

    // A row never read holds no function: saved before a read, it goes to the file as none, not as
    // function 0, so loading that file later gives no button a function the user never saw.
    for (auto& row : midiButtons)
        row.fill (noFunction);

    buildFrame();
    buildMidiButtonEditor();
    buildControllerEditor();
    buildSettingsPanel();
    buildTrackTable();
    startDeviceLink();
}

void MainComponent::buildFrame()
{
    for (auto* button : { &readButton, &upgradeButton, &saveConfigButton, &loadConfigButton })
    {
        button->setColour (juce::TextButton::buttonColourId, buttonColour);
        addAndMakeVisible (*button);
    }

    statusLabel.setText ("No QV connected", juce::dontSendNotification);
    blankLabel.setText (" ", juce::dontSendNotification);
    midiButtonLabel.setText ("Midi Button:", juce::dontSendNotification);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (blankLabel);
    addAndMakeVisible (midiButtonLabel);

    readButton.onClick = [] { readFromDevice(); };
    saveConfigButton.onClick = [this] { chooseConfigToSave(); };
    loadConfigButton.onClick = [this] { chooseConfigToLoad(); };
    upgradeButton.onClick = [this] { chooseUpgradeFile(); };
}

void MainComponent::startDeviceLink()
{
    startNetworkLink();
    registerListener (this);
    midiLink.openDevices();
    startTimer (midiTickMs);
}

void MainComponent::resumeMidiTicks()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isTimerRunning())
        startTimer (midiTickMs);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (colourOfTab());

    g.setColour (separatorColour);

    const auto width = (float) getWidth();

    for (const auto y : { midiButtonLabel.getY() - 4, controllerFunctionCombo.getBottom() + 4, brightnessCombo.getBottom() + 4 })
        g.drawLine (0.0f, (float) y, width, (float) y, 2.0f);
}

void MainComponent::parentHierarchyChanged()
{
    // The track table changes several times a second. Inside a tab the page paints the tab's own
    // colour, which otherwise shows through it, and says it is opaque: then a change repaints the
    // page alone, not first the window, the tabs and their backgrounds beneath it.
    setOpaque (colourOfTab().isOpaque());
}

juce::Colour MainComponent::colourOfTab() const
{
    if (auto* tabs = findParentComponentOfClass<juce::TabbedComponent>())
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            if (tabs->getTabContentComponent (i) == this)
                return tabs->getTabBackgroundColour (i);

    return juce::Colours::transparentBlack;
}

//==============================================================================
void MainComponent::resized()
{
    readButton.setBounds (20, 20, 110, 40);
    upgradeButton.setBounds (140, 20, 110, 40);
    saveConfigButton.setBounds (260, 20, 110, 40);
    loadConfigButton.setBounds (380, 20, 110, 40);
    statusLabel.setBounds (20, 70, 250, 30);
    blankLabel.setBounds (295, 70, 400, 30);

    layoutTrackTable();

    midiButtonLabel.setBounds (20, 270, 100, 40);
    messageTypeCombo.setBounds (120, 270, 100, 40);
    messageNumberCombo.setBounds (220, 270, 100, 40);

    for (int k = 0; k < functionsPerRow; ++k)
    {
        functionLabels[(size_t) k].setBounds (125 * k, 310, 125, 30);
        functionCombos[(size_t) k].setBounds (125 * k, 340, 125, 40);
    }

    controllerFunctionLabel.setBounds (20, 380, 125, 30);
    controllerMinimumLabel.setBounds (155, 380, 125, 30);
    controllerMaximumLabel.setBounds (290, 380, 125, 30);
    controllerFunctionCombo.setBounds (20, 410, 125, 40);
    controllerMinimumCombo.setBounds (155, 410, 125, 40);
    controllerMaximumCombo.setBounds (290, 410, 125, 40);

    const auto settingsLabels = settingsLabelsOnScreen();
    const auto settingsCombos = settingsCombosOnScreen();

    for (int i = 0; i < 6; ++i)
    {
        settingsLabels[(size_t) i]->setBounds (20 + 125 * i, 460, 125, 30);
        settingsCombos[(size_t) i]->setBounds (20 + 125 * i, 490, 125, 40);
    }
}
