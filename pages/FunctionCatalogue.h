#pragma once

#include <map>
#include <string>
#include <vector>

#include "link/DeviceFacts.h"

namespace juce { class ComboBox; }

/** The fixed list of device functions a MIDI button or an effect slot can be given, in display
    order. Id 30000 (a single blank) is the catalogue's own "none". */
class FunctionCatalogue
{
public:
    FunctionCatalogue();

    void add (int id, std::string name);

    std::map<std::string, int> byName;
    std::map<int, std::string> byId;
    std::vector<int> order;

    static constexpr int noneId = 30000;

    /** Lists every entry in display order; item id = function id + 1, so none is item 30001. */
    void fillCombo (juce::ComboBox& combo) const;

    /** The item id that shows a function id (-1 gives 0, which selects nothing, as does any id
        beyond the catalogue's range, such as one loaded from a file). */
    static int itemIdFor (int functionId) { return functionId >= noFunction && functionId <= noneId ? functionId + 1 : 0; }

    /** Reads a combo's selected item id back: the blank item or no selection give -1. */
    static int functionIdFromItem (int selectedItemId)
    {
        return (selectedItemId == noneId + 1 || selectedItemId == 0) ? noFunction : selectedItemId - 1;
    }

    /** Reads a combo back against the id it was last shown with: while the user has left it as
        showing that id made it, it stands for that id, also one without an item (which shows as
        an empty combo); otherwise it stands for the item the user chose. */
    static int heldOrChosen (const juce::ComboBox& combo, int shownFunctionId);
};
