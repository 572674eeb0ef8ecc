#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the animated views from starving the message thread. Every animated view times its own paint (with its
// children); together they may paint at most half of the thread's time: after a paint of t seconds no animated
// view asks for a new frame until t more seconds have passed. A view whose frame is slow (a big view on a
// loaded machine) thus lowers the frame rate instead of leaving no time for the timers and messages queued
// behind it. Message thread only.
class PaintPacer
{
public:
    // Whether an animated view may ask for a frame at `now` (seconds on the high-resolution clock).
    static bool mayRequestFrame (double now) noexcept;
    // Books a paint that began at `start` and ended at `end`.
    static void notePaint (double start, double end) noexcept;
    // When the animated views may ask again; before it, mayRequestFrame is false.
    static double quietUntil() noexcept;
    // Forgets the booked paints (a fresh start, for tests).
    static void reset() noexcept;

    static double now() noexcept { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    // Installed as a component's cached image, it paints the component as usual (with its children) and books
    // the time taken. Only the outermost timed paint is booked, so that a timed view inside another counts once.
    // It caches nothing and leaves repaints to the component.
    class Clock : public juce::CachedComponentImage
    {
    public:
        explicit Clock (juce::Component& owner) : component (owner) {}

        void paint (juce::Graphics& g) override;
        bool invalidateAll() override { return true; }
        bool invalidate (const juce::Rectangle<int>&) override { return true; }
        void releaseResources() override {}

        int getNumPaints() const noexcept { return paints; }
        double getLastPaintSeconds() const noexcept { return lastPaintSeconds; }

    private:
        juce::Component& component;
        int paints = 0;
        double lastPaintSeconds = 0.0;
    };

    // Installs a clock on a component that has no cached image of its own; returns the one it carries, or null
    // when it carries another kind of cached image.
    static Clock* attachClock (juce::Component& component);
};
