#include "link/DeviceState.h"

#include <cstring>

std::string SharedText::get() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return text;
}

void SharedText::set (std::string newText)
{
    const std::lock_guard<std::mutex> lock (mutex);
    text = std::move (newText);
}

bool SharedText::isEmpty() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return text.empty();
}

std::atomic<int> linkMode { linkModeMidi };
SharedText deviceIdText;
SharedText deviceInfoText;
SharedRecord<TrackStatus> trackStatus;
SharedRecord<DeviceSettings> deviceSettings;
SharedRecord<EffectSlots> effectAssignments;
std::atomic<bool> noMoreDeviceMessages { false };
std::atomic<int> unansweredStatusQueries { 0 };
std::atomic<bool> deviceLost { false };

uint8_t upgradeBuffer[upgradeBufferSize] {};
std::atomic<int> upgradeLength { 0 };
std::atomic<bool> upgradeOverMidi { false };
std::atomic<UpgradeStage> upgradeStage { UpgradeStage::idle };

bool beginUpgradeLoad()
{
    auto stage = upgradeStage.load();

    for (;;)
    {
        if (stage == UpgradeStage::sending || stage == UpgradeStage::loading)
            return false;

        if (upgradeStage.compare_exchange_weak (stage, UpgradeStage::loading))
        {
            upgradeLength.store (0, std::memory_order_release);
            return true;
        }
    }
}

namespace
{
    constexpr UpgradeStage pendingStageFor (UpgradeLink link)
    {
        return link == UpgradeLink::midi ? UpgradeStage::pendingForMidi : UpgradeStage::pendingForNetwork;
    }
}

bool publishUpgradeImage (int length, UpgradeLink link)
{
    // A cut firmware image must never reach the device: a length past the buffer publishes nothing.
    if (length > 0 && length <= upgradeBufferSize)
    {
        upgradeLength.store (length, std::memory_order_release);
        upgradeStage.store (pendingStageFor (link));
        return true;
    }

    upgradeLength.store (0, std::memory_order_release);
    upgradeStage.store (UpgradeStage::idle);
    return false;
}

int beginUpgradeSend (UpgradeLink link)
{
    // The link travels in the stage itself, so an image replaced by one for the other link between
    // a look and the claim can never be taken by the wrong link.
    auto expected = pendingStageFor (link);

    if (! upgradeStage.compare_exchange_strong (expected, UpgradeStage::sending))
        return 0;

    const auto length = upgradeLength.load (std::memory_order_acquire);

    if (length <= 0)
    {
        upgradeStage.store (UpgradeStage::idle);
        return 0;
    }

    return length;
}

void endUpgrade()
{
    // Only the link that claimed the image ends it; a loader filling the buffer keeps it.
    if (upgradeStage.load() != UpgradeStage::sending)
        return;

    upgradeLength.store (0, std::memory_order_release);
    upgradeStage.store (UpgradeStage::idle);
}

bool isUpgradeSending()
{
    return upgradeStage.load() == UpgradeStage::sending;
}

void resetDeviceState()
{
    linkMode = linkModeMidi;
    deviceIdText.set ({});
    deviceInfoText.set ({});
    trackStatus.set ({});
    deviceSettings.set ({});
    effectAssignments.set ({});
    noMoreDeviceMessages = false;
    unansweredStatusQueries = 0;
    deviceLost = false;
    upgradeLength = 0;
    upgradeOverMidi = false;
    upgradeStage = UpgradeStage::idle;
    std::memset (upgradeBuffer, 0, sizeof (upgradeBuffer));
}
