/*
 * Supplies what a scrolling history graph needs for this effect: where a level or gain lands
 * vertically, the glows behind the traces, and the scales drawn on top. The base class receives
 * the processor's three histories at construction, and the overridden methods fill in the rest.
 * levelToY and gainToY place the scale lines and labels, and both depend on the height and the
 * shared separator, so moving it shifts the two areas together. Gradients are kept between frames
 * and rebuilt when the values they were made from differ.
 */
#include "editors/TaviskHistoryGraph.h"

#include "editors/TaviskCurveGraph.h"
#include "effects/dynamics/TaviskAP.h"
#include "ui/ColourLightness.h"
#include "ui/StyleSheet.h"

#include <array>
#include <cmath>

namespace
{
constexpr float defaultSeparator = 0.15f;
constexpr std::array<int, 8> levelLabels{ 0, 1, 3, 6, 12, 24, 48, 60 };
constexpr std::array<int, 7> gainLabels{ 1, 3, 6, 12, 24, 48, 60 };

// The scales' texts, made once rather than on every frame.
struct ScaleLabels
{
    ScaleLabels()
    {
        for (size_t i = 0; i < levelLabels.size(); ++i)
            levels[i] = juce::String (levelLabels[i]);
        for (size_t i = 0; i < gainLabels.size(); ++i)
        {
            boosts[i] = juce::String (gainLabels[i]);
            cuts[i] = "-" + boosts[i];
        }
    }
    std::array<juce::String, levelLabels.size()> levels;
    std::array<juce::String, gainLabels.size()> boosts, cuts;
};
const ScaleLabels& scaleLabels()
{
    static const ScaleLabels labels;
    return labels;
}

// A vertical gradient over the image with stops at 0, U - 0.03, U, U + 0.03 and 1.
juce::ColourGradient glowGradient (float height, float u, std::array<juce::Colour, 5> colours)
{
    // The end colours belong to the constructor, and the three inner stops are added between them.
    // The caller has to keep U between 0.03 and 0.97 so that these stay inside the gradient and in
    // order.
    juce::ColourGradient gradient (colours[0], 0.0f, 0.0f, colours[4], 0.0f, height, false);
    gradient.addColour (u - 0.03f, colours[1]);
    gradient.addColour (u, colours[2]);
    gradient.addColour (u + 0.03f, colours[3]);
    return gradient;
}

juce::Colour lightnessTimes (juce::Colour c, float factor)
{
    // Clamping lets a factor above 1 saturate at full lightness: 0.9 times 1.3 gives 1.17, which
    // becomes 1.
    return withLightnessKeepingAlpha (c, juce::jlimit (0.0f, 1.0f, c.getLightness() * factor));
}

ScrollingHistoryGraph::Queues queuesOf (InternalPlugin& plugin)
{
    // The cast is unchecked, so this may only be given a plugin that is a TaviskAP.
    auto& tavisk = static_cast<TaviskAP&> (plugin);
    return { tavisk.inputHistory, tavisk.outputHistory, tavisk.gainHistory };
}
} // namespace

HistoryGraph::HistoryGraph (TaviskAP& processorToShow)
    : ScrollingHistoryGraph (processorToShow, queuesOf, processorToShow.historyRate, 50.0f, defaultSeparator, 10),
      processor (&processorToShow)
{
    // Opaque tells JUCE not to paint what lies behind, so a paint has to cover the full bounds.
    setOpaque (true);
}

float HistoryGraph::separatorFromSetting (const juce::var& value)
{
    return ScrollingHistoryGraph::separatorFromSetting (value, defaultSeparator);
}

//==============================================================================
float HistoryGraph::levelToY (float db) const noexcept
{
    const auto h = (float) getHeight();
    const auto top = h * separator + 10.0f;
    // The exponent 2/3 spreads the end near 0 dB and squeezes the quiet end. At height 416 and
    // separator 0.15, top is 72.4 and 333.6 pixels remain; a level halfway to floorDb has t = 0.63
    // and lands near y = 282.6. Levels outside the range stick to the ends.
    const auto t = std::pow (juce::jlimit (0.0f, 1.0f, db / floorDb), 2.0f / 3.0f);
    return top + t * (h - top - 10.0f);
}

