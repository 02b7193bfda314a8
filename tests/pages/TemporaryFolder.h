#pragma once

#include <juce_core/juce_core.h>

/** A fresh empty folder for one test, removed with everything in it. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        folder.createDirectory();
    }

    ~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& get() const { return folder; }

    /** Names of what the folder holds, sorted. */
    juce::StringArray names() const
    {
        juce::StringArray result;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            result.add (entry.getFile().getFileName());

        result.sort (false);
        return result;
    }

private:
    const juce::File folder { juce::File::createTempFile ("qv-files-test") };

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};
