/*
 * Fakes the computer's MIDI ports over one shared FakeMidiDevices record. FakeMidiPorts lists the
 * inputs and outputs added to it, registers input callbacks under callbackMutex and opens
 * FakeMidiOutputPort objects. Each port logs every message it sends and, for an output with a
 * loopback, hands the message to the paired input's callback through deliver(). A loopback of
 * HandBack::duringTheSend delivers on the sending thread before the send returns; one of
 * HandBack::afterTheSend queues the message in LateHandBacks, whose thread delivers it later. The
 * sentToLoopbacks and handedBack counters let a test wait until every looped message has reached a
 * callback.
 */
#include "tests/support/FakeMidiPorts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

/** Hands the messages of loopbacks of HandBack::afterTheSend back from a thread of its own. */
class LateHandBacks
{
public:
    // The thread starts last: mutex, wakeUp, held and stopping are declared before it, so run()
    // finds them constructed.
    explicit LateHandBacks (FakeMidiDevices& d) : devices (d), thread ([this] { run(); }) {}

    /** Whatever is still held when it goes is never handed back. */
    ~LateHandBacks()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Set under the lock, so run() cannot test stopping and then start waiting after the
            // notify has already gone.
            stopping = true;
        }

        wakeUp.notify_one();
        // The join waits out a delivery in progress; messages still in held are dropped with the
        // deque.
        thread.join();
    }

    /** Holds a message sent to the loopback of the input; any earlier one still held for it goes now. */
    void add (const juce::String& input, const FakeMidiDevices::Bytes& message)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto now = Clock::now();

            // Pulls earlier messages for the same input forward to now. Deadlines for one input
            // therefore never decrease in send order: a message at t=0 (due 20) followed by one at
            // t=5 makes the first due at 5 and the second at 25.
            for (auto& h : held)
                if (h.input == input)
                    h.due = std::min (h.due, now);

            held.push_back ({ input, message, now + std::chrono::milliseconds (FakeMidiDevices::handBackAfterMs) });
        }

        // Notified after the lock is released; run() wakes and works out its wait again, now that
        // the earliest deadline may have moved.
        wakeUp.notify_one();
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Held
    {
        juce::String input;
        FakeMidiDevices::Bytes message;
        Clock::time_point due;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! stopping)
        {
            // The first due in the order sent: each input gets its messages back in order.
            const auto now = Clock::now();
            // Scanning in send order finds an input's oldest message first, because add() keeps
            // each input's deadlines non-decreasing.
            const auto due = std::find_if (held.begin(), held.end(), [now] (const Held& h) { return h.due <= now; });

            if (due == held.end())
            {
                // Nothing is due yet: sleep until the earliest deadline, or with no deadline when
                // held is empty. add() and the destructor wake it, and the loop checks stopping
                // again.
                const auto next = std::min_element (held.begin(), held.end(), [] (const Held& a, const Held& b) { return a.due < b.due; });

                if (next == held.end())
                    wakeUp.wait (lock);
                else
                    wakeUp.wait_until (lock, next->due);

                continue;
            }

            // Moved out and erased before unlocking, so add() can run during the delivery.
            // deliver() takes only callbackMutex, not this mutex.
            const auto handing = std::move (*due);
            held.erase (due);
            lock.unlock();

            // deliver() is false when the input has no callback or was disabled; such a message is
            // never counted, so loopbacksHandedBackAll() stays false.
            if (devices.deliver (handing.input, juce::MidiMessage (handing.message.data(), (int) handing.message.size())))
                devices.handedBack.fetch_add (1);

            lock.lock();
        }
    }

    FakeMidiDevices& devices;
    std::mutex mutex;
    std::condition_variable wakeUp;
    std::deque<Held> held;
    bool stopping = false;
    std::thread thread;
};

namespace
{
class FakeMidiOutputPort final : public MidiOutputPort
{
public:
    FakeMidiOutputPort (std::shared_ptr<FakeMidiDevices> d, juce::String id)
        : devices (std::move (d)), identifier (std::move (id))
    {
    }

    // Recorded in events, so a test can check that outputs close after "disable inputs" or before
    // it.
    ~FakeMidiOutputPort() override { devices->events.push_back ("close " + identifier.toStdString()); }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto* raw = message.getRawData();
        // The message is stored before onSend and the loopback see it; sent refers to the stored
        // copy.
        const auto& sent = devices->received[identifier].emplace_back (raw, raw + message.getRawDataSize());

        if (devices->onSend)
            devices->onSend (identifier, sent);

        const auto loopback = devices->loopbacks.find (identifier);

