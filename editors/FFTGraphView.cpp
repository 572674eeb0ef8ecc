/*
 * Draws a spectrum with a drifting, fading trail on a background thread and hands finished
 * pictures to paint(). Size, gradient and highlight changes are only recorded under requestLock;
 * applyRequests() takes them up at the start of a cycle. A cycle fetches values, holds their
 * peaks, builds a curve, adds it to the trail image, then fills the back one of two snapshot and
 * curve pairs and makes it the front one under lock. GraphOptions is the separate button panel
 * that sends its choices out through callbacks.
 */
#include "editors/FFTGraphView.h"

#include "effects/dynamics/FFTProcessor.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <limits>

namespace
{
// Keeps the colour stops and replaces the end points, whatever they were. The minimum width of 1
// keeps the two points apart.
juce::ColourGradient horizontal (const juce::ColourGradient& colours, float width)
{
    auto g = colours;
    g.point1 = { 0.0f, 0.0f };
    g.point2 = { juce::jmax (1.0f, width), 0.0f };
    g.isRadial = false;
    return g;
}

juce::Path colourButtonIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 10.0f);
    for (auto [x, y] : { std::pair { 1.0f, 8.0f }, { 3.0f, 0.0f }, { 5.0f, 8.0f }, { 6.0f, 8.0f }, { 7.0f, 3.0f },
                         { 8.0f, 8.0f }, { 12.0f, 8.0f }, { 13.0f, 10.0f } })
        p.lineTo (x, y);
    return p;
}

std::unique_ptr<juce::DrawablePath> iconWithFill (juce::FillType fill)
{
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (colourButtonIcon());
    d->setFill (fill);
    return d;
}
} // namespace

//==============================================================================
FFTGraphView::GraphOptions::GraphOptions (FFTProcessor* p) : processor (p)
{
    // Both ends are red and the stops turn the hue by their own position, so the colours run once
    // round the colour wheel.
    juce::ColourGradient spectrum (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, 10.0f, 0.0f, false);
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        spectrum.addColour (stop, juce::Colours::red.withRotatedHue (stop));
    const auto text = findColour (StyleSheet::textColourId, true);
    juce::ColourGradient highlight (text, 0.0f, 0.0f, text, 10.0f, 0.0f, false);
    highlight.addColour (0.5, juce::Colour (0xffffa500));
    // setImages makes its own copies, so the temporary icon may be destroyed at the end of the
    // statement.
    spectrumButton.setImages (iconWithFill (spectrum).get());
    monoButton.setImages (iconWithFill (juce::FillType (text)).get());
    highlightButton.setImages (iconWithFill (highlight).get());

    // Wires one button to the field it sets. The captures are by value because onClick outlives
    // this call; field points to a member of this same object, and its address also tells the
    // length row from the other two.
    auto row = [this] (int index, juce::Button& b, int* field, bool reports)
    {
        addAndMakeVisible (b);
        b.onClick = [this, index, field, reports]
        {
            *field = index;
            if (field == &length)
            {
                // The third length button, for instance, stores 2 and passes 250 ms to the
                // processor and then to onLengthChange.
                const float ms = index == 0 ? 50.0f : index == 1 ? 100.0f : 250.0f;
                if (processor != nullptr)
                    processor->setFFTLengthMs (ms);
                if (onLengthChange)
                    onLengthChange (ms);
            }
            if (reports && onOptionChange)
                onOptionChange (type, colour);
            updateButtons();
        };
    };
    row (0, outButton, &type, true);
    row (1, inOutButton, &type, true);
    row (2, diffButton, &type, true);
    row (0, spectrumButton, &colour, true);
    row (1, monoButton, &colour, true);
    row (2, highlightButton, &colour, true);
    row (0, shortButton, &length, false);
    row (1, mediumButton, &length, false);
    row (2, longButton, &length, false);
    updateButtons();
}

std::array<juce::Button*, 9> FFTGraphView::GraphOptions::buttons() noexcept
{
    // The order matters: updateButtons(), resized() and paint() take i / 3 as the row (type,
    // colour, length) and i % 3 as the choice within it.
    return { &outButton, &inOutButton, &diffButton, &spectrumButton, &monoButton, &highlightButton,
             &shortButton, &mediumButton, &longButton };
}

