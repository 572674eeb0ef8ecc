/*
 * Limits the level with one gain for all channels, driven by the loudest of them. Setters and
 * state loading write atomics that process reads once at its start, so a change takes effect with
 * the next block. For each sample the peak updates a held level in dB, that level gives a target
 * gain, and one ramp moves the gain there over the attack or release length. Held level, ramp and
 * phase carry over between blocks.
 */
#include "effects/dynamics/SimpleLimiter.h"

#include <cmath>
#include <limits>

namespace
{
// A ramp or hold length in whole samples: truncated towards zero, never negative, never beyond the
// longest accepted length (also for values that are not finite).
int32_t toWholeSamples (float samples) noexcept
{
    // The negated test also catches NaN, which must not reach the integer cast.
    if (! (samples > 0.0f))
        return 0;
    if (samples >= SimpleLimiter::maxRampSamples)
        return (int32_t) SimpleLimiter::maxRampSamples;
    return (int32_t) samples;
}

float readNumber (const juce::ValueTree& tree, const juce::Identifier& key, float fallback, double lowest,
                  double highest)
{
    if (! tree.hasProperty (key))
        return fallback;
    const auto value = (double) tree.getProperty (key);
    if (! std::isfinite (value))
        return fallback;
    // Clamping happens in double, so the narrowing to float stays within the range the caller
    // gave.
    return (float) juce::jlimit (lowest, highest, value);
}
} // namespace

void SimpleLimiter::setThreshold (float dB) noexcept
{
    thresholdDb.store (dB, std::memory_order_relaxed);
}

void SimpleLimiter::setAttack (float samples) noexcept
{
    attackSamples.store (samples, std::memory_order_relaxed);
    // The hold is half the attack: 100 samples of attack hold a peak for 50.
    holdLength.store (toWholeSamples (samples * 0.5f), std::memory_order_relaxed);
}

void SimpleLimiter::setRelease (float samples) noexcept
{
    releaseSamples.store (samples, std::memory_order_relaxed);
}

void SimpleLimiter::process (juce::AudioBuffer<float>& block) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;

    const float threshold = thresholdDb.load (std::memory_order_relaxed);
    const int32_t attackLength = toWholeSamples (attackSamples.load (std::memory_order_relaxed));
    const int32_t releaseLength = toWholeSamples (releaseSamples.load (std::memory_order_relaxed));
    const int32_t hold = holdLength.load (std::memory_order_relaxed);

    const int numChannels = block.getNumChannels();
    const int numSamples = block.getNumSamples();
    // Taking the write pointers marks the block as not clear (only when there is something to write).
    float* const* channels = numChannels > 0 && numSamples > 0 ? block.getArrayOfWritePointers() : nullptr;
    float gain = currentGain.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (channels[ch][i]));
        const float peakDb = peak > 1.0e-7f ? 20.0f * std::log10 (peak) : -100.0f;

        ++holdCounter;
        // A louder peak replaces the held one at once, a quieter one only when the hold has run
        // out. With a hold of 0 or 1 the level follows every sample.
        if (peakDb > heldPeakDb || holdCounter >= hold)
        {
            heldPeakDb = peakDb;
            holdCounter = 0;
        }

        // With the threshold at -6 dB and a held peak of 0 dB the target is 10^(-6 / 20), about
        // 0.5.
        const float target = heldPeakDb > threshold ? std::pow (10.0f, (threshold - heldPeakDb) / 20.0f) : 1.0f;

        // The ramp length changes only when the phase flips, and the ramp then restarts from the
        // present gain so that the level does not jump. Reaching the target ends the attack, so a
        // later rise uses the release length.
        if (gain > target && ! attacking)
        {
            attacking = true;
            gainRamp.reset (attackLength);
            gainRamp.setCurrentAndTargetValue (gain);
        }
        else if (gain <= target && attacking)
        {
            attacking = false;
            gainRamp.reset (releaseLength);
            gainRamp.setCurrentAndTargetValue (gain);
        }

        gainRamp.setTargetValue (target);
        gain = gainRamp.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }

    currentGain.store (gain, std::memory_order_relaxed);
}

void SimpleLimiter::loadState (const juce::ValueTree& tree)
{
    constexpr double floatRange = std::numeric_limits<float>::max();
    enabled = tree.hasProperty ("useLimiter") ? (bool) tree.getProperty ("useLimiter") : true;
    thresholdDb = readNumber (tree, "limThreshold", defaultThresholdDb, -floatRange, floatRange);
    attackSamples = readNumber (tree, "limAtt", defaultLoadedAttack, 0.0, maxRampSamples);
    releaseSamples = readNumber (tree, "limRel", defaultRelease, 0.0, maxRampSamples);
    sendChangeMessage();
}

void SimpleLimiter::saveState (juce::ValueTree& tree) const
{
    tree.setProperty ("useLimiter", enabled.load(), nullptr);
    tree.setProperty ("limThreshold", (double) thresholdDb.load(), nullptr);
    tree.setProperty ("limAtt", (double) attackSamples.load(), nullptr);
    tree.setProperty ("limRel", (double) releaseSamples.load(), nullptr);
}
