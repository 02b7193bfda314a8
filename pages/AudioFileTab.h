// Placeholder until the page lands: registers as a listener and shows nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "link/IPQuorvantelleListener.h"

class AudioFileTab : public juce::Component,
           public IPQuorvantelleListener
{
public:
    AudioFileTab();
    ~AudioFileTab() override;
};
