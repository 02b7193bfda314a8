#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label of the main page's track table. The table's labels are 30 high and stand 20 apart, so
    each overlaps its neighbours, but each draws one line of text at its top. This label therefore
    asks for a repaint of that line alone when its text changes, and skips painting when the area
    being painted misses the line: a changed value redraws neither its neighbours nor the empty rest
    of its own rectangle. What it draws is exactly what a juce::Label draws; whenever it might draw
    outside its line (a background or outline colour, more than one line, an open editor) it repaints
    and paints as a juce::Label does. */
class TrackTableLabel : public juce::Label
{
public:
    TrackTableLabel();
    ~TrackTableLabel() override;

    void paint (juce::Graphics& g) override;
    void colourChanged() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

    /** Where the label draws, in its own coordinates: its one line of text, or the whole label
        when it may draw more than that line. */
    juce::Rectangle<int> getDrawnArea();

private:
    class LineRepainter;
    class TextSource;

    /** Whether the background and the outline are transparent (kept up to date as colours change). */
    bool drawsTextOnly = true;

    void checkColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTableLabel)
};
