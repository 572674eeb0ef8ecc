#pragma once

#include "ControlTestSupport.h"

namespace ql::test
{
// A component's centre in a window's coordinates.
inline juce::Point<float> centreIn (juce::Component& window, juce::Component& c)
{
    return window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
}

// A press (and release) through a window's peer with the given modifiers, which the event carries and JUCE reads
// as held while it is delivered.
inline void pressThroughPeer (juce::Component& window, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    HeldModifiers held (mods.withoutMouseButtons());
    PeerMouse mouse (window);
    mouse.move (at.x, at.y);
    mouse.send (at, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    mouse.send (at, mods.withoutMouseButtons());
}

inline void clickThroughPeer (juce::Component& window, juce::Component& target)
{
    pressThroughPeer (window, centreIn (window, target));
}

// Moves the pointer to a point of a window: the system's pointer (which JUCE asks when it judges what lies under
// the mouse) and the window's peer (whose components hear the entry).
inline void hoverThroughPeer (juce::Component& window, juce::Point<float> at)
{
    const auto screen = window.localPointToGlobal (at).roundToInt();
    juce::Desktop::setMousePosition (screen);
    pumpUntil ([screen] { return juce::Desktop::getMousePosition() == screen; });
    PeerMouse (window).move (at.x, at.y);
}

// A click on a component with the system's pointer over it too, as a user's click comes: components that judge
// hovering by the pointer see it over the target.
inline void clickUnderPointer (juce::Component& window, juce::Component& target)
{
    hoverThroughPeer (window, centreIn (window, target));
    clickThroughPeer (window, target);
}

// A press at a point of a component, dragged in steps to another and released, through its window's peer; the
// message loop runs before the release, so changes notified asynchronously arrive while the button is down.
inline void dragThroughPeer (PeerMouse& mouse, juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    ASSERT_NE (mouse.window.getComponent(), nullptr);
    auto& window = *mouse.window;
    const auto a = window.getLocalPoint (&c, from), b = window.getLocalPoint (&c, to);
    mouse.press (a.x, a.y);
    for (int step = 1; step <= 5; ++step)
    {
        const auto p = a + (b - a) * ((float) step / 5.0f);
        mouse.drag (p.x, p.y);
    }
    pump (20);
    mouse.release (b.x, b.y);
    pump (10);
}

// The popup menu window that is open now and takes the pointer and the keys (the innermost one), or null.
inline juce::Component* openPopupMenu()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal != nullptr && modal->getName() == "menu" && modal->isOnDesktop() ? modal : nullptr;
}

// The item of an open popup menu window that shows that text (as the menu tells assistive technology), or null.
inline juce::Component* popupMenuItem (juce::Component& menu, const juce::String& text)
{
    for (auto* child : menu.getChildren())
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return child;
    return nullptr;
}

// Moves the pointer onto the item of the innermost open popup menu that shows the text: the system's pointer,
// which the menu follows, and the menu window's peer. Gives the menu window, or null when no such item shows.
inline juce::Component* pointAtPopupMenuItem (const juce::String& text)
{
    auto* menu = openPopupMenu();
    auto* item = menu != nullptr ? popupMenuItem (*menu, text) : nullptr;
    if (item == nullptr)
        return nullptr;
    hoverThroughPeer (*menu, centreIn (*menu, *item));
    return menu;
}

// Rests the pointer on an item of the innermost open popup menu until its sub-menu opens, as a user does; true
// once that sub-menu is the innermost open menu.
inline bool openPopupSubMenu (const juce::String& text)
{
    auto* menu = pointAtPopupMenuItem (text);
    return menu != nullptr && pumpUntil ([menu] { return openPopupMenu() != nullptr && openPopupMenu() != menu; });
}

// Clicks the item of the innermost open popup menu that shows the text, as a user does: the pointer rests on the
// item and presses once the menu takes clicks (a quarter of a second after it opened; openedAt is a millisecond
// counter value no later than that). False when no such item shows.
inline bool clickPopupMenuItem (const juce::String& text, juce::uint32 openedAt)
{
    auto* menu = pointAtPopupMenuItem (text);
    if (menu == nullptr)
        return false;
    pumpUntil ([openedAt] { return juce::Time::getMillisecondCounter() > openedAt + 400; });
    const auto at = centreIn (*menu, *popupMenuItem (*menu, text));
    PeerMouse mouse (*menu);
    juce::Component::SafePointer<juce::Component> safeMenu (menu);
    {
        // A menu reads the held button from the modifiers that the system's event sets before it is delivered.
        HeldModifiers held (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        mouse.send (at, juce::ModifierKeys::leftButtonModifier);
    }
    mouse.release (at.x, at.y);
    return true;
}

// A press on a component through its own window's peer.
inline void pressOn (juce::Component& c, juce::ModifierKeys mods = {})
{
    auto& window = *c.getTopLevelComponent();
    pressThroughPeer (window, centreIn (window, c), mods);
}
} // namespace ql::test
