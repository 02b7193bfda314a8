#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/** What became of a chosen firmware file. */
struct UpgradeFileLoad
{
    enum class Outcome
    {
        loaded,         // handed to the link
        unchanged,      // no file, or a file that cannot be read: nothing changed
        empty,          // refused: nothing to send
        tooLarge,       // refused: longer than the firmware buffer, and a cut image must never be sent
        notSysex,       // refused: a file for the MIDI link that is not a clean SysEx stream
        noMidiOutput,   // refused: a file for the MIDI link, and no MIDI output to send it through
        linkSending     // refused: a link is sending an image, which must not change under it
    };

    Outcome outcome = Outcome::unchanged;
    juce::int64 fileSize = 0;
    /** notSysex: the offset of the first byte that cannot stand where it is, or the file's length
        when it ends inside a message; faultByte is the byte there. */
    int faultOffset = 0;
    uint8_t faultByte = 0;
};

/** The "Upgrade" dialog's callback: loads the chosen file (none when the dialog was cancelled). */
UpgradeFileLoad loadUpgradeFile (const juce::FileChooser& chooser);

/** Hands the whole file to the link it was chosen for (upgradeOverMidi, set at the click: the MIDI
    link, else the network link), which alone will send it; a positive length starts the transfer by
    itself. A file longer than upgradeBufferSize or an empty one is refused; a missing or unreadable
    file changes nothing. A file for the MIDI link (upgradeOverMidi set at the click) is refused
    unless the link can stream all of it (QVMIDI::findStreamFault) through an open MIDI output
    (midiOutputOpen). A refused file leaves an image still waiting for its link as it was; a loaded
    one replaces it. While a link is sending an image any file is refused. Message thread. */
UpgradeFileLoad loadUpgradeFile (const juce::File& file, bool midiOutputOpen = true);

/** The main page's status text for a refused file; empty when there is nothing to say, and for
    linkSending, which the page shows with the running transfer's progress. */
juce::String upgradeFileStatusText (const UpgradeFileLoad& load);
