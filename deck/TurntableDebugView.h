#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Turntable;

// The deck's debug view, shown by the top bar in its "DEBUG" window. Empty until the deck's own views come.
class TurntableDebugView : public juce::Component
{
public:
    explicit TurntableDebugView (Turntable& deckToShow) : deck (deckToShow) { setSize (400, 200); }

    Turntable& getDeck() noexcept { return deck; }

private:
    Turntable& deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableDebugView)
};
