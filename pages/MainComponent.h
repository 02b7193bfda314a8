#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "link/DeviceFacts.h"
#include "link/DeviceMessages.h"
#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"
#include "link/QVMIDI.h"
#include "pages/AnswerMailbox.h"
#include "pages/FunctionCatalogue.h"
#include "pages/ReportMailbox.h"

/** Timer ticks spent in MIDI mode, wrapping at 10 (one count per process, message thread). */
extern int timerTickCount;

/** Set until the first identity of the run has queued the full read. */
extern std::atomic<bool> firstIdReadPending;

/** The "Main" page: connection status and track table, the MIDI-button, controller and settings
    editors, the read, upgrade and configuration-file buttons, and the 50 ms timer that drives the
    MIDI link. Building it starts the device link.

    Members are touched on the message thread only; the listener operations copy what they receive
    and post it there. The widgets are public so that tests can read and drive them. */
class MainComponent : public juce::Component,
                      public IPQuorvantelleListener,
                      public juce::Timer
{
public:
    /** Uses the computer's MIDI devices. */
    MainComponent();

    /** Runs the MIDI link through the given ports (tests). */
    explicit MainComponent (std::unique_ptr<MidiPorts> ports);

    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void parentHierarchyChanged() override;
    void resized() override;

    // Listener operations: they run on the link threads and only post copies to the message thread.
    void onDeviceId (std::string id) override;
    void onEffectAssignments (const int* values) override;
    void onMidiLearn (int type, int number) override;
    void onDeviceSettings (const DeviceSettings& settings) override;
    void onDeviceInfo (std::string info) override;
    void onMidiButtons (int first, int count, const int* rows) override;
    void onUpgradeProgress (int percent) override;
    void onTrackStatus (const TrackStatus& status) override;
    void onControllerSettings (const uint8_t* settings) override;
    void onMidiLinkResumed() override;
    void onUpgradeFailed (int percent) override;

    /** Drives the MIDI link every 50 ms while the link mode is MIDI. In network mode a tick would do
        nothing, so the first one that finds the mode there stops the timer; it starts again when
        the network link hands back to MIDI. */
    void timerCallback() override;

    //==============================================================================
    // Status, full read and track table
    /** Queues the 52 requests of a full configuration read; safe on any thread. */
    static void readFromDevice();
    void showDeviceId (const juce::String& id);
    void showUpgradeProgress (int percent);
    /** A network transfer ended before its last block was acknowledged, percent of the way. */
    void showUpgradeFailure (int percent);
    void showTrackStatus (const TrackStatus& status);

    // MIDI-button editor and MIDI learn
    void showSelectedMidiButton();
    /** Shows the button of a message (when its row was read) and, for a control change, that
        controller's settings; for any other message the controller combos are emptied. */
    void showMidiMessage (int type, int number);
    void showMidiButton (int index);
    void applyMidiButtonEdits();
    /** Stores rows the device reported; a row written since the answer left the device keeps what
        was written, and news there that the edits did not expect asks for the row again. */
    void storeMidiButtons (int first, int count, const std::vector<int>& rows, AnswerOrder::Stamp answer = AnswerOrder::unasked);
    void refreshShownMidiButton (int first, int count);
    void showMidiLearn (int type, int number);
    /** The row index chosen in the two selector combos, or -1 while either has no selection. */
    int selectedMidiButton() const;

    // Controller settings editor
    /** Stores the controllers reported, but those written since the answer left the device (news
        there that the edits did not expect asks for them again), and shows the selected control change's. */
    void storeControllerSettings (const ControllerSettingsBytes& settings, AnswerOrder::Stamp answer = AnswerOrder::unasked);
    void showControllerSettings (int controller);
    void clearControllerSettings();
    void sendControllerSettings();

    // Device settings panel
    /** Shows the reported settings; a field edited since the answer left the device shows the value sent. */
    void showDeviceSettings (const DeviceSettings& settings, AnswerOrder::Stamp answer = AnswerOrder::unasked);
    void sendBrightness();
    void sendDisplayMode();
    void sendMidiChannel();
    void sendMidiInClockMode();
    void sendMidiOutClockMode();
    void sendNoiseGateLevel();

    // Configuration file and firmware file
    void chooseConfigToSave();
    void saveConfig (const juce::FileChooser& chooser);
    /** Saves the configuration to the file the dialog gave (an empty file: the dialog was cancelled). */
    void saveConfigTo (const juce::File& file);
    void chooseConfigToLoad();
    void loadConfig (const juce::FileChooser& chooser);
    /** Loads the MIDI-button rows of the file the dialog gave, sending each row that changed or
        that the device has not reported. */
    void loadConfigFrom (const juce::File& file);
    /** Sends a row as the page holds it; before is what the page held there until it was stored. */
    void sendStoredMidiButton (int row, const MidiButtonRow& before);
    void chooseUpgradeFile();
    /** Loads the firmware file the dialog gave and shows why when it is refused (too large, empty,
        not SysEx, no MIDI output, a link still sending). */
    void loadUpgradeFileFrom (const juce::File& file);
    void storeEffectSlots (const EffectSlots& slots);

    /** A file dialog as a file button asks for it. */
    struct FileDialogRequest
    {
        juce::String title;
        juce::File startLocation;
        juce::String pattern;
        int flags = 0;
    };

    /** When set (tests), takes each dialog request in place of the dialog; fileChooser is replaced all the same. */
    std::function<void (const FileDialogRequest&)> fileDialogStandIn;

    //==============================================================================
    FunctionCatalogue catalogue;
    MidiButtonMap midiButtons {};
    /** Set for a row once the device has reported it, or once the page has written it whole (a
        loaded file): only then does an edit of it go out. */
    std::array<bool, midiButtonRowCount> midiButtonKnown {};
    /** None until the device or the effects page reports the assignments (set when the page is built). */
    EffectSlots effectSlots {};
    QVMIDI midiLink;
    bool autoReadPending = true;
    juce::String deviceId;
    std::array<int8_t, controllerCount> controllerFunction {};
    std::array<int8_t, controllerCount> controllerMinimum {};
    std::array<int8_t, controllerCount> controllerMaximum {};
    /** Set once the device has reported its controller settings: only then does an edit go out. */
    bool controllerSettingsKnown = false;
    std::unique_ptr<juce::FileChooser> fileChooser;

    juce::TextButton readButton { "Read from QV" };
    juce::TextButton upgradeButton { "Upgrade" };
    juce::TextButton saveConfigButton { "Save Config" };
    juce::TextButton loadConfigButton { "Load Config" };
    juce::Label statusLabel;
    juce::Label blankLabel;
    juce::Label midiButtonLabel;
    juce::ComboBox messageTypeCombo { "MIDIMessageType" };
    juce::ComboBox messageNumberCombo { "MIDIMessageType" };
    std::array<juce::Label, functionsPerRow> functionLabels;
    std::array<juce::ComboBox, functionsPerRow> functionCombos;

    juce::Label brightnessLabel { "Brightness Label" };
    juce::Label displayModeLabel { "Display Mode Label" };
    juce::Label midiInClockModeLabel { "MIDI In Clock Mode Label" };
    juce::Label midiOutClockModeLabel { "MIDI Out Clock Mode Label" };
    juce::Label midiChannelLabel { "MIDI Channel Label" };
    juce::Label noiseGateLabel { "Noise Gate Label" };
    juce::ComboBox brightnessCombo { "Brightness Cmb" };
    juce::ComboBox displayModeCombo { "Display Mode Cmb" };
    juce::ComboBox midiInClockModeCombo { "MIDI In Clock Mode Cmb" };
    juce::ComboBox midiOutClockModeCombo { "MIDI Out Clock Mode Cmb" };
    juce::ComboBox midiChannelCombo { "MIDI Channel Cmb" };
    juce::ComboBox noiseGateCombo { "Noise Gate Cmb" };

    juce::Label controllerFunctionLabel;
    juce::Label controllerMinimumLabel;
    juce::Label controllerMaximumLabel;
    juce::ComboBox controllerFunctionCombo;
    juce::ComboBox controllerMinimumCombo;
    juce::ComboBox controllerMaximumCombo;

    const std::array<const char*, 6> stateNames { "empty", "recording", "overdubbing", "stopped", "playing", "replacing" };
    using LabelRow = std::vector<std::unique_ptr<juce::Label>>;
    LabelRow trackNumberLabels;
    LabelRow trackStateLabels;
    LabelRow trackLengthLabels;
    LabelRow trackPositionLabels;
    LabelRow trackA3Labels;
    LabelRow trackA1Labels;
    LabelRow trackA2Labels;
    TrackStatus shownTrackStatus;

    //==============================================================================
    // What the listener operations hand to the message thread, one mailbox per kind of report:
    // a report that arrives while an earlier one waits is folded into it, and each is shown at
    // most about once a display frame, however fast the device reports.

    /** Identity and network upgrade progress share the status label: whichever came last shows. */
    struct StatusLabelReport
    {
        std::optional<juce::String> identity;
        std::optional<int> percent;   // set only when it came after the identity
        bool failed = false;          // the transfer ended at percent without its last acknowledgement
    };

    /** MIDI-button rows not yet stored, by row index: each reply carries rows of its own. */
    using MidiButtonRows = std::map<int, AnsweredReport<MidiButtonRow>>;

    ReportMailbox<StatusLabelReport> statusLabelReports { *this, [this] (StatusLabelReport& r) { showStatusLabelReport (r); } };
    ReportMailbox<bool> midiLinkResumedReports { *this, [this] (bool&) { resumeMidiTicks(); } };
    ReportMailbox<TrackStatus> trackStatusReports { *this, [this] (TrackStatus& s) { showTrackStatus (s); } };
    AnswerMailbox<EffectSlots> effectSlotReports { *this, keepEditedEffectSlots, [this] (EffectSlots& s, bool) { storeEffectSlots (s); } };
    ReportMailbox<std::pair<int, int>> midiLearnReports { *this, [this] (std::pair<int, int>& l) { showMidiLearn (l.first, l.second); } };
    ReportMailbox<AnsweredReport<DeviceSettings>> settingsReports { *this, [this] (AnsweredReport<DeviceSettings>& s) { showDeviceSettings (s.value, s.answer); } };
    ReportMailbox<MidiButtonRows> midiButtonReports { *this, [this] (MidiButtonRows& rows) { storeMidiButtonRows (rows); } };
    ReportMailbox<AnsweredReport<ControllerSettingsBytes>> controllerReports { *this, [this] (AnsweredReport<ControllerSettingsBytes>& s) { storeControllerSettings (s.value, s.answer); } };

private:
    void showStatusLabelReport (const StatusLabelReport& report);
    /** Hands a network transfer's progress or end to the status label's mailbox (any thread). */
    void foldUpgradeReport (int percent, bool failed);
    void storeMidiButtonRows (const MidiButtonRows& rows);

    /** Whether a report has filled the track table yet (before that it shows its first texts). */
    bool trackTableFilled = false;

    /** The percent last shown of the running transfer (0 until its first progress). */
    int upgradePercent = 0;
    /** Set when a file was refused because a link was sending; cleared when that transfer ends. */
    bool upgradeFileRefused = false;
    /** What the status label showed before it said that a configuration file was not saved. */
    juce::String statusBeforeNotSaved;

    void buildPage();
    void buildFrame();
    void buildMidiButtonEditor();
    void buildControllerEditor();
    void buildSettingsPanel();
    void buildTrackTable();
    void startDeviceLink();
    void resumeMidiTicks();

    void layoutTrackTable();

    /** The background of the tab that shows the page; transparent when no tab holds it. */
    juce::Colour colourOfTab() const;

    /** Queues the set-button message for the row as the page holds it, which writes the row whole
        over what the page held before. */
    void queueMidiButtonRow (int index, const MidiButtonRow& before);
    /** Selects the eight function combos' items for a row, silently. */
    void showFunctions (const MidiButtonRow& row);
    /** The settings labels and combos from left to right. */
    std::array<juce::Label*, 6> settingsLabelsOnScreen();
    std::array<juce::ComboBox*, 6> settingsCombosOnScreen();
    void showMidiUpgradeProgress();
    void finishMidiUpgrade();
    /** Shows a transfer's progress as "Upgrade " + percent + ending, or, while a file chosen during
        that transfer stands refused, as "Upgrade " + percent + "%, new file refused". */
    void showUpgradePercent (int percent, const char* ending);

    /** Makes the page's one chooser for the request and opens its dialog. */
    void openFileChooser (const FileDialogRequest& request, std::function<void (const juce::FileChooser&)> callback);

    /** Records a settings value and queues its message, unless the field already holds it. With
        lowByteOnly the comparison uses the field's low eight bits. */
    static void sendSettingIfChanged (int field, int recordedValue, bool lowByteOnly, std::vector<uint8_t> message);
    /** Settings whose value is the item's index, sent and compared as a byte. */
    static void sendItemIndexSetting (const juce::ComboBox& combo, int field, std::vector<uint8_t> (*makeMessage) (int));
    static void sendClockMode (const juce::ComboBox& combo, int field, const std::array<int, 2>& bytes);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
