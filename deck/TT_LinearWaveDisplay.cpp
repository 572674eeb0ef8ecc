#include "deck/TT_LinearWaveDisplay.h"

#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "framework/BarClock.h"
#include "rack/EffectsRack.h"
#include "sampler/CueControlUI.h"
#include "sampler/PadsContainer.h"
#include "sampler/SampleDrops.h"
#include "sampler/SamplePlayer.h"
#include "ui/OpaqueRows.h"
#include "ui/RendererTarget.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// The grid's colour at a gradient position: every bar starts bright at its line and fades to dark just before
// the next one. fromLeft picks the value reached coming from the left at a bar line (the image's right edge).
juce::Colour gridColourAt (double x, double bars, double phase, juce::Colour dark, juce::Colour bright, bool fromLeft)
{
    const auto u = x * bars + phase;
    auto inBar = u - std::floor (u);
    if (fromLeft && inBar == 0.0)
        inBar = 1.0;
    const auto fadeEnd = 1.0 - 0.001 * bars;
    return bright.interpolatedWith (dark, (float) juce::jlimit (0.0, 1.0, fadeEnd > 0.0 ? inBar / fadeEnd : 1.0));
}

// Fills the whole image with the context's horizontal gradient. Every row of such a fill is the same, so when
// the fill is opaque (and replaces what was there) only the first row is filled, and true returned: the caller
// copies it to the others (copyFirstRow) or draws every row from it.
bool fillFirstRow (juce::Graphics& g, juce::Image& image, bool opaque)
{
    if (!opaque || image.getFormat() != juce::Image::ARGB || image.getHeight() < 2)
    {
        g.fillAll();
        return false;
    }

    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (0, 0, image.getWidth(), 1);
    g.fillAll();
    return true;
}

void copyFirstRow (juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto bytes = (size_t)pixels.width * (size_t)pixels.pixelStride;
    for (int y = 1; y < pixels.height; ++y)
        std::memcpy (pixels.getLinePointer (y), pixels.getLinePointer (0), bytes);
}

// Writes an opaque ARGB frame, drawn at the context's origin, into the target's ARGB or RGB pixels within its clip,
// each from the frame's pixel nearest to its centre. False when the formats do not allow it.
bool layNearest (const ScaledRendererTarget& target, const juce::Image& frame)
{
    const auto format = target.image.getFormat();
    if (frame.getFormat() != juce::Image::ARGB || (format != juce::Image::ARGB && format != juce::Image::RGB))
        return false;
    const auto& t = target.transform;
    const auto fw = frame.getWidth(), fh = frame.getHeight();
    const auto covered = juce::Rectangle<float> ((float) fw, (float) fh).transformedBy (t).getSmallestIntegerContainer()
                             .getIntersection (target.image.getBounds());
    const juce::Image::BitmapData out (target.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData in (frame, juce::Image::BitmapData::readOnly);
    const auto source = [] (int device, float scale, float offset, int size)
    { return juce::jlimit (0, size - 1, (int) std::floor (((float) device + 0.5f - offset) / scale)); };
    // The frame's column for each column the frame covers, found once.
    thread_local std::vector<int> columns;
    columns.resize ((size_t) juce::jmax (0, covered.getWidth()));
    for (int x = covered.getX(); x < covered.getRight(); ++x)
        columns[(size_t) (x - covered.getX())] = source (x, t.mat00, t.mat02, fw) * in.pixelStride;
    for (auto area : *target.clip)
    {
        area = area.getIntersection (covered);
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto* row = in.getLinePointer (source (y, t.mat11, t.mat12, fh));
            auto* pixels = out.getPixelPointer (area.getX(), y);
            const auto* column = columns.data() + (area.getX() - covered.getX());
            for (int x = area.getX(); x < area.getRight(); ++x, pixels += out.pixelStride)
            {
                const auto* p = row + *column++;
                pixels[0] = p[0];
                pixels[1] = p[1];
                pixels[2] = p[2];
                if (out.pixelStride == 4)
                    pixels[3] = p[3];
            }
        }
    }
    return true;
}

