#include <gtest/gtest.h>

#include "framework/StageClock.h"

#include <chrono>

namespace
{
// Runs until the steady clock has moved on, so that the scope around it has time to charge.
void letTimePass()
{
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::microseconds (20))
    {
    }
}

TEST (StageClock, ScopesChargeTheirOwnStageAndAnInstrumentInsideEffectsCountsAsEffects)
{
    StageClock clock;
    clock.attach();
    {
        // An effect's own sound, run inside the effects stage: effects.
        const StageClock::Scope effects (StageClock::effects);
        letTimePass();
        {
            const StageClock::Scope inner (StageClock::instrument);
            letTimePass();
            {
                // Another stage inside still charges itself.
                const StageClock::Scope metering (StageClock::metering);
                letTimePass();
            }
        }
    }
    const auto effectsAlone = clock.getNanoseconds (StageClock::effects);
    EXPECT_EQ (clock.getNanoseconds (StageClock::instrument), 0.0);
    EXPECT_GT (effectsAlone, 0.0);
    EXPECT_GT (clock.getNanoseconds (StageClock::metering), 0.0);

    {
        // The instrument's own sound outside the effects: instrument.
        const StageClock::Scope instrument (StageClock::instrument);
        letTimePass();
        {
            const StageClock::Scope modulation (StageClock::modulation);
            letTimePass();
        }
        letTimePass();
    }
    clock.detach();
    EXPECT_GT (clock.getNanoseconds (StageClock::instrument), 0.0);
    EXPECT_GT (clock.getNanoseconds (StageClock::modulation), 0.0);
    EXPECT_EQ (clock.getNanoseconds (StageClock::effects), effectsAlone);

    // Detached, scopes charge nothing.
    clock.reset();
    {
        const StageClock::Scope instrument (StageClock::instrument);
        letTimePass();
    }
    for (int stage = 0; stage < StageClock::numStages; ++stage)
        EXPECT_EQ (clock.getNanoseconds ((StageClock::Stage) stage), 0.0);
}
} // namespace
