/*
 * Gives the user's documents folder, or an empty juce::File when absent.
 */
#include "link/platform/DocumentsFolder.h"

juce::File userDocumentsFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return folder.isDirectory() ? folder : juce::File();
}
