#include "pages/TrackTableLabel.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <unordered_map>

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

/** Pictures of glyphs as the renderer draws them, each of one glyph of one font and colour, at one
    fraction of a pixel and one place in its picture. The table's labels share them: the digits of
    a playing device's positions need a few dozen. Message thread only. */
class TrackTableLabel::GlyphPictures
{
public:
    struct Key
    {
        juce::Font font;
        juce::juce_wchar character = 0;
        float advance = 0.0f;
        juce::Point<int> origin;   // where the glyph stands in its picture: x in 256ths of a pixel, y (its baseline) in pixels
        juce::Point<int> size;
        juce::uint32 colour = 0;

        bool operator== (const Key& other) const
        {
            return character == other.character && origin == other.origin && size == other.size && colour == other.colour
                && advance == other.advance && font == other.font;
        }
    };

    /** The pixels a glyph colours, and where they stand from the corner of its ink. */
    struct Picture
    {
        juce::Image image;   // not valid when the glyph colours no pixel
        juce::Point<int> offset;
    };

    /** The picture for this key, made by makePicture the first time it is asked for. */
    template <typename MakePicture>
    const Picture& pictureOf (const Key& key, MakePicture&& makePicture)
    {
        if (const auto found = pictures.find (key); found != pictures.end())
            return found->second;

        // A label whose glyphs stand at ever new places (text squeezed to ever new widths) would
        // make pictures without end: beyond a few hundred, start again.
        if (pictures.size() >= maximumPictures)
            pictures.clear();

        return pictures.emplace (key, makePicture()).first->second;
    }

private:
    struct KeyHash
    {
        size_t operator() (const Key& key) const noexcept
        {
            auto hash = (size_t) key.character;

            for (const auto value : { key.origin.x, key.origin.y, key.size.x, key.size.y, (int) key.colour })
                hash = hash * 1000003u ^ (size_t) (juce::uint32) value;

            return hash;
        }
    };

    static constexpr size_t maximumPictures = 256;
    std::unordered_map<Key, Picture, KeyHash> pictures;
};

namespace
{
    /** The smallest rectangle holding every pixel of the image that is not transparent. */
    juce::Rectangle<int> colouredArea (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int left = image.getWidth(), right = 0, top = image.getHeight(), bottom = 0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                if (pixels.getPixelColour (x, y).getAlpha() != 0)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x + 1);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y + 1);
                }
            }
        }

        return left < right ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) : juce::Rectangle<int>();
    }
}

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
    textColour = findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f);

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

void TrackTableLabel::enablementChanged()
{
    checkColours();
    juce::Label::enablementChanged();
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
    // its line: what changes is where the old pixels stood and where the new glyphs stand.
    layOutText();
    OnScreen next { true, inks, laidOut.font, textColour };

    for (auto& glyph : next.glyphs)
        glyph.ink = glyph.ink.getIntersection (drawn);

    juce::Rectangle<int> area;

    if (! onScreen.known)
    {
        area = getLocalBounds();   // not cut to the line: pixels drawn before may stand anywhere (a background just taken away)
    }
    else if (onScreen.font == next.font && onScreen.colour == next.colour && ! next.font.isUnderlined())
    {
        area = changedInk (onScreen.glyphs, next.glyphs);
    }
    else
    {
        for (const auto* each : { &onScreen.glyphs, &next.glyphs })
            for (const auto& glyph : *each)
                area = area.getUnion (glyph.ink);

        if (next.font.isUnderlined() || onScreen.font.isUnderlined())
            area = area.getUnion (drawn);   // an underline runs between the glyphs
    }

    onScreen = std::move (next);
    return area;
}

juce::Rectangle<int> TrackTableLabel::changedInk (const std::vector<GlyphInk>& before, const std::vector<GlyphInk>& after)
{
    // A glyph found unchanged in the other list draws the same pixels: only the others need
    // repainting. Texts are a few glyphs long, so each is simply looked for in the other list.
    const auto unmatchedInk = [] (const std::vector<GlyphInk>& these, const std::vector<GlyphInk>& others)
    {
        juce::Rectangle<int> area;

        for (const auto& glyph : these)
            if (std::none_of (others.begin(), others.end(), [&glyph] (const GlyphInk& other) { return glyph.drawsAs (other); }))
                area = area.getUnion (glyph.ink);

        return area;
    };

    return unmatchedInk (before, after).getUnion (unmatchedInk (after, before));
}

void TrackTableLabel::forgetWhatIsOnScreen()
{
    onScreen.known = false;
    onScreen.glyphs.clear();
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

    if (! outlines.has_value() || outlines->font != layout.font)
    {
        // The renderer puts a glyph of a hinted typeface at a whole pixel, the others where they stand.
        const auto typeface = layout.font.getTypefacePtr();
        outlines = Outlines { layout.font, typeface == nullptr || typeface->isHinted() ? 0.5f : 0.0f, {} };
    }

    glyphs.clear();
    inks.clear();

    if (text.isNotEmpty())
        glyphs.addFittedText (layout.font, layout.text, (float) area.getX(), (float) area.getY(),
                              (float) area.getWidth(), (float) area.getHeight(), layout.justification,
                              layout.maximumLines, layout.minimumHorizontalScale);

    laidOut = std::move (layout);

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            inks.push_back (glyphInk (i));
}

