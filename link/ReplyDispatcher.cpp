/*
 * Decodes SysEx replies from either link, and the network status datagram, into the shared device
 * state and then tells every listener. handleDeviceSysex checks the header and the command's
 * minimum length before any handler reads a byte, then hands the message to one handler per
 * command. Handlers whose reply answers a queued request hold an AnswerOrder::Answering for the
 * rest of their scope, so it spans the listener call. decodeDeviceSettings unpacks a settings
 * block and uses the answer's stamp to keep fields edited since the answer left the device,
 * queuing the block's request again when the device reports a value no edit expected.
 */
#include "link/ReplyDispatcher.h"

#include "link/AnswerOrder.h"
#include "link/DeviceMessages.h"
#include "link/IPQuorvantelleListener.h"
#include "link/ReadRequests.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

namespace
{
    constexpr int headerLength = 5;       // F0 00 5A 1C command
    // Equal to headerLength: every payload begins right after the command byte.
    constexpr int payloadStart = 5;
    // The highest first row a rows reply may carry; a reply starting later is dropped.
    constexpr int lastFirstRow = midiButtonRowCount - rowsPerRequest;  // 376

    // The bytes a reply reads, counted from the F0: 0x09 its marker and a pair per effect slot,
    // 0x0F the first row's pair, the row count and a pair per function of each row; 0x12 is exactly
    // three bytes per controller and its F7.
    constexpr int effectAssignmentsRead = payloadStart + 1 + 2 * effectSlotCount;                        // 38
    constexpr int midiButtonRowsRead = payloadStart + 3 + 2 * rowsPerRequest * functionsPerRow;          // 136
    // The whole message including its F7; the controller reply must have exactly this length, not
    // just at least it.
    constexpr int controllerSettingsLength = payloadStart + (int) sizeof (ControllerSettingsBytes) + 1;        // 390

    // SysEx track status: N (4, or all the tracks), current, then N records of 14 bytes.
    constexpr int statusRecordLength = 14;
    // Records follow the track count and the current-track byte.
    constexpr int statusRecordsStart = 2;
    // A status reply carries either four records or one per track; any other count drops it.
    constexpr int fourTrackCount = 4;

    // Network status datagram: big-endian words.
    constexpr int netStatusLength = statusWordCount * 4;

    // Each settings group is eight bytes on the wire that decode to seven data bytes.
    constexpr int settingsGroupLength = 8;
    constexpr int settingsGroupData = 7;
    // Decoding stops before a group that would overrun this buffer.
    constexpr int unpackedCapacity = (int) sizeof (DeviceSettings::unpacked);

    /** The last byte a command reads, counted from the F0, plus one; 0 for a command not handled. */
    int minimumLength (uint8_t command)
    {
        switch (command)
        {
            case DeviceCommand::trackStatus:             return 5;
            case DeviceCommand::deviceMessage:           return 6;
            case DeviceCommand::effectAssignments:       return effectAssignmentsRead;
            case DeviceCommand::midiButtonRowsReply:     return midiButtonRowsRead;
            case DeviceCommand::controllerSettingsReply: return controllerSettingsLength;
            case DeviceCommand::settingsBlockReply:      return 6;
            case DeviceCommand::deviceIdReply:           return 6;
            case DeviceCommand::midiLearnReply:          return 7;
            case DeviceCommand::deviceInfoReply:         return 6;
            case DeviceCommand::sessionListReply:        return 5;
            case DeviceCommand::fileListReply:           return 5;
            case DeviceCommand::trackFileNameReply:      return 7;
            // Zero makes handleDeviceSysex drop the message unread.
            default:                                     return 0;
        }
    }

    bool hasDeviceHeader (const uint8_t* bytes, int length)
    {
        // Requires the full header so that bytes[4], the command, exists; the manufacturer bytes
        // are compared one by one after F0.
        return bytes != nullptr && length >= headerLength && bytes[0] == sysexStart
               && std::equal (std::begin (manufacturerId), std::end (manufacturerId), bytes + 1);
    }