// The speed bar's length in the strip image's pixels per unit of the deck's speed.
constexpr float speedBarPixelsPerUnit = 25.0f;

juce::Image makeStripImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
}
} // namespace

TT_LinearWaveDisplay::TT_LinearWaveDisplay (Turntable* d)
    : shared (MySharedData::getInstance()), deck (d), scratcher (d)
{
    images[0] = juce::Image (juce::Image::ARGB, 800, 100, true);
    images[1] = juce::Image (juce::Image::ARGB, 800, 100, true);

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (toolStrip);

    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    auto* manager = deck != nullptr ? deck->getOwner() : nullptr;
    const auto players = manager != nullptr ? manager->getSamplePlayers()
                                            : (deck != nullptr ? deck->getSamplePlayers() : juce::Array<SamplePlayer*>());
    auto* firstPlayer = deck != nullptr ? deck->getSamplePlayers().getFirst() : nullptr;

    addTool ("play", "Samplers\nView the samplers on this turntable", sheet != nullptr ? &sheet->playIcon : nullptr,
             new PadsContainer (players, 1));
    addTool ("fx", "FX Rack\nLaunch the effects rack for this turntable", sheet != nullptr ? &sheet->fxRackIcon : nullptr,
             new EffectsRack (deck != nullptr ? deck->getEffectsHost() : nullptr));
    addTool ("cues", "Cues\nSet cue points for samplers and live thruput", sheet != nullptr ? &sheet->cueIcon : nullptr,
             new CueControlUI (firstPlayer));

    // Opens on the pads once the strip is up.
    if (auto* first = toolStrip.getButton (0))
        first->triggerClick();

    followTrackOpacity();
    setSize (100, 100);
}

TT_LinearWaveDisplay::~TT_LinearWaveDisplay()
{
    if (scratcher.isTouching())
        scratcher.endTouch();
}

void TT_LinearWaveDisplay::addTool (const juce::String& name, const juce::String& tooltip, const juce::DrawablePath* icon,
                                    juce::Component* view)
{
    auto* button = new juce::DrawableButton (name, juce::DrawableButton::ImageFitted);
    if (icon != nullptr)
    {
        juce::DrawablePath image;
        image.setPath (icon->getPath());
        image.setFill (juce::Colours::grey);
        image.setStrokeFill (juce::Colours::darkgrey.withAlpha (0.3f));
        image.setStrokeType (juce::PathStrokeType (1.2f));
        button->setImages (&image);
    }
    button->setTooltip (tooltip);
    toolStrip.addView (button, view);
}

//==============================================================================
double TT_LinearWaveDisplay::dragPosition (const juce::MouseEvent& e) const
{
    // The record moves with the picture under the hand: a drag to the left by some pixels brings forward the
    // audio those pixels show (later audio lies to the right), a drag to the right takes it back; upward plays
    // forward at the same scale.
    const auto perPixel = deck != nullptr ? (double) deck->getDisplayStep (getWidth(), (float) barsShown.getValue()) : 0.0;
    return perPixel * (double) (-e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY());
}

void TT_LinearWaveDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.originalComponent != this || deck == nullptr)
        return;
    scratcher.beginTouch (dragPosition (e));
    deck->makeFocused();
}

void TT_LinearWaveDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (scratcher.isTouching())
        scratcher.setPosition (dragPosition (e));
}

void TT_LinearWaveDisplay::mouseUp (const juce::MouseEvent&)
{
    scratcher.endTouch();
}

//==============================================================================
void TT_LinearWaveDisplay::resized()
{
    const auto w = getWidth(), h = getHeight();
    toolStrip.setBounds (4, h / 2 + 4, 266, h / 2 - 8);
    for (auto& image : images)
        image = image.rescaled (juce::jmax (1, w), juce::jmax (1, h), juce::Graphics::lowResamplingQuality);
    composite = makeStripImage (w, h);
}

