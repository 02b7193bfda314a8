// Feeds arbitrary files to the configuration-file loader, the reader behind "Load Config".
#include <juce_core/juce_core.h>

#include "fuzz/FuzzSupport.h"
#include "pages/ConfigurationFile.h"

namespace
{
    /** One file per fuzzing process, rewritten for every input and removed at exit. */
    const juce::TemporaryFile& configFile()
    {
        static const juce::TemporaryFile file (".json");
        return file;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& file = configFile().getFile();
    QV_FUZZ_CHECK (file.replaceWithData (data, size));

    auto previous = -1;

    for (const auto& [index, row] : ConfigurationFile::readMidiButtons (file))
    {
        QV_FUZZ_CHECK (index > previous && index < midiButtonRowCount);
        fuzz::touch (row.data(), sizeof (row));
        previous = index;
    }

    return 0;
}