TrackTableLabel::GlyphInk TrackTableLabel::glyphInk (int index)
{
    const auto& glyph = glyphs.getGlyph (index);
    GlyphInk result { index, glyph.getCharacter(), glyph.getLeft(), glyph.getRight(), glyph.getBaselineY(), {} };

    const auto advance = glyph.getRight() - glyph.getLeft();   // tells a squeezed glyph from one at full width
    auto& known = outlines->known;
    auto found = std::find_if (known.begin(), known.end(), [&] (const Outlines::Bounds& each)
                               { return each.character == result.character && each.advance == advance; });

    if (found == known.end())
    {
        juce::Path outline;
        glyph.createPath (outline);
        const auto origin = juce::Point<float> (result.left, result.baseline);
        found = known.insert (known.end(), { result.character, advance, outline.getBounds() - origin });
    }

    const auto bounds = found->bounds;

    // A glyph that is not whitespace but has no outline here may be drawn from another typeface.
    if (bounds.isEmpty())
    {
        result.ink = getLocalBounds();
        return result;
    }

    // The renderer colours only pixels that the outline touches (smoothing its edges within them),
    // after rounding the baseline to a whole pixel, and for a hinted typeface the left edge too; a
    // typeface may also nudge a glyph's outline up or down to the pixel grid. What the outline
    // touches, widened by what those may move it, holds every pixel the glyph colours and stays
    // clear of its neighbours' ink, so that a changed digit does not redraw the point beside it.
    const auto placed = bounds + juce::Point<float> (result.left, result.baseline);
    result.ink = placed.expanded (outlines->sideways, 1.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
    return result;
}

void TrackTableLabel::paintText (juce::Graphics& g)
{
    // As the look-and-feel draws a label: its transparent background fills nothing and its
    // transparent outline changes no pixel, so only the text is drawn.
    layOutText();

    if (inks.empty() || ! g.clipRegionIntersects (laidOut.area))
        return;

    g.setColour (textColour);
    g.setFont (laidOut.font);

    if (laidOut.font.isUnderlined())
    {
        glyphs.draw (g, {});
        return;
    }

    // Only the glyphs the area being painted reaches: drawing one costs as much whether or not
    // any of its pixels fall inside the clip.
    const auto pixelForPixel = drawsPixelForPixel (g);

    for (const auto& glyph : inks)
        if (g.clipRegionIntersects (glyph.ink))
            drawGlyph (g, glyph, pixelForPixel);
}

bool TrackTableLabel::drawsPixelForPixel (juce::Graphics& g) const
{
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
        return false;

    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
            return false;

    return true;
}

void TrackTableLabel::drawGlyph (juce::Graphics& g, const GlyphInk& glyph, bool pixelForPixel)
{
    const auto& positioned = glyphs.getGlyph (glyph.index);

    if (! pixelForPixel || glyph.left < 0.0f)
    {
        g.setColour (textColour);
        positioned.draw (g);
        return;
    }

    // The picture covers the glyph's ink and no more, so that copying it stays inside the area a
    // change repaints. The renderer places a glyph at its left edge in 256ths of a pixel (cut
    // towards zero) and at its baseline rounded to a whole pixel (half-way to even): the glyph is
    // drawn for its picture at the same fraction of a pixel, a whole and even number of pixels from
    // where it stands here, on a canvas that starts left of its edge and at an even row.
    const auto canvas = glyph.ink.withLeft (juce::jmin (glyph.ink.getX(), (int) std::floor (glyph.left)))
                                 .withTop (glyph.ink.getY() - (glyph.ink.getY() & 1));

    const GlyphPictures::Key key { laidOut.font, glyph.character, glyph.right - glyph.left,
                                   { (int) (glyph.left * 256.0f) - glyph.ink.getX() * 256, juce::roundToInt (glyph.baseline) - glyph.ink.getY() },
                                   { glyph.ink.getWidth(), glyph.ink.getHeight() }, textColour.getARGB() };

    const auto& picture = pictures->pictureOf (key, [&]
    {
        juce::Image drawn (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());

        {
            juce::Graphics pg (drawn);
            pg.setColour (textColour);
            positioned.draw (pg, juce::AffineTransform::translation ((float) -canvas.getX(), (float) -canvas.getY()));
        }

        // Kept to the pixels the glyph coloured: copying a transparent pixel costs as much as any other.
        const auto coloured = colouredArea (drawn).getIntersection (glyph.ink - canvas.getPosition());

        if (coloured.isEmpty())
            return GlyphPictures::Picture {};

        return GlyphPictures::Picture { drawn.getClippedImage (coloured).createCopy(),
                                        coloured.getPosition() + canvas.getPosition() - glyph.ink.getPosition() };
    });

    if (picture.image.isValid())
    {
        g.setOpacity (1.0f);   // copied as it is: the picture holds the text colour's own opacity
        g.drawImageAt (picture.image, glyph.ink.getX() + picture.offset.x, glyph.ink.getY() + picture.offset.y);
    }
}

bool TrackTableLabel::GlyphInk::drawsAs (const GlyphInk& other) const
{
    return character == other.character && left == other.left && right == other.right && baseline == other.baseline;
}

bool TrackTableLabel::TextLayout::operator== (const TextLayout& other) const
{
    return text == other.text && font == other.font && area == other.area && justification == other.justification
        && maximumLines == other.maximumLines && minimumHorizontalScale == other.minimumHorizontalScale;
}
