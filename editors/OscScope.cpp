/*
 * Draws a processor's recent output as a line with a fading trail. Each paint first pulls waiting
 * samples from the meter queue into a ring, then builds a path from the ring, oldest sample first.
 * Two images take turns: the older one is faded and copied into the other, the new line goes on
 * top, and flip swaps their roles for the next paint.
 */
#include "editors/OscScope.h"

#include "framework/InternalPlugin.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

OscScope::OscScope (InternalPlugin* p) : processor (p), glowSprite (sharedGlowImage())
{
    for (auto& image : images)
        image = juce::Image (juce::Image::ARGB, 500, 100, true);
    ring.insertMultiple (0, 0.0f, ringSize);
    setOpaque (false);
    setComponentEffect (&edgeFade);
}

OscScope::~OscScope()
{
    // The component holds a bare pointer to the effect, so it is detached before teardown.
    setComponentEffect (nullptr);
}

void OscScope::resized()
{
    if (getWidth() < 50 || getHeight() < 50)
        return;
    for (auto& image : images)
        image = image.rescaled (getWidth(), getHeight(), juce::Graphics::lowResamplingQuality);
}

void OscScope::readQueue()
{
    if (processor == nullptr)
        return;
    auto queue = processor->getOutputStrip().getMeterQueue (0);
    if (queue == nullptr || queue->getNumReady() <= 0)
        return;
    const int waiting = queue->getNumReady();
    // With 1300 samples waiting, 300 are dropped, so one read never laps the ring.
    if (waiting > ringSize)
        queue->drop (waiting - ringSize);
    const int n = queue->readIntoRing (ring, writeIndex);
    for (int i = 0; i < n; ++i)
    {
        auto& v = ring.getReference ((writeIndex + i) % ringSize);
        if (!std::isfinite (v))
            v = 0.0f;
    }
    // writeIndex now points at the oldest sample, which is where paint starts reading.
    writeIndex = (writeIndex + n) % ringSize;
}

juce::Colour OscScope::centreColour (juce::Colour text, float level)
{
    return text.withRotatedHue (0.2f * level).withBrightness (0.5f + 0.5f * level).withSaturation (0.1f + 0.9f * level);
}

juce::Colour OscScope::edgeColour (juce::Colour panel, float level)
{
    return panel.withMultipliedBrightness (0.5f + 0.5f * level).withSaturation (0.1f + 0.9f * level);
}

void OscScope::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::trackColourId, true));
    readQueue();

    juce::Path path;
    path.preallocateSpace (3 * ringSize + 12);
    float highest = 0.0f;
    for (int i = 0; i < ringSize; ++i)
    {
        const float v = ring[(writeIndex + i) % ringSize];
        highest = juce::jmax (highest, v);
        if (i == 0)
        {
            // These two empty sub-paths draw nothing but stretch the bounds to -1.4 .. 1.4, so
            // quiet sound is not scaled up to full height.
            path.startNewSubPath (0.0f, 1.4f);
            path.startNewSubPath (0.0f, -1.4f);
            path.startNewSubPath (0.0f, v);
        }
        else
            path.lineTo ((float)i, v);
    }
    const float level = juce::jlimit (0.0f, 1.0f, highest);
    const auto bounds = path.getBounds();
    if (path.isEmpty() || !(bounds.getWidth() >= 0.01f))
        return;

    auto& previous = images[flip ? 1 : 0];
    auto& target = images[flip ? 0 : 1];
    const auto iw = (float)target.getWidth(), ih = (float)target.getHeight();
    path.applyTransform (path.getTransformToScaleToFit (0.0f, 0.05f * ih, iw, 0.9f * ih, false));

    // The fade compounds: a line drawn ten paints ago is left with about 0.35 of its alpha.
    previous.multiplyAllAlphas (0.9f);
    target.clear (target.getBounds());
    {
        juce::Graphics t (target);
        t.drawImageAt (previous, 0, 0);
        t.setGradientFill (juce::ColourGradient (
            centreColour (findColour (StyleSheet::textColourId, true), level), iw / 2.0f, ih / 2.0f,
            edgeColour (findColour (StyleSheet::panelColourId, true), level), 0.0f, ih / 2.0f, true));
        t.strokePath (path, juce::PathStrokeType (1.1f));
    }
    g.drawImageAt (target, 0, 0);
    flip = !flip;
    drawSheenOverlay (g, *this);
}
