/*
 * Shows one panel on a transparent desktop component and ends itself with it. Hiding or deleting
 * the panel reaches the listener methods, which call closeSoon() to queue the deletion.
 */
#include "deck/Screen.h"

Screen::Screen (juce::Component* contentToOwn, std::function<void()>) : content (contentToOwn)
{
    setName ("Screen");
    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea);
    else
        setBounds (0, 0, 800, 600);

    if (content != nullptr)
    {
        // A panel that has not sized itself would be invisible, so it gets a default size before
        // it is centred.
        if (content->getWidth() == 0)
            content->setSize (300, 450);
        addAndMakeVisible (*content);
        content->setCentrePosition (getLocalBounds().getCentre());
        content->addComponentListener (this);
        content->setAlwaysOnTop (true);
        content->toFront (false);
    }

    setVisible (true);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
}

Screen::~Screen()
{
    // Must come before the panel is deleted with the members, or its deletion would call back into
    // this half-destroyed object.
    if (content != nullptr)
        content->removeComponentListener (this);
}

void Screen::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content.get() && !component.isVisible())
        closeSoon();
}

void Screen::componentBeingDeleted (juce::Component& component)
{
    if (&component == content.get())
    {
        // Deleted by someone else: let go of it without deleting it twice.
        (void)content.release();
        closeSoon();
    }
}

void Screen::closeSoon()
{
    if (closing)
        return;
    closing = true;

    // Deletion waits for a later message because the panel's own code may still be running. The
    // safe pointer turns null if something else, such as shut-down, deletes this first.
    juce::Component::SafePointer<Screen> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* screen = self.getComponent())
                                             delete screen;
                                     });
}
