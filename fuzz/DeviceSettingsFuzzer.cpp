// Feeds arbitrary payloads (block type, then 7-in-8 groups) to the settings decoder, twice in a
// row, so that a block decoded over what an earlier one left is covered as well.
#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "link/ReplyDispatcher.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::resetDecodedState();

    // The first byte splits the input into two payloads.
    const size_t split = size > 0 ? std::min<size_t> (data[0], size - 1) : 0;
    const std::vector<uint8_t> first (data + (size > 0 ? 1 : 0), data + (size > 0 ? 1 + split : 0));
    const std::vector<uint8_t> second (data + (size > 0 ? 1 + split : 0), data + size);

    for (const auto* payload : { &first, &second })
    {
        const auto result = decodeDeviceSettings (payload->data(), (int) payload->size());
        fuzz::touch (&result, sizeof (result));
        QV_FUZZ_CHECK (result.unpackedLength >= 0 && result.unpackedLength <= (int) sizeof (result.unpacked));
    }

    return 0;
}
