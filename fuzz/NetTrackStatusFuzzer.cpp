// Feeds arbitrary datagrams to the binary status decoder of the network link.
#include "fuzz/FuzzSupport.h"
#include "link/ReplyDispatcher.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::registerTouchingListener();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::resetDecodedState();

    const std::vector<uint8_t> datagram (data, data + size);
    decodeNetTrackStatus (datagram.data(), (int) datagram.size());

    const auto stored = trackStatus.get();
    QV_FUZZ_CHECK (stored.count == 0 || stored.count == 8);
    return 0;
}
