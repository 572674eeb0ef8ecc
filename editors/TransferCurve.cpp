/*
 * Draws a compressor's static curve with a live trail of level pairs over it, and turns pointer
 * drags into threshold and ratio changes. A paint brings the curve up to date, fades one trail
 * image into the other, pulls new levels from the processor's two queues into rings and plots them
 * into the trail and the edge histograms. levelFraction sets the scale for drawing, while
 * rebuildCurve and setFromPointer use its inverse, so a change to the scale has to touch all
 * three. The processor must be non-null and outlive the component.
 */
#include "editors/TransferCurve.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
float amplitudeToDb (float amplitude) noexcept
{
    // Zero has no finite logarithm, so it gives -100 dB, which levelFraction clamps to the floor.
    return amplitude > 0.0f ? 20.0f * std::log10 (amplitude) : -100.0f;
}

juce::Image makeTrailImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true, juce::NativeImageType());
}

// A vertical strip gradient from y = height (stop 0) to y = 0 (stop 60) with a stop at every sixtieth between.
juce::ColourGradient makeStripGradient (float height)
{
    // The two end stops come with the constructor and the loop adds 59 between, so there are 61,
    // one more than there are histogram bins; paint checks for that count.
    juce::ColourGradient gradient (juce::Colours::grey, 0.0f, height, juce::Colours::grey, 0.0f, 0.0f, false);
    for (int k = 1; k < TransferCurve::histogramBins; ++k)
        gradient.addColour ((double) k / TransferCurve::histogramBins, juce::Colours::grey);
    return gradient;
}
} // namespace

TransferCurve::TransferCurve (CompressorProcessor* processorToShow)
    : processor (processorToShow), trailImages{ makeTrailImage (400, 400), makeTrailImage (400, 400) }
{
    inputLevels.insertMultiple (0, 0.0f, ringLength);
    outputLevels.insertMultiple (0, 0.0f, ringLength);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

TransferCurve::~TransferCurve() = default;

//==============================================================================
float TransferCurve::levelFraction (float db) const noexcept
{
    // Dividing by the floor turns the negative level into 0 to 1, and the power below 1 gives the
    // loud end more room: -15 dB is 0.25 of the range but lands at about 0.40.
    return std::pow (juce::jlimit (floorDb, 0.0f, db) / floorDb, 1.0f / scalePower);
}

float TransferCurve::dbToY (float db) const noexcept
{
    return (float) getHeight() * levelFraction (db);
}

void TransferCurve::rebuildCurve()
{
    const auto w = getWidth();
    const auto h = (float) getHeight();
    curvePath.clear();
    // These two lone points draw no line; they stretch the path's bounds to the whole component.
    curvePath.startNewSubPath (0.0f, 0.0f);
    curvePath.startNewSubPath ((float) w, h);
    curvePath.startNewSubPath (0.0f, h);
    for (int b = 0; b < w; ++b)
    {
        // Inverse of levelFraction, giving the level that lies at this column: the first is -60 dB
        // and the middle one about -21.2 dB.
        const auto in = floorDb * std::pow (1.0f - (float) b / (float) w, scalePower);
        const auto reduction = processor->getTransferCurveLevel (std::pow (10.0f, in / 20.0f));
        curvePath.lineTo ((float) b, dbToY (in - reduction));
    }
}

//==============================================================================
void TransferCurve::setFromPointer (juce::Point<float> position)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    auto& params = processor->params;
    // Height goes back to dB by the same inverse power, matching dbToY: halfway down gives about
    // -21.2 dB. The clamps cover drags that leave the component.
    params[CompressorProcessor::thresholdIndex]->setPlainValue (
        floorDb * std::pow (juce::jlimit (0.0f, 1.0f, position.y / h), scalePower));
    params[CompressorProcessor::ratioIndex]->setNormalisedValue (juce::jlimit (0.0f, 1.0f, position.x / w), true, 0.0);
}

void TransferCurve::mouseDown (const juce::MouseEvent& e)
{
    // Both gestures open before the first value is set and close in mouseUp, so a press and its
    // drag form one gesture per parameter.
    processor->params[CompressorProcessor::thresholdIndex]->beginChangeGesture();
    processor->params[CompressorProcessor::ratioIndex]->beginChangeGesture();
    setFromPointer (e.position);
}

