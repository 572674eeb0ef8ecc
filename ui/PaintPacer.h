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
    // It leaves repaints to the component. By default it caches nothing; a view that keeps its image (one lying
    // over an animated view, which would otherwise be painted again at each of that view's frames although
    // nothing of its own changed) is painted into an image of its own only where it repainted itself, and the
    // image is drawn at every other paint.
    class Clock : public juce::CachedComponentImage
    {
    public:
        explicit Clock (juce::Component& owner) : component (owner) {}

        void paint (juce::Graphics& g) override;
        bool invalidateAll() override;
        bool invalidate (const juce::Rectangle<int>& area) override;
        void releaseResources() override { kept = {}; }

        void setKeepsImage (bool shouldKeep);
        bool keepsImage() const noexcept { return keeping; }

        // The times the component itself painted (a kept image drawn again does not count).
        int getNumPaints() const noexcept { return paints; }
        double getLastPaintSeconds() const noexcept { return lastPaintSeconds; }

    private:
        // Brings the kept image up to date, counting a paint when the component painted into it, and draws it.
        void paintKept (juce::Graphics& g);

        juce::Component& component;
        int paints = 0;
        double lastPaintSeconds = 0.0;
        bool keeping = false;
        juce::Image kept;
        juce::RectangleList<int> validArea;
    };

    // Installs a clock on a component that has no cached image of its own; returns the one it carries, or null
    // when it carries another kind of cached image.
    static Clock* attachClock (juce::Component& component);
};
