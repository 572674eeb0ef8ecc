/*
 * Draws a sample player's waveform and play head, and turns mouse and drop actions into jumps,
 * scrubs and loads. Change messages lead to one async update, which takes the view from the
 * navigator, lays out the children and rebuilds the outline if its inputs changed. Painting uses
 * that stored outline and notes in shownInputs what it showed; hasNewFrame and repaintNewFrame
 * compare with it, so that a moving marker repaints only its own columns. The timer catches up on
 * work put off while hidden, follows recordings and drives the scrub towards the target the mouse
 * sets.
 */
#include "sampler/WaveformViewer.h"

#include "sampler/DeckLink.h"
#include "sampler/SampleDrops.h"
#include "sampler/SamplePlayer.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// Level to outline height: 0 dB gives 0.941, -48 dB or less 0.
float outlineHeight (float level)
{
    // Zero and negative levels skip the logarithm, which has no finite value there. A level of 0.5
    // is about -6 dB and gives 42 / 51 = 0.82; the full height of 1 is reached at +3 dB.
    const auto dB = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (dB + 48.0f) / 51.0f);
}

// A missing icon gives a drawable with an empty path instead of a null pointer, because
// DrawableButton needs a normal image. The button copies its images, so the caller's may go out of
// scope after setImages.
std::unique_ptr<juce::Drawable> iconImage (const juce::DrawablePath* icon, juce::Colour colour)
{
    auto image = std::make_unique<juce::DrawablePath>();
    if (icon != nullptr)
        image->setPath (icon->getPath());
    image->setFill (colour);
    return image;
}
} // namespace

WaveformViewer::WaveformViewer (SamplePlayer* p) : shared (MySharedData::getInstance())
{
    setName ("WaveformViewer");
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    const auto text = findColour (StyleSheet::textColourId);
    const auto off = iconImage (sheet != nullptr ? &sheet->loadIcon : nullptr, text);
    const auto on = iconImage (sheet != nullptr ? &sheet->removeIcon : nullptr, text);
    loadButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    loadButton.setButtonText ("load");
    loadButton.setEdgeIndent (15);
    loadButton.setWantsKeyboardFocus (false);
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    loadButton.setColour (juce::DrawableButton::backgroundColourId, findColour (StyleSheet::panelColourId));
    loadButton.setColour (juce::DrawableButton::backgroundOnColourId, findColour (StyleSheet::panelColourId));
    loadButton.setColour (StyleSheet::textColourId, juce::Colours::red);
    loadButton.addListener (this);
    addAndMakeVisible (loadButton);

    // The markers must exist before selectIndicator and setSamplePlayer run, since both go through
    // the array without a null check. They are added hidden; resized decides when they show.
    for (int i = 0; i < (int)indicators.size(); ++i)
    {
        auto& marker = indicators[(size_t)i];
        marker = std::make_unique<PositionIndicator> (p, i);
        marker->onSelect = [this] (int index) { selectIndicator (index); };
        addChildComponent (*marker);
    }
    selectIndicator (0);

    setSamplePlayer (p);
    startTimer (outlineMs);
}

// Leaves each broadcaster before the members go, so no change message reaches a half-destroyed
// viewer. The player may already be gone, in which case there is nothing to leave.
WaveformViewer::~WaveformViewer()
{
    stopTimer();
    if (navigator != nullptr)
        navigator->removeChangeListener (this);
    if (auto* p = getSamplePlayer())
    {
        p->removeChangeListener (this);
        p->getCueControl().removeChangeListener (this);
    }
    loadButton.removeListener (this);
    for (auto& marker : indicators)
        marker.reset();
    navigator.reset();
}

SamplePlayer* WaveformViewer::getSamplePlayer() const
{
    // The downcast needs no check at run time, because setSamplePlayer stores a SamplePlayer here.
    return static_cast<SamplePlayer*> (sampler.get());
}

