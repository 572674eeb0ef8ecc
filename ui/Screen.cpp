/*
 * Shows a component centred over a dimmed, screen-wide backdrop that lives on the heap and deletes
 * itself. A click on the backdrop, or the content being hidden, removed or deleted, leads to
 * closeSoon, which queues the deletion. The backdrop owns its content and deletes it too, unless
 * forgetContent has let go of it first.
 */
#include "ui/Screen.h"

#include "ui/SettingsWindow.h"

Screen::Screen (juce::Component* contentToOwn, std::function<void()>) : content (contentToOwn)
{
    setName ("Screen");
    setOpaque (false);
    setAlwaysOnTop (true);

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea);
    else
        setBounds (0, 0, 800, 600);

    if (content != nullptr)
    {
        // Content without a width has not been sized yet and gets a default.
        if (content->getWidth() == 0)
            content->setSize (300, 450);
        addAndMakeVisible (*content);
        content->addComponentListener (this);
        // Centres the content again now that it has a parent to be centred in.
        resized();
    }

    setVisible (true);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    toFront (false);

    if (content != nullptr)
    {
        content->setAlwaysOnTop (true);
        content->toFront (true);
    }
    repaint();
}

Screen::~Screen()
{
    // Emptying the member first keeps childrenChanged, which the removal below triggers, from
    // taking this for a removal by someone else.
    if (auto owned = std::move (content))
    {
        owned->removeComponentListener (this);
        removeChildComponent (owned.get());
    }
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
}

void Screen::resized()
{
    if (content != nullptr)
        content->centreWithSize (content->getWidth(), content->getHeight());
    repaint();
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        closeSoon();
}

void Screen::childrenChanged()
{
    // Whoever took the content out keeps it, so ownership is released without deleting.
    if (content != nullptr && content->getParentComponent() != this)
    {
        forgetContent();
        closeSoon();
    }
}

void Screen::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content.get() && ! component.isVisible())
        closeSoon();
}

void Screen::componentBeingDeleted (juce::Component& component)
{
    if (&component == content.get())
    {
        // Deleted by someone else: let go of it without deleting it twice.
        forgetContent();
        closeSoon();
    }
}

void Screen::forgetContent()
{
    if (auto* c = content.release())
        c->removeComponentListener (this);
}

// Callers are still inside callbacks of this component or its content, so deletion waits for the
// message loop. The flag lets one request through, and the safe pointer covers a screen that is
// gone by then.
void Screen::closeSoon()
{
    if (closing)
        return;
    closing = true;

    juce::Component::SafePointer<Screen> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* screen = self.getComponent())
                                             delete screen;
                                     });
}

void showInScreen (juce::Component* panel, const juce::String& title)
{
    // The pointer is not kept, as the screen deletes itself on closing.
    new Screen (new SettingsWindow (title, panel, 1.25f), {});
}
