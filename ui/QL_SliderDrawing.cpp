// How a QL_Slider paints itself: derived colours, the cached knob layers, the bar, the switch, the fader and the
// link-mode overlay, plus the layout of its label and layers.
#include "ui/QL_Slider.h"

#include "framework/MidiParam.h"
#include "framework/ModulationSource.h"
#include "framework/MySharedData.h"
#include "ui/KnobArtwork.h"
#include "ui/QL_Button.h"
#include "ui/SharedKnobCache.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// Angles are in radians, clockwise from straight up. Proportion 0 lies at 225 degrees (lower
// left), 0.5 at 360 (straight up) and 1 at 495, which is 135 (lower right).
constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
constexpr float sweep = juce::MathConstants<float>::pi * 1.5f;

float angleFor (float proportion)
{
    return startAngle + proportion * sweep;
}

juce::Path segment (juce::Rectangle<float> square, float from, float to, float inner)
{
    juce::Path p;
    p.addPieSegment (square, from, to, inner);
    return p;
}

// The smallest area of the image outside which every pixel is zero (empty for a blank image).
juce::Rectangle<int> nonZeroBounds (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int left = data.width, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < data.height; ++y)
    {
        // Each pixel is read as one 32-bit word, so the image has to be in ARGB format.
        const auto* row = reinterpret_cast<const juce::uint32*> (data.getLinePointer (y));
        int first = 0;
        while (first < data.width && row[first] == 0)
            ++first;
        if (first == data.width)
            continue;
        int last = data.width - 1;
        // Blank rows were skipped above, so a set pixel exists and this scan cannot run past the
        // start of the row.
        while (row[last] == 0)
            --last;
        left = juce::jmin (left, first);
        right = juce::jmax (right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    if (top < 0)
        return {};
    // right and bottom name the last set pixels while a rectangle's far edges are exclusive, hence
    // the + 1: a single pixel at (3, 5) gives a 1 by 1 area there.
    return juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}
} // namespace

//==============================================================================
void QL_Slider::recolour (juce::Image& image, juce::Colour colour)
{
    if (!image.isValid())
        return;

    // Raising the colour to full brightness means only its hue and saturation count; the light and
    // dark of the result come from the picture. With a full colour of (1, 0.5, 0), a pixel whose
    // largest channel is 100 becomes (100, 50, 0).
    const auto full = colour.withBrightness (1.0f);
    const auto r = full.getFloatRed(), gr = full.getFloatGreen(), b = full.getFloatBlue();

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
    {
        auto* row = data.getLinePointer (y);
        for (int x = 0; x < data.width; ++x)
        {
            auto* px = reinterpret_cast<juce::PixelARGB*> (row + x * data.pixelStride);
            const auto alpha = px->getAlpha();
            if (alpha == 0)
                continue;
            // Premultiplied: the largest channel is brightness x alpha already.
            const auto v = (float)juce::jmax (px->getRed(), px->getGreen(), px->getBlue());
            // v is at most alpha and the factors are at most 1, so no channel exceeds alpha and
            // the pixel stays validly premultiplied.
            px->setARGB (alpha, (juce::uint8)juce::roundToInt (r * v), (juce::uint8)juce::roundToInt (gr * v),
                         (juce::uint8)juce::roundToInt (b * v));
        }
    }
}

// Marks all layers for redrawing, makes this knob's own track copy in the current track colour,
// and builds the shared body frames if no knob has done so yet. deriveColours calls it when the
// base colour changes.
void QL_Slider::loadKnobGraphics()
{
    // The graphics are parsed once for every knob of the process; a knob copies only the track, which it
    // recolours.
    knobGraphicsParsed = true;
    for (int i = 0; i < KnobArtwork::numLayers; ++i)
    {
        auto& layer = layers[(size_t)i];
        layer.working = nullptr;
        layer.dirty = true;
        layer.lastFrame = -1;
    }

    if (const auto* track = knobCache->getArtwork (0))
    {
        layers[0].working = track->createCopy();
        layers[0].working->replaceColour (juce::Colours::white, findColour (StyleSheet::trackColourId));
    }

    // The first knob to get here draws the body once at frameSize and hands it to the cache; later
    // knobs find the frames built and skip this.
    if (!knobCache->areFramesBuilt())
        if (const auto* knobBody = knobCache->getArtwork (1))
        {
            constexpr auto size = SharedKnobCache::frameSize;
            juce::Image body (juce::Image::ARGB, size, size, true);
            {
                juce::Graphics g (body);
                knobBody->draw (g, 1.0f, juce::AffineTransform::scale ((float)size / KnobArtwork::getViewBoxSize (1)));
            }
            layers[1].image = body;
            knobCache->fillFrames (body);
        }
}

