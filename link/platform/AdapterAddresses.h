#pragma once

#include <cstdint>
#include <vector>

/** One IPv4 address of a network interface with its on-link prefix length. */
struct AdapterAddress
{
    uint32_t address = 0;   // host byte order
    int prefixLength = 32;
};

/** Every IPv4 address of every interface, loopback and interfaces that are down included, in
    the order the system reports them. Empty when the list cannot be read. */
std::vector<AdapterAddress> listAdapterAddresses();
