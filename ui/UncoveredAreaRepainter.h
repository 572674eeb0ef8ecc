#pragma once

#include "framework/SharedTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Repaints what a desktop window of this program covered on its other windows once it closes, hides or moves: a
// tooltip, a menu, a dialog. Under X11 the windowing layer waits for the server while it destroys a window; the
// server's exposure notices for the windows below arrive during that wait and stay in the client's queue, where
// the message loop (which wakes only for new data from the server) does not see them until the next event comes:
// the area stayed painted with the closed window until the pointer passed over it. Every editor frame holds the
// process's one repainter; it looks at the desktop's windows at the controls' polling rate. Message thread only.
class UncoveredAreaRepainter
{
public:
    // Compares the desktop's visible windows with those of the last look and repaints the areas that are no
    // longer covered.
    void check();

private:
    struct Shown
    {
        juce::Component::SafePointer<juce::Component> window;
        juce::Component* identity = nullptr;
        juce::Rectangle<int> area;
    };

    std::vector<Shown> shown, now;
    SharedTicker::Subscription ticker{ 33, [this] { check(); } };
};