// Draws one layer in the control's own coordinates, tints it and records the trimmed part that
// drawLayer blits. Clearing dirty here keeps the result in use until a size, position, colour or
// angle change asks for a new one.
void QL_Slider::renderLayer (int index, juce::Rectangle<float> square, float angle, juce::Colour colour)
{
    auto& layer = layers[(size_t)index];
    const auto w = juce::jmin (getWidth(), 120), h = juce::jmin (getHeight(), 120);

    // An image of the right size is reused but must be cleared, or the previous angle would show
    // through under the new drawing.
    if (layer.image.getWidth() != w || layer.image.getHeight() != h)
        layer.image = juce::Image (juce::Image::ARGB, w, h, true);
    else
        layer.image.clear (layer.image.getBounds());

    if (const auto* drawing = layer.working != nullptr ? layer.working.get() : knobCache->getArtwork (index))
    {
        juce::Graphics g (layer.image);
        const auto box = KnobArtwork::getViewBoxSize (index);
        if (index == 0)
        {
            // The track is never turned: it is scaled to fit both its box width and 160 drawing
            // units of height, centred across the square and set against its top.
            const auto scale = juce::jmin (square.getWidth() / box, square.getHeight() / 160.0f);
            const auto x = square.getCentreX() - box * scale * 0.5f;
            drawing->draw (g, 1.0f, juce::AffineTransform::scale (scale).translated (x, square.getY()));
        }
        else
        {
            // The order matters: scale, move into the square, then turn about the square's centre.
            // Turning before the move would swing the drawing around a different point.
            const auto scale = square.getWidth() / box;
            drawing->draw (g, 1.0f,
                                 juce::AffineTransform::scale (scale)
                                     .translated (square.getX(), square.getY())
                                     .rotated (angle, square.getCentreX(), square.getCentreY()));
        }
    }

    recolour (layer.image, colour);
    layer.dirty = false;

    // Measured last, when the pixels are final. The clipped image shares the pixels of image
    // instead of copying them, and a blank layer leaves drawn invalid, which drawLayer skips.
    const auto drawn = nonZeroBounds (layer.image);
    layer.drawn = drawn.isEmpty() ? juce::Image() : layer.image.getClippedImage (drawn);
    layer.drawnOrigin = drawn.getPosition();
}

void QL_Slider::drawLayer (juce::Graphics& g, const Layer& layer) const
{
    // Blending a pixel of zeros leaves the one below as it was, so the trimmed blit gives the whole one's pixels.
    if (!trimLayers)
        g.drawImageAt (layer.image, 0, 0);
    else if (layer.drawn.isValid())
        g.drawImageAt (layer.drawn, layer.drawnOrigin.x, layer.drawnOrigin.y);
}

juce::Image QL_Slider::makeLayer1Frame (int frameIndex, int size)
{
    const auto& frame = knobCache->getFrame (frameIndex);
    if (!frame.isValid() || size <= 0)
        return {};

    // An Image shares its pixels when copied, so a frame used at its own size needs createCopy;
    // otherwise recolour would tint the cached frame for every knob.
    auto image = size == SharedKnobCache::frameSize ? frame.createCopy()
                                                      : frame.rescaled (size, size, juce::Graphics::highResamplingQuality);
    recolour (image, baseColour);
    return image;
}

float QL_Slider::getLayer2Angle() const
{
    const auto bounds = getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
    if (display == nullptr)
        return 0.0f;

    // The angle, clockwise from straight up, from the control's centre to the middle of the top
    // edge of the display's usable area. For an area 1000 wide starting at (0, 0) and a centre at
    // (200, 300) it is atan2 (300, 300), or 45 degrees to the right.
    const auto area = display->userArea.toFloat();
    const auto centre = bounds.toFloat().getCentre();
    return std::atan2 (area.getCentreX() - centre.x, centre.y - area.getY());
}

