/*
 * Shows an equaliser's bands as handles and curves over live spectra, and lets the mouse place,
 * select and drag them. A press picks the band, selectBand points xParam and yParam at its first
 * two parameters, and the XY_Graph base carries out the drag. Each redraw computes the response,
 * settles the vertical range, refreshes the cached band layer if its key changed, then adds the
 * spectra. Handles, curves and grid share rangeTop and rangeBottom, so the range must be settled
 * before any of them is drawn.
 */
#include "editors/ParaFreqGraph.h"

#include "editors/FilterGraph.h"
#include "effects/dynamics/TandricEQAP.h"
#include "framework/CommonConstants.h"
#include "ui/ParameterMenu.h"
#include "ui/StyleSheet.h"

namespace
{
// A stored spectrum option: an integer 0..2, else the default (a damaged settings file must not give a 0 ms
// analyser).
int storedOption (const juce::ValueTree& settings, const juce::Identifier& key, int fallback)
{
    const auto v = settings.getProperty (key);
    // A missing property is a void var, which matches none of these types and so gives the
    // fallback.
    if (!(v.isInt() || v.isInt64() || v.isDouble()))
        return fallback;
    const double d = (double)v;
    // A value of 1.5 fails the whole-number test and 3 fails the range test. NaN is unequal to its
    // own floor, so it falls back as well and never reaches the cast.
    if (d != std::floor (d) || d < 0.0 || d > 2.0)
        return fallback;
    return (int)d;
}

// Turns the length choice into milliseconds. Any index outside 0 .. 2 gives 0, so the choice has
// to pass through storedOption first.
float lengthMs (int length)
{
    return length == 0 ? 50.0f : length == 1 ? 100.0f : length == 2 ? 250.0f : 0.0f;
}
} // namespace

// Each band's hue is a tenth of the colour circle from the last: band 3 is red rotated by 0.3, and
// band 10 would look like band 0 again.
juce::Colour ParaFreqGraph::bandColourOf (int band)
{
    return juce::Colours::red.withRotatedHue ((float)band / 10.0f);
}