// Moves the viewer to another player: the markers are pointed at it, the listeners change over,
// and a new navigator starts with its window over the whole clip. Null or the present player
// changes nothing, so the viewer can't be emptied this way.
void WaveformViewer::setSamplePlayer (SamplePlayer* p)
{
    if (p == nullptr || p == getSamplePlayer())
        return;
    for (auto& marker : indicators)
        marker->setPlayer (p);
    if (navigator != nullptr)
    {
        navigator->removeChangeListener (this);
        removeChildComponent (navigator.get());
        navigator.reset();
    }
    // The old player must be fetched before sampler is overwritten, or its two broadcasters would
    // keep calling this viewer.
    if (auto* old = getSamplePlayer())
    {
        old->removeChangeListener (this);
        old->getCueControl().removeChangeListener (this);
    }
    sampler = p;
    p->addChangeListener (this);
    p->getCueControl().addChangeListener (this);
    loadButton.setToggleState (p->hasAudio(), juce::dontSendNotification);
    navigator = std::make_unique<WaveNavigator> (p);
    addChildComponent (*navigator);
    navigator->addChangeListener (this);
    // An empty path makes rebuildWaveformPath ignore its cache, so an outline of the former player
    // is not kept even if size, length and path agree.
    waveformPath.clear();
    refresh();
}

// Selects by the marker's own cue index; the others are deselected in the same pass, so at most
// the markers with that index stay selected.
void WaveformViewer::selectIndicator (int index)
{
    selectedIndicator = index;
    for (auto& marker : indicators)
        marker->setSelected (marker->getCueIndex() == selectedIndicator);
}

//==============================================================================
bool WaveformViewer::hasPlayableClip() const
{
    auto* p = getSamplePlayer();
    // The loading flag is tested first, so the length is not asked for while a load is under way.
    return p != nullptr && !p->getClip().loading.load() && p->getClipLength() > 0;
}

// Turns a pixel column into a fraction of the whole clip. With a width of 400, viewStart 0.25 and
// viewSpan 0.5, x = 200 gives 0.5 * 0.5 + 0.25 = 0.5. The result is not clamped: columns outside
// the component give fractions outside the view.
double WaveformViewer::fractionAt (float x) const
{
    return (double)x / (double)juce::jmax (1, getWidth()) * (double)viewSpan + (double)viewStart;
}

