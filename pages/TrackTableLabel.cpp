#include "pages/TrackTableLabel.h"

#include <cmath>
#include <typeinfo>

/** Narrows the label's whole-label repaints (which a text change asks for) to the area that
    changes (getAreaToRepaint). JUCE consults a component's cached image before it passes a repaint
    on; this one keeps no image and paints the label as usual. */
class TrackTableLabel::LineRepainter : public juce::CachedComponentImage
{
public:
    explicit LineRepainter (TrackTableLabel& l) : label (l) {}

    void paint (juce::Graphics& g) override   { label.paintEntireComponent (g, false); }

    bool invalidateAll() override
    {
        const auto area = label.getAreaToRepaint();

        if (area == label.getLocalBounds())
            return true;

        if (! area.isEmpty())
            label.repaint (area);   // comes back through invalidate(), which passes it on

        return false;
    }

    bool invalidate (const juce::Rectangle<int>&) override   { return true; }
    void releaseResources() override {}

private:
    TrackTableLabel& label;
};

/** The label's text as a value that tells its listeners of a change at once. A juce::Label listens
    to its own text value, which by default tells it later, through a message of its own for every
    change: with a playing device that is a message per moved value, for a listener that then finds
    its text already set. */
class TrackTableLabel::TextSource : public juce::Value::ValueSource
{
public:
    juce::var getValue() const override   { return text; }

    void setValue (const juce::var& newValue) override
    {
        if (! newValue.equalsWithSameType (text))
        {
            text = newValue;
            sendChangeMessage (true);
        }
    }

private:
    juce::var text;
};

TrackTableLabel::TrackTableLabel()
{
    getTextValue().referTo (juce::Value (new TextSource()));
    setCachedComponentImage (new LineRepainter (*this));   // the component owns it
    checkColours();
}

TrackTableLabel::~TrackTableLabel()
{
    setCachedComponentImage (nullptr);
}

void TrackTableLabel::checkColours()
{
    drawsTextOnly = findColour (backgroundColourId).isTransparent() && findColour (outlineColourId).isTransparent();

    // Text alone stays inside the label, so the label need not be clipped to its bounds: a repaint
    // then skips the clipping work for every label it crosses. A background would fill whatever
    // the clip allowed, so a label that has one is clipped as usual.
    setPaintingIsUnclipped (drawsTextOnly);
}

void TrackTableLabel::colourChanged()
{
    checkColours();
    juce::Label::colourChanged();
}

void TrackTableLabel::lookAndFeelChanged()
{
    checkColours();
    forgetWhatIsOnScreen();
    juce::Label::lookAndFeelChanged();
}

void TrackTableLabel::parentHierarchyChanged()
{
    checkColours();   // the look-and-feel, and with it the colours, may come from the new parent
    forgetWhatIsOnScreen();
    juce::Label::parentHierarchyChanged();
}

void TrackTableLabel::resized()
{
    // The parent repaints the label whole when it moves or changes size; where its text now stands is not known here.
    forgetWhatIsOnScreen();
    juce::Label::resized();
}

juce::Rectangle<int> TrackTableLabel::getDrawnArea()
{
    const auto whole = getLocalBounds();

    if (! drawsTextOnly || getCurrentTextEditor() != nullptr)
        return whole;

    // As the look-and-feel lays the text out: one line when the text area holds less than two.
    auto& laf = getLookAndFeel();
    const auto lineHeight = laf.getLabelFont (*this).getHeight();
    const auto textArea = laf.getLabelBorderSize (*this).subtractedFrom (whole);

    if ((float) textArea.getHeight() >= 2.0f * lineHeight)
        return whole;

    const auto line = getJustificationType().appliedToRectangle (juce::Rectangle<int> (textArea.getWidth(), (int) std::ceil (lineHeight)),
                                                                 textArea);

    // Across the whole width (the text may be squeezed to fit), and a pixel more above and below for smoothing.
    return juce::Rectangle<int> (0, line.getY() - 1, whole.getWidth(), line.getHeight() + 2).getIntersection (whole);
}

void TrackTableLabel::paint (juce::Graphics& g)
{
    if (! g.clipRegionIntersects (getDrawnArea()))
        return;

    if (drawsAsStandardLabel())
        paintText (g);
    else
        juce::Label::paint (g);
}

bool TrackTableLabel::drawsAsStandardLabel()
{
    // Only the standard look-and-feel itself is known to draw a label as paintText does: a class
    // derived from it may draw labels its own way.
    const auto& laf = getLookAndFeel();
    return drawsTextOnly && ! isBeingEdited() && typeid (laf) == typeid (juce::LookAndFeel_V4);
}

juce::Rectangle<int> TrackTableLabel::getAreaToRepaint()
{
    const auto drawn = getDrawnArea();

    if (! drawsAsStandardLabel())
    {
        forgetWhatIsOnScreen();
        return drawn;
    }

    // Whatever this repaint is for, the label's next paint draws its text as laid out now, inside
    // its line: what changes is where the old pixels stood and where the new text stands. Not cut
    // to the line: pixels drawn before may stand anywhere in the label (a background just taken away).
    layOutText();
    const auto before = inkOnScreen;
    inkOnScreen = inkArea (glyphs.getBoundingBox (0, -1, true)).getIntersection (drawn);

    return before.getUnion (inkOnScreen);
}

void TrackTableLabel::forgetWhatIsOnScreen()
{
    inkOnScreen = getLocalBounds();
}

void TrackTableLabel::layOutText()
{
    auto& laf = getLookAndFeel();
    const auto labelFont = laf.getLabelFont (*this);
    const auto area = laf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds());

    // Nothing to draw, as Graphics::drawFittedText decides (before it looks at the clip): no glyphs.
    const auto text = area.isEmpty() ? juce::String() : getText();

    TextLayout layout { text, labelFont, area, getJustificationType(),
                        juce::jmax (1, (int) ((float) area.getHeight() / labelFont.getHeight())), getMinimumHorizontalScale() };

    if (layout == laidOut)
        return;

    glyphs.clear();

    if (text.isNotEmpty())
        glyphs.addFittedText (layout.font, layout.text, (float) area.getX(), (float) area.getY(),
                              (float) area.getWidth(), (float) area.getHeight(), layout.justification,
                              layout.maximumLines, layout.minimumHorizontalScale);

    laidOut = std::move (layout);
}

juce::Rectangle<int> TrackTableLabel::inkArea (const juce::Rectangle<float>& cells) const
{
    // The glyphs' cells from ascent to descent; smoothing and a glyph reaching past its cell
    // (a 'j', an italic) may colour a pixel or two beyond them.
    return cells.isEmpty() ? juce::Rectangle<int>()
                           : cells.expanded (3.0f, 2.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

void TrackTableLabel::paintText (juce::Graphics& g)
{
    // As the look-and-feel draws a label: its transparent background fills nothing and its
    // transparent outline changes no pixel, so only the text is drawn.
    layOutText();

    g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (laidOut.font);

    if (glyphs.getNumGlyphs() > 0 && g.clipRegionIntersects (laidOut.area))
        glyphs.draw (g, {});
}

bool TrackTableLabel::TextLayout::operator== (const TextLayout& other) const
{
    return text == other.text && font == other.font && area == other.area && justification == other.justification
        && maximumLines == other.maximumLines && minimumHorizontalScale == other.minimumHorizontalScale;
}