    /** The bytes from begin up to the first one that ends the text, or up to end. */
    template <typename IsEnd>
    std::string textUntil (const uint8_t* begin, const uint8_t* end, IsEnd isEnd)
    {
        // With no end byte the text runs to end; an end byte at begin gives an empty string.
        return { begin, std::find_if (begin, end, isEnd) };
    }

    int32_t readBigEndianWord (const uint8_t* bytes, int word)
    {
        const auto* p = bytes + 4 * word;
        // Built in unsigned arithmetic and then cast, so a word whose top bit is set comes out
        // negative without a signed shift.
        return (int32_t) (((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3]);
    }

    // Unsigned, so always 0 to 65535: bytes 10 02 give 0x0210, 528.
    int32_t readLittleEndian16 (const uint8_t* u) { return (int32_t) (u[0] | (u[1] << 8)); }

    int32_t readLittleEndian32 (const uint8_t* u)
    {
        return (int32_t) ((uint32_t) u[0] | ((uint32_t) u[1] << 8) | ((uint32_t) u[2] << 16) | ((uint32_t) u[3] << 24));
    }

    // The split between the two blocks' fields: main fills those below it, extra the rest.
    constexpr int firstExtraSettingsField = 38;

    /** Fields 0 to 37, from the main settings block. */
    void readMainSettingsFields (DeviceSettings& s)
    {
        const auto* u = s.unpacked;

        s.fields[0] = readLittleEndian16 (u + 0);
        s.fields[1] = readLittleEndian16 (u + 2);

        // Four 32-bit fields at offsets 4, 8, 12 and 16 become fields 2 to 5.
        for (int i = 0; i < 4; ++i)
            s.fields[2 + i] = readLittleEndian32 (u + 4 + 4 * i);

        for (int i = 0; i < 8; ++i)
            s.fields[6 + i] = readLittleEndian16 (u + 20 + 2 * i);

        // u[36] to u[49] carry nothing the program uses.
        for (int i = 0; i < 9; ++i)
            s.fields[14 + i] = readLittleEndian16 (u + 50 + 2 * i);

        // Two single-byte fields sit between the 16-bit runs.
        s.fields[23] = u[68];
        s.fields[24] = u[69];

        // Fields 25 to 37 from offsets 70 to 95.
        for (int i = 0; i < 13; ++i)
            s.fields[25 + i] = readLittleEndian16 (u + 70 + 2 * i);
    }

    /** Fields 38 and 39, from the extra settings block. */
    void readExtraSettingsFields (DeviceSettings& s)
    {
        // Offsets 96 and 98 within the extra block's own unpacked bytes.
        s.fields[firstExtraSettingsField] = readLittleEndian16 (s.unpacked + 96);
        s.fields[firstExtraSettingsField + 1] = readLittleEndian16 (s.unpacked + 98);
    }

    void handleDeviceMessageReply (const uint8_t* bytes, int length)
    {
        // A payload that is only the F7 means the device has no more messages; the minimum length
        // 6 ensures this byte exists.
        if (bytes[payloadStart] == sysexEnd)
        {
            noMoreDeviceMessages = true;
            return;
        }

        // The text stops at F7 or a zero byte, whichever comes first.
        const auto text = textUntil (bytes + payloadStart, bytes + length,
                                     [] (uint8_t b) { return b == sysexEnd || b == 0; });
        // Cleared by each reply that carries text, so the flag stays set only after an empty
        // reply.
        noMoreDeviceMessages = false;
        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onDeviceMessage (text); });
    }

    void handleEffectAssignmentsReply (const uint8_t* bytes)
    {
        // A reply without the marker byte is ignored whole.
        if (bytes[payloadStart] != effectSlotsMarker)
            return;

        // 7F 7F stays noFunctionPair here: the effects page lists no such function and shows the slot empty.
        EffectSlots values {};

        // Slot k's pair starts at 6 + 2k; effectAssignmentsRead puts every slot's pair inside the
        // message.
        for (int k = 0; k < effectSlotCount; ++k)
            values[(size_t) k] = readPair (bytes + 6 + 2 * k);

        // Stored before the listeners run, so they see the new slots in the shared state.
        effectAssignments.set (values);
        const AnswerOrder::Answering answer (AnswerOrder::answered (DeviceCommand::effectAssignments, 0));
        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onEffectAssignments (values.data()); });
    }

    void handleMidiButtonRowsReply (const uint8_t* bytes)
    {
        const auto first = readPair (bytes + payloadStart);

        // bytes[7] is the row count: a reply with any other count, or one starting past
        // lastFirstRow, is dropped.
        if (bytes[7] != rowsPerRequest || first > lastFirstRow)
            return;

        std::array<int, rowsPerRequest * functionsPerRow> rows {};

        for (int i = 0; i < (int) rows.size(); ++i)
        {
            const auto value = readPair (bytes + 8 + 2 * i);
            // Unlike the effect slots, the no-function pair becomes noFunction before listeners
            // see it.
            rows[(size_t) i] = value == noFunctionPair ? noFunction : value;
        }

        const AnswerOrder::Answering answer (AnswerOrder::answered (DeviceCommand::midiButtonRowsReply, first));
        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onMidiButtons (first, rowsPerRequest, rows.data()); });
    }

    void handleDeviceIdReply (const uint8_t* bytes, int length)
    {
        // Without its zero byte the text ends before the closing F7, which is framing, not text.
        const auto* end = bytes + length;

        if (std::find (bytes + payloadStart, end, 0) == end && end[-1] == sysexEnd)
            --end;

        // A zero byte ends the id; without one the id runs to end.
        const auto id = textUntil (bytes + payloadStart, end, [] (uint8_t b) { return b == 0; });
        deviceIdText.set (id);
        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onDeviceId (id); });
    }

    void handleDeviceInfoReply (const uint8_t* bytes, int length)
    {
        // The last byte is always left out, F7 or not; the minimum length 6 keeps this end at or
        // after the payload start.
        const auto info = textUntil (bytes + payloadStart, bytes + length - 1, [] (uint8_t b) { return b == 0; });
        deviceInfoText.set (info);
        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onDeviceInfo (info); });
    }

    void handleMidiLearnReply (const uint8_t* bytes)
    {
        const int type = bytes[payloadStart];
        const int number = bytes[6];

        // Only the type is range-checked; the number goes to listeners as received.
        if (type >= midiMessageTypeCount)
            return;

        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onMidiLearn (type, number); });
    }

    /** The whole entries of entryLength bytes between the command byte and the message's last byte. */
    int entriesBeforeLastByte (int length, int entryLength)
    {
        // The minus one leaves out the last byte, the F7: length 10 with 2-byte entries gives (10
        // - 5 - 1) / 2 = 2; std::max keeps the count from going negative.
        return std::max (0, (length - payloadStart - 1) / entryLength);
    }

    void handleSessionListReply (const uint8_t* bytes, int length)
    {
        std::vector<int> sessions ((size_t) entriesBeforeLastByte (length, 2));

        for (size_t i = 0; i < sessions.size(); ++i)
            sessions[i] = readPair (bytes + payloadStart + 2 * i);

        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onSessionList (sessions); });
    }

    void handleFileListReply (const uint8_t* bytes, int length)
    {
        std::vector<int> files ((size_t) entriesBeforeLastByte (length, 4));

        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto* entry = bytes + payloadStart + 4 * i;
            // Each 4-byte entry holds two pairs: the first shifted left by fileValueTrackShift,
            // the second added to it.
            files[i] = (readPair (entry) << fileValueTrackShift) + readPair (entry + 2);
        }

        const AnswerOrder::Answering answer (AnswerOrder::answered (DeviceCommand::fileListReply, 0));
        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onFileList (files); });
    }

    void handleTrackFileNameReply (const uint8_t* bytes, int length)
    {
        const int track = bytes[payloadStart];

        // Listeners get the track counted from one.
        if (track >= trackCount)
            return;

        const auto* nameStart = bytes + 6;
        const auto* end = bytes + length;
        const auto* stop = std::find_if (nameStart, end, [] (uint8_t b) { return b == 0 || b >= 0x80; });

        // The name must end in a zero byte; a byte of 0x80 or more first, or no zero before the
        // end, drops the reply.
        if (stop == end || *stop != 0)
            return;

        const std::string name (nameStart, stop);
        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onTrackFileName (track + 1, name); });
    }
}