//==============================================================================
void QL_Slider::deriveColours (MidiParam& p)
{
    // Comes first because the desaturation and the hover tint below depend on isEnabled.
    setEnabled (p.isEnabled());
    updateShiftedColours();
    copyAllExplicitColoursTo (label);

    auto* vo = p.getValueObject();
    // A stored colour that is fully transparent counts as not set, and the style's control colour
    // takes its place.
    auto base = vo->getStoredColour().getAlpha() > 0 ? vo->getStoredColour().withAlpha (1.0f)
                                                     : findColour (StyleSheet::controlColourId);
    base = base.withBrightness (0.75f);
    if (!isEnabled())
        base = base.withMultipliedSaturation (0.5f);

    // Compared before the hover and learning tints are added, so those do not reload the graphics;
    // layers 1 and 3 pick the tints up through their colour keys.
    if (base != loadedColour || !knobGraphicsParsed)
    {
        loadedColour = base;
        baseColour = base;
        loadKnobGraphics();
    }

    baseColour = base;
    // With the base brightness fixed at 0.75, the middle shade has 0.375 and the dark one 0.1875.
    midColour = base.withMultipliedBrightness (0.5f);
    darkColour = base.withMultipliedBrightness (0.25f);

    if (isMouseOver (true) && isEnabled())
    {
        // 0.75 times 1.3 is 0.975, so a hovered knob stays just below full brightness.
        baseColour = baseColour.withMultipliedBrightness (1.3f);
        midColour = midColour.withMultipliedBrightness (1.3f);
        darkColour = darkColour.withMultipliedBrightness (1.3f);
    }

    if (p.isWaitingForMidi())
    {
        const auto towards = p.isMapped() ? juce::Colours::orange : juce::Colours::green;
        baseColour = baseColour.interpolatedWith (towards, 0.3f);
        midColour = midColour.interpolatedWith (towards, 0.3f);
        darkColour = darkColour.interpolatedWith (towards, 0.3f);
    }
}

void QL_Slider::paint (juce::Graphics& g)
{
    auto* p = param.get();
    if (p == nullptr)
    {
        g.fillAll (findColour (StyleSheet::trackColourId).withAlpha (0.75f));
        return;
    }

    if (p->getValueObject() == nullptr)
    {
        g.setColour (findColour (StyleSheet::trackColourId).withAlpha (0.5f));
        g.fillRect (getLocalBounds().reduced (2));
        return;
    }

    // Runs before the early return because it also sets the enabled state and the label's colours,
    // which a label-only control needs too. The painters read the shades it derives.
    deriveColours (*p);

    const auto w = getWidth(), h = getHeight();
    if (w < 5 || h < 5 || labelOnly)
        return;

    // The two-state test comes first, so such a parameter is drawn as a switch even when a fader
    // style is set.
    if (isTwoState (*p))
        paintSwitch (g, *p);
    else if (style != juce::Slider::RotaryHorizontalVerticalDrag)
        paintFader (g, *p);
    else if (w >= 2 * h && !alwaysKnob && !fixedStyle)
        paintBar (g, *p);
    else if (h > 2 * w && !alwaysKnob && !fixedStyle)
        paintBar (g, *p);
    else
        paintKnob (g, *p);

    if (sharedData->linkMode)
        paintLinkOverlay (g, *p);
}

// Calls span once for each remembered sample that is not zero, oldest first, so newer ones lie on
// top. f is the value with block-rate modulation; the stored highs and lows are offsets from it.
// The caller decides what shape a span has.
void QL_Slider::paintTrail (juce::Graphics& g, const std::function<void (float, float, float)>& span, float f,
                            float alphaScale)
{
    juce::ignoreUnused (g);
    const bool frozen = frozenCount > 0;
    const auto n = frozen ? frozenCount : juce::jmin (trailCount, trailSize);
    for (int i = 0; i < n; ++i)
    {
        float hi, lo;
        if (frozen)
        {
            hi = frozenHigh[(size_t)i];
            lo = frozenLow[(size_t)i];
        }
        else
        {
            const auto index = (size_t)((trailCount - n + i) % trailSize);
            hi = trailHigh[index];
            lo = trailLow[index];
        }
        if (hi == 0.0f && lo == 0.0f)
            continue;

        // Newer samples are stronger: with 48 samples and a scale of 0.05, alpha runs from 0.005
        // for the oldest to about 0.054 for the newest.
        auto alpha = ((float)i / (float)n) * alphaScale + 0.005f;
        if (frozen)
            alpha *= frozenFade;
        // Clamped to the range: f = 0.9 with lo = -0.2 and hi = 0.3 gives a span from 0.7 to 1.
        span (juce::jmax (f + lo, 0.0f), juce::jmin (f + hi, 1.0f), alpha);
    }
}

