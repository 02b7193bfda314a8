#include "pages/FirmwareFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/DeviceState.h"

UpgradeFileLoad loadUpgradeFile (const juce::FileChooser& chooser)
{
    return loadUpgradeFile (chooser.getResult());
}

UpgradeFileLoad loadUpgradeFile (const juce::File& file)
{
    using Outcome = UpgradeFileLoad::Outcome;

    if (file == juce::File())
        return {};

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

    if (! beginUpgradeLoad())
        return {};

    std::memcpy (upgradeBuffer, bytes.data(), (size_t) length);
    publishUpgradeImage (length);
    return { Outcome::loaded, length };
}

juce::String upgradeFileStatusText (const UpgradeFileLoad& load)
{
    switch (load.outcome)
    {
        case UpgradeFileLoad::Outcome::tooLarge:
            // Short enough for the status label (250 pixels) with sizes of up to nine digits.
            return "Upgrade file too large: " + juce::String (load.fileSize) + " > " + juce::String (upgradeBufferSize) + " bytes";

        case UpgradeFileLoad::Outcome::empty:
            return "Upgrade file is empty";

        case UpgradeFileLoad::Outcome::loaded:
        case UpgradeFileLoad::Outcome::unchanged:
            break;
    }

    return {};
}
