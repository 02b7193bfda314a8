#include "pages/MainComponent.h"

#include <array>
#include <charconv>
#include <utility>

#include "link/AnswerOrder.h"
#include "link/DeviceMessages.h"
#include "link/ReadRequests.h"
#include "pages/TrackTableLabel.h"

int timerTickCount = 0;
std::atomic<bool> firstIdReadPending { true };

namespace
{
    constexpr int slowTickEvery = 10;
    constexpr int unansweredSendsBeforeNetwork = 10;
    constexpr double samplesPerSecond = 48000.0;

    /** One digit after the point, as printf's "%.1f" in the classic locale writes it, whatever the locale. */
    juce::String secondsText (int32_t samples)
    {
        std::array<char, 32> text {};
        const auto end = std::to_chars (text.data(), text.data() + text.size(), (double) samples / samplesPerSecond,
                                        std::chars_format::fixed, 1).ptr;
        return juce::String (text.data(), (size_t) (end - text.data()));
    }
}

//==============================================================================
void MainComponent::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (linkMode.load() != linkModeMidi)
    {
        // Nothing to do until the network link hands back to MIDI (onMidiLinkResumed): no wake-ups meanwhile.
        stopTimer();
        return;
    }

    if (++timerTickCount >= slowTickEvery)
    {
        timerTickCount = 0;
        showMidiUpgradeProgress();

        if (deviceId.isNotEmpty() && autoReadPending)
        {
            autoReadPending = false;
            readFromDevice();
        }
    }

    if (midiLink.unansweredSends.load() >= unansweredSendsBeforeNetwork)
    {
        linkMode.store (linkModeNetwork);
        midiLink.deviceStoppedAnswering();
    }

    midiLink.poll();
}

void MainComponent::onMidiLinkResumed()
{
    midiLinkResumedReports.replace (true);
}

void MainComponent::showMidiUpgradeProgress()
{
    if (midiLink.upgradeDone)
    {
        midiLink.upgradeDone = false;

        // A stream that stopped at a malformed message is not done: the device has only part of it.
        if (midiLink.upgradeStoppedAtPercent < 0)
            finishMidiUpgrade();
        else
            showUpgradeFailure (midiLink.upgradeStoppedAtPercent);

        return;
    }

    const auto length = upgradeLength.load (std::memory_order_acquire);

    // An image waiting for the network link is no progress of this one.
    if (length <= 0 || upgradeStage.load() == UpgradeStage::pendingForNetwork)
        return;

    const auto percent = midiLink.upgradeReadPosition * 100 / length;

    // 101 only when a shorter image replaced the one being read: that stream is over.
    if (percent == 101)
        finishMidiUpgrade();
    else if (percent >= 0)
        showUpgradePercent (percent, "% complete,");
}

void MainComponent::finishMidiUpgrade()
{
    // The device restarts with the new firmware: ask for its identity again.
    deviceIdText.set ({});
    upgradeFileRefused = false;
    statusLabel.setText ("Upgrade done.", juce::dontSendNotification);
}

void MainComponent::showUpgradePercent (int percent, const char* ending)
{
    JUCE_ASSERT_MESSAGE_THREAD
    upgradePercent = percent;

    // The refusal stays in view for the rest of the transfer: a later progress would wipe it at once.
    statusLabel.setText ("Upgrade " + juce::String (percent) + (upgradeFileRefused ? "%, new file refused" : ending),
                         juce::dontSendNotification);
}

//==============================================================================
void MainComponent::readFromDevice()
{
    // Numbered as they are queued, so that an answer sent before a later edit is known by its request.
    AnswerOrder::pushRequests (ReadRequests::fullRead());
}

//==============================================================================
void MainComponent::onDeviceId (std::string id)
{
    statusLabelReports.fold ([text = juce::String (id)] (StatusLabelReport& waiting)
    {
        waiting.identity = text;
        waiting.percent.reset();
        waiting.failed = false;
    });

    // The device found, at first or again after it stopped answering, is read: behind whatever was
    // queued meanwhile, so that the edits made while it was away reach it first. The MIDI input
    // thread and the network thread may both report an identity at once; one of them takes each flag.
    const auto first = firstIdReadPending.exchange (false);
    const auto foundAgain = deviceLost.exchange (false);

    if (first || foundAgain)
        readFromDevice();
}

void MainComponent::showDeviceId (const juce::String& id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    deviceId = id;
    statusLabel.setText (id, juce::dontSendNotification);
}

