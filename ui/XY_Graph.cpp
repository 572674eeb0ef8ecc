/*
 * Draws a two-axis control whose picture lives in a pair of images, and lets a drag set two linked
 * parameters at once. Mouse positions become values from 0 to 1, and values are turned back into
 * pixels for the markers and the trail. The inner canvas calls paintCanvas, which refreshes the
 * images through drawGraph when needsRepaint asks for it and then lays markers, overlay and sheen
 * on top. bufferFlag and imageValid carry state from one paint to the next, so the steps in
 * paintCanvas depend on their order.
 */
#include "ui/XY_Graph.h"

#include "framework/InternalPlugin.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

namespace
{
// Takes the larger magnitude, so modulation that only goes down counts too: a maximum of 0.1 and a
// minimum of -0.3 give 0.3.
float modulationOf (const ParameterValueObject& vo)
{
    return juce::jmax (std::abs (vo.audioModMax.load()), std::abs (vo.audioModMin.load()));
}

void drawMarker (juce::Graphics& g, juce::Point<float> centre, juce::Colour colour)
{
    const auto area = juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre);
    g.setColour (colour.withMultipliedAlpha (0.6f));
    g.fillEllipse (area);
    g.setColour (colour);
    g.drawEllipse (area, 1.3f);
}
} // namespace

juce::Colour effectiveTint (const MidiParam& param)
{
    const auto* p = &param;
    // The limit of 64 steps ends the walk even when the mirror sources form a ring, which would
    // otherwise loop for ever.
    for (int guard = 0; guard < 64 && p->getMirrorSource() != nullptr; ++guard)
        p = p->getMirrorSource();
    return p->tint;
}

//==============================================================================
XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& owner) : graph (owner)
{
    // The canvas covers the whole graph and lies above the button, so it must let clicks through:
    // otherwise neither the graph nor the button would get them.
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    if (getPeer() == nullptr)
        return;
    graph.paintCanvas (g, *this);
}

//==============================================================================
XY_Graph::XY_Graph (InternalPlugin* owner, int xParamIndex, int yParamIndex) : processor (owner)
{
    if (owner != nullptr && xParamIndex != -1 && yParamIndex != -1)
    {
        xParam = owner->getParam (xParamIndex);
        yParam = owner->getParam (yParamIndex);
    }

    for (auto& image : images)
        image = juce::Image (juce::Image::ARGB, 500, 500, true);

    infoButton.setButtonText ("i");
    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState (true, juce::dontSendNotification);
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff555555));
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    infoButton.onClick = [this]
    {
        showOverlay = infoButton.getToggleState();
        repaint();
    };
    addAndMakeVisible (infoButton);
    infoButton.setVisible (false);

    canvas = std::make_unique<GraphCanvas> (*this);
    if (! sharedData->fadeTemplate.isValid())
        sharedData->fadeTemplate = MySharedData::makeFadeTemplate();
    addAndMakeVisible (*canvas);
}

XY_Graph::~XY_Graph()
{
    // Destroyed first, while the graph is still whole: the canvas refers back to it, and members
    // declared after the canvas would otherwise go before it.
    canvas.reset();
}

//==============================================================================
float XY_Graph::xToValue (float x) const
{
    return juce::jlimit (0.0f, 1.0f, x / (float) juce::jmax (1, getWidth()));
}

float XY_Graph::yToValue (float y) const
{
    // Pixels grow downwards and values upwards, hence the flip: at a height of 200, y = 150 gives
    // 0.25, and valueToY turns 0.25 back into 150.
    return juce::jlimit (0.0f, 1.0f, 1.0f - y / (float) juce::jmax (1, getHeight()));
}

float XY_Graph::valueToX (float v) const
{
    return (float) getWidth() * juce::jlimit (0.0f, 1.0f, v);
}

float XY_Graph::valueToY (float v) const
{
    return (float) getHeight() * (1.0f - juce::jlimit (0.0f, 1.0f, v));
}

