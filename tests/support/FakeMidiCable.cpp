/*
 * Stands between fake MIDI devices and a FakeQV2: bytes sent to a routed output are queued under a
 * mutex, and a worker thread feeds them to the fake device and delivers each answer to the paired
 * input. Answers get increasing numbers. An answer that starts with a held-back prefix waits until
 * a later answer is delivered, which lets tests count out-of-order deliveries. An unasked report
 * can follow a set number of delivered answers.
 */
#include "tests/support/FakeMidiCable.h"

#include "tests/support/FakeQV2.h"

#include <algorithm>

FakeMidiCable::FakeMidiCable (std::shared_ptr<FakeMidiDevices> d, FakeQV2& fake, int paths)
    : devices (std::move (d)), device (fake)
{
    // Pairs outputs and inputs by index for the first paths outputs; an output beyond the inputs
    // maps to an empty identifier, e.g. paths 3 with 2 inputs routes the third output to an empty
    // input.
    for (size_t i = 0; i < (size_t) paths && i < devices->outputs.size(); ++i)
        inputForOutput[devices->outputs[i].identifier] = i < devices->inputs.size() ? devices->inputs[i].identifier : juce::String();

    devices->onSend = [this] (const juce::String& outputIdentifier, const FakeMidiDevices::Bytes& bytes)
    {
        const auto route = inputForOutput.find (outputIdentifier);

        // Sends to outputs with no route are dropped.
        if (route == inputForOutput.end())
            return;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            inFlight.emplace_back (route->second, bytes);
        }

        wakeUp.notify_one();
    };

    thread = std::thread ([this] { run(); });
}

FakeMidiCable::~FakeMidiCable()
{
    // Unhooked before stopping, so no send can queue work after the thread is gone.
    devices->onSend = nullptr;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    wakeUp.notify_one();
    thread.join();
}

void FakeMidiCable::holdBack (std::vector<FakeMidiDevices::Bytes> answerStarts)
{
    const std::lock_guard<std::mutex> lock (mutex);
    heldStarts = std::move (answerStarts);
}

void FakeMidiCable::reportAfter (int answers, FakeMidiDevices::Bytes unaskedReport)
{
    const std::lock_guard<std::mutex> lock (mutex);
    answersBeforeReport = answers;
    report = std::move (unaskedReport);
}

bool FakeMidiCable::isIdle() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return inFlight.empty() && ! busy;
}

void FakeMidiCable::run()
{
    for (;;)
    {
        Routed message;

        {
            std::unique_lock<std::mutex> lock (mutex);
            wakeUp.wait (lock, [this] { return stopping || ! inFlight.empty(); });

            // Stopping wins over queued messages, which are then discarded unhandled.
            if (stopping)
                return;

            message = std::move (inFlight.front());
            inFlight.pop_front();
            // Set under the same lock as the pop, so isIdle never sees an empty queue while a
            // message is still being handled.
            busy = true;
        }

        for (const auto& bytes : device.receiveMidi (message.second))
            answer (message.first, bytes);

        const std::lock_guard<std::mutex> lock (mutex);
        busy = false;
    }
}

void FakeMidiCable::answer (const juce::String& input, const FakeMidiDevices::Bytes& bytes)
{
    std::vector<Answer> delivered;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Numbered even when held back, so a held answer keeps its earlier number.
        Answer produced { input, bytes, ++answersProduced };

        const auto heldBack = std::any_of (heldStarts.begin(), heldStarts.end(), [&] (const FakeMidiDevices::Bytes& start)
        {
            return bytes.size() >= start.size() && std::equal (start.begin(), start.end(), bytes.begin());
        });

        if (heldBack)
        {
            held.push_back (std::move (produced));
            return;
        }

        delivered.push_back (std::move (produced));
        // Held answers follow the one that releases them, so their lower numbers count as out of
        // order.
        delivered.insert (delivered.end(), held.begin(), held.end());
        held.clear();

        // Only answers that are not held back count down toward the unasked report, which takes
        // its own number after them.
        if (answersBeforeReport > 0 && --answersBeforeReport == 0)
            delivered.push_back ({ input, report, ++answersProduced, true });
    }

    for (const auto& each : delivered)
    {
        // Delivery happens outside the lock; answers the devices refuse are neither ordered nor
        // counted.
        if (! devices->deliver (each.input, juce::MidiMessage (each.bytes.data(), (int) each.bytes.size())))
            continue;

        if (each.number < highestDelivered)
            outOfOrder.fetch_add (1);

        highestDelivered = std::max (highestDelivered, each.number);

        if (each.unasked)
            reported.store (true);
    }
}
