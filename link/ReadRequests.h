#pragma once

#include <cstdint>
#include <vector>

#include "link/AnswerOrder.h"

/** The requests of a configuration read, each with the answer it asks for, so that AnswerOrder can
    match the answers; the read queues them all, and an item's own is queued again when its answer
    cannot be placed. */
namespace ReadRequests
{
    /** The eight MIDI-button rows from firstRow (a multiple of eight). */
    AnswerOrder::Request midiButtonRows (int firstRow);
    AnswerOrder::Request effectSlots();
    /** The main or the extra settings block. */
    AnswerOrder::Request settingsBlock (uint8_t blockType);
    AnswerOrder::Request controllerSettings();

    /** The 52 requests of a full read, in the order they go out: the 48 blocks of rows, the effect
        slots, the two settings blocks, the controllers. */
    std::vector<AnswerOrder::Request> fullRead();
}
