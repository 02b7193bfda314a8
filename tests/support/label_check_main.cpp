// Tells from a screenshot what a label of the program shows, for the tests that drive the real
// program from outside, where no widget can be asked for its text:
//     label_check SCREENSHOT.png X Y WIDTH HEIGHT TEXT [--fits] [--expected EXPECTED.png]
// It draws a juce::Label of that size with that text as the program draws one (the default look and
// feel, font and justification), on the background the screenshot shows at the label's top-left
// corner, and compares it pixel by pixel with the screenshot's rectangle at X, Y (window
// coordinates, tried up to a few pixels off either way). Exits 0 when some placement matches: every
// pixel within a few levels of the drawing, which a text differing by one character does not
// manage. --fits also requires the text to fit the label at full width (the label narrows a text
// that does not). --expected writes the drawing as a PNG for a person to compare.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
    /** How far one channel may differ: the window's image blends partly covered pixels a step or
        two differently from an image of the tool's own. */
    constexpr int channelTolerance = 24;

    /** How far off the given place the label may stand (the tab container's outline, say). */
    constexpr int placementSlack = 6;

    int channelDifference (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()) });
    }

    /** Pixels of the drawing that the screenshot, with the drawing's top-left at (x, y), does not show. */
    int mismatches (const juce::Image& screenshot, const juce::Image& drawing, int x, int y)
    {
        if (x < 0 || y < 0 || x + drawing.getWidth() > screenshot.getWidth() || y + drawing.getHeight() > screenshot.getHeight())
            return std::numeric_limits<int>::max();

        int count = 0;

        for (int row = 0; row < drawing.getHeight(); ++row)
            for (int column = 0; column < drawing.getWidth(); ++column)
                if (channelDifference (drawing.getPixelAt (column, row), screenshot.getPixelAt (x + column, y + row)) > channelTolerance)
                    ++count;

        return count;
    }
}

int main (int argc, char** argv)
{
    if (argc < 7)
    {
        std::fprintf (stderr, "usage: label_check SCREENSHOT.png X Y WIDTH HEIGHT TEXT [--fits] [--expected EXPECTED.png]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;

    const auto screenshot = juce::ImageFileFormat::loadFrom (juce::File (juce::String (argv[1])));
    const int x = std::atoi (argv[2]), y = std::atoi (argv[3]), width = std::atoi (argv[4]), height = std::atoi (argv[5]);
    const juce::String text = juce::CharPointer_UTF8 (argv[6]);
    auto mustFit = false;
    juce::File expectedFile;

    for (int i = 7; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--fits") == 0)
            mustFit = true;
        else if (std::strcmp (argv[i], "--expected") == 0 && i + 1 < argc)
            expectedFile = juce::File (juce::String (argv[++i]));
    }

    if (! screenshot.isValid() || width <= 0 || height <= 0)
    {
        std::fprintf (stderr, "label_check: cannot read %s, or no size given\n", argv[1]);
        return 2;
    }

    juce::Label label;
    label.setBounds (0, 0, width, height);
    label.setText (text, juce::dontSendNotification);

    const auto room = (float) (width - label.getBorderSize().getLeftAndRight());
    const auto textWidth = label.getFont().getStringWidthFloat (text);

    juce::Image drawing (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (drawing);
        g.fillAll (screenshot.getPixelAt (juce::jlimit (0, screenshot.getWidth() - 1, x), juce::jlimit (0, screenshot.getHeight() - 1, y)));
        label.paintEntireComponent (g, false);
    }

    if (expectedFile != juce::File())
    {
        expectedFile.deleteFile();
        juce::FileOutputStream out (expectedFile);
        juce::PNGImageFormat().writeImageToStream (drawing, out);
    }

    auto best = std::numeric_limits<int>::max();
    auto bestX = x, bestY = y;

    for (int dy = -placementSlack; dy <= placementSlack; ++dy)
    {
        for (int dx = -placementSlack; dx <= placementSlack; ++dx)
        {
            if (const auto count = mismatches (screenshot, drawing, x + dx, y + dy); count < best)
            {
                best = count;
                bestX = x + dx;
                bestY = y + dy;
            }
        }
    }

    std::printf ("label_check: \"%s\" (%.1f of %.0f pixels wide) at %d, %d: %d pixels differ\n",
                 text.toRawUTF8(), (double) textWidth, (double) room, bestX, bestY, best);

    if (best != 0)
        return 1;

    if (mustFit && textWidth > room)
    {
        std::printf ("label_check: the text is wider than the label and is drawn narrowed\n");
        return 1;
    }

    return 0;
}
