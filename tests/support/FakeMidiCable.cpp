#include "tests/support/FakeMidiCable.h"

#include "tests/support/FakeQV2.h"

FakeMidiCable::FakeMidiCable (std::shared_ptr<FakeMidiDevices> d, FakeQV2& fake)
    : devices (std::move (d)), device (fake)
{
    if (! devices->outputs.empty())
        output = devices->outputs.front().identifier;

    if (! devices->inputs.empty())
        input = devices->inputs.front().identifier;

    devices->onSend = [this] (const juce::String& outputIdentifier, const FakeMidiDevices::Bytes& bytes)
    {
        if (outputIdentifier != output)
            return;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            inFlight.push_back (bytes);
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

bool FakeMidiCable::isIdle() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return inFlight.empty() && ! busy;
}

void FakeMidiCable::run()
{
    for (;;)
    {
        FakeMidiDevices::Bytes message;

        {
            std::unique_lock<std::mutex> lock (mutex);
            wakeUp.wait (lock, [this] { return stopping || ! inFlight.empty(); });

            if (stopping)
                return;

            message = std::move (inFlight.front());
            inFlight.pop_front();
            busy = true;
        }

        for (const auto& answer : device.receiveMidi (message))
            devices->deliver (input, juce::MidiMessage (answer.data(), (int) answer.size()));

        const std::lock_guard<std::mutex> lock (mutex);
        busy = false;
    }
}
