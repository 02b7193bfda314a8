#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/DeviceMessages.h"
#include "pages/MainComponent.h"
#include "pages/QV2EffectsTab.h"
#include "tests/support/FakeQV2.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/MessageLoop.h"

/** What the pages must show once they have read FakeQV2::sampleConfiguration(), whichever link
    carried it. */
namespace SampleShown
{
    inline const FakeQV2::Configuration& sample()
    {
        static const auto configuration = FakeQV2::sampleConfiguration();
        return configuration;
    }

    /** The names the catalogue gives a row of function ids; an empty slot shows nothing. */
    inline std::vector<juce::String> namesOf (const FunctionCatalogue& catalogue, const std::array<int, 8>& row)
    {
        std::vector<juce::String> names;

        for (const auto id : row)
            names.push_back (id < 0 ? juce::String() : juce::String (catalogue.byId.at (id)));

        return names;
    }

    /** Selects a MIDI button in the two selector combos, as the user does, the page showing it at once. */
    inline void selectButton (MainComponent& page, int row)
    {
        page.messageTypeCombo.setSelectedId (row / 128 + 1, juce::sendNotificationSync);
        page.messageNumberCombo.setSelectedId (row % 128 + 1, juce::sendNotificationSync);
    }

    /** Selects a MIDI button as the user does, lets the page show it, and reads its eight combos. */
    inline std::vector<juce::String> showButton (MainComponent& page, int row)
    {
        selectButton (page, row);
        settle();

        std::vector<juce::String> shown;

        for (const auto& combo : page.functionCombos)
            shown.push_back (combo.getText());

        return shown;
    }

    inline void expectMidiButtons (MainComponent& page)
    {
        for (const auto row : { FakeQV2::Sample::programChangeRow, FakeQV2::Sample::controlChangeRow, FakeQV2::Sample::noteRow })
        {
            SCOPED_TRACE (row);
            EXPECT_EQ (showButton (page, row), namesOf (page.catalogue, sample().midiButtons[(size_t) row]));
        }

        EXPECT_EQ (page.messageTypeCombo.getText(), "Note");
        EXPECT_EQ (page.messageNumberCombo.getText(), "60");

        const auto c = (size_t) FakeQV2::Sample::controller;
        EXPECT_EQ (page.controllerFunction[c], sample().controllers[c]);
        EXPECT_EQ (page.controllerMinimum[c], sample().controllers[128 + c]);
        EXPECT_EQ (page.controllerMaximum[c], sample().controllers[256 + c]);
    }

    inline void expectSettings (MainComponent& page)
    {
        EXPECT_EQ (page.brightnessCombo.getText(), "Medium");
        EXPECT_EQ (page.displayModeCombo.getText(), "New");
        EXPECT_EQ (page.midiChannelCombo.getText(), "10");
        EXPECT_EQ (page.midiInClockModeCombo.getText(), "Ignore");
        EXPECT_EQ (page.midiOutClockModeCombo.getText(), "On");
        EXPECT_EQ (page.noiseGateCombo.getText(), "10");
    }

    /** The track table of the sample status: states, seconds with one decimal, the three further values. */
    inline bool showsTrackStatus (MainComponent& page)
    {
        const std::array<const char*, 8> states { "playing", "stopped", "recording", "empty", "overdubbing", "replacing", "playing", "stopped" };

        for (size_t t = 0; t < 8; ++t)
        {
            const auto i = (int) t;

            if (page.trackStateLabels[t]->getText() != states[t]
                || page.trackLengthLabels[t]->getText() != juce::String (i + 1) + ".0"
                || page.trackPositionLabels[t]->getText() != juce::String (i / 2) + (i % 2 == 0 ? ".0" : ".5")
                || page.trackA1Labels[t]->getText() != juce::String (-i)
                || page.trackA2Labels[t]->getText() != juce::String (10 + i)
                || page.trackA3Labels[t]->getText() != juce::String (100 - i))
                return false;
        }

        return true;
    }

