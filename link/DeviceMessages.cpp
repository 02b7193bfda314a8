/*
 * Frames host-to-device SysEx messages and packs or unpacks the 7-bit number forms they use.
 * makeDeviceMessage wraps a command and payload in the start byte, manufacturer id and end byte,
 * copying payload bytes unmasked, so every builder masks its values to seven bits first. withByte
 * and withPairs are the two shared message shapes, while readPair, read35BitCount and unpack7in8
 * decode reply bytes.
 */
#include "link/DeviceMessages.h"

std::vector<uint8_t> makeDeviceMessage (uint8_t command, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> message;
    // Six framing bytes: the start byte, three id bytes, the command and the end byte.
    message.reserve (payload.size() + 6);
    message.push_back (sysexStart);
    message.insert (message.end(), std::begin (manufacturerId), std::end (manufacturerId));
    message.push_back (command);
    message.insert (message.end(), payload.begin(), payload.end());
    message.push_back (sysexEnd);
    return message;
}

void appendPair (std::vector<uint8_t>& bytes, int value)
{
    // Example: 300 gives 02 2C; bits above the fourteenth are dropped, so 16384 travels as 00 00.
    bytes.push_back ((uint8_t) ((value >> 7) & 0x7F));
    bytes.push_back ((uint8_t) (value & 0x7F));
}

int readPair (const uint8_t* bytes)
{
    // 7F 7F reads back as 16383 (noFunctionPair), not -1, so callers must compare against that
    // value.
    return ((bytes[0] & 0x7F) << 7) | (bytes[1] & 0x7F);
}

uint32_t read35BitCount (const uint8_t* bytes)
{
    uint32_t value = 0;

    // Starting at bytes[4] and shifting left puts bytes[0] lowest: 01 01 00 00 00 reads as 129.
    // Only the low four bits of bytes[4] survive the 32-bit shift.
    for (int group = 4; group >= 0; --group)
        value = (value << 7) | (uint32_t) (bytes[group] & 0x7F);

    return value;
}

void unpack7in8 (const uint8_t* group, uint8_t* out)
{
    const auto header = group[0];

    // Header bit 6 gives out[0] its top bit and bit 0 gives out[6] its top bit: header 40 with
    // data 05 yields 85 for out[0].
    for (int k = 0; k < 7; ++k)
        out[k] = (uint8_t) ((((header >> (6 - k)) & 1) << 7) | (group[1 + k] & 0x7F));
}

//==============================================================================
namespace
{
    std::vector<uint8_t> withByte (uint8_t command, int value)
    {
        // Values past 127 wrap: 130 is sent as 02.
        return makeDeviceMessage (command, { (uint8_t) (value & 0x7F) });
    }

    // prefix is taken by copy, so the caller's bytes stay as they were; values must hold count
    // ints.
    std::vector<uint8_t> withPairs (uint8_t command, std::vector<uint8_t> prefix, const int* values, int count)
    {
        for (int i = 0; i < count; ++i)
            appendPair (prefix, values[i]);

        return makeDeviceMessage (command, prefix);
    }
}

std::vector<uint8_t> makeTrackStatusRequest()          { return makeDeviceMessage (DeviceCommand::trackStatus); }
std::vector<uint8_t> makeDeviceMessageRequest()        { return makeDeviceMessage (DeviceCommand::deviceMessage); }
std::vector<uint8_t> makeMidiChannelMessage (int c)    { return withByte (DeviceCommand::midiChannel, c); }
std::vector<uint8_t> makeNoiseGateMessage (int v)      { return withByte (DeviceCommand::noiseGate, v); }
std::vector<uint8_t> makeBrightnessMessage (int v)     { return withByte (DeviceCommand::brightness, v); }
std::vector<uint8_t> makeClockModeMessage (int v)      { return withByte (DeviceCommand::clockMode, v); }
std::vector<uint8_t> makeEffectAssignmentsRequest()    { return makeDeviceMessage (DeviceCommand::effectAssignments); }
std::vector<uint8_t> makeDisplayModeMessage (int v)    { return withByte (DeviceCommand::displayMode, v); }
std::vector<uint8_t> makeControllerSettingsRequest()   { return makeDeviceMessage (DeviceCommand::controllerSettings); }
std::vector<uint8_t> makeSettingsBlockRequest (uint8_t t) { return withByte (DeviceCommand::settingsBlock, t); }
std::vector<uint8_t> makeDeviceIdRequest()             { return makeDeviceMessage (DeviceCommand::deviceId); }
std::vector<uint8_t> makeDeviceInfoRequest()           { return makeDeviceMessage (DeviceCommand::deviceInfo); }
std::vector<uint8_t> makeSessionListRequest()          { return makeDeviceMessage (DeviceCommand::sessionList); }

std::vector<uint8_t> makeSetEffectAssignments (const int* functionIds)
{
    // functionIds must hold effectSlotCount (16) ids, page 1's slots first.
    return withPairs (DeviceCommand::setEffectAssignments, { effectSlotsMarker }, functionIds, effectSlotCount);
}

std::vector<uint8_t> makeMidiButtonRowsRequest (int firstRow)
{
    std::vector<uint8_t> payload;
    appendPair (payload, firstRow);
    // Asks for rowsPerRequest rows starting at firstRow; a first row of 380 is sent as 02 7C.
    payload.push_back (rowsPerRequest);
    return makeDeviceMessage (DeviceCommand::midiButtonRows, payload);
}

std::vector<uint8_t> makeSetMidiButtonRow (int row, const int* functionIds)
{
    std::vector<uint8_t> prefix;
    appendPair (prefix, row);
    return withPairs (DeviceCommand::setMidiButtonRow, prefix, functionIds, functionsPerRow);
}

std::vector<uint8_t> makeSetControllerSettings (int controller, int function, int minimum, int maximum)
{
    // Each argument is a single byte masked to 0-127, unlike the pairs used for rows and function
    // ids elsewhere.
    return makeDeviceMessage (DeviceCommand::setControllerSettings,
                              { (uint8_t) (controller & 0x7F), (uint8_t) (function & 0x7F),
                                (uint8_t) (minimum & 0x7F), (uint8_t) (maximum & 0x7F) });
}

std::vector<uint8_t> makeFileListRequest (int session)
{
    std::vector<uint8_t> payload;
    appendPair (payload, session);
    return makeDeviceMessage (DeviceCommand::fileList, payload);
}

std::vector<uint8_t> makeLoadFileMessage (int session, int fileValue, int track)
{
    std::vector<uint8_t> payload;
    appendPair (payload, session);
    // The source track goes alone in one byte, and the following pair carries the low 14 bits of
    // fileValue, so track 2, file 5 (131077) gives 02 00 05.
    payload.push_back ((uint8_t) ((fileValue >> fileValueTrackShift) & 0x7F));
    appendPair (payload, fileValue);
    payload.push_back ((uint8_t) (track & 0x7F));
    return makeDeviceMessage (DeviceCommand::loadFile, payload);
}
