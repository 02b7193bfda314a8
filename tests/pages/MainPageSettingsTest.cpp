/*
 * Tests the device-wide settings combos on the main page. Choosing an item sends a SysEx command
 * with one data byte and records the value in the shared device settings record, and a settings
 * report sets the combos from that record without sending anything. A choice is compared with the
 * recorded value, so choosing what the device already holds sends nothing. A reported value that
 * has no item leaves its combo blank, except brightness, which shows High, while the record keeps
 * the value the device gave.
 */
#include "tests/pages/MainPageFixture.h"

namespace
{
    // Reads one field of the shared record, which both the user's choices and the reports write.
    int field (int index) { return deviceSettings.get().fields[index]; }

    void report (MainComponent& page, const std::vector<std::pair<int, int>>& values)
    {
        // The shared record is changed through the callback and then handed to the page as a
        // report.
        const auto record = deviceSettings.update ([&] (DeviceSettings& settings)
        {
            for (const auto& [index, value] : values)
                settings.fields[index] = value;
        });

        page.onDeviceSettings (record);
        settle();
    }
}

TEST_F (MainComponentTest, EachSettingsComboSendsItsByteAndRecordsItsValue)
{
    struct Case
    {
        const char* name;
        // A pointer to member, so one table can drive every combo on the fixture's page.
        juce::ComboBox MainComponent::* combo;
        int itemId;
        std::vector<uint8_t> sent;   // command and data byte, empty when nothing goes out
        int field;
        int recorded;
    };

    // The cases run in order on one page, so each sends only when its value differs from what the
    // previous case recorded: High first sends nothing because the field starts at 0, yet High
    // after Low (7) sends 0.
    const Case cases[] {
        { "High before any report", &MainComponent::brightnessCombo, 1, {}, SettingsField::brightness, 0 },
        { "Medium", &MainComponent::brightnessCombo, 2, { 0x07, 3 }, SettingsField::brightness, 3 },
        { "Low", &MainComponent::brightnessCombo, 3, { 0x07, 7 }, SettingsField::brightness, 7 },
        { "High", &MainComponent::brightnessCombo, 1, { 0x07, 0 }, SettingsField::brightness, 0 },
        { "New", &MainComponent::displayModeCombo, 2, { 0x0C, 1 }, SettingsField::displayMode, 1 },
        { "Original", &MainComponent::displayModeCombo, 1, { 0x0C, 0 }, SettingsField::displayMode, 0 },
        { "channel 16", &MainComponent::midiChannelCombo, 16, { 0x05, 15 }, SettingsField::midiChannel, 15 },
        { "channel 6", &MainComponent::midiChannelCombo, 6, { 0x05, 5 }, SettingsField::midiChannel, 5 },
        { "Ignore", &MainComponent::midiInClockModeCombo, 2, { 0x08, 3 }, SettingsField::midiInClockMode, 1 },
        { "Allow", &MainComponent::midiInClockModeCombo, 1, { 0x08, 4 }, SettingsField::midiInClockMode, 0 },
        { "out On", &MainComponent::midiOutClockModeCombo, 2, { 0x08, 2 }, SettingsField::midiOutClockMode, 1 },
        { "out Off", &MainComponent::midiOutClockModeCombo, 1, { 0x08, 1 }, SettingsField::midiOutClockMode, 0 },
        { "gate 9", &MainComponent::noiseGateCombo, 2, { 0x06, 9 }, SettingsField::noiseGate, 9 },
        { "gate 12", &MainComponent::noiseGateCombo, 5, { 0x06, 12 }, SettingsField::noiseGate, 12 },
        { "gate Off", &MainComponent::noiseGateCombo, 1, { 0x06, 0 }, SettingsField::noiseGate, 0 },
    };

    // Each case drains the queue, so it sees only the send of its own choice.
    for (const auto& c : cases)
    {
        ((*page).*(c.combo)).setSelectedId (c.itemId);
        settle();

        const auto queued = drainQueue();

        if (c.sent.empty())
            EXPECT_TRUE (queued.empty()) << c.name;
        else
            EXPECT_EQ (queued, std::vector<Bytes> { sysexMessage (c.sent[0], { c.sent[1] }) }) << c.name;

        // The recorded value need not equal the data byte: clock Ignore sends 3 but records 1, and
        // Allow sends 4 but records 0.
        EXPECT_EQ (field (c.field), c.recorded) << c.name;
    }
}