//==============================================================================
void XY_Graph::mouseDown (const juce::MouseEvent& e)
{
    if (! isLinked())
        return;
    const auto x = xToValue (e.position.x), y = yToValue (e.position.y);
    xParam->beginChangeGesture();
    xParam->setNormalisedValue (x, true, 0.0);
    yParam->beginChangeGesture();
    yParam->setNormalisedValue (y, true, 0.0);
}

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NoCursor);
    if (! isLinked())
        return;
    xParam->setNormalisedValue (xToValue (e.position.x), true, 0.0);
    yParam->setNormalisedValue (yToValue (e.position.y), true, 0.0);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    // JUCE 7.0.5 builds the Linux dragging-hand cursor from GIF data whose decoding reads out of bounds: the
    // pointing hand stands in for it.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    if (! isLinked())
        return;
    xParam->endChangeGesture();
    yParam->endChangeGesture();
}

//==============================================================================
void XY_Graph::resized()
{
    // Below this size the old images stay, so no image without pixels is ever requested. Above it
    // the buffer limits apply: a 1920 x 600 graph gets 1280 x 600 images, which paintCanvas
    // stretches.
    if (getWidth() > 40 && getHeight() > 10)
    {
        const auto colour = findColour (StyleSheet::panelColourId);
        for (auto& image : images)
        {
            image = juce::Image (juce::Image::ARGB, juce::jmin (getWidth(), maxBufferWidth),
                                 juce::jmin (getHeight(), maxBufferHeight), false);
            image.clear (image.getBounds(), colour);
        }
    }
    canvas->setBounds (getLocalBounds());
    infoButton.setBounds (0, 0, 20, 20);
}

// A disabled component, or a processor whose enabled parameter is 0, freezes the picture.
// Otherwise a graph without links redraws at each paint, and a linked one only while both
// parameters are enabled.
bool XY_Graph::needsRepaint()
{
    if (! isEnabled())
        return false;
    if (auto* p = processor.get(); p != nullptr && p->getEnabledParam().getValue() == 0.0f)
        return false;
    if (! isLinked())
        return true;
    return xParam->isEnabled() && yParam->isEnabled();
}

void XY_Graph::paintCanvas (juce::Graphics& g, juce::Component& c)
{
    const auto repaintAsked = needsRepaint();
    // The imageValid test forces a first drawing even when the graph starts out frozen, so that
    // there is a picture to show.
    if (repaintAsked || ! imageValid)
    {
        drawGraph();
        imageValid = true;
    }
    else
    {
        // While frozen, both images hold the same picture, whichever one the flag picks.
        // createCopy gives the second its own pixels instead of a shared handle.
        images[1] = images[0].createCopy();
    }

    if (imageValid)
        g.drawImage (images[bufferFlag ? 1 : 0], c.getLocalBounds().toFloat());

    if (repaintAsked && drawMarkers)
        drawParameterMarkers (g);

    if (showOverlay)
        drawOverlay (g);

    // The flip follows the blit, so that drawGraph and drawImage work from the same flag value
    // within one paint.
    if (repaintAsked)
        bufferFlag = ! bufferFlag;

    paintScreenLight (g, c);
}

//==============================================================================
void XY_Graph::drawParameterMarkers (juce::Graphics& g)
{
    if (! isLinked())
        return;
    auto& x = *xParam;
    auto& y = *yParam;

    const auto vx = x.getValue(), vy = y.getValue();
    const auto mx = juce::jlimit (0.0f, 1.0f, vx + x.getPublishedModulation());
    const auto my = juce::jlimit (0.0f, 1.0f, vy + y.getPublishedModulation());

    drawTrail (g, mx, my);

    if (getWidth() < 10 || getHeight() < 10)
        return;

    const juce::Point<float> base (valueToX (vx), valueToY (vy));
    drawMarker (g, base, findColour (StyleSheet::accentColourId));

    const juce::Point<float> moved (valueToX (mx), valueToY (my));
    const auto d = base.getDistanceFrom (moved);
    auto lineColour = effectiveTint (x).interpolatedWith (effectiveTint (y), 0.5f);
    // The modulated marker and its line fade in with distance: no alpha at 8 pixels, half of 0.33
    // at 12, the full 0.33 from 16 on.
    lineColour = lineColour.withMultipliedAlpha (0.33f * juce::jlimit (0.0f, 1.0f, (d - 8.0f) / 8.0f));

    if (d > 14.0f)
    {
        // The line keeps 7 pixels from both centres, 2 more than a marker's radius: at d = 20 it
        // runs from 7 to 13. The bound of 14 keeps its ends from crossing and rules out a division
        // by zero.
        const auto direction = (moved - base) / d;
        g.setColour (lineColour);
        g.drawLine ({ base + direction * 7.0f, base + direction * (d - 7.0f) }, 1.0f);
    }
    if (d > 8.0f)
        drawMarker (g, moved, lineColour);
}

