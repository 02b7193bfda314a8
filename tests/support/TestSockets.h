#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "link/platform/UdpSocket.h"

/** Binds a socket to a local address: the fake device and the tests listen where the link sends;
    the link itself never binds. */
inline bool bindSocket (UdpSocket& socket, const sockaddr_in& address)
{
    return socket.isValid()
        && ::bind (socket.nativeHandle(), reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
}