ParaFreqGraph::ParaFreqGraph (TandricEQAP& p)
    : FrequencyAxisGraph (&p, 1, 2), eq (p), options (&p.outputAnalyser), inputView (p.inputAnalyser), outputView (p.outputAnalyser),
      diffView (p.differenceAnalyser)
{
    diffView.diffMode = true;
    addChildComponent (options);
    options.onOptionChange = [this] (int type, int colour) { applySpectrumOptions (type, colour); };
    // The views show the input, the output and their difference: all three take the length.
    options.onLengthChange = [this] (float ms)
    {
        for (auto* analyser : { &eq.inputAnalyser, &eq.outputAnalyser, &eq.differenceAnalyser })
            analyser->setFFTLengthMs (ms);
    };

    // These keys and the 0 .. 2 coding must match what the destructor writes back.
    options.type = storedOption (eq.settings, "fft_display", 1);
    options.colour = storedOption (eq.settings, "fft_color", 2);
    options.length = storedOption (eq.settings, "fft_length", 1);
    options.updateButtons();
    // Setting options.length alone does not reach the analysers, so the callback is run by hand
    // once to give all three the restored length.
    options.onLengthChange (lengthMs (options.length));
    applySpectrumOptions (options.type, options.colour);

    optionsButton.setTooltip ("info");
    optionsButton.setClickingTogglesState (true);
    optionsButton.onClick = [this]
    {
        // The options panel is placed here, next to the button, on each click; resized does not
        // position it.
        options.setBounds (optionsButton.getRight() + 4, optionsButton.getY(), 166, 200);
        options.setVisible (optionsButton.getToggleState());
        options.toFront (false);
    };
    addAndMakeVisible (optionsButton);

    drawMarkers = false;
    infoButton.setVisible (true);
    // JUCE 7.0.5 builds the Linux dragging-hand cursor from GIF data whose decoding reads out of bounds: the
    // pointing hand stands in for it, as in the base.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The spectrum choices are written back here, with no undo manager, so storing them adds no undo
// step.
ParaFreqGraph::~ParaFreqGraph()
{
    eq.settings.setProperty ("fft_display", options.type, nullptr);
    eq.settings.setProperty ("fft_color", options.colour, nullptr);
    eq.settings.setProperty ("fft_length", options.length, nullptr);
}

// Copies the choices to all three views, then sets trails and gradients. The type decides which
// views drawGraph paints: 0 the output, 1 the input with the output over it, 2 the difference.
// Trail decay is set just for the views that the type shows.
void ParaFreqGraph::applySpectrumOptions (int type, int colour)
{
    for (auto* view : { &inputView, &outputView, &diffView })
    {
        view->options.type = type;
        view->options.colour = colour;
        view->options.length = options.length;
    }

    if (type == 0)
        outputView.setTrailDecay (0.9f);
    else if (type == 1)
    {
        inputView.setTrailDecay (0.0f);
        outputView.setTrailDecay (0.5f);
    }
    else if (type == 2)
        diffView.setTrailDecay (0.85f);

    if (colour == 0)
    {
        const auto e = juce::Colour (128, 0, 128).withSaturation (0.7f).withBrightness (0.45f);
        juce::ColourGradient g (e.withAlpha (0.0f), 0.0f, 0.0f, e.withRotatedHue (0.95f), 1.0f, 0.0f, false);
        // Each stop rotates the hue by its own position, so the colour runs round the circle
        // across the gradient, starting from a transparent end.
        for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
            g.addColour (stop, e.withRotatedHue (stop));
        outputView.setGradient (g);
        diffView.setGradient (g);
    }
    else if (colour == 1)
    {
        const auto base = findColour (StyleSheet::controlColourId, true);
        const auto e = base.withMultipliedSaturation (0.66f).withBrightness (0.6f);
        auto make = [e] (juce::Colour stop)
        {
            // Both ends are transparent and the colour holds between 5% and 95%, so the gradient
            // fades out at its edges.
            juce::ColourGradient g (e.withAlpha (0.0f), 0.0f, 0.0f, e.withAlpha (0.0f), 1.0f, 0.0f, false);
            g.addColour (0.05, stop);
            g.addColour (0.95, stop);
            return g;
        };
        // Half brightness keeps the input darker than the output when both are drawn together.
        inputView.setGradient (make (e.withMultipliedBrightness (0.5f)));
        diffView.setGradient (make (e.withMultipliedBrightness (0.5f)));
        outputView.setGradient (make (e));
    }
    else if (colour == 2 && selectedBand >= 0 && selectedBand < TandricEQAP::numBands)
    {
        const juce::ColourGradient g (bandColourOf (selectedBand), 0.0f, 0.0f,
                                      findColour (StyleSheet::sectionColourId, true), 1.0f, 0.0f, false);
        for (auto* view : { &inputView, &outputView, &diffView })
            view->setGradient (g);
    }
    repaint();
}

//==============================================================================
void ParaFreqGraph::selectBand (int band)
{
    // Choosing the current band again does nothing, so callers that need the parameters reassigned
    // first set selectedBand to -1, as mouseDown does.
    if (band == selectedBand)
        return;
    selectedBand = band;
    eq.selectBand (band);
    if (onBandSelected)
        onBandSelected();
    // With a band outside the range, xParam and yParam keep pointing at the band chosen before.
    if (band >= 0 && band < TandricEQAP::numBands)
    {
        xParam = eq.getParam (TandricEQAP::firstParamOfBand (band));
        yParam = eq.getParam (TandricEQAP::firstParamOfBand (band) + 1);
    }
    sendChangeMessage();
}

// The range check makes this false for -1, so selectedBand can be passed in unchecked and the
// getUnchecked calls that follow a true result stay in bounds.
bool ParaFreqGraph::bandIsSet (int band) const
{
    return band >= 0 && band < eq.bands.size() && eq.bands.getUnchecked (band)->bandSet.load (std::memory_order_relaxed);
}

// Returns the band's horizontal position as a fraction of the width. With fromHostValues it uses
// the plain parameter value; otherwise it adds the published modulation and clamps, so 0.9 with a
// modulation of 0.3 becomes 1.0.
float ParaFreqGraph::frequencyPosition (int band, bool fromHostValues) const
{
    auto* p = eq.getParam (TandricEQAP::firstParamOfBand (band));
    if (p == nullptr)
        return 0.0f;
    const float v = fromHostValues ? p->getValue() : juce::jlimit (0.0f, 1.0f, p->getValue() + p->getPublishedModulation());
    return frequencyValueToPosition (*p, v);
}

// Maps the band's second parameter from 0 .. 1 to -24 .. 24 and then into the visible range. With
// a range of -24 .. 24, a value of 0.75 is 12, which lands a quarter of the way down. Modulation
// is not added here, so a band's two handles differ in x alone.
float ParaFreqGraph::getHandleY (int band) const
{
    auto* p = eq.getParam (TandricEQAP::firstParamOfBand (band) + 1);
    const float v = p != nullptr ? p->getValue() : 0.5f;
    return (1.0f - (v * 48.0f - 24.0f - rangeBottom) / span()) * (float)getHeight();
}

juce::Point<float> ParaFreqGraph::getHandlePosition (int band, bool fromHostValues) const
{
    return { (float)getWidth() * frequencyPosition (band, fromHostValues), getHandleY (band) };
}

//==============================================================================
void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    optionsButton.setToggleState (false, juce::dontSendNotification);
    options.setVisible (false);
    // Clearing the selection first means a press on empty space deselects, and a press on the band
    // already selected still gets through selectBand's equality test.
    selectedBand = -1;

    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        if (!bandIsSet (b))
            continue;
        // Modulation can carry the dot away from the ring, so a press near either one counts.
        // Where handles of several bands overlap, the lowest band number wins, because the loop
        // stops at its first hit.
        if (e.position.getDistanceFrom (getHandlePosition (b, true)) > hitRadius
            && e.position.getDistanceFrom (getHandlePosition (b, false)) > hitRadius)
            continue;

        selectBand (b);
        if (isLinked())
        {
            // The gestures open before the first value change, so the jump to the mouse position
            // belongs to the same host edit as the drag. gestureOpen tells mouseUp that there is
            // something to close.
            xParam->beginChangeGesture();
            yParam->beginChangeGesture();
            gestureOpen = true;
            xParam->setNormalisedValue (xToValue (e.position.x), true, 0.0);
            yParam->setNormalisedValue (yToValue (e.position.y), true, 0.0);
        }
        if (e.mods.isRightButtonDown())
        {
            // The menu is asynchronous and the selection may change while it is open, so the band
            // is bound now. The callback receives a null graph if this component has been deleted
            // by then, hence its check.
            const int band = b;
            buildBandMenu (b).showMenuAsync (juce::PopupMenu::Options(),
                                             juce::ModalCallbackFunction::forComponent (
                                                 +[] (int result, ParaFreqGraph* graph, int chosenBand)
                                                 {
                                                     if (graph != nullptr)
                                                         graph->handleBandMenuResult (result, chosenBand);
                                                 },
                                                 this, band));
        }
        break;
    }
    sendChangeMessage();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    // A press that hit no handle leaves -1 here, and dragging from it must not move the parameters
    // of the band chosen before.
    if (selectedBand == -1)
        return;
    XY_Graph::mouseDrag (e);
    sendChangeMessage();
}

