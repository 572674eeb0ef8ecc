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
    component.paintEntireComponent (g, false);
    --timedDepth;
    const auto end = now();
    ++paints;
    lastPaintSeconds = end - start;
    if (outermost)
        notePaint (start, end);
}

PaintPacer::Clock* PaintPacer::attachClock (juce::Component& component)
{
    if (component.getCachedComponentImage() == nullptr)
        component.setCachedComponentImage (new Clock (component));
    return dynamic_cast<Clock*> (component.getCachedComponentImage());
}
