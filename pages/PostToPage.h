#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** Runs fn (page) later on the message thread, and not at all when the page is gone by then.
    Callable from any thread; fn carries its own copy of the data it shows. */
template <typename Page, typename Fn>
void postToPage (const juce::Component::SafePointer<Page>& page, Fn&& fn)
{
    juce::MessageManager::callAsync ([page, fn = std::forward<Fn> (fn)]() mutable
    {
        if (auto* alive = page.getComponent())
            fn (*alive);
    });
}
