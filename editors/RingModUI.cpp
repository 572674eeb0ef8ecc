/*
 * Draws the ring modulator's panel and the moving picture behind it. CircleScope::paint advances
 * its own state on each call: it lets the random values drift, takes new samples from the output
 * queue and composes the next image from the previous one, so the picture moves as fast as it is
 * repainted. RingModUI carries values both ways: clicks and the choice of wave go into the
 * processor, while change messages lead to refreshFromProcessor, which sets the switches, the
 * knobs and the wave graph from it.
 */
#include "editors/RingModUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/RingModProcessor.h"
#include "framework/CustomPlayHead.h"
#include "framework/MidiParam.h"
#include "ui/ColourLightness.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"

#include <cmath>

using RingModIndex = RingModProcessor::ParameterIndex;

//==============================================================================
CircleScope::CircleScope (RingModProcessor& processorToShow)
    : processor (&processorToShow), queue (processorToShow.getOutputStrip().getMeterQueue (0))
{
    // Without shared data the transport stays null, which paint takes as stopped.
    if (sharedData != nullptr)
        transport = &sharedData->playHead;
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void CircleScope::resized()
{
    // At a tiny size the images stay as they are; before the first usable layout they are invalid
    // and paint returns at once. Any other resize starts with clear images, so the trail begins
    // anew. A component of 1920 x 1080 still draws into 1280 x 720, and paint stretches the
    // result.
    if (getWidth() > 40 && getHeight() > 10)
        for (auto& image : images)
            image = juce::Image (juce::Image::ARGB, juce::jmin (getWidth(), maxImageWidth),
                                 juce::jmin (getHeight(), maxImageHeight), true);
}

int CircleScope::readSamples()
{
    // A missing queue reads as no samples. Only the first n entries of samples are fresh after a
    // call; those behind them are left from earlier frames.
    if (queue == nullptr)
        return 0;
    const auto n = queue->read (samples.data(), juce::jmin (queue->getNumReady(), numSamples));
    // A NaN or infinity would get into the path's bounds and the gradient's end points. A 0 simply
    // plots at the circle's centre.
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[(size_t) i]))
            samples[(size_t) i] = 0.0f;
    return n;
}

