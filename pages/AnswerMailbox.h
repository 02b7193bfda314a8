#pragma once

#include <utility>

#include "link/AnswerOrder.h"
#include "pages/ReportMailbox.h"

/** A report together with the stamp of the device answer that carried it (unasked for a page's
    own report), so that the page can tell an answer sent before its last edit. */
template <typename Value>
struct AnsweredReport
{
    Value value {};
    AnswerOrder::Stamp answer = AnswerOrder::unasked;
};

/** The mailbox of reports about one item that an edit writes whole (the sixteen effect slots): a
    report sent by the device before it took the item's last edit is dropped when it arrives, so it
    never displaces the page's own report, and again when it would be shown, should the edit have
    come in between. Every other report is shown as a ReportMailbox shows it. */
template <typename Value>
class AnswerMailbox
{
public:
    using Show = std::function<void (Value&)>;

    AnswerMailbox (juce::Component& page, AnswerOrder::Item editedItem, Show showOnPage)
        : item (editedItem),
          reports (page, [this, show = std::move (showOnPage)] (AnsweredReport<Value>& report)
          {
              if (! AnswerOrder::isStale (item, report.answer))
                  show (report.value);
          })
    {
    }

    /** Any thread: the report, stamped with the answer being raised on this thread, replaces whatever waits. */
    void replace (Value value)
    {
        const auto answer = AnswerOrder::currentAnswer();

        if (! AnswerOrder::isStale (item, answer))
            reports.replace ({ std::move (value), answer });
    }

    /** Message thread: how many times the page has been shown a report from this mailbox. */
    int shows() const noexcept { return reports.shows(); }

private:
    const AnswerOrder::Item item;
    ReportMailbox<AnsweredReport<Value>> reports;
};
