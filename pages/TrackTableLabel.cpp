#include "pages/TrackTableLabel.h"

#include <cmath>
#include <typeinfo>

/** Narrows the label's whole-label repaints (which a text change asks for) to the area it draws.
    JUCE consults a component's cached image before it passes a repaint on; this one keeps no image
    and paints the label as usual. */
class TrackTableLabel::LineRepainter : public juce::CachedComponentImage
{
public:
    explicit LineRepainter (TrackTableLabel& l) : label (l) {}

    void paint (juce::Graphics& g) override   { label.paintEntireComponent (g, false); }

    bool invalidateAll() override
    {
        const auto drawn = label.getDrawnArea();

        if (drawn == label.getLocalBounds())
            return true;

        label.repaint (drawn);   // comes back through invalidate(), which passes it on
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
}

void TrackTableLabel::colourChanged()
{
    checkColours();
    juce::Label::colourChanged();
}

void TrackTableLabel::lookAndFeelChanged()
{
    checkColours();
    juce::Label::lookAndFeelChanged();
}

void TrackTableLabel::parentHierarchyChanged()
{
    checkColours();   // the look-and-feel, and with it the colours, may come from the new parent
    juce::Label::parentHierarchyChanged();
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
    return drawsTextOnly && ! isBeingEdited() && typeid (getLookAndFeel()) == typeid (juce::LookAndFeel_V4);
}

void TrackTableLabel::paintText (juce::Graphics& g)
{
    // As the look-and-feel draws a label: its transparent background fills nothing and its
    // transparent outline changes no pixel, so only the text is drawn.
    auto& laf = getLookAndFeel();
    const auto labelFont = laf.getLabelFont (*this);
    const auto area = laf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds());
    const auto alpha = isEnabled() ? 1.0f : 0.5f;

    g.setColour (findColour (textColourId).withMultipliedAlpha (alpha));
    g.setFont (labelFont);

    const auto text = getText();

    // Nothing to draw, as Graphics::drawFittedText decides.
    if (text.isEmpty() || area.isEmpty() || ! g.clipRegionIntersects (area))
        return;

    TextLayout layout { text, labelFont, area, getJustificationType(),
                        juce::jmax (1, (int) ((float) area.getHeight() / labelFont.getHeight())), getMinimumHorizontalScale() };

    if (! (layout == laidOut))
    {
        glyphs.clear();
        glyphs.addFittedText (layout.font, layout.text, (float) area.getX(), (float) area.getY(),
                              (float) area.getWidth(), (float) area.getHeight(), layout.justification,
                              layout.maximumLines, layout.minimumHorizontalScale);
        laidOut = std::move (layout);
    }

    glyphs.draw (g, {});
}

bool TrackTableLabel::TextLayout::operator== (const TextLayout& other) const
{
    return text == other.text && font == other.font && area == other.area && justification == other.justification
        && maximumLines == other.maximumLines && minimumHorizontalScale == other.minimumHorizontalScale;
}
