/*
 * Lists each IPv4 interface address in host byte order with a prefix length from its netmask.
 * listAdapterAddresses walks the getifaddrs list, skipping entries without an IPv4 address;
 * prefixLengthOf counts the mask's leading one bits.
 */
#include "link/platform/AdapterAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>

namespace
{
    int prefixLengthOf (const sockaddr* netmask)
    {
        // A missing or non-IPv4 mask counts as one host, 32.
        if (netmask == nullptr || netmask->sa_family != AF_INET)
            return 32;

        auto mask = ntohl (reinterpret_cast<const sockaddr_in*> (netmask)->sin_addr.s_addr);
        int length = 0;

        while ((mask & 0x80000000u) != 0)
        {
            ++length;
            mask <<= 1;
        }

        return length;
    }
}

std::vector<AdapterAddress> listAdapterAddresses()
{
    ifaddrs* list = nullptr;

    if (::getifaddrs (&list) != 0)
        return {};

    const std::unique_ptr<ifaddrs, decltype (&::freeifaddrs)> owner (list, &::freeifaddrs);
    std::vector<AdapterAddress> addresses;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;

        AdapterAddress address;
        address.address = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr);
        address.prefixLength = prefixLengthOf (entry->ifa_netmask);
        addresses.push_back (address);
    }

    return addresses;
}
