/*
 * Adds the compressor's own scales, colours and threshold handling to the scrolling history graph.
 * The dB-to-pixel functions are the common ground: the painting, the hit test and the threshold
 * drag go through them, so a change to one direction of the mapping must be made in the other too.
 * The threshold is read afresh from its parameter whenever it is needed, and a drag writes it back
 * there, so the graph keeps no copy to bring up to date. Mouse events that don't concern the
 * threshold line go on to the base class.
 */
#include "editors/CompHistGraph.h"

#include "editors/TaviskCurveGraph.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

#include <array>
#include <cmath>

namespace
{
// A vertical gradient over the image with stops at 0, s - 0.03, s, s + 0.03 and 1.
juce::ColourGradient thresholdGradient (float height, float s, const std::array<juce::Colour, 5>& colours)
{
    // The inner stops need s between 0.03 and 0.97 to stay inside the gradient; drawLevelLayers
    // limits s to 0.1..0.9 before it calls this.
    juce::ColourGradient gradient (colours[0], 0.0f, 0.0f, colours[4], 0.0f, height, false);
    gradient.addColour (s - 0.03f, colours[1]);
    gradient.addColour (s, colours[2]);
    gradient.addColour (s + 0.03f, colours[3]);
    return gradient;
}

bool isUpwardMode (int mode) noexcept
{
    return mode == 1 || mode == 3;
}

float linearOf (float db) noexcept
{
    // Levels of -100 dB and below count as silence and give exactly 0; otherwise -20 dB gives 0.1
    // and 0 dB gives 1.
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// Labels of a scale: the number in a 20 x 20 box, only when more than 10 pixels below the last one drawn.
template <typename ToY>
void drawScaleLabels (juce::Graphics& g, std::initializer_list<int> levels, float maxLevel, ToY toY)
{
    // Levels are positive numbers in rising order, since the loop ends at the first one that
    // reaches maxLevel; toY gets them negated. The spacing is measured from the last label drawn,
    // not the last one tried, so a run of crowded labels is thinned out instead of dropped whole.
    bool drawnOne = false;
    float last = 0.0f;
    for (const auto level : levels)
    {
        if ((float) level >= maxLevel)
            break;
        const auto y = toY ((float) -level) - 10.0f;
        if (drawnOne && ! (y > last + 10.0f))
            continue;
        g.drawText (juce::String ((float) level), juce::Rectangle<float> (0.0f, y, 20.0f, 20.0f),
                    juce::Justification::centred);
        last = y;
        drawnOne = true;
    }
}

// The cast is unchecked, so this may only be handed a CompressorProcessor; the constructor below
// passes it together with one.
ScrollingHistoryGraph::Queues queuesOf (InternalPlugin& plugin)
{
    auto& compressor = static_cast<CompressorProcessor&> (plugin);
    return { compressor.inputHistoryQueue, compressor.outputHistoryQueue, compressor.gainHistoryQueue };
}
} // namespace

// The processor is dereferenced for the base class before anything else runs, so it must not be
// null, and it has to outlive the graph, which keeps the pointer.
CompHistGraph::CompHistGraph (CompressorProcessor* processorToShow)
    : ScrollingHistoryGraph (*processorToShow, queuesOf, processorToShow->historyRate, 200.0f, defaultSeparator, 4),
      processor (processorToShow)
{
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setComponentEffect (&edgeFade);
}

CompHistGraph::~CompHistGraph()
{
    // The component holds only a pointer to the effect, so it is detached here, before the base
    // class goes.
    setComponentEffect (nullptr);
}

float CompHistGraph::separatorFromSetting (const juce::var& value)
{
    return ScrollingHistoryGraph::separatorFromSetting (value, defaultSeparator);
}

float CompHistGraph::threshold() const
{
    return processor->params[CompressorProcessor::thresholdIndex]->getPlainValue();
}

//==============================================================================
float CompHistGraph::dbToY (float db) const noexcept
{
    const auto h = (float) getHeight();
    const auto top = separatorY() + 10.0f;
    const auto span = h - top - 4.0f;
    // The power of 2/3 gives the loud levels more room than the quiet ones. With a height of 314
    // and the separator at 100, top is 110 and span 200: -7.5 dB is 0.125 of the range, which
    // becomes 0.25 and lands on y = 160. Levels outside the range stick to the ends.
    return top + span * std::pow (juce::jlimit (0.0f, 1.0f, db / floorDb), 2.0f / 3.0f);
}

float CompHistGraph::yToDb (float y) const noexcept
{
    const auto h = (float) getHeight();
    const auto top = separatorY() + 10.0f;
    const auto span = h - top - 4.0f;
    // A level area with no height left would divide by zero below.
    if (span <= 0.0f)
        return 0.0f;
    // Cutting y to a whole pixel makes a dragged threshold move in pixel steps. The cut can fall
    // just under a fractional top, and the second limit then keeps the base of the power from
    // going negative, which would give NaN.
    const auto c = (float) (int) juce::jlimit (top, top + span, y);
    // The power of 1.5 undoes the 2/3 of dbToY: y = 160 in the example there gives 0.25, then
    // 0.125, and so -7.5 dB again.
    return floorDb * std::pow (juce::jlimit (0.0f, 1.0f, (c - top) / span), 1.5f);
}

float CompHistGraph::gainReductionToY (float db) const noexcept
{
    const auto strip = separatorY();
    // The limit of -3 also keeps the divisor away from zero when the threshold is 0 dB. A
    // threshold of -20 dB makes c = -30, so in a strip of 100 a reduction of 3.75 dB gives r =
    // 0.125 and y = 80 * 0.25 + 4 = 24.
    const auto c = juce::jmin (1.5f * threshold(), -3.0f);
    const auto r = juce::jlimit (c, 0.0f, db) / c;
    return juce::jlimit (0.0f, juce::jmax (0.0f, strip), (strip - 20.0f) * std::pow (r, 2.0f / 3.0f) + 4.0f);
}

bool CompHistGraph::nearThresholdLine (juce::Point<float> p) const
{
    // Only the height counts: the line can be caught anywhere along the width, less than 10 pixels
    // above or below it.
    return std::abs (p.y - dbToY (threshold())) < 10.0f;
}

//==============================================================================
void CompHistGraph::mouseMove (const juce::MouseEvent& e)
{
    if (nearThresholdLine (e.position))
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else
        ScrollingHistoryGraph::mouseMove (e);
}

void CompHistGraph::mouseDown (const juce::MouseEvent& e)
{
    if (nearThresholdLine (e.position))
        thresholdDragStart = threshold();
    else
        ScrollingHistoryGraph::mouseDown (e);
}

void CompHistGraph::mouseDrag (const juce::MouseEvent& e)
{
    // A separator drag already under way comes first, so passing over the threshold line doesn't
    // change the parameter.
    if (draggingSeparator)
        ScrollingHistoryGraph::mouseDrag (e);
    else if (thresholdDragStart != -1.0f)
        processor->params[CompressorProcessor::thresholdIndex]->setPlainValue (yToDb (e.position.y));
}

void CompHistGraph::mouseUp (const juce::MouseEvent& e)
{
    ScrollingHistoryGraph::mouseUp (e);
    thresholdDragStart = -1.0f;
}

//==============================================================================
void CompHistGraph::drawLevelLayers (juce::Graphics& g, float height)
{
    // The threshold's height as a share of the view, which puts the colour change of the layers on
    // the threshold line: y = 160 of 314 gives 0.51, with stops at 0.48, 0.51 and 0.54. The four
    // layers are painted back to front, the output over the input.
    const auto s = juce::jlimit (0.1f, 0.9f, dbToY (threshold()) / (float) getHeight());
    const auto track = findColour (StyleSheet::trackColourId);
    const auto b = findColour (StyleSheet::sectionColourId).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto o = findColour (StyleSheet::controlColourId).withRotatedHue (0.02f).withAlpha (1.0f);
    const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    g.setGradientFill (thresholdGradient (height, s,
                                          { b.withMultipliedBrightness (0.4f), b.withMultipliedBrightness (0.3f),
                                            b.withMultipliedBrightness (0.1f), b.withMultipliedBrightness (0.0f),
                                            track.withAlpha (0.0f) }));
    g.fillPath (inputArea);

    g.setGradientFill (thresholdGradient (height, s,
                                          { b.withMultipliedBrightness (0.5f), b.withMultipliedBrightness (0.9f),
                                            b.withMultipliedBrightness (1.2f), b, b.withMultipliedBrightness (0.0f) }));
    shapes.strokePath (g, inputPath, line);

    if (isUpwardMode (processor->compressorMode.load()))
        g.setGradientFill (thresholdGradient (
            height, s,
            { o.interpolatedWith (juce::Colours::white, 0.75f).withAlpha (0.6f),
              o.withMultipliedBrightness (1.1f).withAlpha (0.5f), o.withMultipliedBrightness (0.9f).withAlpha (0.3f),
              findColour (StyleSheet::sectionColourId).withAlpha (0.4f), track.withAlpha (0.0f) }));
    else
        g.setGradientFill (thresholdGradient (
            height, s,
            { o.withRotatedHue (-0.02f), o.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), o,
              o.withRotatedHue (0.07f).withMultipliedBrightness (0.33f).withAlpha (0.5f), track.withAlpha (0.5f) }));
    g.fillPath (outputArea);

