#include "ui/DisplayWindow.h"

#include "ui/StyleSheet.h"

#include <juce_events/juce_events.h>

namespace
{
constexpr int tickMs = 50;
constexpr int fadeMs = 2000;
} // namespace

DisplayWindow::DisplayWindow (const juce::String& textToShow)
    : ColorShiftingComponent (WithoutSharedState{}), text (textToShow)
{
    // A message outlives whatever showed it by about two seconds and may come from a part that runs without the
    // shared state (the library, the web client). It reads nothing shared, so it neither builds the shared state
    // (which would reload the user record and rewrite the settings and library files) nor keeps it alive.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);

    // The window image is allocated in full, so a long text never makes it wider than the main display.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 800, 600);
    const int width = (int)juce::jmin ((juce::int64)text.length() * 15 + 80, (juce::int64)area.getWidth());
    setSize (width, 60);
    setCentrePosition (area.getCentre());

    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    animator.cancelAllAnimations (false);
}

void DisplayWindow::timerCallback()
{
    if (!started)
    {
        started = true;
        setVisible (true);
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        const auto b = getBounds();
        const auto target = juce::Rectangle<int> (b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4,
                                                  b.getWidth() / 2, b.getHeight() / 2);
        animator.animateComponent (this, target, 0.0f, fadeMs, false, 0.1, 1.0);
        return;
    }

    ticks += 1.0f;
    if (!animator.isAnimating (this))
    {
        stopTimer();
        delete this; // a timer may delete itself from its own callback
    }
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const float a = 1.0f - ticks / 15.0f;
    const float turn = 0.2f * a;
    const float dim = juce::jmax (0.0f, a); // below black there is nothing

    const auto control = findColour (StyleSheet::controlColourId).withRotatedHue (turn);
    g.setGradientFill (juce::ColourGradient (control.withMultipliedBrightness (0.8f * dim), w / 3.0f, h / 3.0f,
                                             control.withMultipliedBrightness (0.5f * dim), w, h, true));
    g.fillAll();

    const auto strong = findColour (StyleSheet::strongColourId).withRotatedHue (turn);
    g.setGradientFill (
        juce::ColourGradient (strong, w / 3.0f, h / 3.0f, strong.withMultipliedBrightness (1.6f), w, h, true));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (findColour (StyleSheet::textColourId).withRotatedHue (turn));
    g.setFont (juce::Font (h * 0.5f, juce::Font::bold));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
}
