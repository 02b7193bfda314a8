#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pages/TrackTableLabel.h"
#include "tests/pages/RepaintRecorder.h"

namespace
{
    /** A label as the track table lays its labels out: 100 x 30, text at the top right. */
    void layOutAsInTheTable (juce::Label& label)
    {
        label.setJustificationType (juce::Justification::topRight);
        label.setBounds (20, 170, 100, 30);
    }

    /** The smallest rectangle holding every pixel the label draws (empty when it draws none). */
    juce::Rectangle<int> drawnPixels (juce::Label& label)
    {
        const auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
        juce::Rectangle<int> drawn;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });

        return drawn;
    }
}

// What the label repaints must hold whatever its text draws, or a changed value would leave old pixels behind.
TEST (TrackTableLabel, DrawsOnlyInsideTheLineItRepaints)
{
    TrackTableLabel label;
    layOutAsInTheTable (label);

    const auto line = label.getDrawnArea();
    EXPECT_EQ (line.getWidth(), 100);
    EXPECT_LE (line.getHeight(), 20) << "one line, not the whole 30-pixel label";

    for (const auto* text : { "Track 8", "overdubbing", "replacing", "-44739.2", "44739.2", "100", "0.0", "empty", "Wjgqy|" })
    {
        label.setText (text, juce::dontSendNotification);
        const auto drawn = drawnPixels (label);
        EXPECT_FALSE (drawn.isEmpty()) << text;
        EXPECT_TRUE (line.contains (drawn)) << text << ": drawn " << drawn.toString() << ", repainted " << line.toString();
    }
}

/** A label laid out as in the table, shown in a parent that records what it is asked to repaint. */
class TrackTableLabelShown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.setSize (200, 300);
        parent.setVisible (true);
        recorder = new RepaintRecorder (parent);   // the parent owns it
        layOutAsInTheTable (label);
        parent.addAndMakeVisible (label);
    }

    void TearDown() override { parent.removeChildComponent (&label); }

    juce::Component parent;
    RepaintRecorder* recorder = nullptr;
    TrackTableLabel label;
};

TEST_F (TrackTableLabelShown, ChangedTextRepaintsItsLineAloneUnlessTheLabelDrawsMore)
{

    // Just shown, the label repaints whole once: what it drew before is not known.
    recorder->areas.clear();
    label.setText ("3.0", juce::dontSendNotification);
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_EQ (recorder->areas[0], label.getBounds());

    recorder->areas.clear();
    label.setText ("12.5", juce::dontSendNotification);
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_TRUE ((label.getDrawnArea() + label.getPosition()).contains (recorder->areas[0]));
    EXPECT_LT (recorder->areas[0].getHeight(), label.getHeight());

    recorder->areas.clear();
    label.setText ("12.5", juce::dontSendNotification);
    EXPECT_TRUE (recorder->areas.empty()) << "the same text repaints nothing";

    // A background fills the whole label: then the whole label is repainted.
    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    recorder->areas.clear();
    label.setText ("12.6", juce::dontSendNotification);
    ASSERT_FALSE (recorder->areas.empty());
    EXPECT_EQ (recorder->areas.back(), label.getBounds());
    EXPECT_EQ (label.getDrawnArea(), label.getLocalBounds());
}

namespace
{
    struct LabelLook
    {
        const char* text;
        int width, height;
        juce::Justification justification;
        float fontHeight;
        bool enabled;
    };

    void applyLook (juce::Label& label, const LabelLook& look)
    {
        label.setText (look.text, juce::dontSendNotification);
        label.setBounds (0, 0, look.width, look.height);
        label.setJustificationType (look.justification);
        label.setFont (juce::Font (look.fontHeight));
        label.setEnabled (look.enabled);
        label.setMinimumHorizontalScale (0.5f);
    }

    /** The first pixel at which the two labels' pictures differ, or none. */
    std::optional<juce::Point<int>> firstDifference (juce::Label& a, juce::Label& b, float scale = 1.0f)
    {
        const auto pictureA = a.createComponentSnapshot (a.getLocalBounds(), true, scale);
        const auto pictureB = b.createComponentSnapshot (b.getLocalBounds(), true, scale);

        for (int y = 0; y < pictureA.getHeight(); ++y)
            for (int x = 0; x < pictureA.getWidth(); ++x)
                if (pictureA.getPixelAt (x, y) != pictureB.getPixelAt (x, y))
                    return juce::Point<int> (x, y);

        return std::nullopt;
    }
}