    g.setGradientFill (thresholdGradient (height, s,
                                          { o.withBrightness (0.8f).withRotatedHue (0.07f),
                                            o.withBrightness (0.8f).withRotatedHue (0.03f), o.withBrightness (1.0f),
                                            o.withBrightness (0.5f).withRotatedHue (-0.1f), track.withAlpha (0.0f) }));
    shapes.strokePath (g, outputPath, line);
}

// Samples the transfer curve down the level area: each y becomes a dB level through yToDb, then a
// linear level for the processor, and the answer picks the colour of one gradient stop. The
// reference returned is to a member that the next call overwrites.
const std::optional<juce::ColourGradient>& CompHistGraph::backgroundGradient()
{
    // How strongly the compressor acts at each input level, every 5 px of the level area.
    const auto h = (float) getHeight();
    const auto top = separatorY();
    // Without a level area the stop positions below would divide by zero, so there is no
    // background at all.
    if (h - top <= 0.0f)
    {
        background.reset();
        return background;
    }
    const auto T = threshold();
    const auto mode = processor->compressorMode.load();
    const auto upward = isUpwardMode (mode);
    const auto gThreshold = juce::jlimit (1.0f, 6.0f, std::abs (processor->getTransferCurveLevel (linearOf (T))));
    const auto l = processor->getTransferCurveLevel (upward ? 0.001f : 1.0f);
    // The curve's value at one end of the scale, -60 dB for the upward modes and 0 dB for the
    // others, is the yardstick for G. The lower limit of 1 keeps the division valid when the curve
    // is flat there.
    const auto t = juce::jlimit (1.0f, 60.0f, std::abs (l));
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto clear = findColour (StyleSheet::trackColourId).withAlpha (0.0f);

    juce::ColourGradient gradient (clear, 0.0f, top, clear, 0.0f, h, false);
    for (auto y = top; y < h; y += 5.0f)
    {
        const auto B = yToDb (y);
        const auto D = processor->getTransferCurveLevel (linearOf (B));
        // A threshold of 0 dB can't be divided by, so a small fixed share stands in.
        const auto E = T == 0.0f ? 0.001f : juce::jlimit (0.0f, 1.0f, std::abs (D / T));
        const auto G = juce::jlimit (0.0f, 1.0f, std::abs (D / t));
        const auto D2 = 1.0f - juce::jlimit (0.0f, 1.0f, std::abs (D - gThreshold) / gThreshold);
        const auto L = juce::jmin (2.0f * E, 1.0f);
        const auto active = upward ? T < B : T > B;
        const auto colour = active ? accent.withRotatedHue (-0.2f * G).withMultipliedAlpha (D2).withMultipliedBrightness (0.8f)
                                   : accent.withRotatedHue (-0.5f * E)
                                         .withMultipliedAlpha (1.0f - G)
                                         .withMultipliedAlpha (1.0f - L);
        // The limits leave the two transparent end colours in place, since a stop at 0 would
        // replace the first one.
        gradient.addColour (juce::jlimit (0.01, 0.99, (double) ((y - top) / (h - top))), colour);
    }
    background = std::move (gradient);
    return background;
}

