#include <gtest/gtest.h>

#include <cstdlib>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// One JUCE GUI initialiser for the whole binary, created first and destroyed last.
int main (int argc, char** argv)
{
    // No test puts a window on screen. Without DISPLAY, JUCE would connect to ":0.0": a virtual
    // display that another test started there, whose end would then end this binary too.
    setenv ("DISPLAY", "none", 0);

    ::testing::InitGoogleTest (&argc, argv);

    // The tests never show a window. Without a display name JUCE would try ":0.0", which may be some
    // other test's virtual X server that goes away mid-run; a name that opens nothing keeps them headless.
    setenv ("DISPLAY", "none", 1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