TEST_F (MainComponentTest, ChoosingTheShownSettingAgainSendsNothing)
{
    page->noiseGateCombo.setSelectedId (3);
    settle();
    ASSERT_EQ (drainQueue().size(), 1u);

    // The same item id 3, now recorded, sends nothing.
    page->noiseGateCombo.setSelectedId (3);
    settle();
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MainComponentTest, SettingsReportIsShownWithoutEcho)
{
    // All five fields are reported in one update, with each value inside its combo's items.
    report (*page, { { SettingsField::brightness, 3 }, { SettingsField::displayMode, 1 }, { SettingsField::midiInClockMode, 0 },
                     { SettingsField::noiseGate, 10 }, { SettingsField::midiChannel, 5 } });

    EXPECT_EQ (page->brightnessCombo.getText(), "Medium");
    EXPECT_EQ (page->displayModeCombo.getText(), "New");
    EXPECT_EQ (page->midiInClockModeCombo.getText(), "Allow");
    EXPECT_EQ (page->noiseGateCombo.getText(), "10");
    EXPECT_EQ (page->midiChannelCombo.getText(), "6");
    EXPECT_EQ (page->midiOutClockModeCombo.getText(), "Off") << "until the extra block reports it";
    EXPECT_EQ (SysexQueue::size(), 0u);

    // A report of one field leaves the others as shown; brightness stays Medium.
    report (*page, { { SettingsField::midiOutClockMode, 1 } });
    EXPECT_EQ (page->midiOutClockModeCombo.getText(), "On");
    EXPECT_EQ (page->brightnessCombo.getText(), "Medium");
    EXPECT_EQ (SysexQueue::size(), 0u);

    page->midiInClockModeCombo.setSelectedId (2);
    settle();
    // After a report showed Allow, the user's choice of Ignore still goes out.
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { sysexMessage (0x08, { 3 }) });

    // Reporting the value just sent sets the combo and sends nothing back.
    report (*page, { { SettingsField::midiInClockMode, 1 } });
    EXPECT_EQ (page->midiInClockModeCombo.getText(), "Ignore");
    EXPECT_EQ (SysexQueue::size(), 0u);
}

TEST_F (MainComponentTest, ReportedValuesWithoutAnItemShowNoSelection)
{
    report (*page, { { SettingsField::midiChannel, 5 }, { SettingsField::noiseGate, 10 }, { SettingsField::displayMode, 1 },
                     { SettingsField::midiInClockMode, 1 }, { SettingsField::midiOutClockMode, 1 } });
    ASSERT_EQ (page->midiChannelCombo.getText(), "6");
    ASSERT_EQ (page->noiseGateCombo.getText(), "10");
    ASSERT_EQ (page->displayModeCombo.getText(), "New");

    // Each value lies outside its combo's items: the channel takes 0 to 15, the noise gate has no
    // 5, display mode has no 2, and the clocks have no −1 or 2.
    report (*page, { { SettingsField::midiChannel, 16 }, { SettingsField::noiseGate, 5 }, { SettingsField::displayMode, 2 },
                     { SettingsField::midiInClockMode, -1 }, { SettingsField::midiOutClockMode, 2 } });

    for (auto* combo : { &page->midiChannelCombo, &page->noiseGateCombo, &page->displayModeCombo,
                         &page->midiInClockModeCombo, &page->midiOutClockModeCombo })
    {
        EXPECT_EQ (combo->getSelectedId(), 0) << combo->getName();
        EXPECT_EQ (combo->getText(), "") << combo->getName();
    }

    EXPECT_EQ (field (SettingsField::noiseGate), 5) << "the field keeps what the device said";
    EXPECT_EQ (SysexQueue::size(), 0u);

    // A value with an item is shown again.
    report (*page, { { SettingsField::midiChannel, 0 }, { SettingsField::noiseGate, 0 } });
    EXPECT_EQ (page->midiChannelCombo.getText(), "1");
    EXPECT_EQ (page->noiseGateCombo.getText(), "Off");
    report (*page, { { SettingsField::midiChannel, -1 }, { SettingsField::noiseGate, 13 } });
    EXPECT_EQ (page->midiChannelCombo.getSelectedId(), 0);
    EXPECT_EQ (page->noiseGateCombo.getSelectedId(), 0);
    EXPECT_EQ (SysexQueue::size(), 0u);

    // The next choice is tested against the reported value.
    page->noiseGateCombo.setSelectedId (1);
    settle();
    // The recorded noise gate is 13, so Off, value 0, differs from it and is sent.
    EXPECT_EQ (drainQueue(), std::vector<Bytes> { sysexMessage (0x06, { 0 }) });
}

TEST_F (MainComponentTest, BrightnessWithoutAnItemShowsHighAndKeepsTheDeviceValue)
{
    page->brightnessCombo.setSelectedId (3);
    settle();
    ASSERT_EQ (drainQueue().size(), 1u);

    report (*page, { { SettingsField::brightness, 3 } });
    EXPECT_EQ (page->brightnessCombo.getText(), "Medium") << "the report wins over the user's last choice";
    EXPECT_EQ (SysexQueue::size(), 0u);

    report (*page, { { SettingsField::brightness, 5 } });
    // Brightness 5 has no item, yet unlike the other combos this one falls back to High; the field
    // still keeps 5.
    EXPECT_EQ (page->brightnessCombo.getText(), "High");
    EXPECT_EQ (SysexQueue::size(), 0u) << "showing a report never sends";
    EXPECT_EQ (field (SettingsField::brightness), 5);
}