void TransferCurve::mouseDrag (const juce::MouseEvent& e)
{
    setFromPointer (e.position);
}

void TransferCurve::mouseUp (const juce::MouseEvent&)
{
    processor->params[CompressorProcessor::thresholdIndex]->endChangeGesture();
    processor->params[CompressorProcessor::ratioIndex]->endChangeGesture();
}

//==============================================================================
void TransferCurve::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Below 30 pixels either way the old images and gradients stay in use; paint still runs and
    // scales the image to fit.
    if (w < 30 || h < 30)
        return;
    for (auto& image : trailImages)
        if (image.getWidth() != w || image.getHeight() != h)
            image = image.rescaled (w, h);
    inputStripGradient = makeStripGradient ((float) h);
    outputStripGradient = makeStripGradient ((float) h);
}

void TransferCurve::drawTrailPoints (juce::Graphics& g, int count, float thresholdY)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour (StyleSheet::accentColourId);
    for (int i = 0; i < count; ++i)
    {
        for (int k = 0; k < histogramBins; ++k)
        {
            // Bins decay per point, not per paint, so the fall follows the rate at which levels
            // arrive: 23 points halve a bin, and a paint without points leaves it as it is.
            inputHistogram[(size_t) k] *= 0.97f;
            outputHistogram[(size_t) k] *= 0.97f;
        }
        const auto index = (i + readPosition) % ringLength;
        const auto fin = levelFraction (amplitudeToDb (inputLevels[index]));
        const auto fout = levelFraction (amplitudeToDb (outputLevels[index]));
        // Bin 0 holds the floor and bin 59 holds 0 dB; -30 dB gives a fraction of about 0.63 and
        // so bin 21.
        inputHistogram[(size_t) juce::jlimit (0, histogramBins - 1, (int) std::floor (59.0f * (1.0f - fin)))] = 1.0f;
        outputHistogram[(size_t) juce::jlimit (0, histogramBins - 1, (int) std::floor (59.0f * (1.0f - fout)))] = 1.0f;

        const auto j = count > 1 ? (float) i / (float) (count - 1) : 1.0f;
        const auto x = w * (1.0f - fin), y = h * fout;
        g.setColour (accent.withAlpha (0.33f * (0.9f + 0.1f * j)).withRotatedHue (0.03f * std::abs (y - thresholdY) / 40.0f));
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    }
}

void TransferCurve::drawMarker (juce::Graphics& g)
{
    if (! hasMarker)
        return;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto fin = levelFraction (amplitudeToDb (markerInput));
    const auto fout = levelFraction (amplitudeToDb (markerOutput));
    const auto x = w * (1.0f - fin), y = h * fout;
    g.setColour (accent.withAlpha (0.5f).withRotatedHue (0.1f * (1.0f - fin)));
    g.fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);
    g.setColour (accent.withRotatedHue (0.12f * (1.0f - fin)));
    g.drawEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f, 1.0f);
    // h * fin is where output would equal input, so the line's length shows the level change: at
    // height 400, -15 dB in and -30 dB out run from about y 159 to y 252.
    g.drawLine (x, h * fin, x, y, 2.0f);
}

bool TransferCurve::CurveKey::operator== (const CurveKey& o) const
{
    return w == o.w && h == o.h && threshold == o.threshold && ratio == o.ratio && knee == o.knee && mode == o.mode;
}

TransferCurve::CurveKey TransferCurve::curveKey() const
{
    const auto& params = processor->params;
    CurveKey key;
    key.w = getWidth();
    key.h = getHeight();
    key.threshold = params[CompressorProcessor::thresholdIndex]->getPlainValue();
    key.ratio = params[CompressorProcessor::ratioIndex]->getPlainValue();
    key.knee = params[CompressorProcessor::kneeIndex]->getPlainValue();
    key.mode = processor->compressorMode.load (std::memory_order_relaxed);
    return key;
}

void TransferCurve::rebuildCurveOnChange()
{
    // The key is taken before the build, so a parameter that moves meanwhile differs from the
    // stored key at the next paint and triggers another build.
    const auto key = curveKey();
    if (! curveBuiltWith.has_value() || ! (*curveBuiltWith == key))
    {
        rebuildCurve();
        curveBuiltWith = key;
    }
}

