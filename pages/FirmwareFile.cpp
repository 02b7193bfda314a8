#include "pages/FirmwareFile.h"

#include <cstring>
#include <vector>

#include "link/DeviceState.h"

void loadUpgradeFile (const juce::FileChooser& chooser)
{
    loadUpgradeFile (chooser.getResult());
}

void loadUpgradeFile (const juce::File& file)
{
    if (file == juce::File())
        return;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return;

    // Read aside first: a file that yields nothing must leave a waiting image as it was.
    std::vector<uint8_t> bytes ((size_t) upgradeBufferSize);
    int length = 0;

    while (length < upgradeBufferSize)
    {
        const auto got = stream.read (bytes.data() + length, upgradeBufferSize - length);

        if (got <= 0)
            break;

        length += got;
    }

    if (length <= 0 || ! beginUpgradeLoad())
        return;

    std::memcpy (upgradeBuffer, bytes.data(), (size_t) length);
    publishUpgradeImage (length);
}
