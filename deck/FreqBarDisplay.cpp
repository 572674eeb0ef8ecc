/*
 * Draws a speed parameter as a gradient bar around the middle; paint records the value it drew and
 * hasNewFrame compares the parameter with that record.
 */
#include "deck/FreqBarDisplay.h"

#include "framework/MidiParam.h"

#include <cmath>

bool FreqBarDisplay::hasNewFrame()
{
    return param != nullptr && param->getPlainValue() != shownSpeed;
}

void FreqBarDisplay::paint (juce::Graphics& g)
{
    if (param == nullptr)
        return;
    const auto b = param->getPlainValue();
    // Stored before the early returns, so a speed of 1, which draws no bar, still counts as shown.
    shownSpeed = b;
    if (std::isnan (b))
        return;

    float c;
    // Speed 2 gives 0.5, 0.5 gives -0.5 and -1 gives -1.5; reverse starts at -1, so it joins the
    // slow side without a step.
    if (b > 1.0f)
        c = std::sqrt ((b - 1.0f) * 0.25f);
    else if (b >= 0.0f)
        c = b - 1.0f;
    else
        c = -1.0f - std::sqrt (std::abs (b) * 0.25f);

    const auto w = getWidth(), h = getHeight();
    const auto span = (float) (w / 6) * c;
    if (span == 0.0f || ! std::isfinite (span))
        return;

    const auto colour = juce::Colours::darkgoldenrod.withRotatedHue (b / 80.0f);
    const auto centre = (float) (w / 2);
    g.setGradientFill (juce::ColourGradient (colour.withMultipliedBrightness (0.33f).withAlpha (0.0f), centre, 0.0f,
                                             colour, centre + span, 0.0f, true));
    g.fillRect (juce::Rectangle<float> ((float) juce::jmin (w / 2, w / 2 + (int) span), (float) (h / 4), std::abs (span),
                                        (float) (h / 2)));
}
