#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

/** A process-wide value as the program starts with it: what it should be, and whether it is. */
struct StartUpValue
{
    const char* expected;
    bool holds;
};

template <typename Record>
bool allBytesZero (const Record& record)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (&record);
    return std::all_of (bytes, bytes + sizeof (Record), [] (unsigned char b) { return b == 0; });
}

/** Reads the values in a fresh process of this test binary, where they are still as static
    initialisation left them: in a run of the whole binary, other tests' fixtures have reset or
    changed them by now. The fresh process names every value that does not hold. */
inline void expectAtProcessStart (const std::function<std::vector<StartUpValue>()>& readValues)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT ({
        int wrong = 0;

        for (const auto& value : readValues())
        {
            if (! value.holds)
            {
                std::fprintf (stderr, "at start, expected: %s\n", value.expected);
                ++wrong;
            }
        }

        std::exit (wrong == 0 ? 0 : 1);
    }, ::testing::ExitedWithCode (0), "");
}