// Writes the composite's pixels into a software renderer's within its clip, with the sheen laid over those inside
// the frame on the way (the composite holds it under the frame): what blitting the composite after laying the
// sheen over it gives. The composite and the sheen must be the strip's size.
struct TT_LinearWaveDisplay::FrameWriter
{
    FrameWriter (const RendererTarget& screen, const juce::Image& composite, const juce::Image* sheenImage,
                 juce::Rectangle<int> framed)
        : target (screen), out (screen.image, juce::Image::BitmapData::readWrite),
          frame (composite, juce::Image::BitmapData::readOnly), interior (framed),
          argb (screen.image.getFormat() == juce::Image::ARGB)
    {
        if (sheenImage != nullptr)
            light.emplace (*sheenImage, juce::Image::BitmapData::readOnly);
    }

    // The pixels of `local` (in the strip's coordinates), unlit where the sheen was not laid.
    void lay (juce::Rectangle<int> local, bool lit = true) const
    {
        const auto origin = target.origin;
        for (auto area : *target.clip)
        {
            area = area.getIntersection (local + origin).getIntersection (target.image.getBounds());
            const auto left = area.getX() - origin.x, right = area.getRight() - origin.x;
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto row = y - origin.y;
                if (!lit || row < interior.getY() || row >= interior.getBottom())
                {
                    layRun (y, row, left, right, false);
                    continue;
                }
                const auto litFrom = juce::jlimit (left, right, interior.getX());
                const auto litTo = juce::jlimit (left, right, interior.getRight());
                layRun (y, row, left, litFrom, false);
                layRun (y, row, litFrom, litTo, true);
                layRun (y, row, litTo, right, false);
            }
        }
    }

    void layRun (int y, int row, int from, int to, bool lit) const
    {
        if (to <= from)
            return;
        auto* pixels = out.getPixelPointer (from + target.origin.x, y);
        const auto* under = frame.getPixelPointer (from, row);
        const auto* over = lit && light ? light->getPixelPointer (from, row) : nullptr;
        if (argb)
            layOpaqueRow<4> (pixels, under, over, to - from);
        else
            layOpaqueRow<3> (pixels, under, over, to - from);
    }

    const RendererTarget& target;
    const juce::Image::BitmapData out, frame;
    std::optional<juce::Image::BitmapData> light;
    const juce::Rectangle<int> interior;
    const bool argb;
};

void TT_LinearWaveDisplay::paint (juce::Graphics& g)
{
    updateShiftedColours();

    // The frame is composed at the strip's origin and copied out in one pass: the waveform's two halves come
    // from one row blend each, and the sheen from its cached layer. On an enlarging context (a high-density
    // display) the strip draws straight into it instead, at the display's own resolution; on a reducing one (a
    // window a little narrower than its content) the composed frame is handed over scaled, in one pass.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!composeFrames || scale > 1.0f || composite.getWidth() != getWidth() || composite.getHeight() != getHeight())
    {
        paintLayers (g, nullptr, nullptr);
        return;
    }
    // An opaque frame goes straight into the pixels of a software renderer's ARGB or RGB image, with the sheen
    // laid over it on the way; otherwise (and on a reduced context) it is composed whole and handed over.
    const auto opaque = findColour (StyleSheet::trackColourId).isOpaque();
    auto target = opaque ? rendererTargetOf (g) : std::nullopt;
    if (target && target->image.getFormat() != juce::Image::ARGB && target->image.getFormat() != juce::Image::RGB)
        target.reset();

    if (!opaque)
        composite.clear (composite.getBounds());
    std::optional<FrameWriter> writer;
    if (target)
        writer.emplace (*target, composite, sheenPixels (*this, sheen), framedInterior());
    auto left = Left::whole;
    {
        juce::Graphics frame (composite);
        frame.reduceClipRegion (g.getClipBounds());
        left = paintLayers (frame, &composite, writer ? &*writer : nullptr);
    }
    if (!writer)
    {
        // Reduced by so little, the nearest pixel of the opaque frame is as good as a blend of four: it is
        // written straight into a software renderer's pixels, a fraction of the work of a resampled blit.
        if (opaque)
            if (const auto screen = scaledRendererTargetOf (g))
                if (layNearest (*screen, composite))
                    return;
        g.drawImageAt (composite, 0, 0);
        return;
    }
    if (left != Left::border)
    {
        writer->lay (getLocalBounds(), left == Left::whole);
        return;
    }
    juce::RectangleList<int> border (getLocalBounds());
    border.subtract (framedInterior());
    for (const auto& area : border)
        writer->lay (area);
}

