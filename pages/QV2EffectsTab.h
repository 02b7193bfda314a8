#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "link/DeviceFacts.h"
#include "link/IPQuorvantelleListener.h"
#include "pages/AnswerMailbox.h"
#include "pages/FunctionCatalogue.h"

/** The "QV2 Effects" page: the device's sixteen effect slots (two pages of eight), each given one
    function of the catalogue. Every change is sent at once as the set-effect-slots command and
    reported to every registered listener through onEffectAssignments. */
class QV2EffectsTab : public juce::Component,
                      public IPQuorvantelleListener
{
public:
    QV2EffectsTab();
    ~QV2EffectsTab() override;

    void resized() override;

    /** Handler of all sixteen combos (message thread): reads them back (a combo the user left
        alone stands for the value it was shown with), sends the sixteen slots when any differs
        from what was last held and the device has reported them, and raises onEffectAssignments
        in every case. */
    void sendEffectAssignments();

    /** Any thread: copies the sixteen ids and shows them later on the message thread. */
    void onEffectAssignments (const int* values) override;

    /** Message thread: stores the ids and selects their items without announcing them, so that
        showing never sends; an id without an item leaves its combo empty and is kept as it is. */
    void showEffectAssignments (const EffectSlots& values, bool fromDevice = false);

    FunctionCatalogue catalogue;

    /** Function id of each slot as last shown or sent: page-1 slots, then page-2 slots; -1 is none.
        Starts at none, so an edit that leaves every slot empty sends nothing. */
    EffectSlots effectSlots;

    /** Set once the device has reported the slots. Until then a choice is shown and held but not
        sent: the fifteen slots the user did not touch would go out as none, over what the device
        holds. The device's report, when it comes, takes its place. */
    bool effectSlotsKnown = false;

    juce::Label headerLabel1;
    juce::Label headerLabel2;
    std::array<juce::Label, effectSlotsPerPage> slotLabels1;
    std::array<juce::Label, effectSlotsPerPage> slotLabels2;
    std::array<juce::ComboBox, effectSlotsPerPage> slotCombos1;
    std::array<juce::ComboBox, effectSlotsPerPage> slotCombos2;

    /** The assignments waiting to be shown: the newest report replaces an older one, whether the
        device or this page raised it (but the page's own never displaces the device's), and they
        are shown at most about once a display frame. An answer the device sent before it took the
        page's last edit shows the slots as sent (news the edits did not expect asks again). */
    AnswerMailbox<EffectSlots> assignmentReports { *this, keepEditedEffectSlots,
                                                   [this] (EffectSlots& values, bool fromDevice) { showEffectAssignments (values, fromDevice); } };

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV2EffectsTab)
};
