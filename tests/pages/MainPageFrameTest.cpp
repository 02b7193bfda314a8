/*
 * Checks the main page as a built component: its starting texts, its track table of eight columns,
 * its fixed layout and separators, the names and items of its widgets, and its place in the tabbed
 * window. Each test starts from the fixture's fresh page, with the shared queue and device state
 * reset, and reads the widgets directly or takes a snapshot of the painting. The tab tests destroy
 * the fixture's page first and build the whole tabbed window instead, so that the listener
 * registry holds only the window's own pages.
 */
#include "tests/pages/MainPageFixture.h"

#include "app/TabsComponent.h"

namespace
{
    // Gathers every selection combo the page has, the fixed ones first and then all the function
    // combos, so that one loop can check that none starts with a selection.
    std::vector<juce::ComboBox*> allCombos (MainComponent& page)
    {
        std::vector<juce::ComboBox*> combos { &page.messageTypeCombo, &page.messageNumberCombo,
                                              &page.brightnessCombo, &page.displayModeCombo, &page.midiInClockModeCombo,
                                              &page.midiOutClockModeCombo, &page.midiChannelCombo, &page.noiseGateCombo,
                                              &page.controllerFunctionCombo, &page.controllerMinimumCombo, &page.controllerMaximumCombo };
        for (auto& combo : page.functionCombos)
            combos.push_back (&combo);

        return combos;
    }
}

TEST_F (MainComponentTest, StartsWithStatusTextsTrackTableAndNoSelection)
{
    EXPECT_EQ (page->statusLabel.getText(), "No QV connected");
    EXPECT_EQ (page->blankLabel.getText(), " ");
    EXPECT_EQ (page->midiButtonLabel.getText(), "Midi Button:");

    // Each row of the track table, paired with the text all eight of its labels show before any
    // report; a status report later rewrites them, for instance a length of "0" becomes "0.0".
    const std::vector<std::pair<MainComponent::LabelRow*, juce::String>> rows {
        { &page->trackStateLabels, "empty" }, { &page->trackLengthLabels, "0" }, { &page->trackPositionLabels, "0" },
        { &page->trackA1Labels, "0" }, { &page->trackA3Labels, "100" }, { &page->trackA2Labels, "0" } };

    ASSERT_EQ (page->trackNumberLabels.size(), 8u);

    for (size_t t = 0; t < 8; ++t)
    {
        EXPECT_EQ (page->trackNumberLabels[t]->getText(), "Track " + juce::String ((int) t + 1));

        for (const auto& [row, text] : rows)
        {
            // The size is asserted inside the loop so that a short row stops the test before it is
            // indexed past its end.
            ASSERT_EQ (row->size(), 8u);
            EXPECT_EQ ((*row)[t]->getText(), text) << "column " << t;
            // The labels must be children of the page itself, not of some holder between them.
            EXPECT_EQ ((*row)[t]->getParentComponent(), page.get());
        }
    }

    for (auto* combo : allCombos (*page))
        EXPECT_EQ (combo->getSelectedId(), 0) << combo->getName();

    // Anything posted while the page was built runs before the queue is counted, so even a send
    // made later than construction would still be caught.
    settle();
    EXPECT_EQ (SysexQueue::size(), 0u) << "building the page sends nothing";
}

TEST_F (MainComponentTest, IsRegisteredAsListener)
{
    // The page must sit at the front of the shared listener registry once it is built.
    const auto listeners = registeredListeners();
    ASSERT_FALSE (listeners.empty());
    EXPECT_EQ (listeners.front(), static_cast<IPQuorvantelleListener*> (page.get()));
}

TEST_F (MainComponentTest, LeavesTheListenerRegistryWhenDestroyed)
{
    // Destroying the page must take it out of the registry; the test expects nothing else to be
    // left there.
    page.reset();
    EXPECT_TRUE (registeredListeners().empty());
}