// Builds the closed outline and its gradient from the player's levels, unless the cache shows that
// nothing they depend on has changed. An empty path never counts as cached, so clearing
// waveformPath is the way to force a rebuild.
void WaveformViewer::rebuildWaveformPath()
{
    auto* p = getSamplePlayer();
    const auto w = (float)getWidth(), h = (float)getHeight();
    if (p == nullptr || w < 20.0f || h < 10.0f)
        return;
    // A recording changes the levels without changing the cache key, so it is rebuilt on each
    // call. Testing cache.recording as well gives one more build after the recording ends, which
    // replaces the reddened gradient.
    const bool recording = p->isLiveRecording() || p->isStacking();
    const auto len = p->getClip().loading.load() ? 0 : p->getClipLength();
    const auto path = p->getClipPath();
    if (!waveformPath.isEmpty() && w == cache.w && h == cache.h && viewStart == cache.viewStart
        && viewSpan == cache.viewSpan && len == cache.length && path == cache.path && !recording && !cache.recording)
        return;

    waveformPath.clear();
    // While hidden the outline is dropped and the cache left alone; the empty path brings the
    // build back once the viewer shows.
    if (!isShowing())
        return;
    ++outlineBuilds;
    const auto mid = (float)(getHeight() / 2);
    // The path starts at the right end of the centre line, runs left along the upper half and
    // returns right along the lower half, so closing it makes one fillable shape.
    waveformPath.startNewSubPath (w, mid);
    // A view of fewer than 100 samples gets no outline. A loading clip counts as length 0 and ends
    // here too.
    if ((float)len * viewSpan >= 100.0f)
    {
        // A view of 441000 samples over 400 pixels reads 1102 samples for each column.
        const auto samplesPerPixel = (int)((float)len * viewSpan / w);
        baseColour = findColour (StyleSheet::sectionColourId);
        waveformGradient = juce::ColourGradient (baseColour, w, mid, baseColour, 0.0f, mid, false);
        const auto sampleAt = [&] (float x) { return (int)((float)len * (x / w * viewSpan + viewStart)); };

        // The upper edge is sampled every 3 pixels up to a width of 1999 and more sparsely above
        // that, for instance every 4 at 2000. The lower edge below takes every pixel.
        const auto step = juce::jmax ((int)w / 500, 3);
        int i = 0;
        for (int x = (int)w - 1; x > 1; x -= step, ++i)
        {
            const auto level = p->getWaveformLevel (sampleAt ((float)x), samplesPerPixel, 0);
            if (i % 4 == 0)
            {
                // Every fourth point adds a gradient stop. Louder points are more saturated and
                // brighter (level 1 gives saturation 0.5 and brightness times 0.85), quiet ones
                // shift in hue. The alpha is full in the middle of the view and fades out towards
                // both sides.
                auto stop = baseColour.withSaturation (level * 0.2f + 0.3f)
                                .withMultipliedBrightness (level * 0.8f + 0.05f)
                                .withRotatedHue ((1.0f - level) * 0.1f)
                                .withMultipliedAlpha (1.0f - 2.0f * (float)(int)std::abs ((float)x - w / 2.0f) / w);
                if (recording)
                    stop = stop.interpolatedWith (juce::Colours::red, 0.5f);
                // The gradient's first end is on the right, so positions run backwards: x = 300 of
                // 400 becomes 0.25.
                waveformGradient.addColour (juce::jlimit (0.0, 1.0, 1.0 - (double)x / (double)w), stop);
            }
            waveformPath.lineTo ((float)x, mid - outlineHeight (level) * mid);
        }
        for (int x = 2; x < (int)w; ++x)
            waveformPath.lineTo ((float)x, mid + outlineHeight (p->getWaveformLevel (sampleAt ((float)x), samplesPerPixel, 1)) * mid);
        waveformPath.closeSubPath();

        if (navigator != nullptr && navigator->isVisible())
        {
            const auto nh = navigator->getHeight();
            // Leaves a 4 pixel margin at the sides and lifts the outline off the navigator strip.
            // With a height of 200 and a strip of 50 the vertical scale is 167 / 200 and the shift
            // -8, which moves the centre from 100 to 75.5.
            waveformPath.applyTransform (juce::AffineTransform::scale ((w - 8.0f) / w, (h - 8.0f - (float)(nh / 2)) / h)
                                             .translated (4.0f, 4.0f - (float)(nh / 4)));
        }
        else
            waveformPath.applyTransform (juce::AffineTransform::scale ((w - 8.0f) / w, (h - 8.0f) / h).translated (4.0f, 4.0f));
    }
    else
        waveformPath.clear();

    // Stored last, so the early returns above leave the key of the last finished build.
    cache = { w, h, viewStart, viewSpan, len, path, recording };
}

// Gives the column of the play or write position, or -1 when the player is idle or the position is
// outside the view. Both edges are excluded: a position exactly at the view's start has no marker.
// For 1000 samples, start 0.25, span 0.5 and width 400, position 500 lands on column 200.
float WaveformViewer::getPlayheadX() const
{
    auto* p = getSamplePlayer();
    if (p == nullptr || !(p->isPlaying() || p->isLiveRecording()))
        return -1.0f;
    const auto pos = p->isLiveRecording() ? p->getWritePosition() : p->getPlayPosition();
    const auto len = (double)p->getClipLength();
    const auto a = len * viewStart, b = len * viewSpan;
    if (b > 0.0 && a < pos && pos < a + b)
        return (float)((pos - a) / b * getWidth());
    return -1.0f;
}

// Clamps the play position to 0..1 for the compact bar; a stopped player or an empty clip puts the
// knob at the left end.
double WaveformViewer::compactFraction (SamplePlayer& p)
{
    const auto len = p.getClipLength();
    return p.isPlaying() && len > 0 ? juce::jlimit (0.0, 1.0, p.getPlayPosition() / len) : 0.0;
}

