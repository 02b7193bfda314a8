#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "pages/AudioFileTab.h"
#include "pages/MainComponent.h"
#include "pages/QV2EffectsTab.h"

/** The window's content: the three pages as tabs. The pages are plain members; the tabbed
    component only points to them. */
class TabsComponent : public juce::Component
{
public:
    TabsComponent();
    ~TabsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Stops the MIDI input callbacks (shut-down, before the pages go). */
    void stopMidiInputs();

    MainComponent mainComponent;
    QV2EffectsTab effectsTab;
    AudioFileTab audioFileTab;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabsComponent)
};
