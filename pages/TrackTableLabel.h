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
    laid-out text is kept until the text, its font or its area change. A change then repaints only
    where the old text stood and where the new one stands, not the whole width of the line. While
    it draws text alone it is painted unclipped (the text stays inside it). */
class TrackTableLabel : public juce::Label
{
public:
    TrackTableLabel();
    ~TrackTableLabel() override;

    void paint (juce::Graphics& g) override;
    void colourChanged() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;

    /** Where the label draws, in its own coordinates: its one line of text, or the whole label
        when it may draw more than that line. */
    juce::Rectangle<int> getDrawnArea();

    /** What a repaint of the whole label asks to be redrawn: where the label's pixels stand now and
        where they will stand once it is painted again (the drawn area when that cannot be told). */
    juce::Rectangle<int> getAreaToRepaint();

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

    /** Where the pixels drawn so far may stand once the repaints asked for are done: the text as
        last repainted, or the whole label when that is not known. */
    juce::Rectangle<int> inkOnScreen;

    void checkColours();
    bool drawsAsStandardLabel();
    void forgetWhatIsOnScreen();
    /** Lays the text out as the look-and-feel would (no glyphs when there is nothing to draw). */
    void layOutText();
    /** Where glyphs in these cells may colour pixels, with room for smoothing and overhangs. */
    juce::Rectangle<int> inkArea (const juce::Rectangle<float>& cells) const;
    void paintText (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTableLabel)
};
