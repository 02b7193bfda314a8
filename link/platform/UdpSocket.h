#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

/** An IPv4 UDP socket that closes itself. Every receive reports failure (-1) on a time-out, on a
    socket error and when the datagram was longer than the buffer; otherwise it returns the
    datagram's length, 0 for an empty datagram or for a socket that has been shut down. */
class UdpSocket
{
public:
    /** Creates the socket; check isValid(). */
    UdpSocket();
    ~UdpSocket();

    UdpSocket (UdpSocket&& other) noexcept;
    UdpSocket& operator= (UdpSocket&& other) noexcept;
    UdpSocket (const UdpSocket&) = delete;
    UdpSocket& operator= (const UdpSocket&) = delete;

    bool isValid() const noexcept   { return handle >= 0; }
    int nativeHandle() const noexcept  { return handle; }

    bool setBroadcast (bool enabled);
    bool setReceiveTimeout (int milliseconds);

    /** Fixes the peer: send() goes to it and receive() takes datagrams from it alone. */
    bool connect (const sockaddr_in& peer);

    bool sendTo (const void* bytes, size_t length, const sockaddr_in& destination);
    bool send (const void* bytes, size_t length);

    int receiveFrom (void* buffer, size_t capacity, sockaddr_in& source);
    int receive (void* buffer, size_t capacity);

    /** Makes a receive that is blocked (or any later one) return at once; callable from another thread. */
    void shutdown() noexcept;

private:
    void close() noexcept;

    int handle = -1;
};

/** An IPv4 socket address from a host-order address and port. */
sockaddr_in makeSocketAddress (uint32_t hostOrderAddress, uint16_t port);

/** 127.0.0.1 and the like from "a.b.c.d"; 0.0.0.0 when the text is not an address. */
sockaddr_in makeSocketAddress (const char* dottedAddress, uint16_t port);
