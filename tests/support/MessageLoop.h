#pragma once

#include <functional>

/** Pumps the JUCE message loop until the predicate holds or the time-out passes.
    Returns whether the predicate held. */
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs = 2000);

/** Pumps the JUCE message loop for a while (lets posted calls and timers run). */
void runMessageLoopFor (int milliseconds);
