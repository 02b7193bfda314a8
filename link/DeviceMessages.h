#pragma once

#include <cstdint>
#include <vector>

#include "link/DeviceFacts.h"

/** Builders of every host-to-device message (F0 00 5A 1C, command, payload, F7) and the number
    encodings they share. Each builder returns a fresh message. */
namespace DeviceCommand
{
    constexpr uint8_t trackStatus = 0x02;
    constexpr uint8_t deviceMessage = 0x03;
    constexpr uint8_t midiChannel = 0x05;
    constexpr uint8_t noiseGate = 0x06;
    constexpr uint8_t brightness = 0x07;
    constexpr uint8_t clockMode = 0x08;
    constexpr uint8_t effectAssignments = 0x09;
    constexpr uint8_t setEffectAssignments = 0x0A;
    constexpr uint8_t displayMode = 0x0C;
    constexpr uint8_t midiButtonRows = 0x0E;
    constexpr uint8_t midiButtonRowsReply = 0x0F;
    constexpr uint8_t setMidiButtonRow = 0x10;
    constexpr uint8_t controllerSettings = 0x11;
    constexpr uint8_t controllerSettingsReply = 0x12;
    constexpr uint8_t setControllerSettings = 0x13;
    constexpr uint8_t settingsBlock = 0x14;
    constexpr uint8_t settingsBlockReply = 0x15;
    constexpr uint8_t deviceId = 0x16;
    constexpr uint8_t deviceIdReply = 0x17;
    constexpr uint8_t midiLearnReply = 0x18;
    constexpr uint8_t deviceInfo = 0x19;
    constexpr uint8_t deviceInfoReply = 0x1A;
    constexpr uint8_t sessionList = 0x1F;
    constexpr uint8_t sessionListReply = 0x20;
    constexpr uint8_t fileList = 0x21;
    constexpr uint8_t fileListReply = 0x22;
    constexpr uint8_t loadFile = 0x23;
    constexpr uint8_t trackFileNameReply = 0x26;
}

constexpr uint8_t sysexStart = 0xF0;
constexpr uint8_t sysexEnd = 0xF7;
constexpr uint8_t manufacturerId[3] { 0x00, 0x5A, 0x1C };

/** The two settings blocks of command 0x14 / reply 0x15. */
constexpr uint8_t settingsBlockMain = 0x00;
constexpr uint8_t settingsBlockExtra = 0x48;

/** Clock-mode values of command 0x08. */
namespace ClockMode
{
    constexpr uint8_t midiOutOff = 1;
    constexpr uint8_t midiOutOn = 2;
    constexpr uint8_t midiInIgnored = 3;
    constexpr uint8_t midiInAllowed = 4;
}

constexpr int rowsPerRequest = 8;         // MIDI-button rows asked for by one 0x0E, carried by one 0x0F
constexpr uint8_t effectSlotsMarker = 8;  // the 08 after the command byte of 0x09 and 0x0A

//==============================================================================
/** F0 00 5A 1C command payload… F7. */
std::vector<uint8_t> makeDeviceMessage (uint8_t command, const std::vector<uint8_t>& payload = {});

/** Appends v as the 14-bit pair (v >> 7) & 7F, v & 7F; -1 travels as 7F 7F. */
void appendPair (std::vector<uint8_t>& bytes, int value);

/** (hi << 7) | lo of the pair at bytes[0], bytes[1]; bytes of 0x80 or more are read by their low seven bits. */
int readPair (const uint8_t* bytes);

/** g0 + g1·2^7 + … + g4·2^28 (least significant first), modulo 2^32. */
uint32_t read35BitCount (const uint8_t* bytes);

/** Unpacks one 7-in-8 group (header, then seven data bytes) into seven bytes. */
void unpack7in8 (const uint8_t* group, uint8_t* out);

//==============================================================================
std::vector<uint8_t> makeTrackStatusRequest();                       // 02
std::vector<uint8_t> makeDeviceMessageRequest();                     // 03
std::vector<uint8_t> makeMidiChannelMessage (int channel);           // 05 c
std::vector<uint8_t> makeNoiseGateMessage (int level);               // 06 v
std::vector<uint8_t> makeBrightnessMessage (int brightness);         // 07 v
std::vector<uint8_t> makeClockModeMessage (int mode);                // 08 v
std::vector<uint8_t> makeEffectAssignmentsRequest();                 // 09
std::vector<uint8_t> makeSetEffectAssignments (const int* functionIds);  // 0A 08 + a pair per effect slot
std::vector<uint8_t> makeDisplayModeMessage (int mode);              // 0C v
std::vector<uint8_t> makeMidiButtonRowsRequest (int firstRow);       // 0E hi lo 08
std::vector<uint8_t> makeSetMidiButtonRow (int row, const int* functionIds); // 10 hi lo + a pair per function of the row
std::vector<uint8_t> makeControllerSettingsRequest();                // 11
std::vector<uint8_t> makeSetControllerSettings (int controller, int function, int minimum, int maximum); // 13
std::vector<uint8_t> makeSettingsBlockRequest (uint8_t blockType);   // 14 t
std::vector<uint8_t> makeDeviceIdRequest();                          // 16
std::vector<uint8_t> makeDeviceInfoRequest();                        // 19
std::vector<uint8_t> makeSessionListRequest();                       // 1F
std::vector<uint8_t> makeFileListRequest (int session);              // 21 hi lo
std::vector<uint8_t> makeLoadFileMessage (int session, int fileValue, int track); // 23
