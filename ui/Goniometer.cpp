/*
 * Turns stereo audio into a picture that feeds on its own past. drawGraph checks that enough
 * samples wait, then drawFrame reads them, lays dots and a line into one of two images together
 * with the other image, and swaps the roles of the two, so a frame builds on the one before. drift
 * slowly alters the turn, zoom and fade used there. Separately, the mouse handlers write the
 * pointer's place into two linked parameters, between a gesture's start on press and its end on
 * release.
 */
#include "ui/Goniometer.h"

#include "ui/StyleSheet.h"

Goniometer::Goniometer (LockFreeQueue::Ptr leftQueue, LockFreeQueue::Ptr rightQueue)
    : XY_Graph (nullptr, -1, -1), left (std::move (leftQueue)), right (std::move (rightQueue))
{
    leftSamples.insertMultiple (0, 0.0f, 200);
    rightSamples.insertMultiple (0, 0.0f, 200);
    setHueAndSaturationShift (0.5f, 1.4f);
    // Opaque tells JUCE not to paint what lies behind, so paint has to cover the whole area
    // itself.
    setOpaque (true);
    playHead = &sharedData->playHead;
}

void Goniometer::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::trackColourId));
}

void Goniometer::resized()
{
    if (getWidth() >= 100 && getHeight() >= 100)
        XY_Graph::resized();
}

void Goniometer::setFromMouse (const juce::MouseEvent& e, bool clamp)
{
    auto x = e.position.x / (float) juce::jmax (1, getWidth());
    // Screen y grows downwards, so it is flipped: at a height of 200, y = 50 gives 0.75.
    auto y = 1.0f - e.position.y / (float) juce::jmax (1, getHeight());
    // A drag goes on past the component's edge and has to be held to 0..1; a press starts inside
    // it.
    if (clamp)
    {
        x = juce::jlimit (0.0f, 1.0f, x);
        y = juce::jlimit (0.0f, 1.0f, y);
    }
    xParam->setNormalisedValue (x, true, 0.0);
    yParam->setNormalisedValue (y, true, 0.0);
}

void Goniometer::mouseDown (const juce::MouseEvent& e)
{
    if (! isLinked())
        return;
    xParam->beginChangeGesture();
    yParam->beginChangeGesture();
    setFromMouse (e, false);
}

void Goniometer::mouseDrag (const juce::MouseEvent& e)
{
    if (isLinked())
        setFromMouse (e, true);
}

void Goniometer::mouseUp (const juce::MouseEvent&)
{
    if (! isLinked())
        return;
    xParam->endChangeGesture();
    yParam->endChangeGesture();
}

void Goniometer::drift()
{
    // nextFloat lies in 0..1, so a step is at most 0.01 either way: 0.25 gives +0.005.
    rotation = juce::jlimit (-0.05f, 0.05f, rotation + 0.01f - 0.02f * random.nextFloat());
    zoom = juce::jlimit (0.95f, 1.5f, zoom + 0.01f - 0.02f * random.nextFloat());
    feedback = juce::jlimit (0.5f, 0.99f, feedback + 0.05f - 0.1f * random.nextFloat());
}

void Goniometer::drawGraph()
{
    if (! isReadyToPaint() || left == nullptr || right == nullptr || left->getNumReady() < minimumSamples)
        return;
    drawFrame();
}

void Goniometer::drawFrame()
{
    if (left == nullptr || right == nullptr)
        return;
    // Counted once, so the array sizes and the loop agree even if more samples arrive meanwhile.
    const auto n = left->getNumReady();
    if (leftSamples.size() < n)
    {
        leftSamples.resize (n);
        rightSamples.resize (n);
    }
    left->readIntoRing (leftSamples, 0);
    right->readIntoRing (rightSamples, 0);

    if (positionInfoBarValue (playHead) == 1)
        drift();

    auto& target = images[bufferFlag ? 0 : 1];
    auto& previous = images[bufferFlag ? 1 : 0];
    // The target still holds the picture of two frames ago. It is faded, not cleared, which leaves
    // the trails.
    target.multiplyAllAlphas (feedback);
    const auto w = target.getWidth(), h = target.getHeight();

    const auto dotColour = findColour (StyleSheet::textColourId);
    juce::Path path;
    for (int i = 0; i < n; ++i)
    {
        const auto l = finiteOrZero (i < leftSamples.size() ? leftSamples.getUnchecked (i) : 0.0f);
        const auto r = finiteOrZero (i < rightSamples.size() ? rightSamples.getUnchecked (i) : 0.0f);

        // Coordinates are clamped before the integer conversion so huge samples cannot overflow it.
        const auto px = juce::jlimit (-(float) w, (float) w, l * (float) w / 4.0f);
        // A sample of 1 lands a quarter of the height from the centre: for h = 400, py = 100 and y
        // = 300.
        const auto py = juce::jlimit (-(float) h, (float) h, r * (float) h / 4.0f);
        const auto x = (int) px + w / 2, y = (int) py + h / 2;
        if (i == 0)
            path.startNewSubPath ((float) x, (float) y);
        else
            path.lineTo ((float) x, (float) y);

        const auto sum = std::abs (l) / 2.0f + std::abs (r) / 2.0f;
        // Silence is caught before the logarithm. With l = r = 0.1 the sum is 0.1, db is -20 and q
        // is 0.8.
        const auto db = sum > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (sum)) : -100.0f;
        const auto q = juce::jlimit (0.0f, 1.0f, (db + 100.0f) / 100.0f);
        if (x >= 0 && y >= 0 && x < w && y < h)
            target.setPixelAt (x, y, dotColour.withRotatedHue (0.5f * q).withSaturation (std::sqrt (q) * 0.6f + 0.4f)
                                         .withAlpha (1.0f));
        // Smoothed over samples and kept between frames: about 250 samples cover 63 percent of a
        // jump.
        level = level * 0.996f + q * 0.004f;
    }

    const auto base = dotColour.withRotatedHue (level * 0.6f + 0.05f)
                          .withBrightness (level * 0.75f + 0.25f)
                          .withSaturation (level);
    const juce::Point<float> centre ((float) w / 2.0f, (float) h / 2.0f);
    juce::ColourGradient gradient (base.withAlpha (0.5f), centre, base.withRotatedHue (0.1f).withAlpha (0.1f),
                                   { 0.0f, 0.0f }, true);
    gradient.addColour (level * 0.2f + 0.4f, base.withRotatedHue (0.1f).withAlpha (0.3f));

    {
        juce::Graphics g (target);
        g.setOpacity (0.7f);
        g.drawImageTransformed (previous,
                                juce::AffineTransform::rotation (rotation * juce::MathConstants<float>::halfPi,
                                                                 centre.x, centre.y)
                                    .followedBy (juce::AffineTransform::scale (zoom, zoom, centre.x, centre.y)));
        g.setGradientFill (gradient);
        g.strokePath (path, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Last, since all drawing above relies on the old roles.
    bufferFlag = ! bufferFlag;
}
