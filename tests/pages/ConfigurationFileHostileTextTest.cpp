#include <gtest/gtest.h>

#include "pages/ConfigurationFile.h"
#include "tests/pages/TemporaryFolder.h"

// Fresh heap blocks are filled with the digit 1 under AddressSanitizer, so that a number parser
// running on past a text's terminating zero keeps reading digits until it meets the red zone: the
// overrun is then reported every time rather than only when old bytes happen to be digits.
extern "C" const char* __asan_default_options()
{
    return "malloc_fill_byte=49";
}

namespace
{
    std::map<int, MidiButtonRow> loadText (const juce::String& text)
    {
        const TemporaryFolder folder;
        const auto file = folder.file ("config.json");
        file.replaceWithText (text);
        return ConfigurationFile::readMidiButtons (file);
    }

    const juce::String rowZero { R"({"MIDIButtons": {"0": [1, 2, 3, 4, 5, 6, 7, 8]}})" };
    const MidiButtonRow rowZeroIds { 1, 2, 3, 4, 5, 6, 7, 8 };

    juce::String repeated (const char* text, int times)
    {
        return juce::String::repeatedString (text, times);
    }
}

TEST (ConfigurationFileHostileText, TextEndingInAMinusSignLoadsNothingAndIsNotReadPastItsEnd)
{
    for (const auto* text : { R"({"MIDIButtons": {"0": [-)", R"({"MIDIButtons": {"0": [1, 2, -)",
                              "{\"MIDIButtons\": {\"0\": [1, -  \n\t ", R"({"MIDIButtons": {"0": [1, - - -)",
                              R"({"MIDIButtons": {"0": -)", "-", "[-" })
    {
        EXPECT_TRUE (loadText (text).empty()) << text;
        EXPECT_TRUE (ConfigurationFile::parseText (text).isVoid()) << text;
    }
}

TEST (ConfigurationFileHostileText, MinusSignsAfterACompleteFileChangeNothing)
{
    // The framework's parser stops at the end of the top-level object; what follows never counted.
    for (const auto& text : { rowZero + " -", rowZero + "-\n", rowZero + " x -" })
    {
        const auto rows = loadText (text);
        ASSERT_EQ (rows.size(), 1u) << text;
        EXPECT_EQ (rows.at (0), rowZeroIds) << text;
    }

    const auto negative = loadText (R"({"MIDIButtons": {"0": [-1, - 2, -3, -4, -5, -6, -7, -8]}})");
    ASSERT_EQ (negative.size(), 1u);
    EXPECT_EQ (negative.at (0), (MidiButtonRow { -1, -2, -3, -4, -5, -6, -7, -8 }));
}

TEST (ConfigurationFileHostileText, NestingBeyondTheLimitIsRefusedInsteadOfExhaustingTheStack)
{
    // Two million levels would take the framework's recursive parser far past any thread's stack.
    EXPECT_TRUE (loadText (repeated ("[", 2000000)).empty());
    EXPECT_TRUE (loadText (R"({"MIDIButtons": {"0": [1, 2, 3, 4, 5, 6, 7, 8]}, "x": )" + repeated ("{\"a\":", 1000000)).empty());

    const auto limit = ConfigurationFile::maxNestingDepth;
    const auto nested = [] (int depth) { return repeated ("[", depth) + repeated ("]", depth); };

    EXPECT_TRUE (ConfigurationFile::parseText (nested (limit)).isArray());
    EXPECT_TRUE (ConfigurationFile::parseText (nested (limit + 1)).isVoid());

    // The file's own three levels, with the rest of the limit used up in a member that is not read.
    const auto deepMember = R"({"MIDIButtons": {"0": [1, 2, 3, 4, 5, 6, 7, 8]}, "x": )" + nested (limit - 1) + "}";
    ASSERT_EQ (loadText (deepMember).size(), 1u);
    EXPECT_TRUE (loadText (R"({"x": )" + nested (limit) + R"(, "MIDIButtons": {"0": [1]}})").empty());
}

TEST (ConfigurationFileHostileText, BracketsInsideStringsAreTextNotNesting)
{
    const auto many = repeated ("[{", 1000);

    for (const auto& text : { R"({"MIDIButtons": {"0": [1, 2, 3, 4, 5, 6, 7, 8]}, "s": ")" + many + "\"}",
                              R"({"MIDIButtons": {"0": [1, 2, 3, 4, 5, 6, 7, 8]}, "s": ')" + many + "'}",
                              R"({"MIDIButtons": {"0": [1, 2, 3, 4, 5, 6, 7, 8]}, "s": "\"\\)" + many + "\"}" })
    {
        const auto rows = loadText (text);
        ASSERT_EQ (rows.size(), 1u) << text.substring (0, 80);
        EXPECT_EQ (rows.at (0), rowZeroIds);
    }

    // An escaped quote does not end the string, so the brackets after it are still text.
    EXPECT_TRUE (ConfigurationFile::parseText (R"(["\")" + many + "\"]").isArray());
}

TEST (ConfigurationFileHostileText, NumbersBeyondTheParsersRangeStillLoadTheirRow)
{
    // The framework's number reader overflows on these (tests/ubsan.supp); the row loads all the same.
    const auto rows = loadText (R"({"MIDIButtons": {"0": [99999999999999999999999, 1e99999999999, -1e-99999999999, 5]}})");

    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows.at (0)[3], 5);
    EXPECT_EQ (rows.at (0)[4], noFunction);
}