TEST_F (MainComponentTest, KeepsItsFixedLayoutWhateverItsSize)
{
    // A sample of the expected bounds that covers the first and last track columns and every band
    // below them; columns are 100 pixels apart, so column 7 sits at 20 + 7 × 100 = 720.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
        { &page->readButton, { 20, 20, 110, 40 } },          { &page->upgradeButton, { 140, 20, 110, 40 } },
        { &page->saveConfigButton, { 260, 20, 110, 40 } },   { &page->loadConfigButton, { 380, 20, 110, 40 } },
        { &page->statusLabel, { 20, 70, 250, 30 } },         { &page->blankLabel, { 295, 70, 400, 30 } },
        { page->trackNumberLabels[0].get(), { 20, 110, 100, 30 } },
        { page->trackA1Labels[7].get(), { 720, 190, 100, 30 } },
        { page->trackA3Labels[7].get(), { 720, 210, 100, 30 } },
        { page->trackA2Labels[0].get(), { 20, 230, 100, 30 } },
        { &page->midiButtonLabel, { 20, 270, 100, 40 } },    { &page->messageTypeCombo, { 120, 270, 100, 40 } },
        { &page->messageNumberCombo, { 220, 270, 100, 40 } },
        { &page->functionLabels[0], { 0, 310, 125, 30 } },   { &page->functionCombos[7], { 875, 340, 125, 40 } },
        { &page->controllerFunctionLabel, { 20, 380, 125, 30 } }, { &page->controllerMaximumCombo, { 290, 410, 125, 40 } },
        { &page->brightnessLabel, { 20, 460, 125, 30 } },    { &page->midiChannelCombo, { 270, 490, 125, 40 } },
        { &page->midiInClockModeCombo, { 395, 490, 125, 40 } }, { &page->noiseGateCombo, { 645, 490, 125, 40 } },
    };

    // The same bounds are expected at the starting size, at a smaller one and at a larger one, so
    // the layout may place nothing relative to the page's size.
    for (const auto size : { juce::Point<int> (1000, 600), juce::Point<int> (400, 300), juce::Point<int> (1600, 900) })
    {
        page->setSize (size.x, size.y);

        for (const auto& [component, bounds] : expected)
            EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " at " << size.x << "x" << size.y;
    }

    // The separators hang off these edges.
    EXPECT_EQ (page->midiButtonLabel.getY() - 4, 266);
    // Worked from the bounds: the MIDI button row starts at 270, giving 270 − 4 = 266; the
    // controller row ends at 450, giving 454; the settings row ends at 530, giving 534.
    EXPECT_EQ (page->controllerFunctionCombo.getBottom() + 4, 454);
    EXPECT_EQ (page->brightnessCombo.getBottom() + 4, 534);
}

TEST_F (MainComponentTest, DrawsThreeSeparatorsAcrossTheWidth)
{
    // A width of 300 is far below the layout's width, so the lines must span whatever width the
    // page has; a height of 560 keeps y 534 inside the image, and x 1, 150 and 297 sample the
    // left, the middle and the right.
    page->setSize (300, 560);
    const auto image = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
    const juce::Colour lavender (0xffe6e6fa);

    for (const auto y : { 266, 454, 534 })
        for (const auto x : { 1, 150, 297 })
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), lavender.getARGB()) << x << "," << y;
}

TEST_F (MainComponentTest, WidgetsCarryTheirNamesTextsAndItems)
{
    EXPECT_EQ (page->readButton.getButtonText(), "Read from QV");
    EXPECT_EQ (page->readButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff483d8b));
    EXPECT_EQ (page->messageNumberCombo.getName(), "MIDIMessageType");
    EXPECT_EQ (page->functionLabels[3].getComponentID(), "FunctionLabel3");
    EXPECT_EQ (page->functionLabels[3].getText(), "Function 4");
    EXPECT_EQ (page->noiseGateLabel.getName(), "Noise Gate Label");
    EXPECT_EQ (page->noiseGateLabel.getText(), "Noise Gate Level");
    EXPECT_EQ (page->midiOutClockModeCombo.getName(), "MIDI Out Clock Mode Cmb");

    EXPECT_EQ (page->messageTypeCombo.getNumItems(), 3);
    EXPECT_EQ (page->messageNumberCombo.getItemText (127), "127");
    // The controller function list has 29 items: its first carries id 1000, while each later item
    // checked carries its own index as id, for example index 10, "Track 8 Volume", has id 10.
    EXPECT_EQ (page->controllerFunctionCombo.getNumItems(), 29);
    EXPECT_EQ (page->controllerFunctionCombo.getItemId (0), 1000);
    EXPECT_EQ (page->controllerFunctionCombo.getItemText (10), "Track 8 Volume");
    EXPECT_EQ (page->controllerFunctionCombo.getItemId (10), 10);
    EXPECT_EQ (page->controllerFunctionCombo.getItemText (18), "Track 8 Feedback");
    EXPECT_EQ (page->controllerFunctionCombo.getItemId (20), 20);
    EXPECT_EQ (page->controllerFunctionCombo.getItemText (28), "Track 8 Pan");
    EXPECT_EQ (page->controllerFunctionCombo.getItemId (28), 28);
    // Noise gate ids run one above their index: item 4 reads "12" and has id 5.
    EXPECT_EQ (page->noiseGateCombo.getItemText (4), "12");
    EXPECT_EQ (page->noiseGateCombo.getItemId (4), 5);
    EXPECT_EQ (page->midiChannelCombo.getItemText (15), "16");
}

