/*
 * Shows the three page members as tabs that fill the whole component, and lets shut-down stop the
 * main page's MIDI input before the pages go.
 */
#include "app/TabsComponent.h"

TabsComponent::TabsComponent()
{
    setTitle ("Quorvantelle Configure");
    setDescription ("A Utility To Configure Quorvantelle Software or Hardware");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    tabs.setTitle ("Categories");

    const auto tabColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker (0.1f);

    tabs.addTab ("Main", tabColour, &mainComponent, false);
    tabs.addTab ("QV2 Effects", tabColour, &effectsTab, false);
    tabs.addTab ("Audio Files", tabColour, &audioFileTab, false);

    addAndMakeVisible (tabs);
    setSize (1000, 650);
}

TabsComponent::~TabsComponent() = default;

void TabsComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void TabsComponent::resized()
{
    tabs.setBounds (0, 0, getWidth(), getHeight());
}

// Called from the application's shut-down after the network link stops, so that no MIDI callback
// reaches a page as it is destroyed.
void TabsComponent::stopMidiInputs()
{
    mainComponent.midiLink.closeInputs();
}
