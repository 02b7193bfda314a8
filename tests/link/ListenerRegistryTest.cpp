#include "tests/link/LinkTestSupport.h"

using namespace linktest;

namespace
{
/** Writes its name into a shared log on every call; can scribble on its by-value copies. */
struct NamedListener : IPQuorvantelleListener
{
    NamedListener (std::string listenerName, std::vector<std::string>& sharedLog)
        : name (std::move (listenerName)), log (sharedLog) {}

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
    registerListener (&a);

    dispatch (reply (0x18, { 2, 1 }));
    dispatch (reply (0x20, { 0, 1 }));

    EXPECT_EQ (log, (std::vector<std::string> { "A learn 2", "B learn 2", "A learn 2",
                                                "A sessions 1", "B sessions 1", "A sessions 1" }));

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
    Bytes effects { 8 };
    effects.resize (33, 1);
    dispatch (reply (0x09, effects));
    unansweredStatusQueries = 2;
    Bytes status (2 + 14 * 4, 3);
    status[0] = 4;                                     // four tracks, every byte 3
    dispatch (reply (0x02, status));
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
    dispatch (reply (0x18, { 0, 1 }));
}
