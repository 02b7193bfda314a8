// Feeds arbitrary bytes to the one entry for received SysEx, as either link would hand them over.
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

    // The links hand over a buffer of their own, exactly the message long: a read past it is a fault.
    std::vector<uint8_t> message (data, data + size);
    handleDeviceSysex (message.data(), (int) message.size());
    return 0;
}