float HistoryGraph::gainToY (float db) const noexcept
{
    const auto strip = (float) getHeight() * separator;
    // Gain runs upward, from +60 dB at y = 4 to -60 dB at 16 pixels above the strip's bottom. With
    // a strip of 62.4 pixels, 0 dB lies at 25.2 and -60 dB at 46.4. In a strip under 20 pixels the
    // span turns negative, and the clamp on the next line keeps the result inside the strip.
    const auto y = (1.0f - (juce::jlimit (-60.0f, 60.0f, db) + 60.0f) / 120.0f) * (strip - 20.0f) + 4.0f;
    return juce::jlimit (0.0f, strip, y);
}

//==============================================================================
void HistoryGraph::mouseMove (const juce::MouseEvent& e)
{
    // With the scales hidden the separator cannot be dragged, and the cursor says nothing.
    if (infoButton.getToggleState())
        ScrollingHistoryGraph::mouseMove (e);
}

//==============================================================================
void HistoryGraph::drawLevelLayers (juce::Graphics& graphics, float height)
{
    // A trace level of -30 dB gives q = 0.5 and u = 0.8. The limits on q hold u between 0.72 and
    // 0.898, so the stops that glowGradient puts 0.03 to either side never reach the ends.
    const auto q = juce::jlimit (0.1f, 0.99f, (processor->lastTraceLevelDb.load() + 60.0f) / 60.0f);
    const auto u = 0.7f + 0.2f * q;
    const auto track = findColour (StyleSheet::trackColourId);
    const auto control = findColour (StyleSheet::controlColourId);
    const auto b1 = findColour (StyleSheet::sectionColourId).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto b2 = control.withRotatedHue (0.02f).withAlpha (0.5f);
    const auto b3 = withLightnessKeepingAlpha (control.withRotatedHue (0.06f), 0.6f);
    const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    // The four glows depend on the height, the trace level and three colours only: they are made again when one
    // of those changes, and otherwise handed to the context as they are.
    const GlowKey key{ height, u, track.getARGB(), control.getARGB(), findColour (StyleSheet::sectionColourId).getARGB() };
    if (! glowsMadeFor || ! (*glowsMadeFor == key))
    {
        glows[0] = glowGradient (height, u,
                                 { b1.withMultipliedBrightness (0.4f), b1.withMultipliedBrightness (0.3f),
                                   b1.withMultipliedBrightness (0.1f), b1.withMultipliedBrightness (0.0f),
                                   track.withAlpha (0.0f) });
        glows[1] = glowGradient (height, u,
                                 { withLightnessKeepingAlpha (b1.withMultipliedBrightness (0.5f).withRotatedHue (0.1f), 0.8f),
                                   b1.withMultipliedBrightness (0.9f).withRotatedHue (0.05f), b1.withMultipliedBrightness (1.3f),
                                   b1, b1.withMultipliedBrightness (0.0f) });
        glows[2] = glowGradient (height, u,
                                 { b2.withRotatedHue (-0.02f), b2.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), b2,
                                   b2.withRotatedHue (0.07f).withMultipliedBrightness (0.4f).withAlpha (0.25f),
                                   track.withAlpha (0.25f) });
        glows[3] = glowGradient (height, u,
                                 { b3.withBrightness (0.8f).withRotatedHue (0.07f),
                                   b3.withBrightness (0.8f).withRotatedHue (0.03f), b3.withBrightness (1.0f),
                                   b3.withBrightness (0.6f).withRotatedHue (-0.1f), track.withAlpha (0.0f) });
        glowsMadeFor = key;
    }

    graphics.setFillType (glows[0]);
    graphics.fillPath (inputArea);
    graphics.setFillType (glows[1]);
    shapes.strokePath (graphics, inputPath, line);
    graphics.setFillType (glows[2]);
    graphics.fillPath (outputArea);
    graphics.setFillType (glows[3]);
    shapes.strokePath (graphics, outputPath, line);
}