void QL_Slider::paintKnob (juce::Graphics& g, MidiParam& p)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    if (w <= 25.0f || h <= 25.0f)
        return;

    auto* vo = p.getValueObject();
    const auto a = p.getValue();
    // A NaN has no angle and would never equal the cached one, so nothing is drawn for it.
    if (std::isnan (a))
        return;

    const auto angle = angleFor (a);
    const auto f = juce::jlimit (0.0f, 1.0f, a + p.getPublishedModulation());

    // Keeps 18 pixels of the height and 8 of the width free. A control of 60 by 70 gets a square
    // of 52, starting at x = 4 and y = 4.
    const auto l = std::floor (juce::jmin (h - 18.0f, w - 8.0f));
    if (l < 10.0f)
        return;
    const auto square = juce::Rectangle<float> (std::floor (w * 0.5f - l * 0.5f), 4.0f, l, l);

    // The track does not depend on the value, so only the dirty flag triggers a new rendering.
    if (layers[0].dirty)
        renderLayer (0, square, 0.0f, darkColour);
    drawLayer (g, layers[0]);

    // The arc is rebuilt only when its angle or square changes. The cached angle starts at -1,
    // below the smallest angle of 1.25 pi, so the first paint builds it.
    if (angle != valueArc.angle || square.getX() != valueArc.x || square.getY() != valueArc.y
        || l != valueArc.size)
    {
        valueArc.path = segment (square, startAngle, angle, 0.8f);
        valueArc.angle = angle;
        valueArc.x = square.getX();
        valueArc.y = square.getY();
        valueArc.size = l;
    }
    g.setColour (vo->stepMark ? juce::Colours::red.withAlpha (0.5f) : baseColour.withBrightness (a * 0.65f + 0.35f));
    g.fillPath (valueArc.path);

    const auto maxRange = p.getMaxRange();
    const auto current = p.getCurrentRange();
    // Marks a current range that is narrower than the full one: on a linear 0 to 100 range, limits
    // of 25 and 75 mark the middle half of the sweep.
    if (current.start > maxRange.start || current.end < maxRange.end)
    {
        g.setColour (juce::Colours::yellow.withAlpha (0.3f));
        g.fillPath (segment (square, angleFor (maxRange.convertTo0to1 (current.start)),
                             angleFor (maxRange.convertTo0to1 (current.end)), 0.8f));
    }

    paintTrail (g,
                [&] (float from, float to, float alpha)
                {
                    g.setColour (vo->audioModColour.withAlpha (alpha));
                    g.fillPath (segment (square, angleFor (from), angleFor (to), 0.7f));
                },
                f, 0.05f);

    // f is clamped, so a value already at 1 with positive modulation leaves the two equal and
    // draws no modulation arc.
    if (f != a)
    {
        const auto colour = getParamColour (p);
        g.setColour (colour.withAlpha (0.5f));
        g.fillPath (segment (square, angle, angleFor (f), 0.45f));
        g.setColour (colour);
        g.strokePath (segment (square, angle, angleFor (f), 0.8f), juce::PathStrokeType (1.0f));
    }

    // An eighth is taken off each side, which leaves three quarters: 52 becomes 39.
    const auto inner = square.reduced (l / 8.0f);
    // Maps the sweep to 128 frames: a value of 0.25 gives 31.75 and so frame 32.
    const auto frameIndex = juce::jlimit (0, 127, juce::roundToInt ((angle - startAngle) / sweep * 127.0f));
    const auto colourKey = baseColour.getARGB();
    const bool frameChanged = frameIndex != layers[1].lastFrame || colourKey != layers[1].lastColour;
    // Scaling and tinting a frame is costly, so the result is kept until the frame or colour
    // changes; resized sets lastFrame to -1 to force a new one.
    if (frameChanged)
    {
        layers[1].frame = makeLayer1Frame (frameIndex, juce::roundToInt (inner.getWidth()));
        layers[1].lastFrame = frameIndex;
        layers[1].lastColour = colourKey;
    }
    if (layers[1].frame.isValid())
        g.drawImageAt (layers[1].frame, juce::roundToInt (inner.getX()), juce::roundToInt (inner.getY()));

    // This layer turns with the control's place on the screen, not with the value, so moves and
    // resizes mark it dirty.
    if (layers[2].dirty)
        renderLayer (2, inner, getLayer2Angle(), baseColour);
    drawLayer (g, layers[2]);

    // Keyed on the frame index like layer 1, so a value change too small to reach another frame
    // reuses the picture already drawn.
    if (layers[3].dirty || frameIndex != layers[3].lastFrame || colourKey != layers[3].lastColour)
    {
        renderLayer (3, inner, angle, baseColour);
        layers[3].lastFrame = frameIndex;
        layers[3].lastColour = colourKey;
    }
    drawLayer (g, layers[3]);

    knobAngle = angle;
}