// The label draws its text itself; every picture must be the one a juce::Label draws, as its text,
// font, size and state change (one pair of labels throughout, so a stale layout would show).
TEST (TrackTableLabel, DrawsExactlyWhatALabelDraws)
{
    const juce::Justification topRight { juce::Justification::topRight };
    const LabelLook looks[] {
        { "0", 100, 30, topRight, 15.0f, true },
        { "12.5", 100, 30, topRight, 15.0f, true },
        { "overdubbing", 100, 30, topRight, 15.0f, true },
        { "overdubbing", 100, 30, topRight, 15.0f, false },                        // dimmed
        { "a text far too long for the cell it stands in", 100, 30, topRight, 15.0f, true },   // squeezed, then cut
        { "Track 8", 100, 30, juce::Justification::centred, 22.0f, true },
        { "two lines of text, wrapped in a tall label", 80, 60, juce::Justification::topLeft, 15.0f, true },
        { "", 100, 30, topRight, 15.0f, true },
        { "-44739.2", 100, 30, topRight, 15.0f, true },
    };

    juce::Label reference;
    TrackTableLabel label;

    for (const auto& look : looks)
    {
        applyLook (reference, look);
        applyLook (label, look);

        for (const auto scale : { 1.0f, 2.0f, 1.25f })   // as on screens of higher density
        {
            const auto difference = firstDifference (reference, label, scale);
            EXPECT_FALSE (difference.has_value()) << '"' << look.text << "\" at scale " << scale << " differs at " << difference->toString();
        }
    }
}

// A look-and-feel of another class may draw labels its own way: the label then draws as it says.
TEST (TrackTableLabel, DrawsAsAnotherLookAndFeelSays)
{
    struct FramedLabels : juce::LookAndFeel_V4
    {
        void drawLabel (juce::Graphics& g, juce::Label& label) override
        {
            g.setColour (juce::Colours::red);
            g.drawRect (label.getLocalBounds(), 2);
            juce::LookAndFeel_V4::drawLabel (g, label);
        }
    } framed;

    juce::Label reference;
    TrackTableLabel label;

    for (auto* each : { &reference, static_cast<juce::Label*> (&label) })
    {
        applyLook (*each, { "12.5", 100, 30, juce::Justification::topRight, 15.0f, true });
        each->setLookAndFeel (&framed);
    }

    const auto difference = firstDifference (reference, label);
    EXPECT_FALSE (difference.has_value()) << "differs at " << difference->toString();
    EXPECT_EQ (label.createComponentSnapshot (label.getLocalBounds()).getPixelAt (0, 15), juce::Colours::red);

    reference.setLookAndFeel (nullptr);
    label.setLookAndFeel (nullptr);
}

