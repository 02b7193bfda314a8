#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object: one window holding the three pages. */
class QuorvantelleConfigureApplication : public juce::JUCEApplication
{
public:
    QuorvantelleConfigureApplication() = default;
    ~QuorvantelleConfigureApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The one top-level window; it owns the tab container and with it every page. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override;

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