TT_LinearWaveDisplay::FrameInputs TT_LinearWaveDisplay::currentFrameInputs() const
{
    FrameInputs inputs;
    if (deck == nullptr)
        return inputs;
    inputs.bars = (float) barsShown.getValue();
    // The grid moves with the transport: counted in pixels of the strip's image across the bars shown.
    const auto phase = getBarPhase (shared->playHead.getPosition());
    const auto pixelsPerBar = (double) images[current].getWidth() / juce::jmax (1.0, (double) inputs.bars);
    if (std::isfinite (phase))
        inputs.gridPixel = (juce::int64) std::floor (phase * pixelsPerBar);
    // The speed as the speed bar shows it, in quarters of its pixels: a speed settling by less leaves the bar
    // where it is.
    inputs.speed = std::round (deck->getLastSpeed() * speedBarPixelsPerUnit * 4.0f);
    // The loop span shows where the deck is in the loop only while there is a loop.
    inputs.loopLength = deck->getLoopLength();
    inputs.loopPosition = inputs.loopLength > 0.0 ? deck->getLoopPosition() : 0.0;
    inputs.sliceBars = deck->getParam (Turntable::sliceLengthParam).getPlainValue();
    for (auto* player : deck->getSamplePlayers())
        if (player != nullptr && player->isPlaying())
            inputs.playing = true;
    return inputs;
}

void TT_LinearWaveDisplay::followTrackOpacity()
{
    // The strip fills every pixel it covers when its track colour does: what lies behind it then is never drawn.
    // (A strip that is a window of its own keeps its flag: changing it would make the window again.)
    if (const auto opaque = findColour (StyleSheet::trackColourId).isOpaque(); opaque != isOpaque() && !isOnDesktop())
        setOpaque (opaque);
}

bool TT_LinearWaveDisplay::hasNewFrame()
{
    const auto inputs = currentFrameInputs();
    if (inputs.playing)
        return true;
    auto shown = shownInputs;
    if (inputs == shown)
        return false;
    // The grid alone moved (the transport runs, nothing else changes): a new frame once it has moved by
    // gridStepPixels, either way round the bar.
    shown.gridPixel = inputs.gridPixel;
    if (inputs == shown && inputs.gridPixel >= 0 && shownInputs.gridPixel >= 0)
    {
        const auto pixelsPerBar = (juce::int64) std::ceil ((double) images[current].getWidth() / juce::jmax (1.0, (double) inputs.bars));
        auto moved = std::abs (inputs.gridPixel - shownInputs.gridPixel);
        if (pixelsPerBar > 0)
            moved = juce::jmin (moved % pixelsPerBar, pixelsPerBar - moved % pixelsPerBar);
        return moved >= gridStepPixels;
    }
    return true;
}