void ParaFreqGraph::mouseUp (const juce::MouseEvent& e)
{
    // Only a press that began gestures ends them.
    if (gestureOpen)
        XY_Graph::mouseUp (e);
    else
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    gestureOpen = false;
}

// Selects a set band close to the click, or else places the first unused band there. If all bands
// are in use, nothing is placed.
void ParaFreqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const float position = juce::jlimit (0.0f, 1.0f, e.position.x / (float)juce::jmax (1, getWidth()));
    const float yValue = yToValue (e.position.y);
    selectedBand = -1;

    // Close means within 5% of the width and 10 pixels vertically: on a graph 600 wide, 30 pixels
    // to either side. The unmodulated position is the one compared.
    for (int b = 0; b < TandricEQAP::numBands; ++b)
        if (bandIsSet (b) && std::abs (frequencyPosition (b, true) - position) <= 0.05f
            && std::abs (getHandleY (b) - e.position.y) <= 10.0f)
        {
            selectedBand = b;
            sendChangeMessage();
            return;
        }

    // The lowest free number is taken: with bands 0 and 2 set, the click places band 1.
    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        if (bandIsSet (b))
            continue;
        eq.setBandPlaced (b, true);
        eq.setBandEnabled (b, true);
        auto* freq = eq.getParam (TandricEQAP::firstParamOfBand (b));
        auto* second = eq.getParam (TandricEQAP::firstParamOfBand (b) + 1);
        if (freq != nullptr)
            freq->setNormalisedValue (positionToFrequencyValue (*freq, position), true, 0.0);
        if (second != nullptr)
            second->setNormalisedValue (yValue, true, 0.0);
        // selectedBand was reset to -1 above, so this call always runs in full and links the new
        // band's parameters.
        selectBand (b);
        sendChangeMessage();
        return;
    }
}

