#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

class UdpSocket;

/** The network link's stop request: every wait of the link's threads is a wait on it, and every
    socket they block on is watched, so a stop wakes them within milliseconds. */
class LinkStop
{
public:
    /** Sets the request, wakes every wait and shuts down every watched socket. */
    void request();

    /** Clears the request once the threads it stopped have been joined. */
    void clear();

    bool isRequested() const;

    /** Waits for the given time; returns false (early) when a stop has been requested. */
    bool waitFor (int milliseconds);

    /** Watched sockets are shut down by request(); one watched after the request is shut down at once. */
    void watch (UdpSocket& socket);
    void unwatch (UdpSocket& socket);

private:
    mutable std::mutex mutex;
    std::condition_variable wakeUp;
    bool requested = false;
    std::set<UdpSocket*> sockets;
};

/** The one stop request of the network link. */
LinkStop& networkLinkStop();

/** Watches a socket for the lifetime of this object; declare it after the socket. */
class ScopedSocketWatch
{
public:
    explicit ScopedSocketWatch (UdpSocket& s) : socket (s)   { networkLinkStop().watch (socket); }
    ~ScopedSocketWatch()                                      { networkLinkStop().unwatch (socket); }

    ScopedSocketWatch (const ScopedSocketWatch&) = delete;
    ScopedSocketWatch& operator= (const ScopedSocketWatch&) = delete;

private:
    UdpSocket& socket;
};