void FFTGraphView::GraphOptions::updateButtons()
{
    if (!isReadyToPaint())
        return;
    const int selected[] = { type, colour, length };
    auto all = buttons();
    // Button 5 is row 1, choice 2, so it is lit when colour is 2. A click notification here would
    // run onClick, which calls this method again.
    for (int i = 0; i < 9; ++i)
        all[(size_t)i]->setToggleState (i % 3 == selected[i / 3], juce::dontSendNotification);
}

void FFTGraphView::GraphOptions::resized()
{
    // A height of 156 gives c = 20 and rows at y = 40, 84 and 128. The gap of c + 4 between rows
    // leaves room for the captions, which paint() draws in the 15 pixels above each row.
    const float c = ((float)getHeight() - 16.0f - 20.0f) / 6.0f;
    const float b = ((float)getWidth() - 8.0f) / 3.0f;
    auto all = buttons();
    int y = (int)(c + 20.0f);
    for (int r = 0; r < 3; ++r)
    {
        for (int k = 0; k < 3; ++k)
            all[(size_t)(r * 3 + k)]->setBounds ((int)((float)k * b + 4.0f), y, (int)b, (int)c);
        y = (int)((float)y + c + c + 4.0f);
    }
}

void FFTGraphView::GraphOptions::paint (juce::Graphics& g)
{
    auto fill = findColour (StyleSheet::sectionColourId, true);
    auto outline = findColour (StyleSheet::strongColourId, true);
    if (isMouseOverOrDragging (true))
    {
        // The highlight is stronger, 1.95 instead of 1.3, when the panel is a desktop window of
        // its own.
        const float f = isOnDesktop() ? 1.3f * 1.5f : 1.3f;
        fill = fill.withMultipliedBrightness (f);
        outline = outline.withMultipliedBrightness (f);
    }
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);

    const auto text = findColour (StyleSheet::textColourId, true);
    g.setColour (text);
    g.setFont (fontWithKerning (15.0f, 0.0f, juce::Font::italic));
    g.drawText ("Spectrum", 0, 0, getWidth(), 20, juce::Justification::centred);
    g.setColour (text.withAlpha (0.7f));
    g.setFont (fontWithKerning (13.0f, 0.0f, juce::Font::italic));
    const char* const labels[] = { "type", "color", "length" };
    for (int r = 0; r < 3; ++r)
        g.drawText (labels[r], 0, buttons()[(size_t)(r * 3)]->getY() - 15, getWidth(), 15, juce::Justification::centred);
}

//==============================================================================
juce::ColourGradient FFTGraphView::makeRainbowGradient()
{
    const auto base = juce::Colour (0xff800080).withSaturation (0.7f).withBrightness (0.65f);
    // The end colours are fully transparent and the stops between them opaque, so the drawing
    // fades out towards both sides. The length of 500 does not matter to the constructor, which
    // maps the gradient to unit width.
    juce::ColourGradient g (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f), 500.0f,
                            0.0f, false);
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        g.addColour (stop, base.withRotatedHue (stop));
    return g;
}

FFTGraphView::FFTGraphView (FFTProcessor& p)
    : juce::Thread ("FFT_Render_Thread"), options (&p), processor (p)
{
    unitGradient = horizontal (makeRainbowGradient(), 1.0f);
    gradientRequested = true;
    juce::WeakReference<FFTGraphView> weak (this);
    // The thread starts from a later message, when construction is over. The weak reference covers
    // a view deleted before that message arrives, and the running check prevents a second start.
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* view = weak.get())
            if (!view->isThreadRunning())
                view->startThread (juce::Thread::Priority::normal);
    });
}

FFTGraphView::~FFTGraphView()
{
    stopRequested.store (true);
    // The thread works on this object's members, so it has to end before they are destroyed.
    // stopThread also wakes it from its wait.
    stopThread (2000);
    masterReference.clear();
}

