#include "pages/MainComponent.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include "link/DeviceMessages.h"
#include "link/SysexQueue.h"

int timerTickCount = 0;
std::atomic<bool> firstIdReadPending { true };

namespace
{
    constexpr int slowTickEvery = 10;
    constexpr int unansweredSendsBeforeNetwork = 10;
    constexpr double samplesPerSecond = 48000.0;

    juce::String secondsText (int32_t samples)
    {
        std::ostringstream text;
        text.imbue (std::locale::classic());
        text << std::fixed << std::setprecision (1) << (double) samples / samplesPerSecond;
        return text.str();
    }
}

//==============================================================================
void MainComponent::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (linkMode.load() != linkModeMidi)
        return;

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
        linkMode.store (linkModeNetwork);

    midiLink.poll();
}

void MainComponent::showMidiUpgradeProgress()
{
    if (midiLink.upgradeDone)
    {
        midiLink.upgradeDone = false;
        finishMidiUpgrade();
        return;
    }

    const auto length = upgradeLength.load (std::memory_order_acquire);

    if (length <= 0)
        return;

    const auto percent = midiLink.upgradeReadPosition * 100 / length;

    // 101 only when a shorter image replaced the one being read: that stream is over.
    if (percent == 101)
        finishMidiUpgrade();
    else if (percent >= 0)
        statusLabel.setText ("Upgrade " + juce::String (percent) + "% complete,", juce::dontSendNotification);
}

void MainComponent::finishMidiUpgrade()
{
    // The device restarts with the new firmware: ask for its identity again.
    deviceIdText.set ({});
    statusLabel.setText ("Upgrade done.", juce::dontSendNotification);
}

//==============================================================================
void MainComponent::readFromDevice()
{
    for (int firstRow = 0; firstRow < midiButtonRowCount; firstRow += rowsPerRequest)
        SysexQueue::push (makeMidiButtonRowsRequest (firstRow));

    SysexQueue::push (makeEffectAssignmentsRequest());
    SysexQueue::push (makeSettingsBlockRequest (settingsBlockMain));
    SysexQueue::push (makeSettingsBlockRequest (settingsBlockExtra));
    SysexQueue::push (makeControllerSettingsRequest());
}

//==============================================================================
void MainComponent::onDeviceId (std::string id)
{
    statusLabelReports.fold ([text = juce::String (id)] (StatusLabelReport& waiting)
    {
        waiting.identity = text;
        waiting.percent.reset();
    });

    // The MIDI input thread and the network thread may both report an identity at once.
    if (firstIdReadPending.exchange (false))
        readFromDevice();
}

void MainComponent::showDeviceId (const juce::String& id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    deviceId = id;
    statusLabel.setText (id, juce::dontSendNotification);
}

void MainComponent::onDeviceInfo (std::string) {}

void MainComponent::onUpgradeProgress (int percent)
{
    statusLabelReports.fold ([percent] (StatusLabelReport& waiting) { waiting.percent = percent; });
}

void MainComponent::showUpgradeProgress (int percent)
{
    JUCE_ASSERT_MESSAGE_THREAD
    statusLabel.setText ("Upgrade " + juce::String (percent) + "% complete", juce::dontSendNotification);
}

void MainComponent::showStatusLabelReport (const StatusLabelReport& report)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (report.identity.has_value())
        showDeviceId (*report.identity);

    if (report.percent.has_value())
        showUpgradeProgress (*report.percent);
}

//==============================================================================
void MainComponent::onTrackStatus (const TrackStatus& status)
{
    trackStatusReports.replace (status);
}

void MainComponent::showTrackStatus (const TrackStatus& status)
{
    JUCE_ASSERT_MESSAGE_THREAD
    shownTrackStatus = status;

    for (size_t t = 0; t < (size_t) trackCount; ++t)
    {
        const auto state = shownTrackStatus.state[t];
        const auto* stateName = (state >= 0 && state < (int) stateNames.size()) ? stateNames[(size_t) state] : stateNames[0];

        trackStateLabels[t]->setText (stateName, juce::dontSendNotification);
        trackLengthLabels[t]->setText (secondsText (shownTrackStatus.length[t]), juce::dontSendNotification);
        trackPositionLabels[t]->setText (secondsText (shownTrackStatus.position[t]), juce::dontSendNotification);
        trackA1Labels[t]->setText (juce::String (shownTrackStatus.a1[t]), juce::dontSendNotification);
        trackA3Labels[t]->setText (juce::String (shownTrackStatus.a3[t]), juce::dontSendNotification);
        trackA2Labels[t]->setText (juce::String (shownTrackStatus.a2[t]), juce::dontSendNotification);
    }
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
            auto label = std::make_unique<juce::Label>();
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
