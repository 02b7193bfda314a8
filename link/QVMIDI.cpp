// Placeholder until the MIDI link lands: opens nothing, sends nothing.
#include "link/QVMIDI.h"

QVMIDI::QVMIDI() = default;
QVMIDI::QVMIDI (std::unique_ptr<MidiPorts> p) : ports (std::move (p)) {}
QVMIDI::~QVMIDI() = default;
void QVMIDI::openDevices() {}
void QVMIDI::closeInputs() {}
void QVMIDI::poll() {}
void QVMIDI::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) {}
void QVMIDI::sendToOutputs (const uint8_t*, int) {}