// Takes a snapshot of the values that decide how a frame looks, so two frames can be compared
// without painting. Fields that don't apply to the present form keep their defaults, which stops
// them from causing repaints.
WaveformViewer::FrameInputs WaveformViewer::currentFrameInputs()
{
    FrameInputs inputs;
    auto* p = getSamplePlayer();
    if (p == nullptr)
        return inputs;
    // Positions in quarters of a pixel: a marker that moved by less shows the same.
    const auto quarters = [] (double pixels) { return (int)std::lround (pixels * 4.0); };
    inputs.playable = hasPlayableClip();
    inputs.downloading = p->isDownloading();
    inputs.progress = p->getDownloadProgress();
    inputs.busy = p->isBusyOrSaving();
    if (getHeight() <= 30)
    {
        // Follows the knob as paint places it: 200 wide and 20 high, the knob is 15 across and
        // travels 185 pixels, so the middle of the clip gives 92.5 pixels, or 370 quarters.
        inputs.marker = quarters (((double)getWidth() - 0.75 * getHeight()) * compactFraction (*p));
        return inputs;
    }
    if (!inputs.playable)
        return inputs;
    const auto x = getPlayheadX();
    inputs.marker = x == -1.0f ? -1 : quarters (x);
    if (x != -1.0f)
    {
        const auto t = tailOf (*p);
        inputs.tail = quarters (t.u);
        inputs.tailColour = t.colour.getARGB();
        inputs.glowColour = t.glow.getARGB();
    }
    return inputs;
}

bool WaveformViewer::hasNewFrame()
{
    return !(currentFrameInputs() == shownInputs);
}

// For x = 100 and u = 10 the columns run from 58 up to 103; for u = -10 the tail lies on the other
// side and they run from 98 up to 143. Changing the reach of the fill or glow in paintSpeedTail
// means changing this as well.
juce::Rectangle<int> WaveformViewer::tailColumns (float x, float u) const
{
    // The marker's line and the tail's fill and glow reach from x - 4u to x, a pixel either side at most.
    const auto from = juce::jmin (x, x - 4.0f * u), to = juce::jmax (x, x - 4.0f * u);
    return juce::Rectangle<int>::leftTopRightBottom ((int)std::floor (from) - 2, 0, (int)std::ceil (to) + 3, getHeight());
}

// Copies the marker and tail fields of the new snapshot into the shown one; if the two are then
// equal, nothing else differs and a strip is enough. A marker that has just vanished, the compact
// form or a lost player needs the whole component.
void WaveformViewer::repaintNewFrame()
{
    auto* p = getSamplePlayer();
    const auto now = currentFrameInputs();
    auto moved = shownInputs;
    moved.marker = now.marker;
    moved.tail = now.tail;
    moved.tailColour = now.tailColour;
    moved.glowColour = now.glowColour;
    // Everything else of the frame is drawn the same: the outline, the title and the sheen.
    const auto x = getPlayheadX();
    if (p == nullptr || !(moved == now) || now.marker < 0 || x == -1.0f || getHeight() <= 30)
    {
        repaint();
        return;
    }
    // markerColumns holds where markers were drawn since the last full paint, so the union wipes
    // the old one and draws the new one in a single strip.
    repaint (markerColumns.getUnion (tailColumns (x, tailOf (*p).u)));
}

