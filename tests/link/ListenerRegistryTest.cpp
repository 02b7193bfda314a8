/*
 * Checks how the listener registry delivers device replies: in registration order, once per
 * registration, with a separate by-value copy for each listener. Replies are still stored in the
 * device state when nothing is registered. A null listener is ignored. A concurrency test checks
 * that no call reaches a listener after unregisterListener has returned for it. The fixture
 * unregisters any leftover listeners before the state is reset.
 */
#include "tests/link/LinkTestSupport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace linktest;

namespace
{
/** Writes its name into a shared log on every call; can scribble on its by-value copies. */
struct NamedListener : IPQuorvantelleListener
{
    NamedListener (std::string listenerName, std::vector<std::string>& sharedLog)
        : name (std::move (listenerName)), log (sharedLog) {}

    // id is a by-value copy, so changing it must not change what the next listener receives.
    void onDeviceId (std::string id) override
    {
        log.push_back (name + " id " + id);
        id += " changed by " + name;
    }

    void onSessionList (std::vector<int> sessions) override
    {
        log.push_back (name + " sessions " + std::to_string (sessions.size()));
        sessions.assign (3, -7);
    }

    void onMidiLearn (int type, int) override { log.push_back (name + " learn " + std::to_string (type)); }

    std::string name;
    std::vector<std::string>& log;
};

struct ListenerRegistry : DeviceStateFixture
{
    // Leftover listeners are removed first so the base class can reset the state with none
    // registered.
    void TearDown() override
    {
        for (auto* l : registeredListeners())
            unregisterListener (l);
        DeviceStateFixture::TearDown();
    }
};
}

TEST_F (ListenerRegistry, CallsInRegistrationOrderAndTwiceWhenAddedTwice)
{
    std::vector<std::string> log;
    NamedListener a ("A", log), b ("B", log);
    registerListener (&a);
    registerListener (&b);
    // Registering a second time adds a second entry, so a is called twice for each reply.
    registerListener (&a);

    dispatch (reply (0x18, { 2, 1 }));
    dispatch (reply (0x20, { 0, 1 }));

    EXPECT_EQ (log, (std::vector<std::string> { "A learn 2", "B learn 2", "A learn 2",
                                                "A sessions 1", "B sessions 1", "A sessions 1" }));

    // One unregister removes both of a's entries, as the log then shows only B.
    unregisterListener (&a);
    log.clear();
    dispatch (reply (0x18, { 0, 1 }));
    EXPECT_EQ (log, (std::vector<std::string> { "B learn 0" }));
}

TEST_F (ListenerRegistry, EveryListenerGetsItsOwnCopy)
{
    std::vector<std::string> log;
    NamedListener a ("A", log), b ("B", log);
    registerListener (&a);
    registerListener (&b);

    dispatch (reply (0x17, { 'Q', 'V', 0 }));
    dispatch (reply (0x20, { 0, 1, 0, 2 }));

    EXPECT_EQ (log, (std::vector<std::string> { "A id QV", "B id QV", "A sessions 2", "B sessions 2" }));
    EXPECT_EQ (deviceIdText.get(), "QV");
}

TEST_F (ListenerRegistry, WithNoListenerEveryReplyIsStillStored)
{
    ASSERT_TRUE (registeredListeners().empty());

    dispatch (reply (0x17, { 'Q', 'V', 0 }));
    dispatch (reply (0x1A, { 'v', '2' }));
    dispatch (reply (0x03));
    // The count byte 8 and 32 bytes of 1 give 16 pairs of 0x01 0x01, each read as 129.
    Bytes effects { 8 };
    effects.resize (33, 1);
    dispatch (reply (0x09, effects));
    // The status reply that follows is expected to bring this count back to 0.
    unansweredStatusQueries = 2;
    // 2 + 14 × 4 bytes make four tracks of 14 bytes, the same layout as a SysEx status.
    Bytes status (2 + 14 * 4, 3);
    status[0] = 4;                                     // four tracks, every byte 3
    dispatch (reply (0x02, status));
    // The pair 0x00 0x05 is expected to end up as settings field 0 with value 5.
    dispatch (reply (0x15, { settingsBlockMain, 0x00, 0x05, 0x00, 0, 0, 0, 0, 0 }));

    EXPECT_EQ (deviceIdText.get(), "QV");
    EXPECT_EQ (deviceInfoText.get(), "v2");
    EXPECT_TRUE (noMoreDeviceMessages);
    EXPECT_EQ (effectAssignments.get()[15], 129);
    EXPECT_EQ (unansweredStatusQueries, 0);
    EXPECT_EQ (trackStatus.get().count, 4);
    EXPECT_EQ (trackStatus.get().a1[3], -3);
    EXPECT_EQ (deviceSettings.get().fields[0], 5);
}