void QL_Slider::paintBar (juce::Graphics& g, MidiParam& p)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const bool vertical = h > w;
    const auto length = juce::jmax (w, h), thickness = juce::jmin (w, h);
    auto* vo = p.getValueObject();

    g.fillAll (findColour (StyleSheet::trackColourId));

    // Restores the transform on return; paint may still draw the link overlay with the same
    // graphics context.
    juce::Graphics::ScopedSaveState state (g);
    // Both directions are drawn as a horizontal bar of length by thickness. For a vertical one, x
    // = 0 lands on the bottom edge and x = length on the top, so the value grows upwards.
    if (vertical)
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (0.0f, h));

    const auto a = p.getValue();
    const auto modulation = p.getPublishedModulation();
    const auto f = juce::jlimit (0.0f, 1.0f, a + modulation);
    // The fill brightens with the value, from half of the middle shade at 0 to nine tenths of it
    // at 1.
    const auto valueColour = midColour.withMultipliedBrightness (a * 0.4f + 0.5f);

    g.setColour (valueColour);
    g.fillRect (juce::Rectangle<float> (1.5f, 1.5f, juce::jmax (a * length, 0.0f), thickness - 3.0f));

    paintTrail (g,
                [&] (float from, float to, float alpha)
                {
                    g.setColour (vo->audioModColour.withAlpha (alpha));
                    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (juce::jmax (from * length, 0.0f), 0.0f,
                                                                             juce::jmin (to * length, length), thickness));
                },
                f, 0.025f);

    // The step mark takes the place of the modulation span; the two are not drawn together.
    if (vo->stepMark)
    {
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (juce::Rectangle<float> (1.5f, 1.5f, juce::jmax ((length - 8.0f) * a, 0.0f), thickness - 3.0f));
    }
    else if (modulation != 0.0f)
    {
        const auto colour = getParamColour (p);
        const auto x1 = a * length, x2 = f * length;
        const auto span = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (x1, x2), 1.5f, juce::jmax (x1, x2),
                                                                      thickness - 1.5f);
        // The gradient runs to the unclamped target while the rectangle stops at the end of the
        // bar. With a = 0.9, modulation 0.3 and length 100, the rectangle covers 90 to 100 and the
        // fade reaches only a third of its strength there.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), x1, 0.0f, colour.withAlpha (0.33f),
                                                 (a + modulation) * length, 0.0f, false));
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    g.setGradientFill (juce::ColourGradient (valueColour.withBrightness (0.0f).withAlpha (0.2f), 0.0f, 0.0f,
                                             valueColour.withBrightness (0.8f).withAlpha (0.2f), 0.0f, h, false));
    // The 1-pixel line straddles the edge of the control, so only its inner half shows.
    g.drawRect (juce::Rectangle<float> (-0.5f, -0.5f, length + 1.0f, thickness + 1.0f), 1.0f);
}

PlacedText QL_Slider::placeSwitchName() const
{
    auto* p = param.get();
    // Repeats the conditions under which paint gets as far as the name, because this can also be
    // called outside painting.
    if (p == nullptr || p->getValueObject() == nullptr || ! isTwoState (*p) || labelOnly || getWidth() < 5
        || getHeight() < 25)
        return {};
    // The switch's name in small letters over its icon.
    return PlacedText{ getName(), juce::Font (10.0f), getLocalBounds().toFloat().withHeight (10.0f),
                       juce::Justification::centred, 1, 0.0f }
        .shrunkToFit();
}

