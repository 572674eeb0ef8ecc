/*
 * Shows the stutter's recorded measure and turns mouse presses on it into parameter changes. A 50
 * ms timer in the viewer compares the processor's write position with drawnPosition and renders
 * the new stretch into an image; paint() mirrors that image and lays the live grain markers over
 * it. The panel around it owns the knobs, meters and two switches, and resized() picks between a
 * full and a compact arrangement. drawnPosition counts samples while lastPoint is in image pixels,
 * and together they let one render continue the curve of the previous one.
 */
#include "editors/StutterUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/StutterProcessor.h"
#include "framework/MidiParam.h"
#include "ui/QL_Slider.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

using StutterIndex = StutterProcessor::ParameterIndex;

//==============================================================================
StutterUI::MeasureViewer::MeasureViewer (StutterProcessor& processorToShow)
    : processor (&processorToShow)
    , image (juce::Image::RGB, 300, 50, true)
    , positionParam (processorToShow.params[StutterIndex::grainPositionIndex])
    , sizeParam (processorToShow.params[StutterIndex::grainLengthIndex])
    , enableParam (processorToShow.params[StutterIndex::enabledIndex])
{
    image.clear (image.getBounds(), findColour (StyleSheet::trackColourId));
    processor->addChangeListener (this);
    startTimer (50);
}

// The timer and the processor's listener list both refer to this object, so both are disconnected
// before its members go.
StutterUI::MeasureViewer::~MeasureViewer()
{
    stopTimer();
    processor->removeChangeListener (this);
}

bool StutterUI::MeasureViewer::isLive() const
{
    return processor->getLiveParam().getPlainValue() == 1.0f;
}

// Turns the mouse position into two normalised values, with y flipped so that the top is the
// largest size. On a 200 x 100 pad, a press at (50, 25) sets position 0.25 and size 0.75. Drags
// outside the pad are clamped, and the minimum of 1 avoids a division by zero.
void StutterUI::MeasureViewer::setPadValues (const juce::MouseEvent& e)
{
    const auto w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    positionParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, e.position.x / w), true, 0.0);
    sizeParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h), true, 0.0);
}

void StutterUI::MeasureViewer::mouseDown (const juce::MouseEvent& e)
{
    enableParam->setValueNotifyingHost (1.0f);
    if (isLive())
        processor->getEnabledParam().setValueNotifyingHost (1.0f);
    // The gestures open before the first value is set and stay open until mouseUp(), so the host
    // sees a press and its drag as one edit.
    positionParam->beginChangeGesture();
    sizeParam->beginChangeGesture();
    setPadValues (e);
}

void StutterUI::MeasureViewer::mouseDrag (const juce::MouseEvent& e)
{
    setPadValues (e);
}

void StutterUI::MeasureViewer::mouseUp (const juce::MouseEvent&)
{
    // Live, the stutter sounds only while the pad is held.
    if (isLive())
        enableParam->setValueNotifyingHost (0.0f);
    positionParam->endChangeGesture();
    sizeParam->endChangeGesture();
}

void StutterUI::MeasureViewer::renderNewAudio()
{
    renderNewAudio (processor->getMeasureBuffer(), processor->writePosition);
}