// A changed value repaints where the old and the new text stand, no more of the line: repainting
// just what the label asks for, over the picture it showed, must give the picture of its new state.
TEST_F (TrackTableLabelShown, RepaintingWhatAChangeAsksForGivesTheNewPicture)
{
    const auto snapshot = [this] { return label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f); };

    struct Change
    {
        std::function<void()> make;
        const char* what;
    };

    juce::LookAndFeel_V4 look;
    const auto setText = [this] (const char* text) { return [this, text] { label.setText (text, juce::dontSendNotification); }; };
    std::vector<Change> changes {
        { setText ("12.5"), "12.5" },
        { setText ("12.6"), "12.6" },
        { setText ("13.0"), "13.0" },
        { setText ("19.0"), "19.0, a digit inside the number" },
        { setText ("119.0"), "119.0, one more digit in front" },
        { setText ("11"), "11, the same glyph twice" },
        { setText ("1"), "1" },
        { setText ("iiii"), "iiii" },
        { setText ("iiWi"), "iiWi, the glyphs before the wide one moving" },
        { setText ("overdubbing"), "overdubbing" },
        { setText ("1.0"), "1.0, after a longer text" },
        { setText (""), "empty" },
        { setText ("Wjgqy|"), "Wjgqy|, after nothing" },
        { setText ("Wjgqz|"), "Wjgqz|, beside descenders" },
        { setText ("a text far too long for the cell it stands in"), "squeezed" },
        { setText ("a text far too long for the cell it stands on"), "squeezed, one letter changed" },
        { setText ("-44739.2"), "-44739.2" },
        { [&] { label.setEnabled (false); }, "dimmed" },
        { setText ("-44739.3"), "-44739.3, dimmed" },
        { [&] { label.setEnabled (true); }, "lit again" },
        { [&] { label.setFont (juce::Font (18.0f, juce::Font::bold)); }, "bold" },
        { [&] { label.setJustificationType (juce::Justification::topLeft); }, "to the left" },
        { setText ("7.5"), "7.5, on the left" },
        { [&] { label.setFont (juce::Font (18.0f, juce::Font::underlined)); }, "underlined" },
        { setText ("7.9"), "7.9, underlined" },
        { [&] { label.setFont (juce::Font (18.0f)); }, "plain" },
        { [&] { label.setLookAndFeel (&look); }, "its own look-and-feel" },
        { [&] { look.setColour (juce::Label::textColourId, juce::Colours::lightgreen); label.sendLookAndFeelChange(); },
          "green, as its look-and-feel says" },
        { setText ("7.8"), "7.8, green" },
        { [&] { label.setColour (juce::Label::textColourId, juce::Colours::yellow); }, "yellow" },
        { [&] { label.setColour (juce::Label::backgroundColourId, juce::Colours::darkblue); }, "on a background" },
        { setText ("7.6"), "7.6, on a background" },
        { [&] { label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack); }, "background gone" },
        { setText ("7.7"), "7.7" },
    };

    // A position counting up, as a playing track's does, in two sizes: its glyphs stand at ever
    // other fractions of a pixel, and each step redraws only the digits that changed.
    static const std::vector<juce::String> counting = []
    {
        std::vector<juce::String> texts;
        for (const auto start : { 0.0, 9.0, 99.0, 998.5 })
            for (int step = 0; step <= 12; ++step)
                texts.push_back (juce::String (start + 0.1 * step, 1));
        return texts;
    }();

    for (const auto fontHeight : { 15.0f, 13.5f })
    {
        changes.push_back ({ [this, fontHeight] { label.setFont (juce::Font (fontHeight)); label.setJustificationType (juce::Justification::topRight); },
                             "counting, font set" });

        for (const auto& text : counting)
            changes.push_back ({ [this, &text] { label.setText (text, juce::dontSendNotification); }, text.toRawUTF8() });
    }

    auto canvas = snapshot();

    for (const auto& change : changes)
    {
        recorder->areas.clear();
        change.make();

        juce::RectangleList<int> repainted;
        for (const auto& area : recorder->areas)
            repainted.add (area - label.getPosition());

        for (const auto& area : repainted)
            canvas.clear (area);

        {
            juce::Graphics g (canvas);
            g.reduceClipRegion (repainted);
            label.paintEntireComponent (g, true);
        }

        const auto expected = snapshot();

        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                ASSERT_EQ (canvas.getPixelAt (x, y), expected.getPixelAt (x, y))
                    << change.what << ": pixel " << x << ", " << y << " (repainted " << repainted.getBounds().toString() << ")";
    }

    label.setLookAndFeel (nullptr);

    // A moving position repaints the digit that changed, not the rest of its text or of the line.
    label.setText ("12.5", juce::dontSendNotification);
    recorder->areas.clear();
    label.setText ("12.6", juce::dontSendNotification);
    ASSERT_EQ (recorder->areas.size(), 1u);
    const auto textWidth = label.getFont().getStringWidthFloat ("12.6");
    EXPECT_LT ((float) recorder->areas[0].getWidth(), textWidth / 2) << recorder->areas[0].toString() << " of a text " << textWidth << " wide";
}

// Drawing only text, the label is painted unclipped (its text stays inside it); with a background,
// which fills whatever the clip allows, it is clipped again. Either way the table looks the same.
TEST (TrackTableLabel, IsPaintedUnclippedOnlyWhileItDrawsTextAlone)
{
    juce::Component table;
    table.setSize (300, 120);
    std::vector<std::unique_ptr<TrackTableLabel>> labels;
    const char* texts[] { "Track 1", "overdubbing", "44739.2", "Wjgqy|", "-1.5", "100" };

    for (int i = 0; i < 6; ++i)
    {
        auto& label = *labels.emplace_back (std::make_unique<TrackTableLabel>());
        label.setText (texts[i], juce::dontSendNotification);
        label.setJustificationType (juce::Justification::topRight);
        label.setBounds (10 + 100 * (i % 2), 10 + 20 * (i / 2), 100, 30);   // overlapping as in the table
        table.addAndMakeVisible (label);
    }

    const auto picture = [&table] { return table.createComponentSnapshot (table.getLocalBounds(), true, 1.0f); };
    const auto unclipped = picture();
    ASSERT_TRUE (labels[0]->isPaintingUnclipped());

    for (auto& label : labels)
        label->setPaintingIsUnclipped (false);

    const auto clipped = picture();

    for (int y = 0; y < clipped.getHeight(); ++y)
        for (int x = 0; x < clipped.getWidth(); ++x)
            ASSERT_EQ (unclipped.getPixelAt (x, y), clipped.getPixelAt (x, y)) << x << ", " << y;

    labels[2]->setColour (juce::Label::backgroundColourId, juce::Colours::red);
    EXPECT_FALSE (labels[2]->isPaintingUnclipped());
    labels[2]->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    EXPECT_TRUE (labels[2]->isPaintingUnclipped());
}