void CircleScope::paint (juce::Graphics& g)
{
    if (! images[0].isValid() || ! images[1].isValid())
        return;

    auto& random = juce::Random::getSystemRandom();
    const auto rnd = [&random] { return random.nextFloat(); };
    const auto imgW = (float) images[0].getWidth(), imgH = (float) images[0].getHeight();

    // The pivot wanders by at most 0.01 a frame and stays between 0.45 and 0.55 of the image
    // height on both axes.
    centreX = juce::jlimit (0.45f, 0.55f, centreX + (rnd() - 0.5f) * 0.02f);
    centreY = juce::jlimit (0.45f, 0.55f, centreY + (rnd() - 0.5f) * 0.02f);

    auto playing = false;
    if (transport != nullptr)
        if (const auto position = transport->getPosition())
            playing = position->getIsPlaying();
    // While this does not hold, fade, zoom, rotation and the rest keep their last values, and the
    // trail goes on moving in the same way.
    if (! playing || positionInfoBarValue (transport) == 1)
    {
        fade = juce::jlimit (0.6f, 0.9f, fade + (0.5f - rnd()) * 0.01f);
        hueDrift = juce::jlimit (-0.025f, 0.025f, hueDrift + (0.5f - rnd()) * 0.015f);
        // The step leans upwards: rnd averages 0.5, so saturation gains about 0.0125 a frame and
        // tends towards its upper limit.
        saturation = juce::jlimit (0.0f, 1.0f, saturation + (0.625f - rnd()) * 0.1f);
        zoom = juce::jlimit (-0.02f, 0.1f, zoom + 0.005f - rnd() * 0.01f);
        rotation = juce::jlimit (-0.04f, 0.04f, rotation + 0.005f - rnd() * 0.01f);
    }
    // The hue is turned from the current colour, not from a fixed one, so it adds up: a hueDrift
    // of 0.02 turns it by 0.01 in every frame, even while hueDrift itself is held.
    colour = colour.withRotatedHue (hueDrift * 0.5f).withSaturation (saturation).withAlpha (1.0f);

    angleStep = juce::jlimit (-0.05f, 0.05f, angleStep + 0.005f - rnd() * 0.001f);
    if (std::abs (angleStep) <= 0.0001f)
        angleStep *= -10.0f;

    // This frame's points: the first follow last frame's transform, the last sit on the plain circle.
    const auto n = readSamples();
    // Centre and radius both come from the height, so the circle lies in the left square of a wide
    // image. For 600 x 400 the centre is (200, 200), and a sample of 1 plots 80 pixels away from
    // it.
    const auto radius = imgH / 5.0f, c = imgH / 2.0f;
    juce::Path path;
    // Kept before the loop overwrites lastPoint, since the gradient below runs from the old end to
    // the new one.
    const auto previousEnd = lastPoint;
    // Three samples or fewer add no line; the frame then only carries the trail on.
    if (n > 3)
    {
        for (int i = 0; i < n; ++i)
        {
            // The angle is kept between frames, so each batch goes on around the circle where the
            // last one stopped.
            angle += angleStep;
            const juce::Point<float> p (c + samples[(size_t) i] * radius * std::cos (angle),
                                        c + samples[(size_t) i] * radius * std::sin (angle));
            // At this point transform is still last frame's; the new one is set further down. The
            // weight i / n runs from 0 towards 1: with n = 512, sample 0 lies on q, sample 256
            // halfway and sample 511 almost on p.
            const auto q = p.transformedBy (transform);
            const auto point = q + (p - q) * ((float) i / (float) n);
            if (i == 0)
                path.startNewSubPath (lastPoint.transformedBy (transform));
            path.lineTo (point);
            lastPoint = point;
        }
    }

    // The frame is written into the image not written last, over nothing: its old content, two frames old, is
    // already inside the last frame, which goes under this one faded. Each frame thus keeps `fade` of the one
    // before it, so a trail dies away even while no new samples come.
    const auto trail = colour.withMultipliedAlpha (fade);
    // With front true, images[0] is written and images[1] is read. Two images are needed because
    // the old frame is the source of a transformed draw into the new one. The flip below makes
    // this frame the next one's source.
    auto& target = images[front ? 0 : 1];
    auto& other = images[front ? 1 : 0];
    target.clear (target.getBounds());

    const auto pivotX = imgH * centreX, pivotY = imgH * centreY;
    // Rotation and zoom share one pivot. A rotation of 0.04 means 0.04 * 90 = 3.6 degrees a frame,
    // a zoom of 0.1 enlarges by a tenth, and a negative zoom shrinks the trail.
    transform = juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi, pivotX, pivotY)
                    .scaled (1.0f + zoom, 1.0f + zoom, pivotX, pivotY);
    {
        juce::Graphics ig (target);
        ig.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // With a fade of 0.75, a mark keeps 0.75 of its strength after one frame and about 0.56
        // after two. The opacity returns to 1 before the new line is drawn.
        ig.setOpacity (fade);
        ig.drawImageTransformed (other, transform);
        ig.setOpacity (1.0f);

        if (! path.getBounds().isEmpty())
        {
            const juce::PathStrokeType stroke (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            // The gradient is radial: the weaker trail colour around the old end point, the full
            // colour from the new end point's distance outwards.
            ig.setGradientFill (juce::ColourGradient (trail, previousEnd, colour, lastPoint, true));
            ig.strokePath (path, stroke);
            ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, imgW / 2.0f, imgH / 2.0f,
                                                      colour.withRotatedHue (0.2f), imgW / 4.0f, imgH / 4.0f, true));
            ig.strokePath (path, juce::PathStrokeType (1.2f));
        }
    }
    front = ! front;

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.drawImage (target, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    const auto vignette = findColour (StyleSheet::trackColourId);
    // The vignette is centred on the circle's square too: clear at its centre, and a third opaque
    // where it reaches the right edge.
    g.setGradientFill (juce::ColourGradient (vignette.withAlpha (0.0f), h / 2.0f, h / 2.0f, vignette.withAlpha (0.33f),
                                             w, h / 2.0f, true));
    g.fillAll();
}