// Renders the samples between drawnPosition and recordPosition as a level curve that hangs from
// the image's top edge. After a wrap it first finishes the old measure up to its end; the new pass
// then starts at the left on the next call.
void StutterUI::MeasureViewer::renderNewAudio (const juce::AudioBuffer<float>* buffer, int recordPosition)
{
    if (drawnPosition == recordPosition)
        return;

    const auto length = buffer != nullptr ? buffer->getNumSamples() : 0;
    if (length < 1 || ! image.isValid())
        return;
    recordPosition = juce::jlimit (0, length, recordPosition);

    // A buffer shorter than the image draws one column per sample, and never past the image's last column.
    const auto samplesPerPixel = juce::jmax (1, length / image.getWidth());
    // A record position behind the drawn one means the recording has wrapped.
    const auto end = recordPosition < drawnPosition ? length : recordPosition;
    const auto lastColumn = image.getWidth() - 1;
    const auto startPixel = juce::jmin (drawnPosition / samplesPerPixel, lastColumn);
    const auto endPixel = juce::jmin (end / samplesPerPixel, lastColumn);

    if (startPixel < endPixel)
    {
        const auto imageHeight = (float) image.getHeight();
        image.clear ({ startPixel, 0, endPixel - startPixel, image.getHeight() }, juce::Colours::black);

        const auto text = findColour (StyleSheet::textColourId);
        juce::Path path;
        // Starting at the last point of the previous call joins the two stretches without a gap.
        path.startNewSubPath (lastPoint);
        juce::ColourGradient gradient (text, (float) startPixel, 0.0f, text, (float) endPixel, 0.0f, false);

        const auto channels = buffer->getNumChannels();
        const auto usable = ! buffer->hasBeenCleared() && channels > 0;
        for (int v = startPixel; v <= endPixel; ++v)
        {
            const auto index = v * samplesPerPixel;
            // The loop includes endPixel, which can lie past the audio. A 100-sample buffer on a
            // 300-pixel image reaches v = 100, where count is 0 and the level stays 0.
            const auto count = juce::jmin (samplesPerPixel, length - index);
            auto left = 0.0f, right = 0.0f;
            if (usable && count >= 1)
            {
                left = buffer->getRMSLevel (0, index, count);
                right = channels >= 2 ? buffer->getRMSLevel (1, index, count) : 0.0f;
            }
            // Mean of the two channels' RMS, where a missing second channel counts as 0. Levels of
            // 0.6 and 0.2 give 0.4, which is y = 20 in an image 50 high.
            auto level = (left + right) / 2.0f;
            // A NaN or infinite level would put an invalid point into the path and carry over to
            // the next call through lastPoint.
            if (! std::isfinite (level))
                level = 0.0f;
            lastPoint = { (float) v, level * imageHeight };
            path.lineTo (lastPoint);

            // The fill's brightness follows the level. The first and last columns set the
            // gradient's two existing ends, and the even columns between them add a stop at their
            // relative position.
            const auto colour = text.withMultipliedBrightness (level);
            if (v == startPixel)
                gradient.setColour (0, colour);
            else if (v == endPixel)
                gradient.setColour (gradient.getNumColours() - 1, colour);
            else if (v % 2 == 0)
                gradient.addColour ((double) (v - startPixel) / (double) (endPixel - startPixel), colour);
        }
        drawnPosition = end;

        // Copied before the path is closed along the top edge, so the white stroke follows just
        // the curve and not the sides of the filled area.
        const auto outline = path;
        path.lineTo ((float) endPixel, 0.0f);
        path.lineTo ((float) startPixel, 0.0f);
        path.closeSubPath();

        juce::Graphics g (image);
        g.setGradientFill (gradient);
        g.fillPath (path);
        g.setColour (juce::Colours::white);
        g.strokePath (outline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (drawnPosition == length || startPixel == endPixel)
    {
        drawnPosition = 0;
        lastPoint.x = 0.0f;
    }
    repaint();
}

void StutterUI::MeasureViewer::resized()
{
    // Rescaling keeps the audio already drawn. The image is 1.5 times the component's width and
    // 0.75 times its height, as each mirrored half fills half the component: 200 x 100 gives 300 x
    // 75. Smaller components keep the image they have.
    if (getWidth() >= 100 && getHeight() >= 20)
        image = image.rescaled ((int) (getWidth() * 1.5), (int) (getHeight() * 1.5 * 0.5),
                                juce::Graphics::lowResamplingQuality);
}

void StutterUI::MeasureViewer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (image.isValid())
    {
        const auto sx = w / (float) image.getWidth(), sy = h / 2.0f / (float) image.getHeight();
        // The negative scale flips the image into the upper half. Its top edge, the curve's zero
        // line, lands on the middle of the component and meets the unflipped copy below.
        g.drawImageTransformed (image, juce::AffineTransform::scale (sx, -sy).translated (0.0f, h / 2.0f));
        g.drawImage (image, { 0.0f, h / 2.0f, w, h / 2.0f }, juce::RectanglePlacement::stretchToFit);
    }

    const auto* buffer = processor->getMeasureBuffer();
    const auto length = buffer != nullptr ? (float) buffer->getNumSamples() : 0.0f;
    if (length > 0.0f)
    {
        g.setColour (juce::Colours::gold);
        g.drawVerticalLine ((int) ((float) drawnPosition * w / length), 0.0f, h);

        const auto grainColour = juce::Colours::lightcyan.withAlpha (processor->isEnabled() ? 0.7f : 0.3f);
        g.setColour (grainColour);
        g.fillRect (juce::Rectangle<float> ((float) processor->grainStart * w / length, 0.0f,
                                            w * processor->getScaledGrainLength() / length, h));
        g.drawVerticalLine ((int) (((float) processor->grainStart + processor->readPosition) * w / length), 0.0f, h);

        const auto ruler = [&g, w] (float step, float y, float height, juce::Colour colour)
        {
            // Written as a negation so that NaN also returns. The limit keeps the blocks, which
            // are step - 2 wide, visible, and a step of 0 would make the loop endless.
            if (! (step > 4.0f))
                return;
            g.setColour (colour);
            for (auto x = 0.0f; x < w; x += step)
                g.fillRect (juce::Rectangle<float> (x + 1.0f, y, step - 2.0f, height));
        };
        // With w = 600, a measure of 88200 samples and a window of 11025, the step is 75, giving
        // eight blocks 73 pixels wide.
        ruler (w * processor->getGrainWindowSamples() / length, 2.0f, 10.0f, juce::Colours::grey);
        ruler (w * processor->getGrainLengthSamples() / length, 14.0f, 5.0f, juce::Colours::skyblue);
    }

    drawSheenOverlay (g, *this);
}

//==============================================================================
StutterUI::StutterUI (StutterProcessor& processorToShow)
    : processor (&processorToShow)
    , thruMeter (&processorToShow.thruStrip, "Thru")
    , stutterMeter (&processorToShow.stutterStrip, "Stutters")
    , viewer (processorToShow)
{
    addKnobsFor (*this, processorToShow, sliders);
    for (auto& knob : sliders)
        knob->style = juce::Slider::RotaryHorizontalVerticalDrag;

    addAndMakeVisible (thruMeter);
    addAndMakeVisible (stutterMeter);
    addAndMakeVisible (viewer);
    addAndMakeVisible (gateButton);
    addAndMakeVisible (dynamicsButton);
    gateButton.setClickingTogglesState (true);
    dynamicsButton.setClickingTogglesState (true);

    // The switches show the processor's modes, which outlive the panel.
    gateButton.setToggleState (processorToShow.gateEnabled.load(), juce::dontSendNotification);
    dynamicsButton.setToggleState (processorToShow.dynamicsEnabled.load(), juce::dontSendNotification);
    gateButton.onClick = [this] { processor->setGateEnabled (gateButton.getToggleState()); };
    dynamicsButton.onClick = [this] { processor->dynamicsEnabled.store (dynamicsButton.getToggleState()); };

    // Comes last because it triggers resized(), which places the knobs and children created above.
    setSize (fullWidth, fullHeight);
}

// Defined here because the header just forward-declares QL_Slider, and destroying the unique_ptrs
// needs the complete type.
StutterUI::~StutterUI() = default;

void StutterUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    // Gives null for an index the slider list doesn't have, so the full layout can skip that knob.
    const auto knob = [this] (int index) { return index < (int) sliders.size() ? sliders[(size_t) index].get() : nullptr; };
    const int knobs[] = { StutterIndex::grainLengthIndex, StutterIndex::grainWindowIndex,
                          StutterIndex::grainFreqIndex, StutterIndex::grainMoveIndex,
                          StutterIndex::grainPositionIndex, StutterIndex::fadeLengthIndex };

    if (W < fullWidth || H < fullHeight)
    {
        // Compact (a details row): the grain knobs side by side along the bottom; above them the meters on the
        // right and the measure over the switches, so every control stays whole in view.
        if (sliders.size() <= (size_t) StutterIndex::fadeLengthIndex)
            return;
        const auto above = layOutKnobStrip (*this, { knob (knobs[0]), knob (knobs[1]), knob (knobs[2]),
                                                     knob (knobs[3]), knob (knobs[4]), knob (knobs[5]) });
        const auto a = above.getHeight();
        stutterMeter.setBounds (W - 60, 0, 30, a);
        thruMeter.setBounds (W - 30, 0, 30, a);
        // Leaves the 25-pixel switches a margin of 4 below. With a = 100 they start at 71, and the
        // viewer, 63 high from y = 4, ends at 67.
        const auto switchY = juce::jmax (4, a - 29);
        gateButton.setBounds (4, switchY, 100, 25);
        dynamicsButton.setBounds (108, switchY, 100, 25);
        viewer.setBounds (4, 4, juce::jmax (0, W - 68), juce::jmax (0, switchY - 8));
        return;
    }

    viewer.setBounds (4, 4, W - 68, H / 2 - 8);
    stutterMeter.setBounds (W - 60, 0, 30, H * 3 / 4);
    thruMeter.setBounds (W - 30, 0, 30, H * 3 / 4);
    gateButton.setBounds (4, H / 2 + 4, 100, 25);
    dynamicsButton.setBounds (4, H / 2 + 34, 100, 25);
    for (int k = 0; k < 6; ++k)
        if (auto* slider = knob (knobs[k]))
            slider->setBounds (150 + 80 * k, H / 2 + 4, 80, 80);
}