//==============================================================================
void WaveformViewer::paint (juce::Graphics& g)
{
    auto* p = getSamplePlayer();
    // A frame painted only in part leaves what it did not cover as it was: only the marker is counted as shown.
    const auto inputs = currentFrameInputs();
    if (g.getClipBounds().contains (getLocalBounds()))
    {
        shownInputs = inputs;
        // Only a full paint forgets the old columns. A partial one may have missed some of them,
        // so they stay listed to be cleared later.
        markerColumns = {};
    }
    else
    {
        shownInputs.marker = inputs.marker;
        shownInputs.tail = inputs.tail;
        shownInputs.tailColour = inputs.tailColour;
        shownInputs.glowColour = inputs.glowColour;
    }
    const auto w = getWidth(), h = getHeight();
    if (w < 70 || h < 10 || p == nullptr)
        return;
    if (waveformPath.isEmpty() && isShowing()) // isShowing asks the window system: only when there is a path to build
        rebuildWaveformPath();

    // The compact bar paints no background of its own; resized has made the component non-opaque
    // at this height, so the parent shows around it.
    if (h <= 30)
    {
        for (auto& marker : indicators)
            marker->setVisible (false);
        g.setColour (juce::Colours::grey);
        g.fillRoundedRectangle (5.0f, (float)(h / 2 - 2), (float)(w - 10), 4.0f, 2.0f);
        const auto d = 0.75f * (float)h;
        g.setColour (juce::Colours::white);
        g.fillEllipse (((float)w - d) * (float)compactFraction (*p), (float)h / 2.0f - d / 2.0f, d, d);
        return;
    }

    g.fillAll (findColour (StyleSheet::trackColourId));
    const auto text = findColour (StyleSheet::textColourId);
    if (!hasPlayableClip())
    {
        if (p->isDownloading())
        {
            juce::Path pie;
            // The sweep follows the progress: 0.25 fills a quarter of the circle.
            pie.addPieSegment ((float)(w / 2 - 20), (float)(h / 2 - 20), 40.0f, 40.0f, 0.0f,
                               p->getDownloadProgress() * juce::MathConstants<float>::twoPi, 0.0f);
            g.setColour (text);
            g.fillPath (pie);
        }
        else
        {
            g.setColour (text.withAlpha (0.5f));
            g.setFont (juce::Font (11.0f, juce::Font::italic));
            if (p->isBusyOrSaving())
                g.drawText ("... loading ...", 0, h / 2, w, h / 2, juce::Justification::centred);
            else
                g.drawText ("drop audio here", 0, h / 2 + 4, w, h / 2 - 8, juce::Justification::centredTop);
        }
        for (auto& marker : indicators)
            marker->setVisible (false);
        drawDragOverFrame (g);
        return;
    }

    const auto x = getPlayheadX();
    if (x != -1.0f)
    {
        // The columns are noted before the marker is drawn, so the next repaintNewFrame can erase
        // it.
        markerColumns = markerColumns.getUnion (tailColumns (x, tailOf (*p).u));
        g.setColour (juce::Colours::white.withAlpha (0.66f));
        g.drawVerticalLine ((int)x, 0.0f, (float)h);
    }

    g.setGradientFill (waveformGradient);
    g.fillPath (waveformPath);
    g.fillRect (4.0f, (float)h / 2.0f, (float)(w - 12), 1.0f);

    const auto c = baseColour.withBrightness (0.7f).withSaturation (0.4f);
    g.setGradientFill (juce::ColourGradient (c, (float)w / 2.0f, (float)h / 2.0f,
                                             c.withRotatedHue (0.1f).withMultipliedBrightness (0.4f), (float)w / 4.0f, (float)h, true));
    // What strokePath would make and fill, kept while the outline stays.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The scale belongs to the key because the stroke's curves are flattened to suit it: moving to
    // a display with another scale makes a new stroke even for the same outline.
    if (strokedScale != scale || strokedOutline != waveformPath)
    {
        outlineStroke.clear();
        juce::PathStrokeType (1.2f).createStrokedPath (outlineStroke, waveformPath, {}, scale);
        strokedOutline = waveformPath;
        strokedScale = scale;
    }
    g.fillPath (outlineStroke);

    if (p->hasAudio())
    {
        // Without a title the file's name stands in, and a trailing "_p" is cut: "kick_p" shows as
        // "kick".
        auto title = p->getTitle();
        if (title.isEmpty())
            title = juce::File (p->getClipPath()).getFileNameWithoutExtension();
        if (title.endsWith ("_p"))
            title = title.dropLastCharacters (2);
        g.setColour (text.withAlpha (0.5f));
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText (title, 5, h - 20, 2 * w / 3, 20, juce::Justification::centredLeft, true);
    }

    // Comes after the outline because its glow is filled through the same path and has to lie on
    // top.
    if (x != -1.0f)
        paintSpeedTail (g, *p, x);

    drawSheen (g, *this);
    drawDragOverFrame (g);
}

