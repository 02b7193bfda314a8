/*
 * Builds the fixed function catalogue from a table in display order and maps between function ids,
 * their names and combo item ids. The constructor feeds each table entry through add, which fills
 * the order list and both lookup maps. fillCombo lists the entries in that order, and heldOrChosen
 * reads a combo back to a function id. The item id is always the function id plus one, so function
 * 0 ("Rec/Dub") gets item 1, because a combo item id of 0 means no selection.
 */
#include "pages/FunctionCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "pages/ShownItem.h"

#include <array>

namespace
{
    // One row of the table: a device function id and the text its combo item shows.
    struct CatalogueEntry
    {
        // Device function id; the ids are not in display order, and 30000 is the catalogue's blank
        // none.
        int id;
        // Text shown in the combo; the none entry is a single space.
        const char* name;
    };

    // Display order of every function combo; the blank none entry comes first.
    constexpr std::array<CatalogueEntry, 147> catalogueEntries
    {{
        { 30000, " " },
        { 100, "Switch-Record" },
        { 101, "SwitchPlay+CKSR" },
        { 104, "SwitchPlay" },
        { 47, "Sync Rec/Dub" },
        { 27, "MIDI Sync Rec" },
        { 124, "Q MIDI Sync Rec" },
        { 0, "Rec/Dub" },
        { 60, "Play/Stop Now" },
        { 1, "Play/Stop" },
        { 56, "Replay/All Stop" },
        { 35, "Play Retrigger" },
        { 13, "Play Now" },
        { 15, "Play" },
        { 17, "All Play Now" },
        { 19, "All Play" },
        { 14, "Stop Now" },
        { 16, "Stop" },
        { 18, "All Stop Now" },
        { 20, "All Stop" },
        { 2, "All Tracks" },
        { 3, "Select Track 1" },
        { 4, "Select Track 2" },
        { 5, "Select Track 3" },
        { 6, "Select Track 4" },
        { 7, "Select Track 5" },
        { 8, "Select Track 6" },
        { 9, "Select Track 7" },
        { 10, "Select Track 8" },
        { 36, "Select Group (1)" },
        { 37, "Select Group (2)" },
        { 38, "Select Group (3)" },
        { 39, "Select Group (4)" },
        { 40, "Select Group (5)" },
        { 41, "Select Group (6)" },
        { 42, "Select Group (7)" },
        { 43, "Select Group (8)" },
        { 44, "Select Group (9)" },
        { 45, "Select Group(10)" },
        { 11, "Track Erase" },
        { 12, "Track Level" },
        { 21, "Set As Clock Src" },
        { 22, "Next Track" },
        { 23, "Prev Track" },
        { 24, "Double" },
        { 25, "Triple" },
        { 26, "Quadruple" },
        { 28, "Reverse Track" },
        { 29, "Half Speed Tr" },
        { 30, "Feedback 100%" },
        { 31, "Feedback +10%" },
        { 32, "Feedback -10%" },
        { 33, "Feedback +5%" },
        { 34, "Feedback -5%" },
        { 46, "Cue Track" },
        { 48, "Replace" },
        { 49, "Replace+Original" },
        { 78, "Q Replace" },
        { 79, "Q Replace+Orig" },
        { 50, "Assign To AUX 1" },
        { 55, "Assign To AUX 2" },
        { 62, "Assign To MAIN" },
        { 82, "MIDI Stop" },
        { 51, "MIDI Start" },
        { 52, "Fast Scramble" },
        { 53, "Medium Scramble" },
        { 54, "Slow Scramble" },
        { 57, "Bounce" },
        { 58, "Sync Bounce" },
        { 59, "MIDI Sync Bounce" },
        { 61, "MIDI Bypass" },
        { 63, "Use Preset (0)" },
        { 64, "Use Preset (1)" },
        { 65, "Use Preset (2)" },
        { 66, "Use Preset (3)" },
        { 67, "Use Preset (4)" },
        { 68, "Use Preset (5)" },
        { 69, "Use Preset (6)" },
        { 70, "Use Preset (7)" },
        { 71, "Use Preset (8)" },
        { 72, "Use Preset (9)" },
        { 73, "Use Preset (10)" },
        { 74, "Pan Center" },
        { 77, "Fade/Swell" },
        { 76, "Fade" },
        { 75, "Swell" },
        { 80, "Copy" },
        { 81, "Undo" },
        { 126, "Redo" },
        { 83, "Octave lower" },
        { 84, "Minor 2nd" },
        { 85, "Major 2nd" },
        { 86, "Minor 3rd" },
        { 87, "Major 3rd" },
        { 88, "4th" },
        { 89, "Diminished 5th" },
        { 90, "5th" },
        { 91, "Minor 6th" },
        { 92, "Major 6th" },
        { 93, "Minor 7th" },
        { 94, "Major 7th" },
        { 95, "Original note" },
        { 96, "Except Track" },
        { 97, "Track Level 0" },
        { 98, "Track Level -5" },
        { 99, "Track Level +5" },
        { 102, "Shrink to 50%" },
        { 103, "Stretch to 200%" },
        { 125, "Pitch Octave Up" },
        { 105, "Random Restart" },
        { 106, "Quant Value 1" },
        { 107, "Quant Value 2" },
        { 108, "Quant Value 3" },
        { 109, "Quant Value 4" },
        { 110, "Quant Value 5" },
        { 111, "Quant Value 6" },
        { 112, "Quant Value 7" },
        { 113, "Quant Value 8" },
        { 114, "Quant Value 9" },
        { 115, "Quant Value 10" },
        { 116, "Quant Value 11" },
        { 117, "Quant Value 12" },
        { 118, "Quant Value 13" },
        { 119, "Quant Value 14" },
        { 120, "Quant Value 15" },
        { 121, "Quant Value 16" },
        { 122, "Quant Value 32" },
        { 123, "Quant Value 64" },
        { 129, "Retrigger Rand" },
        { 130, "Retrigger Once" },
        { 131, "QV2 switch" },
        { 132, "16th Ostinato" },
        { 133, "32nd Ostinato" },
        { 2007, "QV2 Q Replace 1/7" },
        { 2008, "QV2 Q Replace 1/8" },
        { 2009, "QV2 Q Replace 1/9" },
        { 2010, "QV2 Q Replace 1/10" },
        { 2011, "QV2 Q Replace 1/11" },
        { 2012, "QV2 Q Replace 1/12" },
        { 2013, "QV2 Q Replace 1/13" },
        { 2016, "QV2 Q Replace 1/16" },
        { 2024, "QV2 Q Replace 1/24" },
        { 2064, "QV2 Q Replace 1/64" },
        { 2100, "QV2 Replace" },
        { 2101, "QV2 Select Other" },
        { 2102, "QV2 1/4 Speed" },
        { 2103, "QV2 1/2 Speed" },
    }};
}

