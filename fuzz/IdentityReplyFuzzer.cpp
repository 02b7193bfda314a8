// Feeds arbitrary datagrams to the identity reply matcher of the network link, which also decides
// whether a discovery answer carries the device's identity.
#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "link/NetworkExchange.h"
#include "link/NetworkMessages.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::registerTouchingListener();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::resetDecodedState();

    // A longer datagram never reaches the matcher: the exchange's receive reports it as failed.
    const auto length = std::min<size_t> (size, NetworkProtocol::exchangeBufferSize);
    const std::vector<uint8_t> datagram (data, data + length);
    handleIdReply (datagram.data(), (int) datagram.size());

    // An identity is taken only from an exact "<id>…</id>" text without line breaks in it.
    const auto text = datagramText (datagram.data(), (int) datagram.size());
    const std::string open = "<id>", close = "</id>";
    std::string expected;

    if (text.size() >= open.size() + close.size()
        && text.compare (0, open.size(), open) == 0
        && text.compare (text.size() - close.size(), close.size(), close) == 0)
    {
        const auto between = text.substr (open.size(), text.size() - open.size() - close.size());

        if (between.find_first_of ("\r\n") == std::string::npos)
            expected = between;
    }

    QV_FUZZ_CHECK (text.find ('\0') == std::string::npos);
    QV_FUZZ_CHECK (deviceIdText.get() == expected);
    return 0;
}