//==============================================================================
void handleDeviceSysex (const uint8_t* bytes, int length)
{
    if (! hasDeviceHeader (bytes, length))
        return;

    const auto command = bytes[4];
    const auto required = minimumLength (command);

    // Unknown commands and messages shorter than their command reads are dropped before any
    // handler indexes into them.
    if (required == 0 || length < required)
        return;

    switch (command)
    {
        case DeviceCommand::trackStatus:
            // Reset by any status reply, even one decodeSysexTrackStatus then drops.
            unansweredStatusQueries = 0;
            decodeSysexTrackStatus (bytes + payloadStart, length - payloadStart);
            break;

        case DeviceCommand::deviceMessage:       handleDeviceMessageReply (bytes, length); break;
        case DeviceCommand::effectAssignments:   handleEffectAssignmentsReply (bytes); break;
        case DeviceCommand::midiButtonRowsReply: handleMidiButtonRowsReply (bytes); break;

        case DeviceCommand::controllerSettingsReply:
            if (length == controllerSettingsLength)
            {
                // Only an exact-length reply is taken; listeners get the payload after the command
                // byte.
                const AnswerOrder::Answering answer (AnswerOrder::answered (command, 0));
                raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onControllerSettings (bytes + payloadStart); });
            }
            break;

        case DeviceCommand::settingsBlockReply:
        {
            // Keyed by the block type, the same key ReadRequests::settingsBlock gives the request.
            const AnswerOrder::Answering answer (AnswerOrder::answered (command, bytes[payloadStart]));
            // Read while the Answering is in scope; it is the stamp decodeDeviceSettings checks
            // edits against.
            const auto settings = decodeDeviceSettings (bytes + payloadStart, length - payloadStart, AnswerOrder::currentAnswer());
            raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onDeviceSettings (settings); });
            break;
        }

        case DeviceCommand::deviceIdReply:      handleDeviceIdReply (bytes, length); break;
        case DeviceCommand::midiLearnReply:     handleMidiLearnReply (bytes); break;
        case DeviceCommand::deviceInfoReply:    handleDeviceInfoReply (bytes, length); break;
        case DeviceCommand::sessionListReply:   handleSessionListReply (bytes, length); break;
        case DeviceCommand::fileListReply:      handleFileListReply (bytes, length); break;
        case DeviceCommand::trackFileNameReply: handleTrackFileNameReply (bytes, length); break;
        default: break;
    }
}

