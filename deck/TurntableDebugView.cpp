/*
 * Plots three debug signals of a deck's vinyl tracker as scrolling traces on a shaded panel. Each
 * paint first drains the tracker's queues into three ring buffers, then builds one path per ring
 * from its oldest sample on and scales it to the view. The rings hold one sample per pixel of
 * width and share one read offset, which resized keeps in range and drain moves on.
 */
#include "deck/TurntableDebugView.h"

#include "deck/Turntable.h"
#include "deck/VinylAdaptor.h"
#include "ui/StyleSheet.h"

TurntableDebugView::TurntableDebugView (Turntable* d) : deck (d)
{
    setAlwaysOnTop (true);
    setVisible (true);
    setOpaque (true);
    for (auto& history : histories)
        history.ensureStorageAllocated (1000);
    // Calls resized, which gives each ring 700 zeros; the 1000 reserved above let the view grow
    // that far without new storage.
    setBounds (10, 10, 700, 300);
}

TurntableDebugView::~TurntableDebugView() = default;

void TurntableDebugView::resized()
{
    const int w = juce::jmax (0, getWidth());
    for (auto& history : histories)
        history.resize (w);
    readOffset = w > 0 ? readOffset % w : 0;
}

void TurntableDebugView::drain()
{
    // An empty ring would make the modulo below divide by zero.
    if (deck == nullptr || histories[0].isEmpty())
        return;

    auto& tracker = deck->getVinylAdaptor().getTracker();
    int moved = 0;
    for (int i = 0; i < 3; ++i)
        if (auto queue = tracker.getDebugQueue (i))
        {
            const int n = queue->readIntoRing (histories[(size_t) i], readOffset);
            if (i == 0)
                moved = n;
        }
    // The offset points at the oldest sample again: at width 700, offset 690 and 20 new samples
    // give 710 % 700 = 10, so paint reads from index 10 round to 9.
    readOffset = (readOffset + moved) % histories[0].size();
}

void TurntableDebugView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const auto panel = findColour (StyleSheet::trackColourId);
    g.fillAll (panel.withMultipliedBrightness (0.75f));
    const auto inner = bounds.reduced (1).toFloat();
    g.setColour (panel);
    g.fillRect (inner);
    g.setColour (panel.withMultipliedBrightness (1.35f));
    g.drawLine (inner.getX(), inner.getY(), inner.getRight(), inner.getY());
    g.drawLine (inner.getX(), inner.getY(), inner.getX(), inner.getBottom());

    const auto shade = findColour (StyleSheet::sectionColourId).withAlpha (0.1f);
    const auto clear = shade.withAlpha (0.0f);
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (shade, 0.0f, 0.0f, clear, 0.0f, 4.0f, false));
    g.fillRect (0.0f, 0.0f, w, 4.0f);
    g.setGradientFill (juce::ColourGradient (shade, 0.0f, h, clear, 0.0f, h - 4.0f, false));
    g.fillRect (0.0f, h - 4.0f, w, 4.0f);
    g.setGradientFill (juce::ColourGradient (shade, 0.0f, 0.0f, clear, 4.0f, 0.0f, false));
    g.fillRect (0.0f, 0.0f, 4.0f, h);
    g.setGradientFill (juce::ColourGradient (shade, w, 0.0f, clear, w - 4.0f, 0.0f, false));
    g.fillRect (w - 4.0f, 0.0f, 4.0f, h);

    if (! isMouseOver (true))
        drain();

    const int width = histories[0].size();
    for (int i = 0; i < 3; ++i)
    {
        auto& path = paths[(size_t) i];
        const auto& history = histories[(size_t) i];
        path.clear();
        // These two lone points draw nothing but stretch the path's bounds to at least -1..1, so a
        // quiet signal is not blown up to the full height.
        path.startNewSubPath (0.0f, 1.0f);
        path.startNewSubPath (0.0f, -1.0f);
        for (int j = 0; j < width && j < history.size(); ++j)
        {
            const auto value = -history.getUnchecked ((readOffset + j) % width);
            if (j == 0)
                path.startNewSubPath (0.0f, value);
            else
                path.lineTo ((float) j, value);
        }
        const auto target = i < 2 ? juce::Rectangle<float> (0.0f, 0.0f, w, h)
                                  : juce::Rectangle<float> (0.0f, h * 0.5f, w, h * 0.5f);
        // A path one sample wide has bounds without width, which cannot be scaled to the target.
        if (! path.getBounds().isEmpty())
            path.applyTransform (path.getTransformToScaleToFit (target, false));
        const auto colour = juce::Colours::blueviolet.withRotatedHue (0.2f * (float) i);
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.5f));
        g.drawText (juce::String (i), juce::Rectangle<int> (10, 22 * i + 10, 100, 20), juce::Justification::centredLeft);
    }

    // The third trace's zero: its -1..1 range fills the lower half, so at height 300 it falls at
    // 225.
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.drawLine (0.0f, h * 0.75f, w, h * 0.75f);
}
