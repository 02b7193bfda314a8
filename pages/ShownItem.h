#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An editor shows a stored value by selecting its item, and a value without an item leaves the
    combo empty. These tell a combo that still shows what the editor put there from one the user
    has changed since, so that a value the combo cannot show survives an edit of another field. */
namespace ShownItem
{
    /** What getSelectedId reports once itemId has been selected: 0 when the combo has no such item. */
    inline int selectedIdAfterShowing (const juce::ComboBox& combo, int itemId)
    {
        return itemId != 0 && combo.indexOfItemId (itemId) >= 0 ? itemId : 0;
    }

    /** Whether the combo still shows what selecting itemId left it showing. */
    inline bool isUntouched (const juce::ComboBox& combo, int itemId)
    {
        return combo.getSelectedId() == selectedIdAfterShowing (combo, itemId);
    }
}