// Works out the tail's length and colours from the player's present state. The length u is ten
// pixels for each unit of smoothed rate, times the deck's speed if one is linked; a negative u
// puts the tail on the other side for reverse motion.
WaveformViewer::Tail WaveformViewer::tailOf (SamplePlayer& p)
{
    Tail t;
    t.u = p.getSmoothedRate() * 10.0f;
    if (auto* deck = p.getLinkedTurntable())
        t.u *= deck->getLastSpeed();

    const auto level = p.getOutputStrip().getLevel (-1);
    // The level sets the brightness factor, from 0.4 in silence to 1 at full level.
    const auto m = level > 1.0e-5f ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    const bool recording = p.isLiveRecording() || p.isStacking();
    t.colour = juce::Colours::yellowgreen.withRotatedHue (t.u / 200.0f).withMultipliedBrightness (m * 0.6f + 0.4f).withAlpha (0.4f);
    if (recording)
        t.colour = juce::Colours::red;

    auto e = 1.0f;
    // The envelope fades the tail only in a play mode other than 0, on a clip that isn't long, and
    // not while recording. Otherwise e stays 1 and the next line changes nothing; at e = 0 the
    // tail is fully transparent.
    if (p.getPlayMode() != 0 && !p.isLongClip() && !recording)
        e = juce::jlimit (0.0f, 1.0f, p.getEnvelope().getCurrentLevel());
    t.colour = t.colour.withRotatedHue ((1.0f - e) * 0.3f).withMultipliedAlpha (e);
    t.glow = recording ? juce::Colours::orangered.withAlpha (e) : juce::Colours::blanchedalmond.withAlpha (0.66f);
    return t;
}

void WaveformViewer::paintSpeedTail (juce::Graphics& g, SamplePlayer& p, float x)
{
    const auto h = (float)getHeight();
    const auto t = tailOf (p);
    const auto u = t.u;
    const auto tail = t.colour, glowColour = t.glow;

    if (u != 0.0f)
    {
        // Clear at x - u, the tail colour at x and clear again one pixel beyond it.
        const auto beyond = u > 0.0f ? 1.0f : -1.0f;
        juce::ColourGradient fill (tail.withAlpha (0.0f), x - u, 0.0f, tail.withAlpha (0.0f), x + beyond, 0.0f, false);
        // Places the full colour exactly at x: for u = 10 the gradient is 11 pixels long and the
        // stop sits at 10 / 11.
        fill.addColour ((double)(std::abs (u) / (std::abs (u) + 1.0f)), tail);
        g.setGradientFill (fill);
        if (u > 0.0f)
            g.fillRect (x - 2.0f * u, 0.0f, 2.0f * u, h);
        else
            g.fillRect (x, 0.0f, -2.0f * u, h);
    }

    // A slow tail would hardly show, so a solid bar two pixels wide marks the place. The test has
    // no absolute value, so reverse motion gets the bar at any speed.
    if (u < 2.0f)
    {
        g.setColour (tail);
        g.fillRect (x - 1.0f, 0.0f, 2.0f, h);
    }

    if (std::abs (u) > 0.0f)
    {
        // Filling the outline with this gradient lights only the stretch the marker has just
        // passed. For x = 100 and u = 10 it rises from column 60 and peaks just before 100.
        juce::ColourGradient glow (glowColour.withAlpha (0.0f), x - 4.0f * u, 0.0f, glowColour.withAlpha (0.0f), x, 0.0f, false);
        glow.addColour (0.99, glowColour);
        g.setGradientFill (glow);
        g.fillPath (waveformPath);
    }
}

void WaveformViewer::drawDragOverFrame (juce::Graphics& g)
{
    // Also runs inside paint, which is why setDragOver has to repaint for the frame and the
    // copying cursor to appear.
    if (!dragOver)
        return;
    g.setColour (juce::Colours::greenyellow);
    g.drawRect (getLocalBounds(), 2);
    setMouseCursor (juce::MouseCursor::CopyingCursor);
}

//==============================================================================
void WaveformViewer::resized()
{
    auto* p = getSamplePlayer();
    if (p == nullptr)
        return;
    const auto w = getWidth(), h = getHeight();
    // Nothing shows on a viewer too small to draw, nor on the compact bar, and only the full form fills its
    // bounds. (The opacity is never changed from paint: on a window of its own that would replace the window's
    // peer in the middle of the peer's own paint.)
    const bool full = w >= 70 && h > 30;
    setOpaque (full);
    loadButton.setVisible (full);
    if (p->hasAudio())
        loadButton.setBounds (w - 20, 2, 18, 18);
    else
    {
        // In an empty viewer the button sits above the middle and grows with the height: 50 pixels
        // at a height of 200, but 15 when a quarter of the height is under 16.
        const auto s = h / 4 < 16 ? 15 : h / 4;
        loadButton.setBounds (w / 2 - s / 2, h / 2 - s, s, s);
    }
    if (navigator != nullptr)
        navigator->setBounds (1, 3 * h / 4, w - 2, h / 4);
    // The markers show only on the full form with a playable clip (a hidden marker takes no clicks).
    const bool markers = full && hasPlayableClip();
    for (auto it = indicators.rbegin(); it != indicators.rend(); ++it)
        if (markers)
            (*it)->updatePosition (viewStart, viewSpan);
        else
            (*it)->setVisible (false);
    rebuildWaveformPath();
}

