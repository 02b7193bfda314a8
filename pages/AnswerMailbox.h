#pragma once

#include <functional>
#include <utility>

#include "link/AnswerOrder.h"
#include "link/DeviceFacts.h"
#include "link/ReadRequests.h"
#include "pages/ReportMailbox.h"

/** A report together with the stamp of the device answer that carried it (unasked for a page's
    own report), so that the page can tell an answer sent before its last edit. */
template <typename Value>
struct AnsweredReport
{
    Value value {};
    AnswerOrder::Stamp answer = AnswerOrder::unasked;
    bool fromDevice = false;   // false for a report that a page raised itself
};

/** While one lives on a thread, the reports raised there are a page's own, not the device's. */
class OwnReport
{
public:
    OwnReport() : previous (raising) { raising = true; }
    ~OwnReport() { raising = previous; }

    OwnReport (const OwnReport&) = delete;
    OwnReport& operator= (const OwnReport&) = delete;

    static bool isRaised() noexcept { return raising; }

private:
    static inline thread_local bool raising = false;
    const bool previous;
};

/** The mailbox of reports about an item that both the device and a page report (the sixteen
    effect slots). The device's report is never displaced by a page's own report while it waits: a
    page reports what it holds, and the device may hold news. When the device's report is shown, an
    answer older than the page's last edits shows what they wrote, so it never undoes an edit, and
    news they did not expect asks for the item again. A page's own report is shown as it came. */
template <typename Value>
class AnswerMailbox
{
public:
    /** Shows a report on the page; the flag tells a device's report from a page's own. */
    using Show = std::function<void (Value&, bool fromDevice)>;
    /** Gives the parts of a report written since that answer left the device what the edits wrote,
        and asks again for news they did not expect. */
    using KeepEdits = std::function<void (Value&, AnswerOrder::Stamp)>;

    AnswerMailbox (juce::Component& page, KeepEdits keepEditedParts, Show showOnPage)
        : reports (page, [keep = std::move (keepEditedParts), show = std::move (showOnPage)] (AnsweredReport<Value>& report)
          {
              if (report.fromDevice)
                  keep (report.value, report.answer);

              show (report.value, report.fromDevice);
          })
    {
    }

    /** Any thread: the report, stamped with the answer being raised on this thread, replaces
        whatever waits, unless it is a page's own and the device's waits. */
    void replace (Value value)
    {
        AnsweredReport<Value> report { std::move (value), AnswerOrder::currentAnswer(), ! OwnReport::isRaised() };

        reports.fold ([&report] (AnsweredReport<Value>& waiting)
        {
            if (report.fromDevice || ! waiting.fromDevice)
                waiting = std::move (report);
        });
    }

    /** Message thread: how many times the page has been shown a report from this mailbox. */
    int shows() const noexcept { return reports.shows(); }

private:
    ReportMailbox<AnsweredReport<Value>> reports;
};

/** One of the sixteen effect slots, as edits write it and answers report it. */
inline AnswerOrder::Item effectSlotItem (int slot)
{
    return { AnswerOrder::Topic::effectSlots, slot };
}

/** The effect slots of an answer, but as written by the edits made since it left the device; news
    there that no edit expected asks for the slots again. */
inline void keepEditedEffectSlots (EffectSlots& slots, AnswerOrder::Stamp answer)
{
    if (! AnswerOrder::keepEditedParts (slots, answer, effectSlotItem))
        AnswerOrder::askAgain (ReadRequests::effectSlots(), answer);
}
