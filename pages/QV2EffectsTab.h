// Placeholder until the page lands: registers as a listener and shows nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "link/IPQuorvantelleListener.h"

class QV2EffectsTab : public juce::Component,
           public IPQuorvantelleListener
{
public:
    QV2EffectsTab();
    ~QV2EffectsTab() override;
};
