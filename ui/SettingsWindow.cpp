/*
 * Frames an owned panel with a painted title bar and two buttons, takes its own size from the
 * panel's scaled size, and moves from a parent component to the desktop. The close button and the
 * hiding of the panel both lead to one queued deletion, while the title strip, the desktop button
 * and the timer lead to popOutToDesktop. That function and closePoppedOutWindows share one list of
 * windows, which a window leaves in its destructor.
 */
#include "ui/SettingsWindow.h"

#include "ui/StyleSheet.h"

namespace
{
constexpr int titleHeight = 24;
constexpr int buttonSize = 20;
constexpr int moveGripHeight = 30;

// The popped-out windows, in order of popping out; touched on the message thread only.
juce::Array<juce::Component*>& poppedOutWindows()
{
    static juce::Array<juce::Component*> windows;
    return windows;
}
} // namespace

SettingsWindow::SettingsWindow (const juce::String& titleText, juce::Component* contentToOwn, float scale)
    : title (titleText)
{
    setName ("Settings Window");
    setTitle (titleText);

    // Both factors go into the one transform the panel gets: 1.25 on a desktop scaled by 2 gives
    // 2.5.
    contentScale = scale * juce::Desktop::getInstance().getGlobalScaleFactor();

    content.reset (contentToOwn);
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        desktopButton.setImages (&sheet->windowIcon);

    addAndMakeVisible (closeButton);
    addChildComponent (desktopButton);

    juce::Component::SafePointer<SettingsWindow> self (this);
    closeButton.onClick = [self]
    {
        if (auto* window = self.getComponent())
            window->deleteSoon();
    };
    desktopButton.onClick = [self] { popOutToDesktop (self.getComponent()); };

    setVisible (true);
    startTimer (100);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    resized();
}

SettingsWindow::~SettingsWindow()
{
    // Leaves the list first, so that closePoppedOutWindows cannot reach a deleted window, and
    // stops listening before the panel goes, so that the panel's destruction sends nothing back to
    // this half-destroyed object.
    poppedOutWindows().removeAllInstancesOf (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (content != nullptr)
        content->removeComponentListener (this);
    content.reset();
}

// The panel decides the window's size: 400 x 300 at scale 1.25 gives 508 x 407, that is 500 + 8
// wide and 375 + 32 high. When the size differs, setSize leads back in here; the second pass finds
// it equal and goes on to the buttons, so the recursion ends.
void SettingsWindow::resized()
{
    if (content != nullptr)
    {
        // Scaled about its own origin, which sits at (4, 28) in the window.
        content->setTopLeftPosition (0, 0);
        content->setTransform (juce::AffineTransform::scale (contentScale).translated (4.0f, 28.0f));

        const int w = juce::roundToInt ((float)content->getWidth() * contentScale) + 8;
        const int h = juce::roundToInt ((float)content->getHeight() * contentScale) + 32;
        if (getWidth() != w || getHeight() != h)
        {
            setSize (w, h); // runs resized again with the new size
            return;
        }
    }

    closeButton.setBounds (getWidth() - 22, 2, buttonSize, buttonSize);
    desktopButton.setBounds (closeButton.getX() - 22, 2, buttonSize, buttonSize);
    desktopButton.setVisible (getParentComponent() != nullptr);
}

void SettingsWindow::parentHierarchyChanged()
{
    desktopButton.setVisible (getParentComponent() != nullptr);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    updateShiftedColours();

    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto panel = findColour (StyleSheet::panelColourId);
    const auto control = findColour (StyleSheet::controlColourId);

    g.setColour (panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f);

    const auto light = panel.withMultipliedBrightness (1.35f);
    const auto dark = panel.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f);
    g.setGradientFill (juce::ColourGradient (light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true));
    for (const float inset : { 1.5f, 0.75f })
    {
        const auto r = juce::Rectangle<float> (inset, inset, juce::jmax (0.0f, w - 2.0f * inset),
                                               juce::jmax (0.0f, h - 2.0f * inset));
        g.drawRoundedRectangle (r, 4.0f, 1.5f);
    }

    g.setGradientFill (juce::ColourGradient (control.withAlpha (0.6f), 0.0f, 0.0f, control.withAlpha (0.33f), 0.0f,
                                             (float)titleHeight, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, (float)titleHeight, 4.0f);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (15.0f);
    g.drawText (title, juce::Rectangle<float> (0.0f, 0.0f, w, (float)titleHeight), juce::Justification::centred,
                true);

    g.setColour (control);
    g.drawRect (getLocalBounds(), 1);
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.getPosition().y >= moveGripHeight)
        return;
    // Comes before the drag starts, because mouseDrag moves the window only while it is on the
    // desktop. A window already there is left as it is.
    popOutToDesktop (this);
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // The layout itself moves the panel to (0, 0), which reports a move without a resize; ignoring
    // such reports keeps resized from setting itself off.
    if (&component == content.get() && wasResized)
        resized();
}

void SettingsWindow::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content.get() && !component.isVisible())
        deleteSoon();
}

void SettingsWindow::timerCallback()
{
    const bool inFront = juce::Process::isForegroundProcess()
                         && juce::Component::getCurrentlyFocusedComponent() != nullptr;
    if (inFront || isOnDesktop())
        return;
    // Stopped first, so that the timer pops the window out at most once.
    stopTimer();
    popOutToDesktop (this);
}

void SettingsWindow::deleteSoon()
{
    // Never under the stack of the callback that asked for it (a content's own button handler, say).
    if (deleting)
        return;
    // Stays set: closing and hiding may both ask, but one deletion is queued. If the window is
    // deleted by its owner before the message runs, the SafePointer is null and delete does
    // nothing.
    deleting = true;
    juce::Component::SafePointer<SettingsWindow> self (this);
    juce::MessageManager::callAsync ([self] { delete self.getComponent(); });
}

void popOutToDesktop (juce::Component* component)
{
    if (component == nullptr || component->isOnDesktop())
        return;

    // Read while the parent is still there, since the position on screen depends on it; the same
    // numbers then place the window on the desktop.
    const auto screenPosition = component->getScreenPosition();
    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent (component);
    component->setTopLeftPosition (screenPosition);
    component->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    poppedOutWindows().addIfNotAlreadyThere (component);
    component->setVisible (true);
    component->toFront (true);
}

void closePoppedOutWindows()
{
    // Asks without creating, so that a call at shut-down does not bring up a new message manager.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return; // no message thread, so no window either
    if (!mm->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([] { closePoppedOutWindows(); });
        return;
    }

    for (auto* window : poppedOutWindows())
        if (window->isOnDesktop())
            window->removeFromDesktop();
}

juce::Array<juce::Component*> getPoppedOutWindows()
{
    return poppedOutWindows();
}
