#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Records the areas a component is asked to repaint (its own and its children's), in its own
    coordinates, and paints it as usual. The component owns it once given:
        auto* recorder = new RepaintRecorder (component);   // component.setCachedComponentImage (recorder) */
struct RepaintRecorder : public juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& c) : owner (c) { owner.setCachedComponentImage (this); }

    void paint (juce::Graphics& g) override   { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override              { areas.push_back (owner.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override   { areas.push_back (area); return true; }
    void releaseResources() override {}

    juce::Component& owner;
    std::vector<juce::Rectangle<int>> areas;
};