bool CompHistGraph::showsReadout() const
{
    return (infoButton.getToggleState() || isMouseButtonDown()) && isPaused();
}

void CompHistGraph::paintOverlay (juce::Graphics& g)
{
    // The button state is read once so that the whole overlay agrees on it; holding the mouse down
    // shows the overlay even with the info button off.
    const auto buttonDown = isMouseButtonDown();
    if (! infoButton.getToggleState() && ! buttonDown)
        return;

    const auto w = (float) getWidth();
    const auto T = threshold();
    if (isPaused())
        paintReadout (g);

    const auto thresholdY = dbToY (T);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    shapes.drawLine (g, { 4.0f, thresholdY, w - 4.0f, thresholdY }, 1.0f);

    paintStripAndGrip (g);

    drawLevelGrid (g, *this, w, [this] (float db) { return dbToY (db); }, 60.0f, &shapes);
    g.setFont (juce::Font (10.0f));
    g.setColour (findColour (StyleSheet::textColourId));
    // The limit of 61 lets the label 60 through, as a level equal to the limit is left out.
    drawScaleLabels (g, { 0, 1, 3, 6, 12, 24, 48, 60 }, 61.0f, [this] (float db) { return dbToY (db); });

    // The reduction scale follows the threshold: -20 dB gives 30, so the labels stop after 24, and
    // at 0 dB the lower limit of 6 leaves 1 and 3.
    const auto maxReduction = juce::jlimit (6.0f, 60.0f, -1.5f * T);
    drawLevelGrid (g, *this, w, [this] (float db) { return gainReductionToY (db); }, maxReduction, &shapes);
    g.setColour (findColour (StyleSheet::accentColourId).withMultipliedBrightness (1.2f));
    drawScaleLabels (g, { 1, 3, 6, 12, 24, 48, 60 }, maxReduction, [this] (float db) { return gainReductionToY (db); });

    if (buttonDown)
    {
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (juce::String (T, 1), juce::Rectangle<float> (0.0f, thresholdY, 20.0f, 20.0f),
                    juce::Justification::centred);
    }
}