namespace
{
// A gradient given in unit x (0 .. 1 of the width), stretched over a width.
juce::ColourGradient scaledToWidth (const juce::ColourGradient& unit, float width)
{
    // Unlike horizontal(), this keeps the gradient's position: a highlight from 0.4 to 0.6 on a
    // width of 500 runs from 200 to 300.
    auto g = unit;
    g.point1 = { unit.point1.x * width, 0.0f };
    g.point2 = { unit.point2.x * width, 0.0f };
    return g;
}
} // namespace

void FFTGraphView::setSize (int width, int height)
{
    ownerWidth.store (width);
    ownerHeight.store (height);
    // The image is drawn at half size and stretched when painted: 600 by 200 gives a 300 by 100
    // image with 300 points, while a width of 100 gives 50 pixels but still 128 points.
    const int iw = juce::jlimit (20, 1024, width / 2), ih = juce::jlimit (20, 1024, height / 2);
    imageWidth.store (iw);
    imageHeight.store (ih);
    requestedPoints.store (juce::jlimit (128, 512, iw));

    const juce::ScopedLock sl (requestLock);
    unitGradient = horizontal (unitGradient, 1.0f);
    // The sizes are stored before this flag is raised, so a cycle that sees the flag also sees
    // them. The gradient is requested again because it is scaled to the image's width.
    sizeRequested = true;
    gradientRequested = true;
}

void FFTGraphView::setGradient (const juce::ColourGradient& gradient)
{
    const juce::ScopedLock sl (requestLock);
    unitGradient = horizontal (gradient, 1.0f);
    gradientRequested = true;
}

juce::ColourGradient FFTGraphView::getScreenGradient() const
{
    const juce::ScopedLock sl (requestLock);
    return scaledToWidth (unitGradient, (float)ownerWidth.load());
}

void FFTGraphView::setHighlight (juce::Colour c, float centre, float halfWidth)
{
    // A highlight is taken only while the third colour choice is on; otherwise the present
    // gradient stays.
    if (options.colour != 2)
        return;
    const auto e = c.withMultipliedSaturation (0.33f).withMultipliedBrightness (0.5f);
    // centre and halfWidth are fractions of the width. Beyond the two end points the gradient
    // carries on in the dimmed edge colour.
    juce::ColourGradient g (e, centre - halfWidth, 0.0f, e, centre + halfWidth, 0.0f, false);
    g.addColour (0.5, c);
    const juce::ScopedLock sl (requestLock);
    unitGradient = g;
    gradientRequested = true;
}

juce::Path FFTGraphView::getFrontCurve() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy made under the lock, as the render thread swaps these paths. Its coordinates
    // are those of the image, not of the screen.
    return curves[(size_t)frontIndex.load()];
}

void FFTGraphView::paint (juce::Graphics& g)
{
    const int ow = ownerWidth.load(), oh = ownerHeight.load(), iw = imageWidth.load(), ih = imageHeight.load();
    if (ow < 50 || oh < 50 || iw < 20 || ih < 20)
        return;

    juce::ColourGradient stroke;
    {
        // The inner scope releases requestLock before lock is taken. The methods here do not hold
        // both together, which rules out a deadlock between the two; keep it that way.
        const juce::ScopedLock sl (requestLock);
        stroke = scaledToWidth (unitGradient, (float)ow);
    }
    // Held until drawing is done, so the renderer cannot flip the pairs or write into this
    // snapshot meanwhile.
    const juce::ScopedLock sl (lock);
    const int f = frontIndex.load();
    const auto& snapshot = snapshots[(size_t)f];
    if (!snapshot.isValid())
        return;
    g.setOpacity (1.0f);
    g.drawImage (snapshot, 0, 0, ow, oh, 0, 0, snapshot.getWidth(), snapshot.getHeight());
    if (!curves[(size_t)f].isEmpty())
    {
        // The curve is in the coordinates of the image it was drawn with, which may lag a resize by a cycle.
        g.setFillType (juce::FillType (stroke));
        // Set after the fill, because a new fill type brings its own opacity.
        g.setOpacity (0.85f);
        g.strokePath (curves[(size_t)f], juce::PathStrokeType (1.2f, juce::PathStrokeType::curved),
                      juce::AffineTransform::scale ((float)ow / (float)snapshot.getWidth(),
                                                    (float)oh / (float)snapshot.getHeight()));
    }
}

