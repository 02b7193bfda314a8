/*
 * Pumps the JUCE message loop until a predicate holds, or for a set time.
 */
#include "tests/support/MessageLoop.h"

#include <juce_events/juce_events.h>

bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! predicate())
    {
        // One last check at the deadline, so the final slice's work still counts.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