        if (loopback == devices->loopbacks.end())
            return;

        // Counted before the hand-back, so the message stays pending in loopbacksHandedBackAll()
        // until some thread delivers it.
        devices->sentToLoopbacks.fetch_add (1);
        const auto& [input, when] = loopback->second;

        if (when == FakeMidiDevices::HandBack::afterTheSend)
            devices->lateHandBacks->add (input, sent);
        else if (devices->deliver (input, message))
            devices->handedBack.fetch_add (1);
    }

private:
    std::shared_ptr<FakeMidiDevices> devices;
    juce::String identifier;
};

juce::MidiDeviceInfo makeInfo (const char* prefix, const juce::String& name, size_t index)
{
    // The index keeps identifiers apart for devices with the same name: a third input named Loop
    // gets "in:Loop#2".
    return { name, prefix + name + "#" + juce::String ((int) index) };
}
}

FakeMidiDevices::FakeMidiDevices() = default;

FakeMidiDevices::~FakeMidiDevices()
{
    // Its thread delivers through the callbacks and their mutex: joined before they go.
    lateHandBacks.reset();
}

void FakeMidiDevices::addInput (const juce::String& name)
{
    // inputs.size() before the push is the new entry's index.
    inputs.push_back (makeInfo ("in:", name, inputs.size()));
}

void FakeMidiDevices::addOutput (const juce::String& name, bool failsToOpen)
{
    outputs.push_back (makeInfo ("out:", name, outputs.size()));

    if (failsToOpen)
        failingOutputs.insert (outputs.back().identifier);
}

void FakeMidiDevices::addLoopback (const juce::String& name, HandBack when)
{
    addInput (name);
    addOutput (name);
    // addInput and addOutput have just appended, so back() is this pair on both sides.
    loopbacks[outputs.back().identifier] = { inputs.back().identifier, when };

    // Made once, on the first late loopback; later ones share its thread.
    if (when == HandBack::afterTheSend && lateHandBacks == nullptr)
        lateHandBacks = std::make_unique<LateHandBacks> (*this);
}

bool FakeMidiDevices::deliver (const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    // Held across the callback, so disableInputs() on another thread waits until this delivery has
    // finished.
    const std::lock_guard<std::mutex> lock (callbackMutex);
    const auto found = callbacks.find (inputIdentifier);

    // A null entry is an input disabled by disableInputs().
    if (found == callbacks.end() || found->second == nullptr)
        return false;

    found->second->handleIncomingMidiMessage (nullptr, message);
    return true;
}

bool FakeMidiDevices::waitUntilLoopbacksHandedBackAll (int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! loopbacksHandedBackAll())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        // Polls every millisecond; the deadline check comes after a fresh test of the counters.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

const std::vector<FakeMidiDevices::Bytes>& FakeMidiDevices::receivedByFirstOutput() const
{
    // A static empty vector can be returned by reference when there is no output or the output has
    // received nothing.
    static const std::vector<Bytes> none;

    if (outputs.empty())
        return none;

    const auto found = received.find (outputs.front().identifier);
    return found != received.end() ? found->second : none;
}

//==============================================================================
FakeMidiPorts::FakeMidiPorts (std::shared_ptr<FakeMidiDevices> d) : devices (std::move (d)) {}

juce::Array<juce::MidiDeviceInfo> FakeMidiPorts::availableInputs()
{
    return { devices->inputs.data(), (int) devices->inputs.size() };
}

juce::Array<juce::MidiDeviceInfo> FakeMidiPorts::availableOutputs()
{
    return { devices->outputs.data(), (int) devices->outputs.size() };
}

void FakeMidiPorts::enableInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    devices->enabledInputs.push_back (identifier);
    const std::lock_guard<std::mutex> lock (devices->callbackMutex);
    // Only the callbacks map is guarded; enabledInputs is appended without the lock.
    devices->callbacks[identifier] = &callback;
}

void FakeMidiPorts::disableInputs (juce::MidiInputCallback&)
{
    devices->events.push_back ("disable inputs");
    const std::lock_guard<std::mutex> lock (devices->callbackMutex);

    // Entries are nulled, not erased, and deliver() treats null as disabled.
    for (auto& entry : devices->callbacks)
        entry.second = nullptr;
}

std::unique_ptr<MidiOutputPort> FakeMidiPorts::openOutput (const juce::String& identifier)
{
    // Every attempt is logged, including those to outputs that fail.
    devices->openAttempts.push_back (identifier);

    if (devices->failingOutputs.count (identifier) != 0)
        return nullptr;

    return std::make_unique<FakeMidiOutputPort> (devices, identifier);
}
