#include <gtest/gtest.h>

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

TEST (TrackTableLabel, ChangedTextRepaintsItsLineAloneUnlessTheLabelDrawsMore)
{
    juce::Component parent;
    parent.setSize (200, 300);
    parent.setVisible (true);
    auto* recorder = new RepaintRecorder (parent);

    TrackTableLabel label;
    layOutAsInTheTable (label);
    parent.addAndMakeVisible (label);

    recorder->areas.clear();
    label.setText ("12.5", juce::dontSendNotification);
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_EQ (recorder->areas[0], label.getDrawnArea() + label.getPosition());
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

    parent.removeChildComponent (&label);
}
