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
                            juce::DocumentWindow::allButtons,
                            false)
{
    // The window joins the desktop once, when it is complete and shown. Added at construction, as
    // is usual, its native window would be made three times over (for the title bar, then for the
    // resize corner) and shown small before the pages exist, then blank until its first repaint.
    setUsingNativeTitleBar (true);
    setContentOwned (new TabsComponent(), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setDropShadowEnabled (false);   // as for a window added at construction: no shadow is asked of the desktop
    setVisible (true);
    addToDesktop();                 // drawn with its pages as it appears
    toFront (true);                 // active, with the keyboard focus, as showing a desktop window makes it
}

QuorvantelleConfigureApplication::MainWindow::~MainWindow() = default;

void QuorvantelleConfigureApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
