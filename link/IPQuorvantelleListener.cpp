#include "link/IPQuorvantelleListener.h"

#include <algorithm>

namespace detail
{
    std::recursive_mutex& listenerRegistryMutex()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }

    std::vector<IPQuorvantelleListener*>& listenerRegistry()
    {
        static std::vector<IPQuorvantelleListener*> list;
        return list;
    }
}

void registerListener (IPQuorvantelleListener* listener)
{
    // Every raise calls through each entry; a null one would crash the receiving thread.
    if (listener == nullptr)
        return;

    const std::lock_guard<std::recursive_mutex> lock (detail::listenerRegistryMutex());
    detail::listenerRegistry().push_back (listener);
}

void unregisterListener (IPQuorvantelleListener* listener)
{
    // Taking the lock waits for any raise in progress on another thread to finish its walk.
    const std::lock_guard<std::recursive_mutex> lock (detail::listenerRegistryMutex());
    auto& list = detail::listenerRegistry();
    list.erase (std::remove (list.begin(), list.end(), listener), list.end());
}

std::vector<IPQuorvantelleListener*> registeredListeners()
{
    const std::lock_guard<std::recursive_mutex> lock (detail::listenerRegistryMutex());
    return detail::listenerRegistry();
}
