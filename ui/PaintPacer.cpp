/*
 * Times component paints and limits how often animated views ask for new frames. A clock sits in a
 * component's cached-image slot, so JUCE routes the component's painting and repaint notices
 * through it. It paints directly or by way of a kept image, and the outermost clock books the
 * elapsed time. The clocks share one quiet period and one nesting depth, held without locks.
 */
#include "ui/PaintPacer.h"

namespace
{
double quietEnd = 0.0; // no animated frame is asked for before this time
int timedDepth = 0;    // nesting of timed paints in progress
} // namespace

bool PaintPacer::mayRequestFrame (double t) noexcept
{
    return t >= quietEnd;
}

void PaintPacer::notePaint (double start, double end) noexcept
{
    // A paint from 10.000 to 10.010 s sets quietEnd to 10.020; one following from 10.010 to 10.015
    // moves it to 10.030, twice the 15 ms painted after the start.
    const auto taken = juce::jmax (0.0, end - start);
    // Paints of one pass follow each other: their times add up behind the first one's start.
    quietEnd = juce::jmax (quietEnd, start) + 2.0 * taken;
    quietEnd = juce::jmax (quietEnd, end);
}

double PaintPacer::quietUntil() noexcept
{
    return quietEnd;
}

void PaintPacer::reset() noexcept
{
    quietEnd = 0.0;
}

void PaintPacer::Clock::paint (juce::Graphics& g)
{
    const auto outermost = timedDepth == 0;
    const auto start = now();
    ++timedDepth;
    if (keeping)
        paintKept (g);
    else
    {
        component.paintEntireComponent (g, false);
        ++paints;
        lastPaintSeconds = now() - start;
    }
    --timedDepth;
    if (outermost)
        notePaint (start, now());
}

void PaintPacer::Clock::paintKept (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = component.getLocalBounds();
    const auto imageBounds = bounds * scale;
    const auto opaque = component.isOpaque();
    // releaseResources drops the image but leaves validArea, so an invalid image must lead here to
    // have the area cleared.
    if (! kept.isValid() || kept.getBounds() != imageBounds.withZeroOrigin()
        || (kept.getFormat() == juce::Image::RGB) != opaque)
    {
        kept = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, juce::jmax (1, imageBounds.getWidth()),
                            juce::jmax (1, imageBounds.getHeight()), ! opaque);
        validArea.clear();
    }
    if (! validArea.containsRectangle (bounds))
    {
        const auto start = now();
        {
            juce::Graphics image (kept);
            auto& context = image.getInternalContext();
            context.addTransform (juce::AffineTransform::scale (scale));
            for (const auto& valid : validArea)
                context.excludeClipRectangle (valid);
            // Old pixels would show through translucent painting, so they are replaced with
            // transparent ones first.
            if (! opaque)
            {
                context.setFill (juce::Colours::transparentBlack);
                context.fillRect (bounds, true);
                context.setFill (juce::Colours::black);
            }
            // Component alpha is ignored here because it is applied when the image is drawn below;
            // otherwise it would count twice.
            component.paintEntireComponent (image, true);
        }
        ++paints;
        lastPaintSeconds = now() - start;
        validArea = bounds;
    }
    g.setColour (juce::Colours::black.withAlpha (component.getAlpha()));
    // Maps physical pixels back to component units: at scale 1.5 a width of 100 is kept as 150
    // pixels and drawn at 100/150.
    g.drawImageTransformed (kept, juce::AffineTransform::scale ((float) bounds.getWidth() / (float) kept.getWidth(),
                                                                (float) bounds.getHeight() / (float) kept.getHeight()),
                            false);
}

// Returning true lets JUCE pass the repaint on as usual.
bool PaintPacer::Clock::invalidateAll()
{
    validArea.clear();
    return true;
}

bool PaintPacer::Clock::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void PaintPacer::Clock::setKeepsImage (bool shouldKeep)
{
    keeping = shouldKeep;
    kept = {};
    validArea.clear();
}

PaintPacer::Clock* PaintPacer::attachClock (juce::Component& component)
{
    if (component.getCachedComponentImage() == nullptr)
        component.setCachedComponentImage (new Clock (component));
    return dynamic_cast<Clock*> (component.getCachedComponentImage());
}
