// Placeholder until the reply dispatcher lands: every message is dropped.
#include "link/ReplyDispatcher.h"

void handleDeviceSysex (const uint8_t*, int) {}
void decodeSysexTrackStatus (const uint8_t*, int) {}
void decodeNetTrackStatus (const uint8_t*, int) {}
DeviceSettings decodeDeviceSettings (const uint8_t*, int) { return deviceSettings.get(); }