//==============================================================================
RingModUI::ModGraph::ModGraph (RingModProcessor& processorToShow)
    : XY_Graph (&processorToShow, RingModIndex::freqIndex, RingModIndex::mixIndex)
{
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// Draws the same frame into each image of the base graph, cleared to transparent first so that the
// scope behind shows through. The jmax calls keep the frame's size from going negative on a pad
// under 6 pixels wide or high.
void RingModUI::ModGraph::drawGraph()
{
    if (! isReadyToPaint())
        return;
    const auto frame = juce::Rectangle<float> (3.0f, 3.0f, juce::jmax (0.0f, (float) getWidth() - 6.0f),
                                               juce::jmax (0.0f, (float) getHeight() - 6.0f));
    for (auto& image : images)
    {
        if (! image.isValid())
            continue;
        image.clear (image.getBounds(), juce::Colours::transparentBlack);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawRect (frame, 1.5f);
    }
}

//==============================================================================
RingModUI::RingModUI (RingModProcessor& processorToShow)
    : waveGraph (processorToShow.carrier.generator), scope (processorToShow), pad (processorToShow), processor (&processorToShow)
{
    auto& p = processorToShow;
    getProperties().set ("miniview", true);

    addAndMakeVisible (waveGraph);
    waveGraph.scopeQueue = p.carrier.scopeQueue;
    linkGraph (waveGraph, p, RingModIndex::freqIndex, RingModIndex::mixIndex);
    waveGraph.setAlpha (0.66f);
    addAndMakeVisible (scope);
    addAndMakeVisible (pad);

    const struct
    {
        juce::TextButton& button;
        const char* text;
        juce::Colour dark, bright;
    } buttons[] = { { flangerButton, "Flanger", juce::Colours::darkred, juce::Colours::red },
                    { chorusButton, "Chorus", juce::Colours::darkgreen, juce::Colours::green },
                    { stereoButton, "Stereo", juce::Colours::darkblue, juce::Colours::blue } };
    for (const auto& b : buttons)
    {
        addAndMakeVisible (b.button);
        b.button.setButtonText (b.text);
        b.button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        b.button.setClickingTogglesState (true);
        b.button.addListener (this);
        b.button.setColour (juce::TextButton::buttonColourId, b.dark);
        // Both states have the same dark background; a switched-on button shows by its bright text
        // alone.
        b.button.setColour (juce::TextButton::buttonOnColourId, b.dark);
        b.button.setColour (juce::TextButton::textColourOnId, withLightnessKeepingAlpha (b.bright, 0.75f));
    }

    // The knobs must exist before the first call of slider below, which indexes the vector without
    // a check.
    addKnobsFor (*this, p, sliders);
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        sliders[i]->style = juce::Slider::RotaryHorizontalVerticalDrag;
        // Depends on the order of the parameter indices: every knob after flangerEnableIndex gets
        // alwaysKnob, those up to it do not.
        sliders[i]->alwaysKnob = i > (size_t) RingModIndex::flangerEnableIndex;
    }
    const std::pair<int, const char*> names[] = {
        { RingModIndex::flangerMixIndex, "Mix" },
        { RingModIndex::flangerFreqIndex, "Freq" },
        { RingModIndex::flangerFeedbackIndex, "Feedback" },
        { RingModIndex::chorusMixIndex, "Mix" },
        { RingModIndex::chorusFreqIndex, "Freq" },
        { RingModIndex::chorusDepthIndex, "Depth" },
        { RingModIndex::stereoMixIndex, "Mix" },
        { RingModIndex::stereoWidthIndex, "Width" },
        { RingModIndex::stereoMinIndex, "Min" },
        { RingModIndex::stereoMaxIndex, "Max" },
    };
    // Short names are enough, although "Mix" comes three times, because each group stands under
    // its own effect's button.
    for (const auto& [index, name] : names)
        slider (index).setDisplayName (name);
    // Hidden but still in the vector, so a knob's place there goes on matching its parameter
    // index.
    slider (RingModIndex::stereoMinIndex).setVisible (false);
    slider (RingModIndex::stereoMaxIndex).setVisible (false);

    p.carrier.addChangeListener (this);
    waveGraph.waveSelector.addChangeListener (this);
    p.addChangeListener (this);
    refreshFromProcessor();
    // Runs resized, so it follows the creation of the knobs. It is also the smallest size that
    // gets the full layout.
    setSize (620, 420);
}

