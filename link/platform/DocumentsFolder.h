#pragma once

#include <juce_core/juce_core.h>

/** The user's documents folder when it exists, otherwise an empty juce::File, with which a file
    dialog opens at the framework's default place. The folder is never created. */
juce::File userDocumentsFolder();
