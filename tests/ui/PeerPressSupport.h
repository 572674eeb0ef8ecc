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
    auto& window = mouse.window;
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

// A press on a component through its own window's peer.
inline void pressOn (juce::Component& c, juce::ModifierKeys mods = {})
{
    auto& window = *c.getTopLevelComponent();
    pressThroughPeer (window, centreIn (window, c), mods);
}
} // namespace ql::test