// Joins the menus of the band's first two parameters into one. The first keeps its item ids and
// the second's are shifted, which lets handleBandMenuResult tell them apart; the first menu's ids
// must therefore stay below secondParamMenuOffset.
juce::PopupMenu ParaFreqGraph::buildBandMenu (int band)
{
    juce::PopupMenu menu;
    auto* freq = eq.getParam (TandricEQAP::firstParamOfBand (band));
    auto* second = eq.getParam (TandricEQAP::firstParamOfBand (band) + 1);
    if (freq != nullptr)
        menu.addSubMenu (freq->getName (10), buildParameterMenu (*freq, false));
    if (second != nullptr)
    {
        juce::PopupMenu offset;
        juce::PopupMenu source = buildParameterMenu (*second, false);
        // The second parameter's ids move up by the offset, so each choice finds its own parameter.
        std::function<juce::PopupMenu (const juce::PopupMenu&)> shifted = [&shifted] (const juce::PopupMenu& m)
        {
            juce::PopupMenu out;
            juce::PopupMenu::MenuItemIterator it (m);
            while (it.next())
            {
                auto item = it.getItem();
                // Nested menus are rebuilt by the same function, which captures itself by
                // reference and so has to be a named std::function.
                if (item.subMenu != nullptr)
                    item.subMenu = std::make_unique<juce::PopupMenu> (shifted (*item.subMenu));
                // Id 0 marks an entry that returns no choice, so it stays 0.
                if (item.itemID != 0)
                    item.itemID += secondParamMenuOffset;
                out.addItem (std::move (item));
            }
            return out;
        };
        menu.addSubMenu (second->getName (10), shifted (source));
    }
    return menu;
}

void ParaFreqGraph::handleBandMenuResult (int result, int band)
{
    // A dismissed menu reports 0 and ends here.
    if (result <= 0 || band < 0 || band >= TandricEQAP::numBands)
        return;
    // This undoes the shift made in buildBandMenu: a result of secondParamMenuOffset + 3 becomes
    // choice 3 of the second parameter.
    const bool second = result >= secondParamMenuOffset;
    auto* p = eq.getParam (TandricEQAP::firstParamOfBand (band) + (second ? 1 : 0));
    applyParameterMenuChoice (second ? result - secondParamMenuOffset : result, p, this);
}

//==============================================================================
ParaFreqGraph::BandLayerKey ParaFreqGraph::currentBandLayerKey (const juce::Image& image) const
{
    BandLayerKey key;
    key.imageWidth = image.getWidth();
    key.imageHeight = image.getHeight();
    key.width = getWidth();
    key.height = getHeight();
    key.rangeTop = rangeTop;
    key.rangeBottom = rangeBottom;
    key.selectedBand = selectedBand;
    key.responseVersion = eq.responseVersion;
    key.curveColour = findColour (StyleSheet::textColourId, true).getARGB();
    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        auto& band = key.bands[(size_t) b];
        band.set = bandIsSet (b);
        // Unset bands keep the key's default fields, so changes to their parameters do not cause a
        // redraw.
        if (! band.set)
            continue;
        band.enabled = eq.bands.getUnchecked (b)->bandEnabled.load (std::memory_order_relaxed);
        band.dot = getHandlePosition (b, false);
        band.ring = getHandlePosition (b, true);
    }
    return key;
}

