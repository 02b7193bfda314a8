/*
 * Builds the QV2 Effects page: two columns of eight combos, each beside a fixed slot name, laid
 * out as four flex columns. A change in any combo reads all sixteen back into effectSlots. It then
 * pushes a set-effect-slots edit through AnswerOrder when a slot changed and the device's slots
 * are known, and raises onEffectAssignments to every listener. Reports from any thread pass
 * through onEffectAssignments into the mailbox, which calls showEffectAssignments on the message
 * thread to select items silently, so showing never sends.
 */
#include "pages/QV2EffectsTab.h"

#include "link/AnswerOrder.h"
#include "link/DeviceMessages.h"

namespace
{
    // Names for page-1 slots in the order of slotLabels1 and slotCombos1; index k here is
    // effectSlots[k].
    constexpr std::array<const char*, effectSlotsPerPage> page1SlotNames {
        "Retrigger Once", "Retrigger Random", "1/2 Speed", "Replace",
        "Replace 1/8", "Replace 1/12", "Replace 1/7", "Replace 1/10"
    };

    // Page-2 names; index k here is effectSlots[effectSlotsPerPage + k], so with eight slots per
    // page k = 0 is effectSlots[8].
    constexpr std::array<const char*, effectSlotsPerPage> page2SlotNames {
        "Continue", "Retrigger Random", "1/4 Speed", "Reverse",
        "Replace 1/16", "Replace 1/24", "Replace 1/9", "Replace 1/64"
    };

    constexpr float cellWidth = 125.0f;
    constexpr float cellHeight = 40.0f;

    // Every grid item keeps its minimum size and never grows, so the grid stays anchored top-left.
    juce::FlexItem cell (juce::FlexItem item)
    {
        return item.withMinWidth (cellWidth).withMinHeight (cellHeight);
    }

    juce::FlexBox makeBox (juce::FlexBox::Direction direction)
    {
        return juce::FlexBox (direction, juce::FlexBox::Wrap::noWrap, juce::FlexBox::AlignContent::flexStart,
                              juce::FlexBox::AlignItems::stretch, juce::FlexBox::JustifyContent::flexStart);
    }

    // The top component takes the first row, so slot k stands in row k + 1 beside its label in the
    // neighbouring column.
    template <typename Widgets>
    juce::FlexBox makeColumn (juce::Component& top, Widgets& widgets)
    {
        auto column = makeBox (juce::FlexBox::Direction::column);
        column.items.add (cell (juce::FlexItem (top)));

        for (auto& widget : widgets)
            column.items.add (cell (juce::FlexItem (widget)));

        return column;
    }
}

QV2EffectsTab::QV2EffectsTab()
{
    // Every slot starts as noFunction, so a combo read back while untouched keeps that value and
    // nothing differs from it.
    effectSlots.fill (noFunction);

    headerLabel1.setText ("QV2 Effects 1", juce::dontSendNotification);
    headerLabel2.setText ("QV2 Effects 2", juce::dontSendNotification);
    addAndMakeVisible (headerLabel1);
    addAndMakeVisible (headerLabel2);

    for (int k = 0; k < effectSlotsPerPage; ++k)
        slotLabels1[(size_t) k].setText (page1SlotNames[(size_t) k], juce::dontSendNotification);

    for (int k = 0; k < effectSlotsPerPage; ++k)
        slotLabels2[(size_t) k].setText (page2SlotNames[(size_t) k], juce::dontSendNotification);

    for (size_t k = 0; k < effectSlotsPerPage; ++k)
    {
        addAndMakeVisible (slotLabels1[k]);
        addAndMakeVisible (slotLabels2[k]);

        for (auto* combo : { &slotCombos1[k], &slotCombos2[k] })
        {
            catalogue.fillCombo (*combo);
            addAndMakeVisible (*combo);
            // All combos share one handler, which re-reads every combo, so one change sends the
            // full set of sixteen.
            combo->onChange = [this] { sendEffectAssignments(); };
        }
    }

    // The listener stays registered until the destructor, which must leave the registry before the
    // mailbox member goes.
    registerListener (this);
}

QV2EffectsTab::~QV2EffectsTab()
{
    // Waits for any raise in progress, so no listener call reaches a page that is going.
    unregisterListener (this);
}

//==============================================================================
void QV2EffectsTab::resized()
{
    // Empty cells above the two combo columns.
    juce::Label placeholder1, placeholder2;
    addAndMakeVisible (placeholder1);
    addAndMakeVisible (placeholder2);

    // Left to right: page-1 names, page-1 combos, page-2 combos, page-2 names.
    std::array<juce::FlexBox, 4> columns {
        makeColumn (headerLabel1, slotLabels1),
        makeColumn (placeholder1, slotCombos1),
        makeColumn (placeholder2, slotCombos2),
        makeColumn (headerLabel2, slotLabels2)
    };

    auto grid = makeBox (juce::FlexBox::Direction::row);

    for (auto& column : columns)
        grid.items.add (cell (juce::FlexItem (column)));

    grid.performLayout (getLocalBounds().toFloat());
}

//==============================================================================
void QV2EffectsTab::sendEffectAssignments()
{
    // The copy in before lets the change test and AnswerOrder::writtenParts compare the held slots
    // against the newly read ones.
    JUCE_ASSERT_MESSAGE_THREAD
    const auto before = effectSlots;

    // A slot the user left alone keeps the device's value, also one that no item shows.
    for (size_t k = 0; k < effectSlotsPerPage; ++k)
    {
        effectSlots[k] = FunctionCatalogue::heldOrChosen (slotCombos1[k], effectSlots[k]);
        effectSlots[effectSlotsPerPage + k] = FunctionCatalogue::heldOrChosen (slotCombos2[k], effectSlots[effectSlotsPerPage + k]);
    }

    // Before the device has reported, a choice is held and shown but not pushed, so untouched
    // slots never go out as none.
    if (effectSlots != before && effectSlotsKnown)
        AnswerOrder::pushEdit (makeSetEffectAssignments (effectSlots.data()), AnswerOrder::writtenParts (before, effectSlots, effectSlotItem));

    // Also when nothing changed: the page itself is among the listeners and re-shows what it holds.
    const OwnReport ownReport;
    raiseOnListeners ([this] (IPQuorvantelleListener& listener) { listener.onEffectAssignments (effectSlots.data()); });
}

void QV2EffectsTab::onEffectAssignments (const int* values)
{
    EffectSlots copy;
    // Reads exactly copy.size() ids, so the caller must pass at least that many.
    std::copy (values, values + copy.size(), copy.begin());

    // A report not yet shown is overwritten by this one, so a fast stream costs one show per
    // frame.
    assignmentReports.replace (copy);
}

void QV2EffectsTab::showEffectAssignments (const EffectSlots& values, bool fromDevice)
{
    JUCE_ASSERT_MESSAGE_THREAD
    effectSlots = values;
    // Once a device report has arrived this stays true; the page's own reports never clear it.
    effectSlotsKnown = effectSlotsKnown || fromDevice;

    // Showing is not an edit: the combos change silently, so a value without an item is not sent back as none.
    for (size_t k = 0; k < effectSlotsPerPage; ++k)
    {
        // Without dontSendNotification each setSelectedId would fire onChange and send the slots
        // back while only showing them.
        slotCombos1[k].setSelectedId (FunctionCatalogue::itemIdFor (effectSlots[k]), juce::dontSendNotification);
        slotCombos2[k].setSelectedId (FunctionCatalogue::itemIdFor (effectSlots[effectSlotsPerPage + k]),
                                      juce::dontSendNotification);
    }
}
