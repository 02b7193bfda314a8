// Placeholder until the catalogue lands: only the none entry.
#include "pages/FunctionCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

FunctionCatalogue::FunctionCatalogue() { add (noneId, " "); }

void FunctionCatalogue::add (int id, std::string name)
{
    order.push_back (id);
    byName[name] = id;
    byId[id] = std::move (name);
}

void FunctionCatalogue::fillCombo (juce::ComboBox& combo) const
{
    for (const auto id : order)
        combo.addItem (juce::String (byId.at (id)), itemIdFor (id));
}
