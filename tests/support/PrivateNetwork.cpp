/*
 * Decides whether datagram tests may run: only when every interface with an address is loopback
 * and at least one of them is up; CI decides whether they must.
 */
#include "tests/support/PrivateNetwork.h"

#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

bool inPrivateNetwork()
{
    // QV_NO_NETNS, set to any value, forces false.
    if (std::getenv ("QV_NO_NETNS") != nullptr)
        return false;

    ifaddrs* list = nullptr;

    if (getifaddrs (&list) != 0)
        return false;

    bool onlyLoopback = true;
    bool loopbackUp = false;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // Interfaces without an address do not count.
        if (entry->ifa_addr == nullptr)
            continue;

        if ((entry->ifa_flags & IFF_LOOPBACK) != 0)
            loopbackUp = loopbackUp || (entry->ifa_flags & IFF_UP) != 0;
        else
            onlyLoopback = false;
    }

    freeifaddrs (list);
    return onlyLoopback && loopbackUp;
}

bool privateNetworkRequired()
{
    const auto* ci = std::getenv ("CI");
    return ci != nullptr && (std::strcmp (ci, "true") == 0 || std::strcmp (ci, "1") == 0);
}
