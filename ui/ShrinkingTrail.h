#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// The step of a fading trail image: the old trail's alphas are multiplied by a factor and the trail is drawn, with
// a small shrink, into a cleared second image. The result is bit for bit what Image::multiplyAllAlphas, Image::clear
// and a juce::Graphics on the second image drawing the first with drawImageTransformed at high resampling quality
// give, but only the areas of the old trail that hold anything are resampled: a trail is mostly empty. Nothing is
// allocated once a size and transform have been seen. Message thread.
class ShrinkingTrail
{
public:
    // `from` and `into` are ARGB images of the same size; `into` ends up holding only the faded, transformed trail.
    void fadeInto (juce::Image& from, juce::Image& into, float fade, const juce::AffineTransform& transform);

    // The same through JUCE alone: what fadeInto must give.
    static void fadeIntoDirectly (juce::Image& from, juce::Image& into, float fade, const juce::AffineTransform& transform);

private:
    // Multiplies the alphas and notes which rows hold anything.
    void fadeAndMap (juce::Image& image, float fade);

    std::optional<juce::EdgeTable> coverage;
    juce::Rectangle<int> coverageBounds;
    juce::AffineTransform coverageTransform;
    std::vector<char> rowsWithContent;
};
