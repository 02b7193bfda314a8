#include "pages/MainComponent.h"

// The configuration-file and firmware-file handlers come with their own change; until then the
// buttons do nothing.
void MainComponent::chooseConfigToSave() {}
void MainComponent::saveConfig (const juce::FileChooser&) {}
void MainComponent::chooseConfigToLoad() {}
void MainComponent::loadConfig (const juce::FileChooser&) {}
void MainComponent::sendStoredMidiButton (int) {}
void MainComponent::chooseUpgradeFile() {}

void MainComponent::onEffectAssignments (const int* values)
{
    if (values == nullptr)
        return;

    std::array<int32_t, 16> copy;
    std::copy (values, values + copy.size(), copy.begin());

    juce::MessageManager::callAsync ([page = SafePointer<MainComponent> (this), copy]
    {
        if (page != nullptr)
            page->storeEffectSlots (copy);
    });
}

void MainComponent::storeEffectSlots (const std::array<int32_t, 16>& slots)
{
    effectSlots = slots;
}
