#pragma once

#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <vector>

#include "link/platform/AdapterAddresses.h"

class UdpSocket;

/** The network link's pieces, callable one by one (tests drive them directly). Every wait in them
    ends early when networkLinkStop() is requested. */

/** Polling cycles left before the next device-message request; it runs on across exchanges. */
extern std::atomic<int> deviceMessageCountdown;

/** The directed broadcast address (port 0) of every IPv4 address of every adapter, in order. */
std::vector<sockaddr_in> listBroadcastAddresses();

/** The same for a given adapter list: each address with its host bits set. */
std::vector<sockaddr_in> broadcastAddressesOf (const std::vector<AdapterAddress>& adapters);

/** One discovery query to port 5667 of the broadcast address; when anything answers within
    500 ms, the exchange with its sender. */
void discoverAndConnect (const sockaddr_in& broadcastAddress);

/** The exchange on the discovery socket: connects it to the device, runs the polling thread and
    the receive loop, and returns when the exchange has ended and the polling thread is joined. */
void runSession (UdpSocket& socket, const sockaddr_in& device);

/** The polling thread of one exchange: status queries, the link's own requests, the queued
    messages and any pending firmware transfer. */
void sessionPollLoop (UdpSocket& socket, const sockaddr_in& device);

/** A datagram that begins with "<": on an exact "<id>…</id>" text, stores the identity and
    raises onDeviceId; anything else is ignored. */
void handleIdReply (const uint8_t* bytes, int length);
