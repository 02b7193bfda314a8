// The yardstick for the program's idle and start-up costs: a JUCE application built from the same
// JUCE library, with one window of the program's size (1000 x 650) holding an empty component,
// titled "BareWindow", with the program's options (native title bar, resizable, centred). It sets its
// window up the usual JUCE way: added to the desktop as it is made, then given its title bar, content
// and resize corner, and shown. With --like-program it sets it up as the program does instead: added
// to the desktop once, complete and shown (the start-up benchmark's second yardstick).
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "BareWindow"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String& commandLine) override
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), commandLine.contains ("--like-program"));
    }

    void shutdown() override
    {
        mainWindow.reset();
    }

    void systemRequestedQuit() override
    {
        quit();
    }

private:
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, bool likeProgram)
            : juce::DocumentWindow (name,
                                    juce::Desktop::getInstance().getDefaultLookAndFeel()
                                        .findColour (juce::ResizableWindow::backgroundColourId),
                                    juce::DocumentWindow::allButtons,
                                    ! likeProgram)
        {
            auto content = std::make_unique<juce::Component>();
            content->setSize (1000, 650);

            setUsingNativeTitleBar (true);
            setContentOwned (content.release(), true);
            setResizable (true, true);
            centreWithSize (getWidth(), getHeight());

            if (likeProgram)
                setDropShadowEnabled (false);

            setVisible (true);

            if (likeProgram)
            {
                addToDesktop();
                toFront (true);
            }
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }
    };

    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (BareWindowApplication)