void decodeSysexTrackStatus (const uint8_t* payload, int length)
{
    // The payload needs at least the count and the current-track byte.
    if (payload == nullptr || length < statusRecordsStart)
        return;

    const int tracks = payload[0];

    if (tracks != fourTrackCount && tracks != trackCount)
        return;

    // A reply that ends early is dropped whole (its F7 counts among the bytes).
    if (length < statusRecordsStart + statusRecordLength * tracks)
        return;

    TrackStatus status;
    status.count = tracks;
    status.current = payload[1];

    for (int i = 0; i < tracks; ++i)
    {
        // Record i starts at 2 + 14i: state, three single bytes, then two counts at 4 and 9.
        const auto* record = payload + statusRecordsStart + statusRecordLength * i;
        status.state[i] = record[0];
        // a1 is stored negated: a byte of 12 gives -12.
        status.a1[i] = -record[1];
        status.a2[i] = record[2];
        status.a3[i] = record[3];
        status.length[i] = (int32_t) read35BitCount (record + 4);
        status.position[i] = (int32_t) read35BitCount (record + 9);
    }

    // Set before listeners are told, so they find the new status in the shared state.
    trackStatus.set (status);
    raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onTrackStatus (status); });
}

void decodeNetTrackStatus (const uint8_t* datagram, int length)
{
    // Every status word must be present.
    if (datagram == nullptr || length < netStatusLength)
        return;

    const auto word = [datagram] (int index) { return readBigEndianWord (datagram, index); };

    // Word 1 must equal trackCount; word 0 is never read.
    if (word (1) != trackCount)
        return;

    TrackStatus status;
    status.count = trackCount;

    // Each field is a run of words, one per track: state from word 2, length 10, position 18, a1
    // 26, a2 34, a3 42, current-track flags 50.
    for (int i = 0; i < trackCount; ++i)
    {
        status.state[i] = word (2 + i);
        status.length[i] = word (10 + i);
        status.position[i] = word (18 + i);
        status.a1[i] = word (26 + i);
        status.a2[i] = word (34 + i);
        status.a3[i] = word (42 + i);

        // The last track with a non-zero flag becomes current; with none, current keeps
        // TrackStatus's default.
        if (word (50 + i) != 0)
            status.current = i;
    }

    trackStatus.set (status);

    // A listener that throws ends the walk; the network thread's receive loop goes on.
    try
    {
        raiseOnListeners ([&] (IPQuorvantelleListener& l) { l.onTrackStatus (status); });
    }
    catch (const std::exception&) {}
}