TT_LinearWaveDisplay::Left TT_LinearWaveDisplay::paintLayers (juce::Graphics& g, juce::Image* target, const FrameWriter* writer)
{
    shownInputs = currentFrameInputs();

    // Composed opaque frames leave the track's fill to the mirrored halves, which fill only the rows they do not
    // reach.
    const auto track = findColour (StyleSheet::trackColourId);
    auto trackLater = target != nullptr && track.isOpaque();
    const auto fillTrack = [&]
    {
        if (std::exchange (trackLater, false))
            g.fillAll (track);
    };
    if (!trackLater)
        g.fillAll (track);

    if (deck == nullptr || deck->getPlayHead() == nullptr)
    {
        fillTrack();
        g.setColour (juce::Colours::orangered);
        g.drawText ("Play-head not set by host. Please restart plugin", getLocalBounds(), juce::Justification::centred);
        return Left::wholeUnlit;
    }

    const auto bars = (float) barsShown.getValue();
    auto& image = images[current];
    if (getWidth() == 0 || bars <= 0.0f || image.getWidth() == 0)
    {
        fillTrack();
        return Left::wholeUnlit;
    }

    drawFrame (image, target != nullptr);

    // The waveform mirrored about the middle line (or the centre for an upright strip). Where nothing is drawn
    // inside the frame after the halves, each row inside it is written out as soon as the halves have drawn it.
    const auto width = getWidth(), height = getHeight();
    const auto iw = (float) image.getWidth(), ih = (float) image.getHeight();
    bool interiorWritten = false;
    if (width > height)
    {
        const auto under = trackLater ? std::optional (track.getPixelARGB()) : std::nullopt;
        const auto interior = framedInterior();
        std::function<void (int)> writeRow;
        if (writer != nullptr && !dragHover)
            writeRow = [&writer, &interior] (int y) // by reference: small enough to be held without allocating
            {
                if (y >= interior.getY() && y < interior.getBottom())
                    writer->lay (interior.withY (y).withHeight (1));
            };
        if (target != nullptr && mirror.draw (*target, image, height / 2, g.getClipBounds(), under, writeRow))
        {
            interiorWritten = under && writeRow;
            trackLater = false;
        }
        else
        {
            fillTrack();
            const auto half = (float)(height / 2);
            const auto toTop = juce::AffineTransform::scale ((float)width / iw, half / ih);
            g.drawImageTransformed (image, toTop);
            g.drawImageTransformed (image,
                                    toTop.followedBy (juce::AffineTransform::verticalFlip ((float)(height - 1))));
        }
    }
    else
    {
        fillTrack();
        const auto toLeft = juce::AffineTransform::scale ((float) (width / 2) / iw, (float) height / ih);
        g.drawImageTransformed (image, toLeft);
        g.drawImageTransformed (image, toLeft.followedBy (juce::AffineTransform::rotation (juce::MathConstants<float>::pi,
                                                                                            (float) width / 2.0f,
                                                                                            (float) height / 2.0f)));
    }
    current = 1 - current;

    if (dragHover)
    {
        g.setColour (juce::Colours::goldenrod);
        g.drawRect (getLocalBounds(), 2);
    }

    if (target != nullptr)
    {
        // The composite's context keeps an opaque fill and a rectangular clip, so its sheen is blended straight in;
        // where the frame is written out, only under the frame, the writer laying the rest.
        if (const auto* pixels = sheenPixels (*this, sheen); pixels != nullptr)
        {
            if (writer != nullptr)
            {
                juce::RectangleList<int> border (getLocalBounds());
                border.subtract (framedInterior());
                border.clipTo (g.getClipBounds());
                for (const auto& area : border)
                    blendOver (*target, *pixels, area);
            }
            else if (!blendOver (*target, *pixels, g.getClipBounds()))
                drawSheen (g, *this, sheen);
        }
    }
    else
        drawSheen (g, *this);
    paintGradientFrame (g, *this);
    return interiorWritten ? Left::border : Left::whole;
}

juce::Rectangle<int> TT_LinearWaveDisplay::framedInterior() const
{
    return getLocalBounds().reduced (gradientFrameWidth);
}