void FFTGraphView::run()
{
    while (!threadShouldExit())
    {
        if (stopRequested.load())
            return;
        // Limits the loop to about 50 cycles a second. The wait can end early on a stop request,
        // so both flags are tested again before rendering.
        wait (20);
        if (stopRequested.load() || threadShouldExit())
            return;
        renderCycle();
    }
}

float FFTGraphView::holdPeak (float o, float m, bool difference) noexcept
{
    if (!std::isfinite (o))
        o = 0.0f;
    const bool usable = std::isfinite (m);
    // In difference mode the value farther from zero wins, whatever its sign, and the held one
    // moves 0.25 towards zero per cycle: held -3 with a new 2 gives -2.75, with a new 4 gives 4.
    if (difference)
    {
        if (usable && std::abs (m) > std::abs (o))
            return m;
        return o > 0.0f ? juce::jmax (o - 0.25f, 0.0f) : o < 0.0f ? juce::jmin (o + 0.25f, 0.0f) : 0.0f;
    }
    if (usable && m > o)
        return m;
    // Held 1.0 with a new 0.2 falls to 0.75. A new value that is not finite counts as no value, so
    // the peak simply falls.
    return juce::jmax (o - 0.25f, 0.0f);
}

void FFTGraphView::applyRequests()
{
    bool resize = false, regradient = false;
    juce::ColourGradient unit;
    {
        const juce::ScopedLock sl (requestLock);
        // The swap reads the flag and clears it in one step under the lock, so a request made
        // later is kept for the next cycle.
        std::swap (resize, sizeRequested);
        std::swap (regradient, gradientRequested);
        if (regradient)
            unit = unitGradient;
    }
    const int iw = imageWidth.load(), ih = imageHeight.load();
    if (resize)
    {
        // The trail image and value arrays need no lock, as paint() does not touch them.
        trailImage = juce::Image (juce::Image::ARGB, iw, ih, true);
        numPoints = juce::jlimit (128, 512, iw);
        newestValues.assign ((size_t)numPoints, 0.0f);
        heldValues.assign ((size_t)numPoints, 0.0f);
        skipped.assign ((size_t)numPoints, 0);
        // The new images are allocated before lock is taken, so paint() waits only for the
        // exchange.
        juce::Image fresh[2] = { juce::Image (juce::Image::ARGB, iw, ih, true),
                                 juce::Image (juce::Image::ARGB, iw, ih, true) };
        const juce::ScopedLock sl (lock);
        for (size_t i = 0; i < 2; ++i)
        {
            snapshots[i] = fresh[i];
            curves[i].clear();
        }
    }
    // Comes after the resize so that the gradient is scaled to the new trail image.
    if (regradient)
        imageGradient = scaledToWidth (unit, (float)(trailImage.isValid() ? trailImage.getWidth() : iw));
}

bool FFTGraphView::renderCycle()
{
    applyRequests();
    const int W = trailImage.isValid() ? trailImage.getWidth() : 0;
    const int H = trailImage.isValid() ? trailImage.getHeight() : 0;
    if (W < 20 || H < 20 || numPoints == 0)
        return false;
    // With an fftSize of 2048 this waits for 512 samples; until then the last picture stays in
    // front.
    if (processor.getNumReadySamples() < processor.fftSize.load() / 4)
        return false;
    const auto values = diffMode.load() ? processor.getDifferenceSpectrum (numPoints)
                                        : processor.getSpectrum (numPoints, true);
    return renderValues (values);
}

