#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Upgrade" dialog's callback: loads the chosen file (none when the dialog was cancelled). */
void loadUpgradeFile (const juce::FileChooser& chooser);

/** Hands the file's first bytes, at most upgradeBufferSize, to the link that sends firmware; a
    positive length starts the transfer by itself. A missing, unreadable or empty file changes
    nothing; while a link is sending an image the file is refused, and an image still waiting for
    its link is replaced. Message thread. */
void loadUpgradeFile (const juce::File& file);
