/*
 * Draws a snapshot of the deck's speed history as a filled curve. The values become a path in
 * their own units, one per step of x, which is then stretched to the view, so a part-filled
 * history also spans the full width.
 */
#include "deck/TT_FreqGraph.h"

#include "deck/Turntable.h"
#include "ui/StyleSheet.h"

void TT_FreqGraph::paint (juce::Graphics& g)
{
    if (deck == nullptr)
        return;
    const auto n = deck->getSpeedHistory().getSnapshot (history.data());
    if (n <= 0)
        return;

    outline.clear();
    // These two points draw nothing but hold the bounds to at least -1.5 to 1.5. In a view 150
    // high, speed 1 then lies 50 pixels above the middle; a faster speed widens the range.
    outline.startNewSubPath (0.0f, -1.5f);
    outline.startNewSubPath (0.0f, 1.5f);
    outline.startNewSubPath (0.0f, -history[0]);
    for (int i = 1; i < n; ++i)
        outline.lineTo ((float) i, -history[(size_t) i]);

    area = outline;
    area.lineTo ((float) (n - 1), 0.0f);
    area.lineTo (0.0f, 0.0f);
    area.closeSubPath();

    const auto bounds = getLocalBounds().toFloat();
    const auto pathBounds = outline.getBounds();
    if (pathBounds.getWidth() <= 0.0f || pathBounds.getHeight() <= 0.0f || bounds.isEmpty())
        return;
    const auto fit = juce::AffineTransform::fromTargetPoints (pathBounds.getX(), pathBounds.getY(), bounds.getX(), bounds.getY(),
                                                              pathBounds.getRight(), pathBounds.getY(), bounds.getRight(), bounds.getY(),
                                                              pathBounds.getX(), pathBounds.getBottom(), bounds.getX(), bounds.getBottom());
    outline.applyTransform (fit);
    area.applyTransform (fit);

    const auto h = bounds.getHeight();
    const auto c = findColour (StyleSheet::controlColourId).withRotatedHue (-0.04f).withBrightness (0.5f);
    g.setColour (c);
    // Stroked after the stretch, so the line keeps its thickness.
    g.strokePath (outline, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    // Fades out at the middle, leaving the lower half to the second fill.
    g.setGradientFill (juce::ColourGradient (c.withAlpha (0.5f), 0.0f, 0.2f * h, c.withAlpha (0.0f), 0.0f, h / 2.0f, false));
    g.fillPath (area);
    g.setGradientFill (juce::ColourGradient (c.withAlpha (0.5f), 0.0f, 0.8f * h, c.withAlpha (0.0f), 0.0f, h / 2.0f, false));
    g.fillPath (area);
}
