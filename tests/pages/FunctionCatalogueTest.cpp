/*
 * Checks that a FunctionCatalogue holds 147 entries with distinct ids and names in display order,
 * with name and id maps that agree. It also checks that filling a combo maps function ids to item
 * ids and back. Item ids are offset from function ids: function 2103 becomes item 2104, and the
 * none entry becomes item 30001 and reads back as -1.
 */
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

#include "pages/FunctionCatalogue.h"

TEST (FunctionCatalogue, HoldsAllEntriesOnceInDisplayOrder)
{
    const FunctionCatalogue catalogue;

    ASSERT_EQ (catalogue.order.size(), 147u);
    EXPECT_EQ (catalogue.order.front(), FunctionCatalogue::noneId);
    EXPECT_EQ (catalogue.byId.at (catalogue.order.front()), " ");
    EXPECT_EQ (catalogue.order.back(), 2103);
    EXPECT_EQ (catalogue.byId.at (catalogue.order.back()), "QV2 1/2 Speed");

    // No id and no name twice: each map holds as many keys as there are entries.
    EXPECT_EQ (std::set<int> (catalogue.order.begin(), catalogue.order.end()).size(), 147u);
    EXPECT_EQ (catalogue.byId.size(), 147u);
    EXPECT_EQ (catalogue.byName.size(), 147u);

    for (const auto id : catalogue.order)
    {
        const auto& name = catalogue.byId.at (id);
        EXPECT_EQ (catalogue.byName.at (name), id) << name;
        EXPECT_TRUE (id == FunctionCatalogue::noneId || (id >= 0 && id < 16384 && name.size() >= 3 && name.size() <= 18)) << name;
    }

    // The ids in use, and none other.
    std::set<int> expectedIds { 2016, 2024, 2064, FunctionCatalogue::noneId };
    // The ranges give 127 + 5 + 7 + 4 ids, and the four single ids make 147, the same count as the
    // entries.
    for (int id = 0; id <= 126; ++id) expectedIds.insert (id);
    for (int id = 129; id <= 133; ++id) expectedIds.insert (id);
    for (int id = 2007; id <= 2013; ++id) expectedIds.insert (id);
    for (int id = 2100; id <= 2103; ++id) expectedIds.insert (id);
    EXPECT_EQ (std::set<int> (catalogue.order.begin(), catalogue.order.end()), expectedIds);

    // Positions index display order, not ids: "Rec/Dub" has id 0 yet sits at position 7.
    const std::pair<size_t, const char*> spotChecks[]
    {
        { 1, "Switch-Record" }, { 7, "Rec/Dub" }, { 38, "Select Group(10)" }, { 88, "Redo" },
        { 102, "Except Track" }, { 133, "QV2 Q Replace 1/7" }, { 142, "QV2 Q Replace 1/64" },
    };
    for (const auto& [position, name] : spotChecks)
        EXPECT_EQ (catalogue.byId.at (catalogue.order[position]), name) << position;
}

TEST (FunctionCatalogue, ComboListsEveryEntryAndReadsNoneBack)
{
    const FunctionCatalogue catalogue;
    juce::ComboBox combo;
    catalogue.fillCombo (combo);

    ASSERT_EQ (combo.getNumItems(), 147);
    EXPECT_EQ (combo.getItemId (0), 30001);
    EXPECT_EQ (combo.getItemText (0), " ");
    EXPECT_EQ (combo.getItemId (146), 2104);
    EXPECT_EQ (combo.getItemText (146), "QV2 1/2 Speed");

    // Selects without notification, then reads the function id back through the selected item id,
    // so the round trip goes through both static mappings.
    const auto show = [&] (int functionId)
    {
        combo.setSelectedId (FunctionCatalogue::itemIdFor (functionId), juce::dontSendNotification);
        return FunctionCatalogue::functionIdFromItem (combo.getSelectedId());
    };

    // Function 0 needs a non-zero item id, because a JUCE combo treats item id 0 as no selection.
    EXPECT_EQ (show (0), 0);            // "Rec/Dub" is item 1, not none
    EXPECT_EQ (combo.getText(), "Rec/Dub");
    EXPECT_EQ (show (2103), 2103);
    EXPECT_EQ (show (FunctionCatalogue::noneId), -1);
    EXPECT_EQ (show (-1), -1);

    // 127 and 128 fall in the gap between 126 and 129. Ids outside the catalogue select no item,
    // so the text is empty and they read back as -1.
    for (const int missing : { 127, 128, 16383 })
    {
        EXPECT_EQ (show (missing), -1) << missing;
        EXPECT_EQ (combo.getText(), "") << missing;
    }
}