RingModUI::~RingModUI()
{
    // The processor must still exist here. Members are destroyed after this body, so the wave
    // selector can still be reached.
    processor->carrier.removeChangeListener (this);
    waveGraph.waveSelector.removeChangeListener (this);
    processor->removeChangeListener (this);
}

void RingModUI::enableKnobs (std::initializer_list<int> indices, bool on)
{
    // A knob follows its parameter's enabled flag whenever it paints.
    for (auto index : indices)
    {
        if (auto* param = slider (index).getParam())
            param->setEnabled (on);
        slider (index).setEnabled (on);
    }
}

void RingModUI::refreshFromProcessor()
{
    if (! isReadyToPaint())
        return;

    auto& p = *processor;
    // The graph is refreshed only when the generator's shape is not the one selected, that is,
    // when it was changed elsewhere.
    if (p.carrier.generator != nullptr && p.carrier.generator->waveType.load() != waveGraph.waveSelector.getSelectedIndex())
    {
        waveGraph.refreshIfShapeChanged();
        waveGraph.repaint();
    }

    const auto flangerOn = p.flanger.getEnabledParam().getPlainValue() != 0.0f;
    // Set without notification, or the listener would take it for a click and write the value back
    // to the parameter.
    flangerButton.setToggleState (flangerOn, juce::dontSendNotification);
    enableKnobs ({ RingModIndex::flangerMixIndex, RingModIndex::flangerFreqIndex, RingModIndex::flangerFeedbackIndex },
                 flangerOn);

    const auto stereoOn = p.widener.getEnabledParam().getPlainValue() != 0.0f;
    stereoButton.setToggleState (stereoOn, juce::dontSendNotification);
    enableKnobs ({ RingModIndex::stereoMixIndex, RingModIndex::stereoWidthIndex, RingModIndex::stereoMinIndex,
                   RingModIndex::stereoMaxIndex },
                 stereoOn);

    const auto chorusOn = p.chorus.getEnabledParam().getPlainValue() != 0.0f;
    chorusButton.setToggleState (chorusOn, juce::dontSendNotification);
    enableKnobs ({ RingModIndex::chorusMixIndex, RingModIndex::chorusFreqIndex, RingModIndex::chorusDepthIndex },
                 chorusOn);
}

// Only the wave selector writes to the processor; a message from any source then ends in a
// refresh. A selection of -1 is ignored, and so is the shape already in use, so nothing is rebuilt
// without need.
void RingModUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &waveGraph.waveSelector)
    {
        auto& carrier = processor->carrier;
        const auto shape = waveGraph.waveSelector.getSelectedIndex();
        if (carrier.generator != nullptr && shape >= 0 && carrier.generator->waveType.load() != shape)
        {
            // The shape is stored first, so that the wavetable is refreshed for the new one.
            carrier.generator->waveType.store (shape);
            carrier.refreshWavetable();
        }
    }
    refreshFromProcessor();
}