// Adds every table entry in table order, so order matches the table and starts with the none
// entry.
FunctionCatalogue::FunctionCatalogue()
{
    for (const auto& entry : catalogueEntries)
        add (entry.id, entry.name);
}

// A repeated id would appear twice in order, while byId keeps only the last name given for it; a
// repeated name maps to the last id added with it.
void FunctionCatalogue::add (int id, std::string name)
{
    order.push_back (id);
    // This must come before the next line, which moves name out and leaves it unusable as a key.
    byName[name] = id;
    byId[id] = std::move (name);
}

// Adds items only and does not clear the combo, so a second call would list every entry twice.
void FunctionCatalogue::fillCombo (juce::ComboBox& combo) const
{
    // at never throws here, because add put every id in order into byId as well. Table ids run
    // from 0 to 30000, so itemIdFor gives each a non-zero item: 30000 gives item 30001.
    for (const auto id : order)
        combo.addItem (juce::String (byId.at (id)), itemIdFor (id));
}

// Suppose function 47 was shown, which is item 48. If the combo is untouched, the result is 47. If
// the user picked item 14, the result is 13. If the user picked the blank item 30001, the result
// is noFunction.
int FunctionCatalogue::heldOrChosen (const juce::ComboBox& combo, int shownFunctionId)
{
    // An id outside the catalogue's range gives itemIdFor 0. It is still returned while the combo
    // stays as that showing left it, so an unknown id read from the device survives an unedited
    // combo.
    return ShownItem::isUntouched (combo, itemIdFor (shownFunctionId)) ? shownFunctionId
                                                                       : functionIdFromItem (combo.getSelectedId());
}
