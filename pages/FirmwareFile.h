#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What became of a chosen firmware file. */
struct UpgradeFileLoad
{
    enum class Outcome
    {
        loaded,      // handed to the link
        unchanged,   // no file, a file that cannot be read, or a link still sending: nothing changed
        empty,       // refused: nothing to send
        tooLarge     // refused: longer than the firmware buffer, and a cut image must never be sent
    };

    Outcome outcome = Outcome::unchanged;
    juce::int64 fileSize = 0;
};

/** The "Upgrade" dialog's callback: loads the chosen file (none when the dialog was cancelled). */
UpgradeFileLoad loadUpgradeFile (const juce::FileChooser& chooser);

/** Hands the whole file to the link that sends firmware; a positive length starts the transfer by
    itself. A file longer than upgradeBufferSize or an empty one is refused; a missing or unreadable
    file changes nothing. A refused file leaves an image still waiting for its link as it was; a
    loaded one replaces it. While a link is sending an image the file is refused. Message thread. */
UpgradeFileLoad loadUpgradeFile (const juce::File& file);

/** The main page's status text for a refused file; empty when there is nothing to say. */
juce::String upgradeFileStatusText (const UpgradeFileLoad& load);
