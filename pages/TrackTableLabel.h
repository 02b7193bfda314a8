#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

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
    laid-out text is kept until the text, its font or its area change. A change of text then
    repaints only where the glyphs that differ stood and stand (a position moving from 12.5 to 12.6
    redraws the one digit), not the whole width of the line, and a paint draws only the glyphs its
    area reaches. A glyph drawn once is kept as a picture, shared by the table's labels, and copied
    from then on wherever it stands at the same fraction of a pixel (copying the picture gives the
    same pixels for a fraction of the work). While it draws text alone it is painted unclipped (the
    text stays inside it). */
class TrackTableLabel : public juce::Label
{
public:
    TrackTableLabel();
    ~TrackTableLabel() override;

    void paint (juce::Graphics& g) override;
    void colourChanged() override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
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
    class GlyphPictures;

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

    /** One glyph of the laid-out text that colours pixels: what it is, where it stands, and where
        its pixels may fall. */
    struct GlyphInk
    {
        int index = 0;   // in the glyph arrangement
        juce::juce_wchar character = 0;
        float left = 0.0f, right = 0.0f, baseline = 0.0f;
        juce::Rectangle<int> ink;

        /** The same glyph in the same place: it draws the same pixels in the same font and colour. */
        bool drawsAs (const GlyphInk& other) const;
    };

    /** What the screen will show once the repaints asked for are done. */
    struct OnScreen
    {
        bool known = false;   // not known: pixels drawn before may stand anywhere in the label
        std::vector<GlyphInk> glyphs;
        juce::Font font;
        juce::Colour colour;
    };

    /** Whether the background and the outline are transparent, and the colour the text is drawn in
        (kept up to date as colours, the look-and-feel and enablement change: a colour is looked up
        by a name found among all the program's strings, too slow to do for every change of text). */
    bool drawsTextOnly = true;
    juce::Colour textColour;

    TextLayout laidOut;
    juce::GlyphArrangement glyphs;
    std::vector<GlyphInk> inks;   // of the glyphs that are not whitespace, in drawing order
    OnScreen onScreen;

    /** The bounds of the outlines of glyphs laid out in one font, from each glyph's origin, by
        character and advance (a squeezed glyph has its own). */
    struct Outlines
    {
        struct Bounds
        {
            juce::juce_wchar character;
            float advance;
            juce::Rectangle<float> bounds;
        };

        juce::Font font;
        float sideways = 0.5f;   // how far the renderer may move a glyph sideways, to the pixel grid
        std::vector<Bounds> known;
    };
    std::optional<Outlines> outlines;

    juce::SharedResourcePointer<GlyphPictures> pictures;

    void checkColours();
    bool drawsAsStandardLabel();
    void forgetWhatIsOnScreen();
    /** Lays the text out as the look-and-feel would (no glyphs when there is nothing to draw). */
    void layOutText();
    /** The laid-out glyph at this index, with where it may colour pixels (the whole label when its
        outline cannot be told). */
    GlyphInk glyphInk (int index);
    /** What a change from the one text to the other repaints: the glyphs that differ. */
    static juce::Rectangle<int> changedInk (const std::vector<GlyphInk>& before, const std::vector<GlyphInk>& after);
    void paintText (juce::Graphics& g);
    /** Whether g draws onto whole pixels of the screen as they are (no scale, no rotation), where a
        glyph's picture gives the same pixels as the glyph. */
    bool drawsPixelForPixel (juce::Graphics& g) const;
    /** Draws the glyph, from its picture when g draws pixel for pixel. */
    void drawGlyph (juce::Graphics& g, const GlyphInk& glyph, bool pixelForPixel);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTableLabel)
};
