#pragma once

#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

/** Tells which queued read request each device answer replies to, so that an answer the device
    sent before it took an edit never undoes that edit.

    The device answers in the order it was asked. The full read queues its requests here (and the
    audio files page its file-list requests, whose answers do not name their session), each
    numbered in queue order; the reply dispatcher matches every answer of those kinds, as it
    arrives, with the oldest request still waiting for such an answer that a link has already taken
    from the queue (one still queued has not reached the device, so nothing can answer it yet), and
    while it raises that answer's listeners they can read the request's number: the answer's stamp.
    An edit is queued here too and notes, for each part of the item it writes (whole: every part,
    changed or carried as it was), how many requests were queued before it, the value the part held
    before and the value written: an answer to one of those requests left the device before the
    device took the edit, so of that item the device now holds what the edit wrote.

    Such an older answer fits what the program knows when each part it reports holds the value the
    part had before those edits or one they wrote. Any other value is news the program cannot place:
    the device changed that part unheard, and the edit may have written over it, or not. The item's
    read request is then queued again (askAgain), whose answer tells.

    An answer that finds no request waiting for it is a copy of one already matched (a datagram
    that came twice, a device reached through two outputs, also one that comes while the next
    read's request of its kind is still queued), an answer overtaken by a later one, or an answer
    whose request was taken by a report the device sent unasked. Either way it left the device no
    later than the answer to the newest request of its kind (its reply command and key) that no
    longer waits, matched or passed over, and takes that request's stamp. Of a kind never asked for
    it is news: unasked.

    A lost answer holds nothing up. The request it belonged to is passed over by the answer to any
    later request, and forgotten. The requests of a read whose answers are all lost are forgotten
    at the next read once the queue is empty and neither a request nor an answer has come for
    quietMs; until then the answers to a newer read count as answers to those, so a part edited
    between the two reads keeps its edit on screen (what the device holds, unless it changed by
    itself) until one read more. Edits and sends never wait for anything here. */
class AnswerOrder
{
public:
    using Stamp = uint64_t;

    /** The stamp of an answer of a kind that no request has asked for: it is news, never stale. */
    static constexpr Stamp unasked = ~Stamp (0);

    /** With the queue empty, a request or an answer at least this long ago has nothing on its way behind it. */
    static constexpr int quietMs = 2000;

    /** What the device holds, as edits write it and answers report it. */
    enum class Topic { midiButtonRow, effectSlots, settingsField, controller };

    /** One part of what the device holds: an effect slot, one function of a button row, a
        setting, or a controller's function, minimum or maximum. */
    struct Item
    {
        Topic topic;
        int index = 0;   // the row, the effect slot, the settings field or the controller
        int part = 0;    // the function of a row (0 to 7); the controller's function, minimum or maximum (0, 1, 2)
    };

    /** A part that an edit writes: the value it held before and the value written, the same for a
        part the edit carries as it was. */
    struct WrittenPart
    {
        Item item;
        int before;
        int value;
    };

    /** What became of a part since an answer left the device. */
    struct PartSince
    {
        bool edited = false;    // the device took an edit of the part after the answer left it
        int value = 0;          // the value the last such edit wrote
        bool expected = true;   // what the answer reports was held before those edits or written by one
    };

    /** A request and the answer it asks for: the reply's command byte, and what tells answers of
        that command apart (the first row of MIDI-button rows, the block type of settings, else 0). */
    struct Request
    {
        std::vector<uint8_t> message;
        uint8_t replyCommand = 0;
        int key = 0;
    };

    /** Any thread: queues the requests, in order and with nothing between them. Returns the
        number of the last one, the stamp its answer will carry. */
    static Stamp pushRequests (std::vector<Request> requests);

    /** Any thread: queues an edit, which writes the parts given. */
    static void pushEdit (std::vector<uint8_t> message, const std::vector<WrittenPart>& written);

    /** Any thread: queues the request once more for an answer with that stamp that brought news it
        could not place, unless a request of its kind newer than that answer has been queued: that
        one's answer tells. So copies of an answer ask again once between them. */
    static void askAgain (Request request, Stamp answer);

    /** The receiving thread, once for each answer of a kind that a request asks for: its stamp,
        also when no request waits for it any more. */
    static Stamp answered (uint8_t replyCommand, int key);

    /** Whether an answer with that stamp left the device before the device took an edit of the part. */
    static bool isStale (Item item, Stamp answer);

    /** Of an answer with that stamp that reports the value given for the part: the edits of that
        part the device took after the answer left it. */
    static PartSince sinceAnswer (Item item, Stamp answer, int reported);

    /** Every part of an item that an edit from before to after writes, each with both values.
        itemOf names the part at each position. */
    template <typename Values, typename ItemOf>
    static std::vector<WrittenPart> writtenParts (const Values& before, const Values& after, ItemOf&& itemOf)
    {
        std::vector<WrittenPart> written;

        for (size_t i = 0; i < std::size (after); ++i)
            written.push_back ({ itemOf ((int) i), (int) before[i], (int) after[i] });

        return written;
    }

    /** Of an answer with that stamp about one item: each part that an edit wrote after the answer
        left the device takes the value the last such edit wrote, which the device holds unless it
        changed by itself; every other part keeps what the answer carries. Returns false when the
        answer reports, in a part so edited, a value that no edit since expected: the item is then
        to be asked for again. itemOf names the part at each position of values. */
    template <typename Values, typename ItemOf>
    static bool keepEditedParts (Values& values, Stamp answer, ItemOf&& itemOf)
    {
        if (answer == unasked)
            return true;

        auto fits = true;

        for (size_t i = 0; i < std::size (values); ++i)
        {
            const auto since = sinceAnswer (itemOf ((int) i), answer, (int) values[i]);

            if (since.edited)
            {
                fits = fits && since.expected;
                values[i] = static_cast<std::decay_t<decltype (values[i])>> (since.value);
            }
        }

        return fits;
    }

    /** While it lives, currentAnswer() on this thread is the given stamp: the dispatcher holds one
        while it raises an answer's listeners. */
    class Answering
    {
    public:
        explicit Answering (Stamp answer);
        ~Answering();

        Answering (const Answering&) = delete;
        Answering& operator= (const Answering&) = delete;

    private:
        Stamp previous;
    };

    /** The stamp of the answer whose listeners run on this thread; unasked anywhere else. */
    static Stamp currentAnswer();

    /** Forgets every request, answer and edit, and numbers the next request 1 again (tests). */
    static void clear();
};
