#pragma once

#include <cstdint>

#include "link/AnswerOrder.h"
#include "link/DeviceState.h"

/** The one entry for received SysEx, from either link: checks the header and the command's length,
    decodes into the shared device state and raises the matching listener operation on every
    registered listener, on the calling thread. Malformed messages are dropped without a word. */
void handleDeviceSysex (const uint8_t* bytes, int length);

/** Reply 0x02: the payload after the command byte (message length - 5 bytes, F7 included). */
void decodeSysexTrackStatus (const uint8_t* payload, int length);

/** The network link's binary status datagram: 58 big-endian 32-bit words. */
void decodeNetTrackStatus (const uint8_t* datagram, int length);

/** Reply 0x15: the payload after the command byte; P[0] is the block type. Updates deviceSettings
    under its lock and returns the whole record as it stands afterwards, which handleDeviceSysex
    hands to onDeviceSettings. A field edited since the answer left the device (by its stamp) keeps
    the value last sent; a value the block reports there that the edits did not expect queues the
    block's request again. */
DeviceSettings decodeDeviceSettings (const uint8_t* payload, int length, AnswerOrder::Stamp answer = AnswerOrder::unasked);
