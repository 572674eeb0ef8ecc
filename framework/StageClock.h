#pragma once

#include <array>
#include <chrono>
#include <cstdint>

// Where the audio callback's time goes, split by stage, for the benchmarks that measure the whole instrument.
// While a clock is attached to the calling thread, the time inside a Scope is charged to the scope's stage and
// the time outside every scope to `callback` (the framework's own work). A scope inside another charges its own
// time to itself alone, so the stages add up to the whole time attached. A processor's own sound inside the
// effects stage (an effect in a chain, or a processor an effect runs within itself) stays charged to effects.
//
// With no clock attached a scope reads one thread-local pointer and nothing else: no clock reading, no write.
// Attaching, reading and detaching happen on the thread that runs the callback.
class StageClock
{
public:
    enum Stage
    {
        callback = 0, // the framework callback around the stages below
        instrument,   // the processor's own sound: the deck and its players
        effects,      // the effects chain
        modulation,   // the modulators and the hand-over of their values
        metering,     // the level meters and the history graphs' meters
        numStages
    };

    // Attaches this clock to the calling thread (replacing any other) and starts charging `callback`.
    void attach() noexcept;
    // Charges the time since the last change and leaves the thread without a clock.
    void detach() noexcept;
    void reset() noexcept { nanoseconds = {}; }

    double getNanoseconds (Stage stage) const noexcept { return (double) nanoseconds[(size_t) stage]; }

    class Scope
    {
    public:
        explicit Scope (Stage stage) noexcept : clock (attached)
        {
            if (clock != nullptr)
                previous = clock->switchTo (stage == instrument && clock->current == effects ? effects : stage);
        }
        ~Scope() noexcept
        {
            if (clock != nullptr)
                clock->switchTo (previous);
        }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        StageClock* clock;
        Stage previous = callback;
    };

private:
    using Clock = std::chrono::steady_clock;

    // Charges the time since the last change to the current stage and makes `next` current; returns the old one.
    Stage switchTo (Stage next) noexcept;

    std::array<std::int64_t, numStages> nanoseconds{};
    Stage current = callback;
    Clock::time_point last;

    static inline thread_local StageClock* attached = nullptr;
};
