#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// One JUCE GUI initialiser for the whole binary, created first and destroyed last.
int main (int argc, char** argv)
{
    // No test puts a window on screen. Without DISPLAY, JUCE would connect to ":0.0": a virtual
    // display that another test started there, whose end would then end this binary too.
    setenv ("DISPLAY", "none", 0);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
