/*
 * Builds the requests of a configuration read, each pairing the message to send with the reply
 * command and the key that AnswerOrder matches the answer by: the first row, the block type or 0.
 * fullRead strings them together in the order they go out, rows first and the controllers last.
 */
#include "link/ReadRequests.h"

#include "link/DeviceFacts.h"
#include "link/DeviceMessages.h"

namespace ReadRequests
{
    AnswerOrder::Request midiButtonRows (int firstRow)
    {
        // The key is the first row, the same value handleMidiButtonRowsReply reads back from the
        // reply, so each block's answer is matched to its own request.
        return { makeMidiButtonRowsRequest (firstRow), DeviceCommand::midiButtonRowsReply, firstRow };
    }

    AnswerOrder::Request effectSlots()
    {
        return { makeEffectAssignmentsRequest(), DeviceCommand::effectAssignments, 0 };
    }

    AnswerOrder::Request settingsBlock (uint8_t blockType)
    {
        // The key is the block type, which the settings reply carries as its first payload byte.
        return { makeSettingsBlockRequest (blockType), DeviceCommand::settingsBlockReply, blockType };
    }

    AnswerOrder::Request controllerSettings()
    {
        return { makeControllerSettingsRequest(), DeviceCommand::controllerSettingsReply, 0 };
    }

    std::vector<AnswerOrder::Request> fullRead()
    {
        std::vector<AnswerOrder::Request> requests;

        // One request per block of rowsPerRequest rows, from row 0 up.
        for (int firstRow = 0; firstRow < midiButtonRowCount; firstRow += rowsPerRequest)
            requests.push_back (midiButtonRows (firstRow));

        requests.push_back (effectSlots());
        requests.push_back (settingsBlock (settingsBlockMain));
        requests.push_back (settingsBlock (settingsBlockExtra));
        requests.push_back (controllerSettings());
        return requests;
    }
}