//==============================================================================
TEST_F (MainComponentTest, TabsHoldThePagesInOrderInOneColour)
{
    // The fixture's page is destroyed first because, as the registry test shows, it stays
    // registered until then and would make four listeners where three are expected.
    page.reset();
    TabsComponent tabs;

    EXPECT_EQ (tabs.getWidth(), 1000);
    EXPECT_EQ (tabs.getHeight(), 650);
    EXPECT_EQ (tabs.getTitle(), "Quorvantelle Configure");
    EXPECT_EQ (tabs.tabs.getTitle(), "Categories");

    const juce::StringArray names { "Main", "QV2 Effects", "Audio Files" };
    const std::array<juce::Component*, 3> pages { &tabs.mainComponent, &tabs.effectsTab, &tabs.audioFileTab };
    const auto background = tabs.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    EXPECT_EQ (tabs.tabs.getTabNames(), names);
    EXPECT_EQ (tabs.tabs.getCurrentTabIndex(), 0);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (tabs.tabs.getTabContentComponent (i), pages[(size_t) i]);
        // Every tab uses the look and feel's window background darkened by 0.1, so all three pages
        // sit on one colour.
        EXPECT_EQ (tabs.tabs.getTabBackgroundColour (i), background.darker (0.1f));
    }

    const auto listeners = registeredListeners();
    // Registration follows the window's construction order: main page, effects tab, audio file
    // tab.
    ASSERT_EQ (listeners.size(), 3u);
    EXPECT_EQ (listeners[0], static_cast<IPQuorvantelleListener*> (&tabs.mainComponent));
    EXPECT_EQ (listeners[1], static_cast<IPQuorvantelleListener*> (&tabs.effectsTab));
    EXPECT_EQ (listeners[2], static_cast<IPQuorvantelleListener*> (&tabs.audioFileTab));
}

// Inside its tab the page paints the tab's colour itself (so that a change of the track table need
// not repaint the window and the tabs beneath it): what shows must be what showed through it.
TEST_F (MainComponentTest, InItsTabPaintsWhatShowedThroughIt)
{
    page.reset();
    TabsComponent tabs;
    auto& mainPage = tabs.mainComponent;
    ASSERT_TRUE (mainPage.isOpaque());

    // One snapshot with the page opaque and one with it transparent; any pixel that differs means
    // the page's own fill does not match the tab colour beneath it.
    const auto opaque = tabs.createComponentSnapshot (tabs.getLocalBounds(), true, 1.0f);
    mainPage.setOpaque (false);
    const auto seeThrough = tabs.createComponentSnapshot (tabs.getLocalBounds(), true, 1.0f);

    int differing = 0;

    for (int y = 0; y < opaque.getHeight(); ++y)
        for (int x = 0; x < opaque.getWidth(); ++x)
            differing += opaque.getPixelAt (x, y) != seeThrough.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);

    // Outside a tab nothing is beneath it to stand for: it stays transparent.
    tabs.tabs.setCurrentTabIndex (1);
    // Showing another tab makes the page transparent, and showing its own tab again makes it
    // opaque.
    EXPECT_FALSE (mainPage.isOpaque());
    tabs.tabs.setCurrentTabIndex (0);
    EXPECT_TRUE (mainPage.isOpaque());
}