void RingModUI::buttonClicked (juce::Button* button)
{
    auto& p = *processor;
    // The button has already toggled itself when the listener is called, so this is the new state.
    const auto on = button->getToggleState();
    if (button == &flangerButton)
    {
        p.flanger.getEnabledParam().setPlainValue (on ? 1.0f : 0.0f);
        enableKnobs ({ RingModIndex::flangerMixIndex, RingModIndex::flangerFreqIndex, RingModIndex::flangerFeedbackIndex },
                     on);
    }
    else if (button == &chorusButton)
    {
        p.chorus.getEnabledParam().setPlainValue (on ? 1.0f : 0.0f);
        enableKnobs ({ RingModIndex::chorusMixIndex, RingModIndex::chorusFreqIndex, RingModIndex::chorusDepthIndex },
                     on);
    }
    else if (button == &stereoButton)
    {
        p.widener.getEnabledParam().setPlainValue (on ? 1.0f : 0.0f);
        enableKnobs ({ RingModIndex::stereoMixIndex, RingModIndex::stereoWidthIndex }, on);
    }
}

void RingModUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    // The slider calls below have no range check, so a layout with too few knobs stops here.
    if (sliders.size() < (size_t) RingModIndex::numParameters)
        return;
    if (W < 620 || H < 420)
    {
        // Compact: the scope over the ring modulator's own knobs; the rest lie under the scope.
        scope.toFront (false);
        // layOutKnobStrip returns the area for the scope. Being opaque and in front, the scope
        // hides the controls that still have their old bounds.
        scope.setBounds (layOutKnobStrip (*this, { &slider (RingModIndex::mixIndex), &slider (RingModIndex::freqIndex),
                                                   &slider (RingModIndex::warpIndex), &slider (RingModIndex::phaseIndex),
                                                   &slider (RingModIndex::toneIndex),
                                                   &slider (RingModIndex::toneDepthIndex) }));
        return;
    }

    // At 620 x 420 the pad spans x = 13 to 426, right is 430 and the wave graph gets 190 x 105.
    // Integer division may leave a few pixels unused at the edges.
    slider (RingModIndex::mixIndex).setBounds (0, 0, 13, H - 13);
    pad.setBounds (13, 0, 2 * W / 3, H - 13);
    slider (RingModIndex::freqIndex).setBounds (13, H - 13, pad.getWidth(), 13);

    const auto right = pad.getRight() + 4;
    waveGraph.setBounds (right, 0, W - right, H / 4);
    waveGraph.setAlpha (0.66f);

    const auto half = (W - pad.getWidth() - pad.getX() - 8) / 2;
    const auto below = waveGraph.getBottom();
    slider (RingModIndex::warpIndex).setBounds (right, below, half, 20);
    slider (RingModIndex::phaseIndex).setBounds (right + half, below, half, 20);
    slider (RingModIndex::toneIndex).setBounds (right, below + 22, half, 20);
    slider (RingModIndex::toneDepthIndex).setBounds (right + half, below + 22, half, 20);

    const auto third = (W - right) / 3;
    const auto top = slider (RingModIndex::toneDepthIndex).getBottom() + 8;
    flangerButton.setBounds (right, top, third, 20);
    chorusButton.setBounds (right + third, top, third, 20);
    stereoButton.setBounds (right + 2 * third, top, third, 20);

    // At 420 high, top is 155, y0 is 175 and each of the three rows gets 81 pixels.
    const auto y0 = top + 20, row = (H - y0) / 3;
    // One line per effect, in the order of the buttons above; -1 leaves a cell empty.
    const int columns[3][3] = {
        { RingModIndex::flangerMixIndex, RingModIndex::flangerFreqIndex, RingModIndex::flangerFeedbackIndex },
        { RingModIndex::chorusMixIndex, RingModIndex::chorusFreqIndex, RingModIndex::chorusDepthIndex },
        { RingModIndex::stereoMixIndex, RingModIndex::stereoWidthIndex, -1 }
    };
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (columns[c][r] >= 0)
                slider (columns[c][r]).setBounds (right + c * third, y0 + r * row, third, row);

    // Fills the whole panel behind the controls, and undoes the toFront of the compact layout.
    scope.setBounds (getLocalBounds());
    scope.toBack();
}
