#include "app/QuorvantelleConfigureApplication.h"

#include "app/TabsComponent.h"
#include "link/NetworkLink.h"

QuorvantelleConfigureApplication::~QuorvantelleConfigureApplication()
{
    mainWindow.reset();
}

const juce::String QuorvantelleConfigureApplication::getApplicationName()    { return "QuorvantelleConfigure"; }
const juce::String QuorvantelleConfigureApplication::getApplicationVersion() { return "1.0.0"; }
bool QuorvantelleConfigureApplication::moreThanOneInstanceAllowed()          { return true; }

void QuorvantelleConfigureApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void QuorvantelleConfigureApplication::shutdown()
{
    // The link threads call into the pages: silence them before any page is destroyed.
    stopNetworkLink();

    if (mainWindow != nullptr)
        if (auto* tabs = dynamic_cast<TabsComponent*> (mainWindow->getContentComponent()))
            tabs->stopMidiInputs();

    mainWindow.reset();
}

void QuorvantelleConfigureApplication::anotherInstanceStarted (const juce::String&) {}

void QuorvantelleConfigureApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
QuorvantelleConfigureApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new TabsComponent(), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

QuorvantelleConfigureApplication::MainWindow::~MainWindow() = default;

void QuorvantelleConfigureApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