TEST_F (ListenerRegistry, IgnoresANullListener)
{
    registerListener (nullptr);
    EXPECT_TRUE (registeredListeners().empty());
    // Dispatching with no listener registered must not fail.
    dispatch (reply (0x18, { 0, 1 }));
}

namespace
{
/** Counts calls that reach it after unregisterListener has returned for it. */
struct WatchedListener : IPQuorvantelleListener
{
    explicit WatchedListener (std::atomic<int>& late) : lateCalls (late) {}

    void onMidiLearn (int, int) override
    {
        calls.fetch_add (1);

        // Checked both before and after the spin, so a call that starts or ends after unregister
        // is counted.
        if (gone.load())
            lateCalls.fetch_add (1);

        // Stay in the call a while, as a page copying its data does, so that an unregister lands inside it.
        for (int i = 0; i < 2000 && ! gone.load(); ++i)
            spins.fetch_add (1, std::memory_order_relaxed);

        if (gone.load())
            lateCalls.fetch_add (1);
    }

    std::atomic<int>& lateCalls;
    std::atomic<int> calls { 0 };
    std::atomic<bool> gone { false };
    std::atomic<int> spins { 0 };
};
}

TEST_F (ListenerRegistry, NoCallReachesAListenerOnceItsUnregisterHasReturned)
{
    // One thread raises over and over, as a link thread under a flood does; this one registers a listener,
    // waits until a raise has entered it, unregisters it and from then on counts it as destroyed.
    std::atomic<int> lateCalls { 0 };
    WatchedListener resident (lateCalls);
    registerListener (&resident);

    std::atomic<bool> stop { false };
    std::thread raiser ([&stop]
    {
        while (! stop.load())
        {
            raiseOnListeners ([] (IPQuorvantelleListener& l) { l.onMidiLearn (1, 2); });
            std::this_thread::sleep_for (std::chrono::microseconds (50));   // a waiting unregister gets its turn
        }
    });

    // Gives up after two seconds, so a listener that is never called ends the loop instead of
    // hanging.
    const auto waitForCall = [] (const WatchedListener& listener)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);

        while (listener.calls.load() == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::yield();
        }

        return true;
    };

    std::vector<std::unique_ptr<WatchedListener>> retired;   // kept alive: a late call must not crash the test

    bool everyListenerWasCalled = true;

    // At most 500 rounds; the loop stops at the first late call.
    for (int round = 0; round < 500 && lateCalls.load() == 0; ++round)
    {
        retired.push_back (std::make_unique<WatchedListener> (lateCalls));
        auto& listener = *retired.back();
        registerListener (&listener);
        everyListenerWasCalled = waitForCall (listener);
        unregisterListener (&listener);
        // gone is set only after unregisterListener has returned; any call that sees it set counts
        // as late.
        listener.gone = true;

        if (! everyListenerWasCalled)
            break;
    }

    stop = true;
    raiser.join();

    EXPECT_TRUE (everyListenerWasCalled);
    EXPECT_EQ (lateCalls.load(), 0);
    // Every per-round listener was removed, leaving only resident.
    EXPECT_EQ (registeredListeners(), std::vector<IPQuorvantelleListener*> { &resident });
    unregisterListener (&resident);
}