void TT_LinearWaveDisplay::drawFrame (juce::Image& image, bool layered)
{
    juce::Graphics g (image);
    const auto w = (float) image.getWidth(), h = (float) image.getHeight();
    const auto bars = (double) (float) barsShown.getValue();
    const auto position = shared->playHead.getPosition();
    const auto phase = getBarPhase (position);

    // Bar grid.
    const auto base = findColour (StyleSheet::trackColourId);
    const auto dark = base.withBrightness (0.05f), bright = base.withBrightness (0.15f);
    juce::ColourGradient grid;
    grid.point1 = { 0.0f, 0.0f };
    grid.point2 = { w, 0.0f };
    grid.isRadial = false;
    // The fade's own values at both ends, which the renderer needs as stops.
    grid.addColour (0.0, gridColourAt (0.0, bars, phase, dark, bright, false));
    grid.addColour (1.0, gridColourAt (1.0, bars, phase, dark, bright, true));
    for (int i = -1; i <= (int) bars + 1; ++i)
    {
        const auto f = ((double) i - phase) / bars;
        if (f <= 0.0 || f >= 1.0)
            continue;
        const auto before = juce::jlimit (0.0, 1.0, f - 0.001);
        if (before > 0.0)
            grid.addColour (before, dark);
        grid.addColour (f, bright);
    }
    g.setGradientFill (grid);
    auto firstRowOnly = fillFirstRow (g, image, dark.isOpaque() && bright.isOpaque());
    const auto spreadFirstRow = [&]
    {
        if (std::exchange (firstRowOnly, false))
            copyFirstRow (image);
    };

    // Waveform.
    const auto& levels = deck->getDisplayLevels (image.getWidth(), (float) bars);
    const auto n = (int) levels.size();
    if (n == 0)
    {
        spreadFirstRow();
        return;
    }

    const auto control = findColour (StyleSheet::controlColourId);
    wavePath.clear();
    wavePath.startNewSubPath (0.0f, h);
    waveGradient = juce::ColourGradient();
    waveGradient.point1 = { 0.0f, h / 2.0f };
    waveGradient.point2 = { w, h / 2.0f };
    waveGradient.isRadial = false;
    float lastLevel = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto o = levels[(size_t) i];
        if (std::isnan (o))
            continue;
        lastLevel = o;
        wavePath.lineTo ((float) i, h - h * o);
        if (i % 2 == 0)
        {
            const auto d = juce::jlimit (0.0f, 1.0f, std::abs ((float) i - (float) n / 2.0f) * 2.0f / (float) n);
            colour = control.withSaturation (juce::jlimit (0.0f, 1.0f, 0.3f + 0.2f * o))
                         .withBrightness (juce::jlimit (0.0f, 1.0f, 0.05f + 0.5f * o))
                         .withRotatedHue (0.1f * (1.0f - o))
                         .withMultipliedBrightness (1.0f - d);
            waveGradient.addColour (juce::jlimit (0.0, 1.0, (double) i / n), colour);
        }
    }
    wavePath.lineTo (w, h);
    wavePath.applyTransform (juce::AffineTransform::scale (w / (float) n, 1.0f));

    const auto outlined = ! wavePath.isEmpty() && wavePath.getLength (juce::AffineTransform(), 0.6f) > 0.0f;
    const auto filled = outlined && waveGradient.getNumColours() > 0;
    if (filled)
    {
        // The renderer needs stops at both ends: the nearest level's colour carries on to the edges.
        if (waveGradient.getColourPosition (0) > 0.0)
            waveGradient.addColour (0.0, waveGradient.getColour (0));
        if (waveGradient.getColourPosition (waveGradient.getNumColours() - 1) < 1.0)
            waveGradient.addColour (1.0, waveGradient.getColour (waveGradient.getNumColours() - 1));
    }
    const auto edge = control.withBrightness (1.0f).withSaturation (0.6f).withAlpha (0.8f);
    const juce::ColourGradient outline (edge, w / 2.0f, h / 2.0f, edge.withRotatedHue (0.05f).withMultipliedBrightness (0.2f),
                                        w / 4.0f, h, true);
    const juce::PathStrokeType stroke (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    // Speed bar.
    const auto speedPixels = deck->getLastSpeed() * speedBarPixelsPerUnit;
    const auto barColour = juce::Colours::yellowgreen.withRotatedHue (speedPixels / 200.0f)
                               .withAlpha (0.4f)
                               .withRotatedHue (0.1f * (float) phase);
    const auto hasBar = std::abs (speedPixels) > 0.001f;
    const auto centre = w / 2.0f;
    const juce::ColourGradient bar (juce::Colours::transparentBlack, centre - speedPixels, 0.0f, barColour, centre, 0.0f, false);
    const juce::Rectangle<float> barArea (speedPixels > 0.0f ? centre - speedPixels : centre, 0.0f, std::abs (speedPixels), h);

    // Leading rim.
    juce::ColourGradient rim (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false);
    rim.addColour (0.99, juce::Colours::blanchedalmond.withAlpha (0.8f).withMultipliedBrightness (0.5f + 0.5f * lastLevel));

    // Composed frames draw the layers over the grid's first row in one pass; otherwise each is drawn in turn.
    WaveLayersRaster::Layers layers;
    layers.wave = &wavePath;
    layers.waveFill = filled ? &waveGradient : nullptr;
    layers.outline = &outline;
    layers.stroke = stroke;
    layers.bar = hasBar ? &bar : nullptr;
    layers.barArea = barArea;
    layers.rim = &rim;
    if (! (layered && firstRowOnly && outlined && raster.draw (image, layers)))
    {
        spreadFirstRow();
        if (outlined)
        {
            if (filled)
            {
                g.setGradientFill (waveGradient);
                g.fillPath (wavePath);
            }
            g.setGradientFill (outline);
            g.strokePath (wavePath, stroke);
        }
        if (hasBar)
        {
            g.setGradientFill (bar);
            g.fillRect (barArea);
        }
        g.setGradientFill (rim);
        g.fillPath (wavePath);
    }

    // Loop span.
    const auto sampleRate = (double) shared->getCurrentSampleRate();
    if (sampleRate > 0.0 && deck->getLoopLength() > 0.0 && position.hasValue())
    {
        const auto samplesPerBar = getSamplesPerBar (sampleRate, *position);
        const auto span = bars * samplesPerBar;
        if (span > 0.0)
        {
            const auto sliceBars = (double) deck->getParam (Turntable::sliceLengthParam).getPlainValue();
            g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.35f));
            g.fillRect (juce::Rectangle<double> ((double) w / 2.0 - deck->getLoopPosition() / span * w, 2.0,
                                                 sliceBars * samplesPerBar * w / span, (double) h)
                            .toFloat());
        }
    }
}

//==============================================================================
bool TT_LinearWaveDisplay::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    return text == "File Tree" || text == "track" || juce::File::isAbsolutePath (text) || isWebAddress (text);
}

void TT_LinearWaveDisplay::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void TT_LinearWaveDisplay::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void TT_LinearWaveDisplay::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (deck != nullptr && isWebAddress (text) && ! juce::File::isAbsolutePath (text))
        downloadDropped (juce::URL (text));
    dragHover = false;
    repaint();
}

bool TT_LinearWaveDisplay::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void TT_LinearWaveDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    if (files.size() != 1 || deck == nullptr)
        return;
    if (juce::File (files[0]).isDirectory())
        addDroppedFolder (files[0]);
}

void TT_LinearWaveDisplay::downloadDropped (const juce::URL& url)
{
    deck->downloadFromURL (url);
}

void TT_LinearWaveDisplay::addDroppedFolder (const juce::String& path)
{
    deck->addScanFolder (path);
}