// Draws handles, band curves and the combined curve into the cached layer. toScreen takes response
// values to component coordinates, and the graphics transform then takes those to the layer's
// pixels, which may be denser.
void ParaFreqGraph::drawBandLayer (juce::Image& layer, const juce::AffineTransform& toScreen)
{
    const float h = (float) getHeight();
    layer.clear (layer.getBounds());
    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::scale ((float) layer.getWidth() / (float) getWidth(), (float) layer.getHeight() / h));
    const float zeroY = (1.0f - (0.0f - rangeBottom) / span()) * h;

    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        if (!bandIsSet (b))
            continue;
        const bool enabled = eq.bands.getUnchecked (b)->bandEnabled.load (std::memory_order_relaxed);
        auto c = bandColourOf (b);
        if (!enabled)
            c = c.withSaturation (0.0f).withAlpha (0.66f);

        // The small dot follows the modulated frequency, while the larger ring stays at the
        // parameter's own value.
        const auto dot = getHandlePosition (b, false);
        const auto ring = getHandlePosition (b, true);
        g.setColour (c.withMultipliedAlpha (0.5f));
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (dot));
        g.setColour (c);
        g.drawEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (dot), 1.2f);

        const auto ringColour = c.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);
        const auto ringFill = ringColour.withMultipliedAlpha (0.66f);
        g.setColour (ringFill);
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (ring));
        g.setColour (ringColour);
        g.drawEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (ring), 1.6f);

        const float d = dot.getDistanceFrom (ring);
        // The line starts 6 pixels from the dot's centre and stops 14 short of the ring's. Those
        // add up to 20, so below this distance it would run backwards; at 30 it spans 6 to 16.
        if (d > 20.0f)
        {
            const auto direction = (ring - dot) / d;
            g.setColour (ringFill);
            g.drawLine ({ dot + direction * 6.0f, ring - direction * 14.0f }, 1.0f);
        }

        // A disabled band shows its grey handles but no curve.
        if (!enabled)
            continue;
        auto bandCurve = eq.getResponsePath (b);
        bandCurve.applyTransform (toScreen);
        const auto fill = bandFill (b);
        juce::ColourGradient gradient (fill.withAlpha (0.4f), dot.x, juce::jmin (0.0f, dot.y - zeroY), fill.withAlpha (0.0f),
                                       dot.x, h, true);
        gradient.addColour (0.33, fill.withAlpha (0.3f));
        gradient.addColour (0.66, fill.withAlpha (0.075f));
        if (b == selectedBand)
        {
            g.setColour (fill.withAlpha (0.5f));
            g.strokePath (bandCurve, juce::PathStrokeType (1.0f));
        }
        g.setGradientFill (gradient);
        g.fillPath (bandCurve);
    }

    // applyTransform changes a path in place, so a copy is moved to the screen and combinedCurve
    // keeps its response values.
    auto combined = combinedCurve;
    combined.applyTransform (toScreen);
    g.setColour (findColour (StyleSheet::textColourId, true).withAlpha (0.66f));
    g.strokePath (combined, juce::PathStrokeType (1.3f));
}

juce::Colour ParaFreqGraph::bandFill (int band) const
{
    auto fill = bandColourOf (band);
    if (band != selectedBand)
        fill = fill.withMultipliedAlpha (0.3f).withMultipliedBrightness (0.6f).withMultipliedSaturation (0.8f);
    return fill;
}

