#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <utility>

/** Counts the calls posted by postToPage that are still in the message queue (neither run nor
    dropped): what a flood of reports must not grow. A copy of the closure counts as a call of
    its own for as long as it lives, so the count holds however the queue copies the closure. */
class PostedToPage
{
public:
    PostedToPage() noexcept                     { ++count; }
    PostedToPage (const PostedToPage&) noexcept { ++count; }
    PostedToPage& operator= (const PostedToPage&) = default;
    ~PostedToPage()                             { --count; }

    static int waiting() noexcept { return count.load(); }

private:
    static inline std::atomic<int> count { 0 };
};

/** Runs fn (page) later on the message thread, and not at all when the page is gone by then.
    Callable from any thread; fn carries its own copy of the data it shows. Make the safe pointer
    on the message thread (a page member built with it), never on a link thread. */
template <typename Page, typename Fn>
void postToPage (const juce::Component::SafePointer<Page>& page, Fn&& fn)
{
    juce::MessageManager::callAsync ([page, fn = std::forward<Fn> (fn), counted = PostedToPage()]() mutable
    {
        juce::ignoreUnused (counted);

        if (auto* alive = page.getComponent())
            fn (*alive);
    });
}