void QL_Slider::paintSwitch (juce::Graphics& g, MidiParam& p)
{
    // The switch draws its own name, so the label must not show it a second time.
    label.setVisible (false);
    auto* vo = p.getValueObject();
    auto area = getLocalBounds().toFloat();

    if (getHeight() >= 25)
    {
        g.setColour (findColour (StyleSheet::textColourId).withMultipliedAlpha (0.7f));
        placeSwitchName().draw (g);
        // The name fills the top 10 pixels and the icon's area starts at 12.
        area = area.withTrimmedTop ((float)juce::jmin (getHeight(), 12));
    }

    auto icon = p.getValue() == 1.0f ? makeButtonOnIconDrawable (*vo) : makeButtonIconDrawable (*vo);
    const auto target = area.reduced (2.0f);
    const auto bounds = icon->getDrawableBounds();
    if (bounds.isEmpty() || target.isEmpty())
        return;

    // The icon shrinks to fit but is not enlarged: 40 by 20 in a target of 20 by 20 gets a scale
    // of 0.5 and becomes 20 by 10.
    const auto scale = juce::jmin (1.0f, target.getWidth() / bounds.getWidth(), target.getHeight() / bounds.getHeight());
    const auto placed = bounds.withSizeKeepingCentre (bounds.getWidth() * scale, bounds.getHeight() * scale)
                            .withCentre (target.getCentre());
    icon->drawWithin (g, placed, juce::RectanglePlacement::centred, 1.0f);
}

void QL_Slider::paintFader (juce::Graphics& g, MidiParam& p)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto a = p.isInverted() ? 1.0f - p.getValue() : p.getValue();
    const auto track = findColour (StyleSheet::trackColourId);
    const auto panel = findColour (StyleSheet::panelColourId);
    const auto control = findColour (StyleSheet::controlColourId);

    if (w > h)
    {
        const auto trackArea = juce::Rectangle<float> (2.0f, h * 0.5f - 5.0f, w - 4.0f, 10.0f);
        g.setColour (track.withAlpha (0.75f));
        g.fillRoundedRectangle (trackArea, 5.0f);
        g.setGradientFill (juce::ColourGradient (panel, 0.0f, trackArea.getY(), findColour (StyleSheet::sectionColourId),
                                                 0.0f, trackArea.getBottom(), false));
        g.drawRoundedRectangle (trackArea, 5.0f, 1.0f);

        // The thumb is 12 wide and its centre stays 6 from either end: at a width of 200 its left
        // edge runs from 0 to 188. The inner jmax keeps the limits in order when the control is
        // narrower than 12.
        const auto x = juce::jlimit (6.0f, juce::jmax (6.0f, w - 6.0f), w * a) - 6.0f;
        const auto thumb = juce::Rectangle<float> (x, 1.0f, 12.0f, h - 2.0f);
        g.setColour (panel);
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient (control, 0.0f, trackArea.getY(), track, 0.0f, trackArea.getBottom(), false));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient (track, 0.0f, trackArea.getY(), control, 0.0f, trackArea.getBottom(), false));
        g.drawRoundedRectangle (juce::Rectangle<float> (x + 1.0f, 2.0f, 10.0f, h - 4.0f), 4.0f, 1.0f);
        return;
    }

    if (h - 4.0f < 24.0f)
        return;

    // A visible label takes its height off the top. With 15 for the label and a control height of
    // 119, the track starts at 17 and is 100 long.
    const auto labelHeight = label.isVisible() ? (float)label.getHeight() : 0.0f;
    const auto top = labelHeight + 2.0f;
    const auto length = h - 4.0f - labelHeight;
    if (length < 20.0f)
        return;

    const auto trackArea = juce::Rectangle<float> (w * 0.5f - 3.0f, top, 6.0f, length);
    const auto b = track.getBrightness();
    g.setColour (track.withAlpha (0.66f));
    g.fillRoundedRectangle (trackArea, 3.0f);
    // fmod wraps a brightness beyond 1 round to dark, so a bright track still gets a contrasting
    // edge: 0.8 + 0.3 becomes 0.1.
    g.setGradientFill (juce::ColourGradient (track.withBrightness (std::fmod (b + 0.3f, 1.0f)), 0.0f, top,
                                             track.withBrightness (std::fmod (b + 0.5f, 1.0f)), 0.0f, top + length, false));
    g.drawRoundedRectangle (trackArea, 3.0f, 1.3f);

    const auto k = juce::jmax (10.0f, std::floor (h / 20.0f));
    // Keeps the whole thumb below the label and above the bottom edge; the jmax keeps the limits
    // in order on a short fader. With height 119, label 15 and k = 10 the centre stays within 21
    // to 113.
    const auto lowest = labelHeight + k * 0.5f + 1.0f, highest = juce::jmax (lowest, h - k * 0.5f - 1.0f);
    const auto centre = juce::jlimit (lowest, highest, top + (1.0f - a) * length);

    const auto modulation = p.getPublishedModulation();
    if (modulation != 0.0f)
    {
        const auto colour = getParamColour (p);
        const auto target = top + juce::jlimit (0.0f, 1.0f, 1.0f - (a + modulation)) * length;
        const auto bar = juce::Rectangle<float>::leftTopRightBottom (w * 0.5f - 2.0f, juce::jmin (centre, target),
                                                                     w * 0.5f + 2.0f, juce::jmax (centre, target));
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, centre, colour.withAlpha (0.5f), 0.0f,
                                                 target, false));
        g.fillRect (bar);
        g.drawRect (bar, 2.0f);
    }

    const auto thumb = juce::Rectangle<float> (0.0f, centre - k * 0.5f, w - 2.0f, k);
    juce::ColourGradient gradient (darkColour.withAlpha (0.9f), 0.0f, centre + 0.1f * k, panel.withAlpha (0.6f), 0.0f,
                                   centre + 0.8f * k, false);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (thumb, h / 3.0f);
    // Changes only the first stop, so the outline follows the same gradient line as the fill but
    // starts brighter.
    gradient.setColour (0, control.withMultipliedBrightness (1.25f));
    g.setGradientFill (gradient);
    g.drawRoundedRectangle (thumb, h / 3.0f, 1.25f);
}