void MainComponent::onDeviceInfo (std::string) {}

// Progress and the end of a transfer share one mailbox with the identity, so they are shown in the
// order in which they came.
void MainComponent::onUpgradeProgress (int percent)
{
    foldUpgradeReport (percent, false);
}

void MainComponent::onUpgradeFailed (int percent)
{
    foldUpgradeReport (percent, true);
}

void MainComponent::foldUpgradeReport (int percent, bool failed)
{
    statusLabelReports.fold ([percent, failed] (StatusLabelReport& waiting)
    {
        waiting.percent = percent;
        waiting.failed = failed;
    });
}

void MainComponent::showUpgradeProgress (int percent)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // 100 % comes with the acknowledgement of the last block: the transfer is over.
    if (percent >= 100)
        upgradeFileRefused = false;

    showUpgradePercent (percent, "% complete");
}

void MainComponent::showUpgradeFailure (int percent)
{
    JUCE_ASSERT_MESSAGE_THREAD
    upgradeFileRefused = false;
    statusLabel.setText ("Upgrade failed at " + juce::String (percent) + "%", juce::dontSendNotification);
}

void MainComponent::showStatusLabelReport (const StatusLabelReport& report)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (report.identity.has_value())
        showDeviceId (*report.identity);

    if (report.percent.has_value())
    {
        if (report.failed)
            showUpgradeFailure (*report.percent);
        else
            showUpgradeProgress (*report.percent);
    }
}

//==============================================================================
void MainComponent::onTrackStatus (const TrackStatus& status)
{
    trackStatusReports.replace (status);
}

void MainComponent::showTrackStatus (const TrackStatus& status)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A playing device moves a few positions per report and leaves the rest: only the cells whose
    // value changed are written (the first report writes them all).
    const auto previous = std::exchange (shownTrackStatus, status);
    const auto writeAll = ! std::exchange (trackTableFilled, true);

    const auto fillRow = [writeAll] (LabelRow& row, const int32_t (&values)[trackCount], const int32_t (&before)[trackCount],
                                     const auto& textOf)
    {
        for (size_t t = 0; t < (size_t) trackCount; ++t)
            if (writeAll || values[t] != before[t])
                row[t]->setText (textOf (values[t]), juce::dontSendNotification);
    };

    const auto stateText = [this] (int32_t state) -> juce::String
    {
        return (state >= 0 && state < (int) stateNames.size()) ? stateNames[(size_t) state] : stateNames[0];
    };
    const auto numberText = [] (int32_t value) { return juce::String (value); };

    fillRow (trackStateLabels, status.state, previous.state, stateText);
    fillRow (trackLengthLabels, status.length, previous.length, secondsText);
    fillRow (trackPositionLabels, status.position, previous.position, secondsText);
    fillRow (trackA1Labels, status.a1, previous.a1, numberText);
    fillRow (trackA3Labels, status.a3, previous.a3, numberText);
    fillRow (trackA2Labels, status.a2, previous.a2, numberText);
}

//==============================================================================
void MainComponent::buildTrackTable()
{
    for (int t = 0; t < trackCount; ++t)
    {
        const std::array<std::pair<LabelRow*, juce::String>, 7> cells {{
            { &trackNumberLabels, "Track " + juce::String (t + 1) },
            { &trackStateLabels, "empty" },
            { &trackLengthLabels, "0" },
            { &trackPositionLabels, "0" },
            { &trackA3Labels, "100" },
            { &trackA1Labels, "0" },
            { &trackA2Labels, "0" },
        }};

        for (const auto& [row, text] : cells)
        {
            auto label = std::make_unique<TrackTableLabel>();
            label->setText (text, juce::dontSendNotification);
            label->setJustificationType (juce::Justification::topRight);
            addAndMakeVisible (*label);
            row->push_back (std::move (label));
        }
    }
}

void MainComponent::layoutTrackTable()
{
    // Top to bottom; the three further values stand in the order a1, a3, a2.
    const std::array<LabelRow*, 7> rows { &trackNumberLabels, &trackStateLabels, &trackLengthLabels, &trackPositionLabels,
                                          &trackA1Labels, &trackA3Labels, &trackA2Labels };

    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t t = 0; t < rows[r]->size(); ++t)
            (*rows[r])[t]->setBounds (20 + 100 * (int) t, 110 + 20 * (int) r, 100, 30);
}
