#include "tests/support/FakeMidiCable.h"

#include "tests/support/FakeQV2.h"

#include <algorithm>

FakeMidiCable::FakeMidiCable (std::shared_ptr<FakeMidiDevices> d, FakeQV2& fake, int paths)
    : devices (std::move (d)), device (fake)
{
    for (size_t i = 0; i < (size_t) paths && i < devices->outputs.size(); ++i)
        inputForOutput[devices->outputs[i].identifier] = i < devices->inputs.size() ? devices->inputs[i].identifier : juce::String();

    devices->onSend = [this] (const juce::String& outputIdentifier, const FakeMidiDevices::Bytes& bytes)
    {
        const auto route = inputForOutput.find (outputIdentifier);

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

            if (stopping)
                return;

            message = std::move (inFlight.front());
            inFlight.pop_front();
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
    std::vector<Routed> delivered;
    size_t released = 0;   // held answers, delivered behind the first
    auto withReport = false;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto heldBack = std::any_of (heldStarts.begin(), heldStarts.end(), [&] (const FakeMidiDevices::Bytes& start)
        {
            return bytes.size() >= start.size() && std::equal (start.begin(), start.end(), bytes.begin());
        });

        if (heldBack)
        {
            held.emplace_back (input, bytes);
            return;
        }

        delivered.emplace_back (input, bytes);
        delivered.insert (delivered.end(), held.begin(), held.end());
        released = held.size();
        held.clear();

        if (answersBeforeReport > 0 && --answersBeforeReport == 0)
        {
            delivered.emplace_back (input, report);
            withReport = true;
        }
    }

    for (size_t i = 0; i < delivered.size(); ++i)
    {
        const auto& [on, message] = delivered[i];

        if (! devices->deliver (on, juce::MidiMessage (message.data(), (int) message.size())))
            continue;

        if (i >= 1 && i <= released)
            outOfOrder.fetch_add (1);
        else if (withReport && i == delivered.size() - 1)
            reported.store (true);
    }
}
