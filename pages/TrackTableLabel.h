#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label of the main page's track table. The table's labels are 30 high and stand 20 apart, so
    each overlaps its neighbours, but each draws one line of text at its top. This label therefore
    asks for a repaint of that line alone when its text changes, and skips painting when the area
    being painted misses the line: a changed value redraws neither its neighbours nor the empty rest
    of its own rectangle. What it draws is exactly what a juce::Label draws; whenever it might draw
    outside its line (a background or outline colour, more than one line, an open editor) it repaints
    and paints as a juce::Label does.

    With the standard look-and-feel and nothing but text to draw, it draws that text itself, the
    way the look-and-feel would, pixel for pixel, but without the work that leaves no pixel behind:
    the outline in a transparent colour that the look-and-feel strokes around every label, and the
    lookup of the laid-out text in a cache shared by every text drawn in the program (a playing
    device changes the table's texts several times a second, so they are seldom found there). The
    laid-out text is kept until the text, its font or its area change. */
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

    /** What the text's layout depends on: the layout is kept while these stay the same. */
    struct TextLayout
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<int> area;
        juce::Justification justification { juce::Justification::left };
        int maximumLines = 0;
        float minimumHorizontalScale = 0.0f;

        bool operator== (const TextLayout& other) const;
    };

    /** Whether the background and the outline are transparent (kept up to date as colours change). */
    bool drawsTextOnly = true;

    TextLayout laidOut;
    juce::GlyphArrangement glyphs;

    void checkColours();
    bool drawsAsStandardLabel();
    void paintText (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTableLabel)
};
