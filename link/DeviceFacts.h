#pragma once

#include <array>
#include <cstdint>

/** What the QV2 is made of, named once for the link, the pages and the fake device: how many
    tracks, effect slots, MIDI-button rows and controllers it has, and how "no function" reads. */

constexpr int trackCount = 8;              // the tracks of a full status report (a SysEx one may carry 4)
constexpr int effectPageCount = 2;
constexpr int effectSlotsPerPage = 8;
constexpr int effectSlotCount = effectPageCount * effectSlotsPerPage;   // page 1's slots, then page 2's
constexpr int functionsPerRow = 8;         // the function ids of one MIDI-button row

constexpr int midiMessageTypeCount = 3;    // program change, control change, note
constexpr int midiNumberCount = 128;       // the numbers 0 to 127 of each message type
constexpr int midiButtonRowCount = midiMessageTypeCount * midiNumberCount;   // 384 rows
constexpr int controllerCount = midiNumberCount;       // one per control-change number
constexpr int controllerValueCount = 128;  // a controller's minimum and maximum lie in 0 to 127

constexpr int statusWordCount = 58;        // 32-bit words of the network status datagram

constexpr int fileValueTrackShift = 16;    // an audio file's value: (source track << 16) + file number

constexpr int noFunction = -1;             // a slot with no function: 7F 7F on the wire
constexpr int noFunctionPair = (0x7F << 7) | 0x7F;   // 7F 7F read back as a pair: 16383

/** The row index of a MIDI-button: type (0 program change, 1 control change, 2 note) × 128 + number. */
constexpr int midiButtonRowIndex (int type, int number) { return type * midiNumberCount + number; }

using EffectSlots = std::array<int32_t, effectSlotCount>;
using MidiButtonRow = std::array<int32_t, functionsPerRow>;
using MidiButtonMap = std::array<MidiButtonRow, midiButtonRowCount>;

/** Function codes of controllers 0 to 127, then their minimums, then their maximums. */
using ControllerSettingsBytes = std::array<uint8_t, 3 * controllerCount>;

using StatusWords = std::array<int32_t, statusWordCount>;
