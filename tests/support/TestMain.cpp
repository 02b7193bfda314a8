#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// One JUCE GUI initialiser for the whole binary, created first and destroyed last.
int main (int argc, char** argv)
{
    // The tests never show a window. Without a display name JUCE would try ":0.0", which may be some
    // other test's virtual X server that goes away mid-run; a name that opens nothing keeps them headless.
    setenv ("DISPLAY", "none", 1);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