const std::optional<juce::ColourGradient>& HistoryGraph::backgroundGradient()
{
    // A glow in the level area that follows the output level.
    const auto h = (float) getHeight();
    auto& strip = processor->getOutputStrip();
    const auto level = 0.5f * (strip.getLevel (0) + strip.getLevel (1));
    // The logarithm of zero is infinite, so silence counts as -100 dB, which gives k = 0 just as
    // anything at or below -60 dB does.
    const auto db = level > 0.0f ? 20.0f * std::log10 (level) : -100.0f;
    const auto k = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
    const auto glow = lightnessTimes (findColour (StyleSheet::sectionColourId)
                                          .withBrightness (0.6f)
                                          .withSaturation (0.7f)
                                          .withRotatedHue (0.1f * k),
                                      1.0f + 0.3f * k)
                          .withAlpha (0.66f);
    // The colour is compared after rounding to eight bits per channel, so level changes too small
    // to alter it do not rebuild the gradient.
    const auto madeFor = std::tuple (glow.getARGB(), h, separator);
    if (backgroundMadeFor != madeFor)
    {
        juce::ColourGradient light (juce::Colours::transparentBlack, 0.0f, h * separator, juce::Colours::transparentBlack,
                                    0.0f, h, false);
        light.addColour (0.5, glow);
        background = std::move (light);
        backgroundMadeFor = madeFor;
    }
    return background;
}

bool HistoryGraph::showsReadout() const
{
    // A pressed button shows the readout even with the scales switched off. Without a press it
    // takes all three: scales on, graph paused and mouse over it.
    if (isMouseButtonDown())
        return true;
    if (! infoButton.getToggleState())
        return false;
    return isPaused() && isMouseOver();
}

void HistoryGraph::paintOverlay (juce::Graphics& g)
{
    const auto buttonDown = isMouseButtonDown();
    if (! infoButton.getToggleState() && ! buttonDown)
        return;

    const auto w = (float) getWidth();
    if (showsReadout())
        paintReadout (g);

    paintStripAndGrip (g);
    g.setFont (juce::Font (10.0f));
    drawLevelGrid (g, *this, w, [this] (float db) { return levelToY (db); }, 60.0f, &shapes);

    const auto& labels = scaleLabels();
    g.setColour (findColour (StyleSheet::textColourId));
    float previous = 0.0f;
    bool drawnOne = false;
    for (size_t i = 0; i < levelLabels.size(); ++i)
    {
        const auto labelY = levelToY ((float) -levelLabels[i]) - 10.0f;
        // A label is dropped unless its top is more than 10 pixels below the last one drawn.
        // drawnOne lets the first label through whatever its position.
        if (drawnOne && ! (labelY > previous + 10.0f))
            continue;
        g.drawText (labels.levels[i], juce::Rectangle<float> (0.0f, labelY, 20.0f, 20.0f), juce::Justification::centred);
        previous = labelY;
        drawnOne = true;
    }

    const auto control = findColour (StyleSheet::controlColourId);
    for (const auto value : { 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        g.setColour (control.withAlpha (value == 3 ? 0.2f : 0.1f));
        for (const auto sign : { -1.0f, 1.0f })
        {
            const auto lineY = gainToY (sign * (float) value);
            shapes.drawLine (g, { 4.0f, lineY, w - 4.0f, lineY }, 1.0f);
        }
    }

    g.setColour (findColour (StyleSheet::accentColourId).withMultipliedBrightness (1.2f));
    // Both limits start on the 0 dB line itself, whereas yn and yp are label tops, 10 pixels above
    // their own lines. At height 416 and separator 0.15 that line is at 25.2: of the cuts only -60
    // passes, with 36.4 against 35.2.
    auto lastNegative = gainToY (0.0f), lastPositive = lastNegative;
    for (size_t i = 0; i < gainLabels.size(); ++i)
    {
        const auto value = (float) gainLabels[i];
        const auto yn = gainToY (-value) - 10.0f;
        if (yn > lastNegative + 10.0f || lastNegative == 0.0f)
        {
            g.drawText (labels.cuts[i], juce::Rectangle<float> (0.0f, yn, 20.0f, 20.0f), juce::Justification::centred);
            lastNegative = yn;
        }
        const auto yp = gainToY (value) - 10.0f;
        // Boosts climb, so each has to lie more than 10 pixels above the last; one whose top would
        // reach the upper edge is left out.
        if (lastPositive - 10.0f > yp && yp > 0.0f)
        {
            g.drawText (labels.boosts[i], juce::Rectangle<float> (0.0f, yp, 20.0f, 20.0f), juce::Justification::centred);
            lastPositive = yp;
        }
    }
}
