#include "pages/FirmwareFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/DeviceState.h"
#include "link/QVMIDI.h"

UpgradeFileLoad loadUpgradeFile (const juce::FileChooser& chooser)
{
    return loadUpgradeFile (chooser.getResult());
}

UpgradeFileLoad loadUpgradeFile (const juce::File& file, bool midiOutputOpen)
{
    using Outcome = UpgradeFileLoad::Outcome;

    if (file == juce::File())
        return {};

    if (isUpgradeSending())
        return { Outcome::linkSending };

    const auto overMidi = upgradeOverMidi.load();

    // Streamed to no output, the image would end as done with nothing sent.
    if (overMidi && ! midiOutputOpen)
        return { Outcome::noMidiOutput };

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    // Read aside first, one byte past the buffer: a file that cannot be sent whole must leave a
    // waiting image as it was.
    constexpr int readLimit = upgradeBufferSize + 1;
    std::vector<uint8_t> bytes ((size_t) readLimit);
    int length = 0;

    while (length < readLimit)
    {
        const auto got = stream.read (bytes.data() + length, readLimit - length);

        if (got <= 0)
            break;

        length += got;
    }

    if (length > upgradeBufferSize)
        return { Outcome::tooLarge, std::max<juce::int64> (length, stream.getTotalLength()) };

    // Nothing read from a file that has bytes is a read error, not an empty file.
    if (length <= 0)
        return { stream.getTotalLength() == 0 ? Outcome::empty : Outcome::unchanged, 0 };

    // The MIDI link stops at the first byte that is not part of a clean message and then reports
    // the upgrade done: only a file it streams to the end is taken.
    if (overMidi)
    {
        if (const auto fault = QVMIDI::findStreamFault (bytes.data(), length); fault >= 0)
            return { Outcome::notSysex, length, fault, fault < length ? bytes[(size_t) fault] : uint8_t {} };
    }

    // A link may have claimed the image that was waiting since the test above.
    if (! beginUpgradeLoad())
        return { Outcome::linkSending };

    std::memcpy (upgradeBuffer, bytes.data(), (size_t) length);
    publishUpgradeImage (length, overMidi ? UpgradeLink::midi : UpgradeLink::network);
    return { Outcome::loaded, length };
}

juce::String upgradeFileStatusText (const UpgradeFileLoad& load)
{
    // Each text fits the status label's 240 pixels of text at full width, but the one for a file
    // too large, which the label draws narrowed a little.
    switch (load.outcome)
    {
        case UpgradeFileLoad::Outcome::tooLarge:
            return "Upgrade file too large: " + juce::String (load.fileSize) + " > " + juce::String (upgradeBufferSize) + " bytes";

        case UpgradeFileLoad::Outcome::empty:
            return "Upgrade file is empty";

        case UpgradeFileLoad::Outcome::notSysex:
            if (load.faultOffset >= load.fileSize)
                return "Not a SysEx file: no F7 at the end";

            return "Not a SysEx file: byte " + juce::String (load.faultOffset) + " is "
                   + juce::String::toHexString (load.faultByte).paddedLeft ('0', 2).toUpperCase();

        case UpgradeFileLoad::Outcome::noMidiOutput:
            return "No MIDI output: upgrade not sent";

        case UpgradeFileLoad::Outcome::loaded:
        case UpgradeFileLoad::Outcome::unchanged:
        case UpgradeFileLoad::Outcome::linkSending:
            break;
    }

    return {};
}
