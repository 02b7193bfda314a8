/*
 * Wraps one IPv4 datagram socket descriptor, handle, which is -1 after a failed socket call, a
 * close or a move; each operation checks it first and fails on -1. Sends succeed only when the
 * whole buffer goes out, receives reject cut datagrams, and shutdown lets another thread wake a
 * blocked receive. makeSocketAddress builds the network-order addresses these calls take.
 */
#include "link/platform/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// SOCK_CLOEXEC keeps the descriptor out of any program started through exec.
UdpSocket::UdpSocket()
    : handle (::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
}

UdpSocket::~UdpSocket()
{
    close();
}

UdpSocket::UdpSocket (UdpSocket&& other) noexcept
    : handle (other.handle)
{
    // The source keeps no handle, so its destructor closes nothing this object now owns.
    other.handle = -1;
}

UdpSocket& UdpSocket::operator= (UdpSocket&& other) noexcept
{
    // Without this check a self-move would close the handle it then keeps.
    if (this != &other)
    {
        close();
        handle = other.handle;
        other.handle = -1;
    }

    return *this;
}

void UdpSocket::close() noexcept
{
    if (handle >= 0)
        ::close (handle);

    // Reset so a later call cannot close the same descriptor number again after the system reuses
    // it.
    handle = -1;
}

bool UdpSocket::setBroadcast (bool enabled)
{
    const int value = enabled ? 1 : 0;
    return isValid() && ::setsockopt (handle, SOL_SOCKET, SO_BROADCAST, &value, sizeof (value)) == 0;
}

bool UdpSocket::setReceiveTimeout (int milliseconds)
{
    if (! isValid() || milliseconds < 0)
        return false;

    timeval timeout {};
    // 1500 ms becomes 1 s and 500000 µs; 0 leaves both zero, which for SO_RCVTIMEO means no
    // time-out.
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt (handle, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout)) == 0;
}

bool UdpSocket::connect (const sockaddr_in& peer)
{
    return isValid() && ::connect (handle, reinterpret_cast<const sockaddr*> (&peer), sizeof (peer)) == 0;
}

// MSG_NOSIGNAL: a send on a socket that stop has shut down must not raise SIGPIPE.
bool UdpSocket::sendTo (const void* bytes, size_t length, const sockaddr_in& destination)
{
    return isValid()
        && ::sendto (handle, bytes, length, MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*> (&destination), sizeof (destination)) == (ssize_t) length;
}

bool UdpSocket::send (const void* bytes, size_t length)
{
    return isValid() && ::send (handle, bytes, length, MSG_NOSIGNAL) == (ssize_t) length;
}

// MSG_TRUNC makes the kernel report the datagram's real length, so a longer one is a failure
// rather than silently cut to the buffer.
int UdpSocket::receiveFrom (void* buffer, size_t capacity, sockaddr_in& source)
{
    if (! isValid())
        return -1;

    sockaddr_in from {};
    socklen_t fromLength = sizeof (from);
    const auto received = ::recvfrom (handle, buffer, capacity, MSG_TRUNC,
                                      reinterpret_cast<sockaddr*> (&from), &fromLength);

    // With MSG_TRUNC a 2000-byte datagram into a 1500-byte buffer returns 2000, which fails here.
    if (received < 0 || (size_t) received > capacity)
        return -1;

    // source is written only on success.
    source = from;
    return (int) received;
}

int UdpSocket::receive (void* buffer, size_t capacity)
{
    if (! isValid())
        return -1;

    const auto received = ::recv (handle, buffer, capacity, MSG_TRUNC);

    if (received < 0 || (size_t) received > capacity)
        return -1;

    return (int) received;
}

void UdpSocket::shutdown() noexcept
{
    // On an unconnected socket Linux reports ENOTCONN but still wakes the receive.
    if (isValid())
        ::shutdown (handle, SHUT_RD);
}

sockaddr_in makeSocketAddress (uint32_t hostOrderAddress, uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (port);
    address.sin_addr.s_addr = htonl (hostOrderAddress);
    return address;
}

sockaddr_in makeSocketAddress (const char* dottedAddress, uint16_t port)
{
    sockaddr_in address = makeSocketAddress (0u, port);

    // On text that is not an address only the address is zeroed; family and port stay.
    if (::inet_pton (AF_INET, dottedAddress, &address.sin_addr) != 1)
        address.sin_addr.s_addr = 0;

    return address;
}