juce::Colour XY_Graph::trailColour() const
{
    const auto* xo = xParam != nullptr ? xParam->getValueObject() : nullptr;
    const auto* yo = yParam != nullptr ? yParam->getValueObject() : nullptr;
    if (xo == nullptr || yo == nullptr)
        return {};
    // One modulated parameter gives its own colour, two give the midpoint, and none falls through
    // to the colour of y.
    const auto xModulated = modulationOf (*xo) > 0.0f, yModulated = modulationOf (*yo) > 0.0f;
    const auto colour = xModulated && yModulated ? xo->audioModColour.interpolatedWith (yo->audioModColour, 0.5f)
                        : xModulated             ? xo->audioModColour
                                                 : yo->audioModColour;
    // The HSL lightness becomes the HSB brightness.
    return juce::Colour (colour.getHue(), colour.getSaturation(), 0.75f * colour.getLightness(), 1.0f);
}

std::vector<XY_Graph::TrailDot> XY_Graph::trailDots (float mx, float my) const
{
    std::vector<TrailDot> dots;
    const auto* xo = xParam != nullptr ? xParam->getValueObject() : nullptr;
    const auto* yo = yParam != nullptr ? yParam->getValueObject() : nullptr;
    if (xo == nullptr || yo == nullptr)
        return dots;

    const auto xCount = xo->modHistoryIndex.load (std::memory_order_relaxed);
    const auto yCount = yo->modHistoryIndex.load (std::memory_order_relaxed);
    const auto n = juce::jmax (xCount, yCount);
    if (n <= 0)
        return dots;

    constexpr auto ring = ParameterValueObject::historySize;
    const auto k = juce::jmin (n, trailLength);
    for (int i = 0; i < k; ++i)
    {
        // Walks the last k entries, oldest first, wrapped into the ring: with n = 100 and k = 48,
        // i covers entries 52 to 99.
        const auto r = (n - k + i) % ring;
        const auto ox = xCount == 0 ? 0.0f : xo->modHistory[(size_t) r];
        const auto oy = yCount == 0 ? 0.0f : yo->modHistory[(size_t) r];
        if (ox == 0.0f && oy == 0.0f)
            continue;

        // The oldest dot has fraction 0, so size 2.9 and alpha 0.02; the newest of 48 has 47/48,
        // so about 2.51 and 0.098. Older dots are slightly wider and much fainter.
        const auto fraction = (float) i / (float) k;
        dots.push_back ({ r,
                          { valueToX (juce::jlimit (0.0f, 1.0f, mx + ox)), valueToY (juce::jlimit (0.0f, 1.0f, my + oy)) },
                          (1.0f - fraction) * 0.4f + 2.5f,
                          fraction * 0.08f + 0.02f });
    }
    return dots;
}

void XY_Graph::drawTrail (juce::Graphics& g, float mx, float my)
{
    const auto dots = trailDots (mx, my);
    if (dots.empty())
        return;
    const auto colour = trailColour();
    const std::pair<float, float> rings[] = { { 16.0f, 0.3f }, { 11.0f, 0.6f }, { 7.0f, 0.85f }, { 4.0f, 1.0f } };
    for (const auto& dot : dots)
        for (auto [diameter, alpha] : rings)
        {
            g.setColour (colour.withAlpha (alpha * dot.alpha));
            g.fillEllipse (juce::Rectangle<float> (diameter * dot.size, diameter * dot.size).withCentre (dot.centre));
        }
}

//==============================================================================
void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    if (! isShowing() || getWidth() < 50 || getHeight() < 50 || ! sharedData->showDebug)
        return;

    // The measurement pauses while the mouse is over the graph or its children, and the last
    // figure stays on show.
    if (! isMouseOver (true))
    {
        const auto now = clock();
        const auto elapsed = now - lastPaintTime;
        if (elapsed <= 0.0)
            return;
        fps = (float) (1.0 / elapsed);
        lastPaintTime = now;
    }

    if (fps > 1.0f)
    {
        g.setColour (juce::Colours::white);
        g.setFont (30.0f);
        g.drawText ("FPS " + juce::String ((int) fps), juce::Rectangle<int> (10, 35, 100, 30),
                    juce::Justification::centredLeft, true);
    }
}
