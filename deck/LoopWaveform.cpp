/*
 * Draws a deck's recent levels as a symmetrical shape with a moving position line. A 50 ms timer
 * only requests repaints; paint itself decides when to take a new snapshot of levels, so the
 * picture changes only while the component is being painted. Between snapshots the stored levels
 * are redrawn and just the line moves.
 */
#include "deck/LoopWaveform.h"

#include "deck/Turntable.h"
#include "framework/BarClock.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

LoopWaveform::LoopWaveform (Turntable* d) : deck (d)
{
    setOpaque (true);
    startTimer (50);
}

LoopWaveform::~LoopWaveform()
{
    stopTimer();
}

void LoopWaveform::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const int w = getWidth();
    const auto fw = (float) w, h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::panelColourId));

    if (deck != nullptr && sharedData != nullptr && w > 0)
    {
        const int bar = getBarNumber (sharedData->playHead.getPosition());
        // lastBar is left alone while slicing, so the first paint after the trigger returns to 0
        // in a different bar takes a fresh snapshot.
        if (bar != lastBar && deck->getParam (Turntable::sliceTriggerParam).getPlainValue() == 0.0f)
        {
            lastBar = bar;
            const auto& display = deck->getDisplayLevels (2 * w, 2.0f);
            levels.assign (display.begin(), display.end());
        }
    }

    g.setColour (findColour (StyleSheet::sectionColourId));
    for (int i = 1; i < 8; ++i)
    {
        const auto x = fw * (float) i / 8.0f;
        g.drawLine (x, 5.0f, x, h - 5.0f);
    }

    // Two levels per pixel column are needed. After the component is widened the old snapshot is
    // too short, so no outline is drawn until the next one.
    if ((int) levels.size() >= 2 * w && w > 0)
    {
        outline.clear();
        outline.startNewSubPath (0.0f, 0.0f);
        for (int i = 0; i < w; ++i)
            outline.lineTo ((float) i, h * 0.5f * levels[(size_t) (w + i)]);
        outline.lineTo (fw, 0.0f);
        juce::Path mirrored (outline);
        mirrored.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f));
        outline.addPath (mirrored);

        // The fit stretches the loudest level to the full height less 10 pixels at each edge. A
        // flat outline has no height to scale by, so it is only moved to the middle.
        if (outline.getBounds().getHeight() > 0.01f)
            outline.applyTransform (outline.getTransformToScaleToFit (0.0f, 10.0f, fw, h - 20.0f, false));
        else
            outline.applyTransform (juce::AffineTransform::translation (0.0f, h / 2.0f));
        g.setColour (findColour (StyleSheet::sectionColourId));
        g.fillPath (outline);
        g.setColour (findColour (StyleSheet::controlColourId));
        g.strokePath (outline, juce::PathStrokeType (1.0f));
    }

    if (deck != nullptr)
    {
        const auto x = fw * deck->getBarPhase();
        g.setColour (findColour (StyleSheet::accentColourId));
        g.drawLine (x, 4.0f, x, h - 4.0f);
    }
    paintGradientFrame (g, *this);
}
