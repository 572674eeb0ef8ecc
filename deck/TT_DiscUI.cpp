/*
 * Turns mouse drags into scratching and paints the turning platter. A press gives the scratcher
 * its starting position, drags give new ones measured from that press, and the release or the
 * destructor ends the touch. Painting reads the bar phase and levels from the deck and turns the
 * ring and the needle by one shared angle. Without a deck the mouse does nothing and a bare disc
 * with a still needle is drawn.
 */
#include "deck/TT_DiscUI.h"

#include "deck/Turntable.h"
#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"

#include <cmath>

TT_DiscUI::TT_DiscUI (Turntable* d) : deck (d), scratcher (d)
{
}

TT_DiscUI::~TT_DiscUI()
{
    // A view deleted in mid-drag gets no mouseUp, so the touch is ended here.
    if (scratcher.isTouching())
        scratcher.endTouch();
}

double TT_DiscUI::scratchPosition (const juce::MouseEvent& e) const
{
    // The disc's rim under the hand: once round it is one turn of a record at 33 1/3 rpm (1.8 s); right or up
    // plays forward. The deck scales the travel by its "Sensitivity".
    auto rate = (double) MySharedData::getInstance()->getCurrentSampleRate();
    if (!(rate > 0.0))
        rate = 48000.0;
    const auto rim = juce::MathConstants<double>::pi * (double) juce::jmax (1, juce::jmin (getWidth(), getHeight()) - 2);
    // Screen y grows downward, hence the minus. A 102 by 102 view has a rim of 314.16 pixels, so
    // at 48000 Hz one pixel is 86400 / 314.16 = 275 samples, and 10 right with 5 up gives about
    // 4125.
    return 1.8 * rate / rim * (double) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY());
}

void TT_DiscUI::mouseDown (const juce::MouseEvent& e)
{
    if (e.originalComponent != this || deck == nullptr)
        return;
    scratcher.beginTouch (scratchPosition (e));
    deck->makeFocused();
}

void TT_DiscUI::mouseDrag (const juce::MouseEvent& e)
{
    if (deck != nullptr && scratcher.isTouching())
        scratcher.setPosition (scratchPosition (e));
}

void TT_DiscUI::mouseUp (const juce::MouseEvent&)
{
    if (deck != nullptr && scratcher.isTouching())
        scratcher.endTouch();
}

void TT_DiscUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = getWidth(), h = getHeight();
    const auto fw = (float) w, fh = (float) h;
    const auto d = (float) (juce::jmin (w, h) - 2);
    const auto theta = deck != nullptr ? deck->getBarPhase() * juce::MathConstants<float>::twoPi : 0.0f;
    const juce::Point<float> centre (fw / 2.0f, fh / 2.0f);
    const auto section = findColour (StyleSheet::sectionColourId);

    const auto disc = juce::Rectangle<float> (d, d).withCentre (centre);
    g.setColour (findColour (StyleSheet::trackColourId));
    g.fillEllipse (disc);
    g.setColour (section);
    g.drawEllipse (disc, 1.0f);

    if (deck != nullptr && w > 0)
    {
        const auto n = 4 * w;
        const auto& levels = deck->getDisplayLevels (n, 3.0f);
        const auto m = (float) juce::jmin (9 * h / 10, 9 * w / 10);
        const auto r0 = m / 4.0f;
        ticks.clear();
        rim.clear();
        juce::Point<float> playTick = centre;
        for (int i = 0; i < n; ++i)
        {
            // The ring shows only the middle quarter of the n levels, four ticks to a level: with
            // w = 100, i runs from 0 to 399 and index from 150 to 249, so i = n / 2 lands on 200,
            // the middle.
            const auto index = (int) std::floor ((float) i / 4.0f + 1.5f * fw);
            const auto level = index >= 0 && index < (int) levels.size() ? levels[(size_t) index] : 0.0f;
            // A NaN or infinite level counts as 0, which keeps it out of the paths' bounds.
            const auto a = (std::isfinite (level) ? level : 0.0f) * m / 4.0f;
            const auto phi = std::fmod ((float) i / (float) n * juce::MathConstants<float>::twoPi + theta
                                            - juce::MathConstants<float>::halfPi,
                                        juce::MathConstants<float>::twoPi);
            const juce::Point<float> direction (std::cos (phi), std::sin (phi));
            const auto outer = centre + direction * (r0 + 1.0f + a);
            ticks.startNewSubPath (centre + direction * (r0 - a));
            ticks.lineTo (outer);
            if (i == 0)
                rim.startNewSubPath (outer);
            else
                rim.lineTo (outer);
            // Halfway round, phi is theta plus a quarter turn, so this tick lies along the needle
            // drawn below.
            if (i == n / 2)
                playTick = outer;
        }

        const auto c1 = findColour (StyleSheet::controlColourId).withRotatedHue (0.05f);
        const auto c2 = c1.withAlpha (0.1f);
        juce::ColourGradient gradient (c1, playTick, c2, centre, true);
        const auto hasArea = [] (const juce::Path& p)
        { return p.getBounds().getWidth() > 0.0f && p.getBounds().getHeight() > 0.0f; };
        if (hasArea (ticks))
        {
            g.setGradientFill (gradient);
            g.strokePath (ticks, juce::PathStrokeType (1.0f));
        }
        // Only the first stop changes: the rim keeps the ticks' fade but is brighter near the play
        // tick.
        gradient.setColour (0, c1.withRotatedHue (0.1f).withMultipliedBrightness (1.2f));
        if (hasArea (rim))
        {
            g.setGradientFill (gradient);
            g.strokePath (rim, juce::PathStrokeType (1.0f));
        }
    }

    g.setColour (section.withMultipliedBrightness (1.2f).withAlpha (0.8f));
    g.drawLine (centre.x, centre.y, centre.x - std::sin (theta) * d / 2.0f, centre.y + std::cos (theta) * d / 2.0f, 2.0f);

    g.setColour (section);
    g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (centre));
}
