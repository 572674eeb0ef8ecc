/*
 * Switches a row between two faces: columns of buttons, one per panel name of the host, and a
 * single open panel shown in their place. A button's index is also the panel's index, passed to
 * the host's createPanel(). showPanel() and closePanel() swap the faces and both go through
 * resized(), which picks the layout by whether openPanel is set and may change the row's own
 * width.
 */
#include "rack/ControlsContainer.h"

#include "rack/EffectsHost.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr int buttonWidth = 70;
constexpr int margin = 20;
} // namespace

ControlsContainer::ControlsContainer (EffectsHost* host) : DynamicControl ("Controls", host)
{
    setName ("Control");
    setHueAndSaturationShift (0.03f, 1.06f);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    // The base constructor that takes a host adds no key listener, so it is added here; the base
    // destructor removes it.
    addKeyListener (this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    savedWidth = 120;
    // Runs resized() before a button exists. That method divides by the number of buttons, so it
    // has to return early on an empty list.
    setSize (120, 150);

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                   | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    closeButton.addListener (this);
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        closeButton.setImages (&sheet->removeIcon, nullptr, nullptr, nullptr, &sheet->removeIcon);
    closeButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (closeButton);
    closeButton.toFront (false);

    const auto base = (getParentComponent() != nullptr ? getParentComponent()->findColour (StyleSheet::controlColourId)
                                                        : findColour (StyleSheet::controlColourId))
                          .withSaturation (0.2f);
    const auto names = host != nullptr ? host->getPanelNames() : juce::StringArray();
    for (int i = 0; i < names.size(); ++i)
    {
        auto* button = panelButtons.add (new juce::TextButton (names[i]));
        const auto colour = base.withRotatedHue (0.02f * (float)i);
        button->setColour (juce::TextButton::buttonColourId, colour.withMultipliedBrightness (0.8f));
        button->setColour (juce::TextButton::buttonOnColourId, colour);
        button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->addListener (this);
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }
    model->addChangeListener (this);
    resized();
}

ControlsContainer::~ControlsContainer()
{
    cancelPendingUpdate();
    model->removeChangeListener (this);
    openPanel.reset();
}

//==============================================================================
void ControlsContainer::showPanel (juce::Component* panel)
{
    if (panel == nullptr)
        return;

    setComponentID (panel->getName());
    panel->setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    panel->setWantsKeyboardFocus (true);
    setName (panel->getName());
    // The old panel is deleted before the new one goes in, so panel must be a fresh component and
    // not the one already open.
    openPanel.reset();
    addAndMakeVisible (panel);
    openPanel.reset (panel);
    setSize (panel->getWidth() + 25, getHeight());
    copyAllExplicitColoursTo (*panel);
    resized();
}

void ControlsContainer::closePanel()
{
    openPanel.reset();
    setName ("Control");
    resized();
    repaint();
}

void ControlsContainer::openPanelByName (const juce::String& panelName)
{
    auto* host = getHost();
    if (host == nullptr)
        return;

    const auto names = host->getPanelNames();
    // "Control", the name of a row with no panel open, lands here unless a panel bears it, so
    // restoring that name closes the panel.
    if (names.indexOf (panelName, true) < 0)
    {
        closePanel();
        return;
    }
    const int exact = names.indexOf (panelName, false);
    if (exact >= 0)
        showPanel (host->createPanel (exact));
}

//==============================================================================
void ControlsContainer::resized()
{
    DynamicControl::resized();
    const int w = getWidth(), h = getHeight();

    if (openPanel == nullptr)
    {
        if (panelButtons.isEmpty())
            return;

        closeButton.setSize (0, 0);
        const int n = panelButtons.size();
        // With h at 150, 8 buttons get a step of 20 (18 raised to the limit), 6 per column and a
        // height of 21. Buttons 6 and 7 form a second column at x 90, and the row becomes 180
        // wide.
        const int step = juce::jlimit (20, 25, h / n);
        // Rows lower than 44 px have no room for a whole button per column: keep one.
        const int perColumn = juce::jmax (1, (h - 24) / step);
        const float height = (float)(h - 24) / (float)perColumn;
        for (int i = 0; i < n; ++i)
        {
            auto* button = panelButtons.getUnchecked (i);
            button->setBounds (buttonWidth * (i / perColumn) + margin, (int)((float)(i % perColumn) * height + margin),
                               buttonWidth, (int)height);
            button->setVisible (w > 50);
        }
        // A row narrower than 26 px keeps its width; without this test it would spring open again
        // here.
        if (w >= 26)
            setSize (panelButtons.getLast()->getRight() + margin, h);
        return;
    }

    closeButton.setBounds (w - 17, 2, 15, 15);
    openPanel->setBounds (20, 20, w - 30, h - 25);
    // setBounds() has just asked for w - 30, so this holds when the panel has widened itself. A
    // panel that insists on 200 in a row of 150 takes the row to 220; the next pass asks for 220
    // again and the layout settles.
    if (w > 50 && w < openPanel->getWidth() + 25)
        setSize (openPanel->getWidth() + 20, h);
    for (auto* button : panelButtons)
        button->setVisible (false);
}

void ControlsContainer::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        closePanel();
        resized();
        return;
    }
    const int index = panelButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (auto* host = getHost(); host != nullptr && index >= 0)
        showPanel (host->createPanel (index));
}

juce::String ControlsContainer::getTooltip()
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (openPanel.get()))
        return client->getTooltip();
    return DynamicControl::getTooltip();
}

// Delete and backspace are used up here even when nothing happens: an open panel closes, a row in
// a strip without one stays, and a row that is a window's content hides.
bool ControlsContainer::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key != juce::KeyPress::deleteKey && key != juce::KeyPress::backspaceKey)
        return false;
    if (openPanel != nullptr)
        closePanel();
    else if (!isRowStrip (getParentComponent()))
        hideFromOwningWindow();
    return true;
}