void QL_Slider::paintLinkOverlay (juce::Graphics& g, MidiParam& p)
{
    auto* vo = p.getValueObject();
    // While an audio modulation source is selected, a parameter that does not accept one is just
    // darkened, without hover or link colours.
    if (auto* selected = sharedData->getSelectedMod();
        selected != nullptr && selected->getModType() == modTypeAudio && !vo->acceptsAudioMod)
    {
        g.fillAll (juce::Colours::black.withAlpha (0.5f));
        return;
    }

    const bool over = isMouseOver (true);
    juce::Colour colour;
    if (over)
    {
        colour = sharedData->linkColour.withAlpha (0.3f);
    }
    else if (vo->modLinkCount > 0)
    {
        colour = getParamColour (p);
        // Yellow is left out of the mix; other audio colours shift the parameter's colour by 30
        // percent.
        if (vo->audioModColour != juce::Colours::yellow)
            colour = colour.interpolatedWith (vo->audioModColour, 0.3f);
        colour = colour.withAlpha (0.3f);
    }
    else
    {
        colour = juce::Colours::white.withAlpha (0.125f);
    }

    g.fillAll (colour);
    if (over)
    {
        g.setColour (colour.withAlpha (1.0f));
        g.drawRect (getLocalBounds(), 1);
    }
}

//==============================================================================
void QL_Slider::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (style == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        layers[0].dirty = layers[2].dirty = layers[3].dirty = true;
        // -1 matches no frame index from 0 to 127, so the next paint has to make these pictures
        // again at the new size.
        layers[1].lastFrame = layers[3].lastFrame = -1;

        const auto ratio = (float)w / (float)h;
        // A knob-like shape gets a strip of 12 pixels for its label: at 60 by 70 it runs from y =
        // 58 to 70. Otherwise, as at 200 by 30, the label covers the whole control.
        if (!labelOnly && (alwaysKnob || fixedStyle || (h >= 35 && ratio > 0.5f && ratio < 2.0f)))
            label.setBounds (0, juce::jmin (w, h - 12), w, 12);
        else
            label.setBounds (getLocalBounds());
        label.setJustificationType (juce::Justification::centredBottom);
    }
    else
    {
        label.setBounds (0, 0, w, 15);
    }
}

void QL_Slider::lookAndFeelChanged()
{
    copyAllExplicitColoursTo (label);
    for (auto& layer : layers)
        layer.dirty = true;
    // The transparent default cannot equal a base colour of brightness 0.75, so the next
    // deriveColours reloads the graphics and picks up the new track colour.
    loadedColour = juce::Colour();
    repaint();
}

void QL_Slider::moved()
{
    // Covers a move within the parent; timerCallback detects a move of the whole window.
    layers[2].dirty = true;
    repaint();
}

void QL_Slider::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}