    inline void expectEffects (QV2EffectsTab& effects)
    {
        for (size_t k = 0; k < effectSlotsPerPage; ++k)
        {
            SCOPED_TRACE (k);
            EXPECT_EQ (effects.slotCombos1[k].getText(), juce::String (effects.catalogue.byId.at (sample().effects[k])));
            EXPECT_EQ (effects.slotCombos2[k].getText(),
                       juce::String (effects.catalogue.byId.at (sample().effects[effectSlotsPerPage + k])));
        }
    }

    /** True once the page holds every MIDI-button row and the effects page all sixteen slots. */
    inline bool readIsShown (const MainComponent& page, const QV2EffectsTab& effects)
    {
        for (const auto known : page.midiButtonKnown)
            if (! known)
                return false;

        for (size_t k = 0; k < (size_t) effectSlotCount; ++k)
            if (effects.effectSlots[k] != sample().effects[k])
                return false;

        return page.brightnessCombo.getSelectedId() != 0 && page.midiOutClockModeCombo.getSelectedId() != 0;
    }

    /** Commands that change the device (MIDI channel, noise gate, brightness, clock modes, effect slots,
        display mode, MIDI-button row, controller): a read must send none of them back. */
    inline bool isWrite (const FakeQV2::Datagram& d)
    {
        for (const uint8_t command : { 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0C, 0x10, 0x13 })
            if (d.isSysex (command))
                return true;

        return false;
    }
}

/** What the pages must show once they have read FakeQV2::unlistedValuesConfiguration(): the values
    without an item show as empty combos and are held as the device reported them. */
namespace UnlistedShown
{
    inline const FakeQV2::Configuration& unlisted()
    {
        static const auto configuration = FakeQV2::unlistedValuesConfiguration();
        return configuration;
    }

    /** True once every row is held, the effects page holds the sixteen slots and the controller
        reply, which the read asks for last, has arrived. */
    inline bool readIsShown (const MainComponent& page, const QV2EffectsTab& effects)
    {
        for (const auto known : page.midiButtonKnown)
            if (! known)
                return false;

        return effects.effectSlots == unlisted().effects && page.controllerFunction[70] == 40;
    }

    inline void expectShown (MainComponent& page, QV2EffectsTab& effects)
    {
        EXPECT_EQ (page.effectSlots, unlisted().effects);

        for (size_t slot = 0; slot < (size_t) effectSlotCount; ++slot)
        {
            SCOPED_TRACE (slot);
            const auto& combo = slot < effectSlotsPerPage ? effects.slotCombos1[slot]
                                                                   : effects.slotCombos2[slot - effectSlotsPerPage];
            const auto id = unlisted().effects[slot];
            const auto listed = effects.catalogue.byId.count (id) > 0;
            EXPECT_EQ (combo.getText(), listed ? juce::String (effects.catalogue.byId.at (id)) : juce::String());
        }

        for (const auto row : { 10, 128 + 72, 256 + 100 })
        {
            SCOPED_TRACE (row);
            EXPECT_EQ (page.midiButtons[(size_t) row], unlisted().midiButtons[(size_t) row]);
        }

        EXPECT_EQ (SampleShown::showButton (page, 10), (std::vector<juce::String> { "", "Play/Stop", "", "", "", "", "", "" }));
        EXPECT_EQ (SampleShown::showButton (page, 128 + 72), (std::vector<juce::String> { "Select Track 3", "", "Select Track 5", "", "", "", "", "" }));
        EXPECT_EQ (SampleShown::showButton (page, 128 + 70), (std::vector<juce::String> (8, ""))) << "row 198 holds no function";
        EXPECT_EQ (page.controllerFunctionCombo.getSelectedId(), 0) << "controller 70's function 40 has no item";
        EXPECT_EQ (page.controllerMinimumCombo.getText(), "3");
        EXPECT_EQ (page.controllerMaximumCombo.getText(), "99");

        EXPECT_EQ (page.brightnessCombo.getText(), "High");

        for (auto* combo : { &page.displayModeCombo, &page.midiChannelCombo, &page.midiInClockModeCombo,
                             &page.midiOutClockModeCombo, &page.noiseGateCombo })
            EXPECT_EQ (combo->getSelectedId(), 0) << combo->getName();
    }
}
