/*
 * Draws the gap between the deck's and the host's bar phases as a horizontal bar. The timer only
 * asks for a repaint; paint reads both phases afresh, and offsetOf turns them into the fraction of
 * the width where the bar ends.
 */
#include "deck/PhaseMonitor.h"

#include "deck/Turntable.h"
#include "framework/BarClock.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

PhaseMonitor::PhaseMonitor (Turntable* d) : deck (d)
{
    setOpaque (true);
    startTimer (100);
}

PhaseMonitor::~PhaseMonitor()
{
    stopTimer();
}

float PhaseMonitor::offsetOf (double deckPhase, double hostPhase) noexcept
{
    // A difference of zero or less is lifted by one bar: deck 0.1 against host 0.9 gives -0.8 + 1
    // = 0.2. Equal phases give 1.0, which the next test moves to the centre, as it does a value
    // that is not finite.
    auto f = deckPhase > hostPhase ? deckPhase - hostPhase : deckPhase - hostPhase + 1.0;
    if (! std::isfinite (f) || f < 0.01 || f > 0.99)
        f = 0.5;
    return (float) f;
}

void PhaseMonitor::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::sectionColourId));

    double host = 0.0;
    if (sharedData != nullptr)
        host = getBarPhase (sharedData->playHead.getPosition());
    if (std::abs (host) < 1.0e-8)
        host = 0.0;
    const double deckPhase = deck != nullptr ? (double) deck->getBarPhase() : 0.0;
    const auto f = offsetOf (deckPhase, host);

    const auto k = (w / 2.0f + (float) getX()) / 15000.0f;
    const auto text = findColour (StyleSheet::textColourId);
    const auto u = text.withBrightness (0.45f - 0.2f * (f - 0.5f)).withRotatedHue (5.0f * k * (f - 0.5f));
    if (std::abs (w * f - w / 2.0f) > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (u.withMultipliedBrightness (0.5f), w / 2.0f, 0.0f, u, w * f, 0.0f, false));
        g.drawLine (w / 2.0f, h / 2.0f, w * f, h / 2.0f, h / 2.0f);
    }

    g.setColour (findColour (StyleSheet::controlColourId).withRotatedHue (k));
    for (auto x : { w / 4.0f, w / 2.0f, 3.0f * w / 4.0f })
        g.drawLine (x, 4.0f, x, h - 4.0f);

    paintGradientFrame (g, *this);
}
