// Streams an arbitrary image as a MIDI firmware upload through fake ports: the link must send whole
// messages of the image, in order, end the upload by itself, and never read at or past its length.
#include <algorithm>
#include <cstring>
#include <sanitizer/asan_interface.h>

#include "fuzz/FuzzSupport.h"
#include "link/QVMIDI.h"
#include "tests/support/FakeMidiPorts.h"

namespace
{
    /** Why an upload may stop at offset: too little left, no F0 where a message begins, or no F7 after it. */
    bool uploadMayEndAt (const uint8_t* image, int length, int offset)
    {
        if (length - offset < 3 || image[offset] != sysexStart)
            return true;

        return std::find (image + offset + 1, image + length, sysexEnd) == image + length;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The fuzzer's thread plays the message thread, which alone may tick the link.
    static auto* const messageThread = juce::MessageManager::getInstance();
    juce::ignoreUnused (messageThread);

    const auto length = (int) std::min<size_t> (size, upgradeBufferSize);

    if (length == 0)
        return 0; // an empty image is never published

    // With both texts known, nothing but the upload and the odd status request goes out.
    deviceIdText.set ("QV2");
    deviceInfoText.set ("QV2 firmware");

    auto devices = std::make_shared<FakeMidiDevices>();
    devices->addOutput ("QV2");
    QVMIDI link (std::make_unique<FakeMidiPorts> (devices));
    link.openDevices();

    QV_FUZZ_CHECK (beginUpgradeLoad());
    std::memcpy (upgradeBuffer, data, (size_t) length);
    publishUpgradeImage (length, UpgradeLink::midi);

    // From here on, any read of the buffer at or past the image's length is a report.
    ASAN_POISON_MEMORY_REGION (upgradeBuffer + length, (size_t) (upgradeBufferSize - length));

    // Each tick sends a message of two bytes or more, or ends the upload.
    const auto maxTicks = length / 2 + 2;
    auto ticks = 0;

    while (upgradeLength.load() > 0)
    {
        QV_FUZZ_CHECK (++ticks <= maxTicks);
        link.poll();
    }

    ASAN_UNPOISON_MEMORY_REGION (upgradeBuffer + length, (size_t) (upgradeBufferSize - length));

    QV_FUZZ_CHECK (link.upgradeDone);
    QV_FUZZ_CHECK (link.upgradeReadPosition == 0);
    QV_FUZZ_CHECK (! isUpgradeSending());

    // What went out is the image's leading messages, each whole, one after the other.
    auto offset = 0;

    for (const auto& message : devices->receivedByFirstOutput())
    {
        const auto messageLength = (int) message.size();
        QV_FUZZ_CHECK (messageLength >= 2 && offset + messageLength <= length);
        QV_FUZZ_CHECK (std::equal (message.begin(), message.end(), data + offset));
        QV_FUZZ_CHECK (message.front() == sysexStart && message.back() == sysexEnd);
        QV_FUZZ_CHECK (std::find (message.begin(), message.end() - 1, sysexEnd) == message.end() - 1);
        offset += messageLength;
    }

    QV_FUZZ_CHECK (uploadMayEndAt (data, length, offset));

    // An image that passes the file check goes out whole.
    if (QVMIDI::findStreamFault (data, length) < 0)
        QV_FUZZ_CHECK (offset == length);

    // The upload is told done only when it went out whole; otherwise where it stopped.
    QV_FUZZ_CHECK (link.upgradeStoppedAtPercent == (offset == length ? -1 : (int) ((int64_t) offset * 100 / length)));

    return 0;
}
