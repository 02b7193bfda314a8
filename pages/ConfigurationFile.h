#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>

#include "link/DeviceFacts.h"

/** The configuration file: one JSON object with "MIDIButtons" (members "0" to "383", each the eight
    function ids of that row), "QV2Effects1" and "QV2Effects2" (eight function ids each). None is
    written as -1, and a row the device never reported holds eight -1. Only "MIDIButtons" is ever
    read back. */
namespace ConfigurationFile
{
    /** The file's JSON value; ids go in exactly as held. */
    juce::var makeConfiguration (const MidiButtonMap& midiButtons, const EffectSlots& effectSlots);

    /** The file to save under: a name without an extension gets ".json", which the load dialog
        lists (a chooser that keeps the name as typed would otherwise hide the file from it). */
    juce::File withJsonExtension (const juce::File& file);

    /** Writes juce::JSON's text of value into a temporary file beside file, and moves it over file
        only when the whole text was written: a failed save leaves an existing file as it was.
        Returns whether file now holds the text. */
    bool writeJsonFile (const juce::File& file, const juce::var& value);

    /** The rows under "MIDIButtons", by index in ascending order. Only members named exactly by an
        index 0..383 and holding an array count; of those the first eight elements are used, and
        missing elements count as none. Empty when the file cannot be read, is not a JSON object
        or has no "MIDIButtons". */
    std::map<int, MidiButtonRow> readMidiButtons (const juce::File& file);

    /** Objects and arrays nested deeper than this make a file's text unusable (see parseText). */
    constexpr int maxNestingDepth = 256;

    /** juce::JSON::parse of a file's text, kept clear of the two ways in which the framework's
        parser runs off the end of hostile text: a text nested deeper than maxNestingDepth gives a
        void var, as text that does not parse does, and minus signs at the very end are dropped
        (the parser can only reach one inside an object or array that never closes, so no result
        changes). */
    juce::var parseText (const juce::String& text);

    /** juce::var's conversion to int (fraction truncated, a string's leading integer, true 1,
        false and null 0), with numbers beyond the int range held at its ends. */
    int functionIdFrom (const juce::var& value);
}