bool FFTGraphView::renderValues (const std::vector<float>& values)
{
    // Finds nothing to do after renderCycle() unless a request came in between, and lets this
    // method be called directly.
    applyRequests();
    const int W = trailImage.isValid() ? trailImage.getWidth() : 0;
    const int H = trailImage.isValid() ? trailImage.getHeight() : 0;
    const int N = numPoints;
    if (W < 20 || H < 20 || N == 0)
        return false;
    const int back = 1 - frontIndex.load();
    const bool diff = diffMode.load();

    for (int j = 0; j < N; ++j)
    {
        // A resize since the values were fetched can make numPoints larger than the list; the
        // missing points count as 0.
        const float m = j < (int)values.size() ? values[(size_t)j] : 0.0f;
        newestValues[(size_t)j] = m;
        // A value that is not a number or infinite is neither held nor drawn: the point is left out this cycle.
        skipped[(size_t)j] = std::isfinite (m) ? 0 : 1;
        heldValues[(size_t)j] = holdPeak (heldValues[(size_t)j], m, diff);
    }

    juce::Path curve;
    curve.preallocateSpace (3 * N + 16);
    // These two start points alone have no width, so if all points are left out the bounds test
    // below ends the cycle without a flip.
    curve.startNewSubPath (0.0f, 0.0f);
    curve.startNewSubPath (0.0f, 1.0f);
    const float bottom = diffBottom.load(), top = diffTop.load();
    const float span = top - bottom != 0.0f ? top - bottom : 48.0f;
    bool started = false;
    for (int j = 0; j < N; ++j)
    {
        const float v = heldValues[(size_t)j];
        if (skipped[(size_t)j] != 0 || !std::isfinite (v))
            continue;
        // In difference mode, bottom lands on the lower edge and top on the upper: with -24 and
        // 24, a value of 0 sits halfway. Otherwise a value of 4 gives t = 0.5 and y = 0.49 H, and
        // 0 lies just above the lower edge.
        const float t = diff ? (v - bottom) / span : v * 0.5f * 0.25f;
        const float y = diff ? (1.0f - t) * (float)H : (0.99f - t) * (float)H;
        const float x = (float)j / (float)N * (float)W;
        if (!started)
        {
            // The outline starts in the lower left corner and rises at x = 0 to the first usable
            // value, even if earlier points were left out, so the filled area reaches the left
            // side.
            curve.startNewSubPath (0.0f, (float)H);
            curve.lineTo (0.0f, y);
            started = true;
        }
        curve.lineTo (x, y);
    }
    if (started)
        curve.lineTo ((float)W, (float)H);
    const auto bounds = curve.getBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return false;

    if (juce::Time::getMillisecondCounter() - processor.lastPushTime.load() <= 100)
    {
        recentlyActive.store (true);
        // Activity rises by 10 per cycle and falls by 5, so the drawing fades out at half the
        // speed it comes in.
        if (activity < activityMaximum)
            activity = juce::jmin (activity + 10.0f, activityMaximum);
    }
    else
    {
        recentlyActive.store (false);
        if (activity > 0.0f)
            activity = juce::jmax (activity - 5.0f, 0.0f);
    }

    // The old trail is faded and moved before the new curve is added. The cap of 0.98 makes it
    // lose some opacity each time, and the random part makes the fading slightly uneven.
    trailImage.multiplyAllAlphas (juce::jmin (trailDecay.load() + 0.1f * random.nextFloat(), 0.98f));
    const int k = W / 200;
    // Moves the trail right and up by one pixel per 200 of width: 3 pixels at 600, none below 200.
    if (k > 0)
        trailImage.moveImageSection (k, 0, 0, k, W - k, H - k);
    if (!recentlyActive.load())
        trailImage.desaturate();

    const float A = activity / activityMaximum;
    if (A > 0.0f)
    {
        juce::Graphics g (trailImage);
        g.setFillType (juce::FillType (imageGradient));
        if (diff)
        {
            // The opacity is low because curves from successive cycles pile up in the trail image.
            g.setOpacity (0.1f * A);
            g.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved));
        }
        else
        {
            g.setOpacity (0.075f * A);
            g.fillPath (curve);
        }
    }

    const juce::ScopedLock sl (lock);
    auto& snapshot = snapshots[(size_t)back];
    if (snapshot.isValid())
    {
        // The trail is partly transparent, so without clearing, the older picture in this snapshot
        // would show through.
        snapshot.clear (snapshot.getBounds());
        juce::Graphics g (snapshot);
        g.drawImageAt (trailImage, 0, 0);
    }
    curves[(size_t)back].swapWithPath (curve);
    // The flip comes last and under the same lock, so paint() gets an image and a curve from the
    // same cycle.
    frontIndex.store (back);
    return true;
}