DeviceSettings decodeDeviceSettings (const uint8_t* payload, int length, AnswerOrder::Stamp answer)
{
    // Without even a block type byte the stored record is returned unchanged.
    if (payload == nullptr || length < 1)
        return deviceSettings.get();

    const auto blockType = payload[0];
    auto newsUnplaced = false;

    const auto decoded = deviceSettings.update ([&] (DeviceSettings& s)
    {
        const auto before = s;
        // unpacked is refilled from its start for each block.
        s.unpackedLength = 0;

        // header steps eight bytes per group; an F7 where a group would begin ends the loop.
        for (int header = 1; header < length && payload[header] != sysexEnd; header += settingsGroupLength)
        {
            // A group cut short by the message's end, or one that no longer fits, yields nothing.
            if (header + settingsGroupData >= length || s.unpackedLength + settingsGroupData > unpackedCapacity)
                break;

            // The guard above ensures all eight bytes from header lie inside the message.
            unpack7in8 (payload + header, s.unpacked + s.unpackedLength);
            s.unpackedLength += settingsGroupData;
        }

        auto carried = std::make_pair (0, 0);   // the fields this block fills, first and end

        // Any other block type unpacks bytes but fills no field, so carried stays empty and no
        // field is checked.
        if (blockType == settingsBlockMain)
        {
            readMainSettingsFields (s);
            carried = { 0, firstExtraSettingsField };
        }
        else if (blockType == settingsBlockExtra)
        {
            readExtraSettingsFields (s);
            carried = { firstExtraSettingsField, (int) std::size (s.fields) };
        }

        // A field edited since this answer left the device keeps the value sent; a value it reports
        // there that no edit since expected is news to ask for again.
        for (int field = carried.first; field < carried.second; ++field)
        {
            // Compares the value just reported against the edits to this field since the answer's
            // stamp.
            const auto since = AnswerOrder::sinceAnswer ({ AnswerOrder::Topic::settingsField, field }, answer, s.fields[field]);

            if (since.edited)
            {
                newsUnplaced = newsUnplaced || ! since.expected;
                // An edited field keeps the value held before this block, whether or not the
                // report was expected.
                s.fields[field] = before.fields[field];
            }
        }
    });

    // Queued after the update has returned, outside deviceSettings' lock.
    if (newsUnplaced)
        AnswerOrder::askAgain (ReadRequests::settingsBlock (blockType), answer);

    return decoded;
}