void TransferCurve::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    const auto fw = (float) w, fh = (float) h;
    updateShiftedColours();
    if (keepCurve)
        rebuildCurveOnChange();
    else
        rebuildCurve();

    const auto control = findColour (StyleSheet::controlColourId);
    const auto accent = findColour (StyleSheet::accentColourId);
    g.fillAll (findColour (StyleSheet::trackColourId).withAlpha (0.66f));

    juce::Path triangle;
    triangle.addTriangle (0.0f, fh, fw, 0.0f, fw, fh);
    // The gradient runs at right angles to the unity diagonal, so the shade below it fades evenly
    // whatever the aspect ratio.
    g.setGradientFill (juce::ColourGradient (control.withAlpha (0.15f), fw * 0.5f, fh * 0.5f, control.withAlpha (0.0f),
                                             fw * 0.5f + 0.05f * fh, fh * 0.5f + 0.05f * fw, false));
    g.fillPath (triangle);

    // The previous paint's image fades and shrinks into the other one, which then takes this paint's points.
    auto& previous = trailImages[frontImage ? 1 : 0];
    auto& current = trailImages[frontImage ? 0 : 1];
    // The pivot lies low in the middle, so old points drift towards it: one 200 pixels away moves
    // by 1 pixel a paint.
    const auto shrink = juce::AffineTransform::scale (0.995f, 0.995f, fw * 0.5f, fh * 0.9f);
    if (keepCurve)
        shrinker.fadeInto (previous, current, 0.9f, shrink);
    else
        ShrinkingTrail::fadeIntoDirectly (previous, current, 0.9f, shrink);
    const auto thresholdY = dbToY (processor->params[CompressorProcessor::thresholdIndex]->getPlainValue());
    int count = 0;
    {
        juce::Graphics trail (current);
        const LockFreeQueue::Ptr inQueue = processor->curveInQueue;
        const LockFreeQueue::Ptr outQueue = processor->curveOutQueue;
        count = LockFreeQueue::readInStep ({ { inQueue.get(), &inputLevels }, { outQueue.get(), &outputLevels } },
                                           readPosition);
        drawTrailPoints (trail, count, thresholdY);
        if (count > 0)
        {
            const auto newest = (readPosition + count - 1) % ringLength;
            markerInput = inputLevels[newest];
            markerOutput = outputLevels[newest];
            hasMarker = true;
        }

        // Holds once resized has built the gradients; before that they have no stops to colour.
        // The extra stop 60 at the top stays transparent.
        if (inputStripGradient.getNumColours() == histogramBins + 1)
        {
            for (int i = 0; i <= histogramBins; ++i)
            {
                const auto hi = i < histogramBins ? inputHistogram[(size_t) i] : 0.0f;
                const auto ho = i < histogramBins ? outputHistogram[(size_t) i] : 0.0f;
                inputStripGradient.setColour (i, accent.withAlpha (hi).withRotatedHue (0.2f * hi));
                outputStripGradient.setColour (i, accent.withAlpha (ho).withRotatedHue (0.2f * ho));
            }
            trail.setGradientFill (inputStripGradient);
            trail.fillRect (0.0f, 0.0f, 4.0f, fh);
            trail.setGradientFill (outputStripGradient);
            trail.fillRect (fw - 4.0f, 0.0f, 4.0f, fh);
        }
    }

    g.setColour (control);
    if (keepCurve)
        curveOutline.fill (g, curvePath, 1.75f);
    else
        g.strokePath (curvePath, juce::PathStrokeType (1.75f));
    // drawImage uses the context's opacity, so whatever the curve's colour left there is reset.
    g.setOpacity (1.0f);
    g.drawImage (previous, getLocalBounds().toFloat());
    // Advanced last, because the plotting and the newest pair above count from the old position.
    readPosition = (readPosition + count) % ringLength;
    // The image that just took the points becomes the source of the next fade.
    frontImage = ! frontImage;

    drawMarker (g);

    g.setColour (control.withAlpha (0.66f));
    g.drawLine (4.0f, thresholdY, fw - 4.0f, thresholdY, 1.75f);
}

TransferCurve* createTransferCurve (CompressorProcessor& compressor)
{
    return new TransferCurve (&compressor);
}