// Brings the view, button, children and outline in line with the player. While hidden it only sets
// refreshPending, and timerCallback calls it again once the viewer shows.
void WaveformViewer::refresh()
{
    auto* p = getSamplePlayer();
    refreshPending = p != nullptr && !isShowing();
    if (p == nullptr || !isShowing())
        return;
    const bool longClip = p->isLongClip();
    if (navigator != nullptr)
        navigator->setVisible (longClip);
    if (longClip && navigator != nullptr)
    {
        // The view must be set before resized below, which places the markers and builds the
        // outline from it.
        viewStart = (float)navigator->rangeStart;
        viewSpan = (float)navigator->rangeSpan;
    }
    else
    {
        viewStart = 0.0f;
        viewSpan = 1.0f;
    }
    loadButton.setToggleState (p->hasAudio(), juce::dontSendNotification);
    resized();
    repaint();
}

void WaveformViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Several messages in a row, such as those of a navigator drag, are merged into one update.
    triggerAsyncUpdate();
}

void WaveformViewer::handleAsyncUpdate()
{
    rebuildWaveformPath();
    refresh();
}

void WaveformViewer::buttonClicked (juce::Button* button)
{
    auto* p = getSamplePlayer();
    if (button != &loadButton || p == nullptr)
        return;
    if (p->hasAudio())
    {
        p->clearAudio();
        loadButton.setToggleState (false, juce::dontSendNotification);
    }
    else
        openAudioBrowser (*p);
}

void WaveformViewer::timerCallback()
{
    // Hidden, the viewer only looks now and then whether it shows again; shown, it looks at the outline every
    // outlineMs, and follows a scrub every scrubMs while one lasts.
    auto* p = getSamplePlayer();
    const auto showing = p != nullptr && isShowing();
    // Read before the interval may change, so sinceOutline adds the time that really led to this
    // tick.
    const auto elapsed = getTimerInterval();
    if (const auto interval = !showing ? hiddenMs : (scrubTarget != -1.0 ? scrubMs : outlineMs); elapsed != interval)
        startTimer (interval);
    if (!showing)
        return;
    if (refreshPending)
        refresh();
    sinceOutline += elapsed;
    // Zero marks a tick on which the outline is due. During a scrub the faster ticks add up to
    // outlineMs first, so the outline is not rebuilt at scrub rate.
    if (sinceOutline >= outlineMs)
        sinceOutline = 0;
    if (sinceOutline == 0 && (p->isLiveRecording() || p->isStacking() || waveformPath.isEmpty()))
    {
        // An empty sampler's outline stays empty: nothing to paint again.
        const auto before = waveformPath;
        rebuildWaveformPath();
        if (waveformPath != before || p->isLiveRecording() || p->isStacking())
            repaint();
    }
    // Repeated on each tick, because a mouse held still sends no drag events although the scrub
    // goes on.
    if (scrubTarget != -1.0)
        p->scrubTo ((int)scrubTarget);
}

//==============================================================================
void WaveformViewer::showMetadataMenu (juce::PopupMenu& menu)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}

void WaveformViewer::startExternalDrag (const juce::StringArray& files)
{
    // The false forbids moving the files, so the receiving program can only copy them and the clip
    // keeps its file.
    juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this);
}