void ParaFreqGraph::drawGraph()
{
    if (!isReadyToPaint() || getWidth() <= 0 || getHeight() <= 0)
        return;
    updateShiftedColours();
    auto& image = images[bufferFlag ? 1 : 0];
    if (!image.isValid())
        return;

    const float w = (float)getWidth(), h = (float)getHeight();
    // The response must be computed before its paths are fetched; index -1 asks for the combined
    // one.
    eq.computeResponseCurve (getWidth());
    combinedCurve = eq.getResponsePath (-1);

    const auto curveBounds = combinedCurve.getBounds();
    // The path stores response values as y, growing upwards, so the rectangle's getBottom is the
    // curve's largest value.
    float top = combinedCurve.isEmpty() ? 24.0f : juce::jmax (24.0f, curveBounds.getBottom());
    float bottom = -24.0f;
    for (int b = 0; b < TandricEQAP::numBands; ++b)
        if (bandIsSet (b))
            if (auto* second = eq.getParam (TandricEQAP::firstParamOfBand (b) + 1))
            {
                // Each handle gets a 10% margin: a parameter at 1.0 gives 26.4. Headroom of a
                // tenth of the range is then added at the top, making 31.44 over a bottom of -24.
                const float g = (second->getValue() * 48.0f - 24.0f) * 1.1f;
                top = juce::jmax (top, g);
                bottom = juce::jmin (bottom, g);
            }
    top += (top - bottom) * 0.1f;

    // A redraw either counts the hold down or moves the range, never both.
    if (top > rangeTop || bottom < rangeBottom)
    {
        rangeTop = top;
        rangeBottom = bottom;
        rangeHold = 30;
    }
    else if (rangeTop == top && rangeBottom == bottom)
        rangeHold = 30;
    else if (rangeHold > 0)
        --rangeHold;
    else
    {
        rangeTop = 0.9f * rangeTop + 0.1f * top;
        rangeBottom = 0.9f * rangeBottom + 0.1f * bottom;
        // Easing alone would creep towards the target, changing the layer key and forcing a redraw
        // each time; the snap ends that.
        if (std::abs (rangeTop - top) < 0.01f)
            rangeTop = top;
        if (std::abs (rangeBottom - bottom) < 0.01f)
            rangeBottom = bottom;
    }
    diffView.setDifferenceRange (rangeBottom, rangeTop);

    if (bandIsSet (selectedBand) && eq.bands.getUnchecked (selectedBand)->bandEnabled.load (std::memory_order_relaxed))
    {
        const float slope = eq.getParam (TandricEQAP::firstParamOfBand (selectedBand) + 3) != nullptr
                                ? eq.getParam (TandricEQAP::firstParamOfBand (selectedBand) + 3)->getPlainValue()
                                : 12.0f;
        // A steeper slope narrows the highlight: 12 gives a half width of about 0.289 and 48 gives
        // 0.195, as fractions of the graph's width.
        const float halfWidth = (1.0f - slope / 12.0f * 0.125f) * 0.25f + 0.07f;
        const auto centre = getHandlePosition (selectedBand, false).x / w;
        for (auto* view : { &inputView, &outputView, &diffView })
            view->setHighlight (bandFill (selectedBand), centre, halfWidth);
    }

    // The bands' curves and handles and the combined curve change only with the bands, the range and the size:
    // they are drawn into a layer of their own when one of those changed, and each frame lays the layer on the
    // background and adds the spectra, which move with the sound.
    const auto key = currentBandLayerKey (image);
    // The key holds the range, so it is taken after the easing above; while the range is still
    // moving, the layer is redrawn each time.
    if (! bandLayer.isValid() || bandLayer.getBounds() != image.getBounds() || ! (key == bandLayerKey))
    {
        if (bandLayer.getBounds() != image.getBounds())
            bandLayer = juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        const float s = span();
        const int points = eq.combinedResponse.size();
        // Shifting by -rangeTop and scaling by the negative factor puts rangeTop at y = 0 and
        // flips the axis. With a range of -24 .. 24 and a height of 240, a value of 12 lands at y
        // = 60. The check on points avoids dividing by zero.
        const auto toScreen = juce::AffineTransform::translation (0.0f, -rangeTop)
                                  .scaled (points > 1 ? w / (float)(points - 1) : 1.0f, -h / s);
        drawBandLayer (bandLayer, toScreen);
        bandLayerKey = key;
        ++bandLayerDraws;
    }

    image.clear (image.getBounds(), findColour (StyleSheet::trackColourId, true));
    juce::Graphics g (image);
    // The layer is already in image pixels, so it goes down before the scale is set; the spectra
    // paint in component coordinates and need that scale.
    g.drawImageAt (bandLayer, 0, 0);
    g.addTransform (juce::AffineTransform::scale ((float)image.getWidth() / w, (float)image.getHeight() / h));

    if (options.type == 0)
        outputView.paint (g);
    else if (options.type == 1)
    {
        inputView.paint (g);
        outputView.paint (g);
    }
    else if (options.type == 2)
        diffView.paint (g);
}

void ParaFreqGraph::drawOverlay (juce::Graphics& g)
{
    // The grid takes the eased range rather than a fixed one, so its lines move together with the
    // curves.
    drawFrequencyGrid (g, (float)getWidth(), (float)getHeight(), rangeBottom, rangeTop,
                       findColour (StyleSheet::textColourId, true));
}

void ParaFreqGraph::resized()
{
    // The base's layout runs first, since the options button is placed from infoButton's bounds.
    XY_Graph::resized();
    // drawGraph paints the views by hand, so their size has to follow this component's here.
    for (auto* view : { &inputView, &outputView, &diffView })
        view->setSize (getWidth(), getHeight());
    optionsButton.setBounds (infoButton.getRight(), infoButton.getY(), 20, 20);
    optionsButton.setVisible (getHeight() > 100);
}