// Jumps the player to the pressed column and marks the waveform as held until mouseUp. Presses
// that began on another component are ignored.
void WaveformViewer::mouseDown (const juce::MouseEvent& e)
{
    auto* p = getSamplePlayer();
    if (e.originalComponent != this || p == nullptr)
        return;
    if (e.mods.isRightButtonDown() && shared->isDeveloperAccount())
    {
        juce::PopupMenu menu;
        const auto meta = p->getMetaTree();
        const auto addProperties = [] (juce::PopupMenu& m, const juce::ValueTree& tree)
        {
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);
                // The items carry empty callbacks: the menu only displays the properties.
                m.addItem (name.toString() + ": " + tree[name].toString(), [] {});
            }
        };
        for (const auto& child : meta)
        {
            juce::PopupMenu sub;
            addProperties (sub, child);
            menu.addSubMenu (child.getType().toString(), sub);
        }
        addProperties (menu, meta);
        showMetadataMenu (menu);
    }
    if (!hasPlayableClip())
        return;
    externalDragStarted = false;
    p->waveformHeld.store (true);
    p->jumpTo ((int)((double)p->getClipLength() * fractionAt ((float)e.x)), 1.0f, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    p->makeFocused();
}

void WaveformViewer::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = getSamplePlayer();
    if (e.originalComponent != this || p == nullptr || !hasPlayableClip())
        return;
    // A drag out to other programs starts once per press, and only when the player is preset-owned
    // and the mouse is outside the viewer and over 200 pixels from the press.
    if (!externalDragStarted && p->isPresetOwned() && !getLocalBounds().contains (e.getPosition())
        && e.getDistanceFromDragStart() > 200)
    {
        externalDragStarted = true;
        startExternalDrag (juce::StringArray (p->getClipPath()));
    }
    const auto len = (double)p->getClipLength();
    scrubTarget = len * fractionAt ((float)e.x);
    // Restarting a running timer would put off its next tick, so a quick run of drag events could
    // keep the scrub from ever happening.
    if (getTimerInterval() != scrubMs)
        startTimer (scrubMs);
    // A stopped player is moved directly here; the timer's scrub follows the same target.
    if (!p->isPlaying())
        p->jumpTo ((int)scrubTarget, 1.0f, false);
}

void WaveformViewer::mouseUp (const juce::MouseEvent& e)
{
    auto* p = getSamplePlayer();
    if (e.originalComponent != this || p == nullptr || !hasPlayableClip())
        return;
    p->getFreqParam().setPlainValue (1.0f);
    // Clearing the target ends the scrub, and the next tick returns the timer to outlineMs.
    scrubTarget = -1.0;
    p->waveformHeld.store (false);
    if (!p->isPlaying())
    {
        p->jumpTo ((int)((double)p->getClipLength() * fractionAt ((float)e.x)), 1.0f, false);
        p->stopIfFinished();
    }
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void WaveformViewer::mouseExit (const juce::MouseEvent&)
{
    dragOver = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
void WaveformViewer::setDragOver (bool on)
{
    dragOver = on;
    if (!on)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

// Decides from the drag's description alone: one of three fixed words in exact case, an absolute
// path, or an address that isLoadableAddress accepts for this player.
bool WaveformViewer::isInterestedInDragSource (const SourceDetails& details)
{
    auto* p = getSamplePlayer();
    const auto text = details.description.toString();
    if (p == nullptr)
        return false;
    return text == "File Tree" || text == "Sample" || text == "drum" || juce::File::isAbsolutePath (text)
           || isLoadableAddress (*p, text);
}

void WaveformViewer::itemDragEnter (const SourceDetails&)
{
    setDragOver (true);
}

void WaveformViewer::itemDragExit (const SourceDetails&)
{
    setDragOver (false);
}

void WaveformViewer::itemDropped (const SourceDetails& details)
{
    if (auto* p = getSamplePlayer())
    {
        const auto text = details.description.toString();
        // The file tree describes its drags by a fixed word, so what to load has to come from the
        // source component instead of the text.
        if (text == "File Tree")
            loadFromFileTree (*p, details.sourceComponent.get());
        else if (text != "Sample" && text != "drum")
            loadDroppedText (*p, text);
    }
    setDragOver (false);
}

bool WaveformViewer::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void WaveformViewer::fileDragEnter (const juce::StringArray&, int, int)
{
    setDragOver (true);
}

void WaveformViewer::fileDragExit (const juce::StringArray&)
{
    setDragOver (false);
}

void WaveformViewer::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first of several dropped files is loaded. The highlight is cleared even when there
    // is no player.
    if (auto* p = getSamplePlayer(); p != nullptr && !files.isEmpty())
        p->loadAudioFile (files[0]);
    setDragOver (false);
}
