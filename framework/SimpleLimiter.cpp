#include "framework/SimpleLimiter.h"

#include "framework/LargestMagnitude.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// A ramp or hold length in whole samples: truncated towards zero, never negative, never beyond the
// longest accepted length (also for values that are not finite).
int32_t toWholeSamples (float samples) noexcept
{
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
    return (float) juce::jlimit (lowest, highest, value);
}

// A peak level in dB, -100 for peaks at or below 1e-7.
float peakToDb (float peak) noexcept
{
    return peak > 1.0e-7f ? 20.0f * std::log10 (peak) : -100.0f;
}

// For a held peak between these levels, any peak whose ratio to it exceeds heldPeakMargin (either way)
// differs from it in dB by far more than the logarithm's rounding (a few units in the last place: at most
// about 1.5e-4 dB even for the largest float, against the margin's 8.7e-4 dB), so their dB levels compare
// as the peaks do. The held peak's level stays above -100 dB, which silent peaks (at most 1e-7) count as.
constexpr float linearRangeLow = 2.0e-5f; // -94 dB
constexpr float linearRangeHigh = 1.0e5f; // +100 dB
constexpr float heldPeakMargin = 1.0001f;

// The first sample in [from, to) whose peak over the channels (NaNs left out) is not below level, or to.
int firstPeakAtLeast (float* const* channels, int numChannels, int from, int to, float level) noexcept
{
    int i = from;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 threshold = _mm_set1_ps (level);
    for (; i + 4 <= to; i += 4)
    {
        __m128 peak = _mm_setzero_ps();
        for (int ch = 0; ch < numChannels; ++ch) // max (|x|, peak) keeps peak when x is NaN
            peak = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (channels[ch] + i), magnitude), peak);
        if (const int found = _mm_movemask_ps (_mm_cmpnlt_ps (peak, threshold)); found != 0)
            return i + __builtin_ctz ((unsigned) found);
    }
#endif
    for (; i < to; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (channels[ch][i]));
        if (! (peak < level))
            return i;
    }
    return to;
}

// The largest magnitude in the block, NaNs left out as the per-sample peaks leave them out.
float blockPeak (float* const* channels, int numChannels, int numSamples) noexcept
{
    float largest = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        largest = std::max (largest, largestMagnitude (channels[ch], numSamples));
    return largest;
}
} // namespace

void SimpleLimiter::setThreshold (float dB) noexcept
{
    thresholdDb.store (dB, std::memory_order_relaxed);
}

void SimpleLimiter::setAttack (float samples) noexcept
{
    attackSamples.store (samples, std::memory_order_relaxed);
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
    int numSamplesLeft = numSamples;
    float gain = currentGain.load (std::memory_order_relaxed);

    // The held peak is kept as the linear peak that set it; its level in dB, and the gain target that
    // follows from it, are worked out only when needed. Two peaks further apart than heldPeakMargin (in
    // ratio) compare in dB as they compare linearly, far beyond the rounding of the logarithm, so the
    // logarithm is taken only for peaks within that margin of each other, outside the range where the
    // margin holds, and for the held peak itself when its target may differ from unity gain.
    if (! (heldPeakDb == knownHeldPeakDb))
        heldPeakLinear = std::numeric_limits<float>::quiet_NaN(); // set from outside: compare in dB until renewed
    const bool thresholdInRange = threshold > -120.0f && threshold < 100.0f;
    // Held peaks below this level are surely under the threshold (and give unity gain).
    const float surelyBelowThreshold = thresholdInRange ? std::pow (10.0f, threshold / 20.0f) / heldPeakMargin : 0.0f;

    // The state works in locals (the samples written below could otherwise alias it) and is stored back
    // at the end.
    float heldLinear = heldPeakLinear;
    float heldDbValue = heldPeakDb;
    bool heldDbKnown = true;
    int32_t counter = holdCounter;
    bool isAttacking = attacking;
    LinearRamp ramp = gainRamp;

    const auto heldDb = [&]() noexcept
    {
        if (! heldDbKnown)
        {
            heldDbValue = peakToDb (heldLinear);
            heldDbKnown = true;
        }
        return heldDbValue;
    };

    const auto targetForHeldPeak = [&]() noexcept
    {
        if (heldLinear > linearRangeLow && heldLinear < surelyBelowThreshold)
            return 1.0f;
        const float db = heldDb();
        return db > threshold ? std::pow (10.0f, (threshold - db) / 20.0f) : 1.0f;
    };

    // Peaks above renewAbove surely exceed the held peak in dB, peaks below keepBelow surely do not; between
    // the two (and always while the held peak lies outside the range) the dB levels are compared.
    float renewAbove = 0.0f, keepBelow = 0.0f;
    const auto setBounds = [&]() noexcept
    {
        if (heldLinear >= linearRangeLow && heldLinear < linearRangeHigh)
        {
            renewAbove = heldLinear * heldPeakMargin;
            keepBelow = heldLinear / heldPeakMargin;
        }
        else
        {
            renewAbove = std::numeric_limits<float>::infinity();
            keepBelow = -1.0f;
        }
    };
    setBounds();

    // A block that provably leaves the gain at unity: the gain rests at 1 with nothing to ramp, and every peak
    // the block can hold (the held one and the block's own) lies surely below the threshold (and the threshold
    // at or above the -100 dB that silent peaks count as), so every target is 1 and no sample changes. Only the
    // held peak and its counter move on, exactly as below.
    const bool restingAtUnity = gain == 1.0f && ! isAttacking && ! ramp.isSmoothing() && ramp.getTargetValue() == 1.0f
                                && threshold >= -100.0f && threshold < 100.0f && heldLinear < surelyBelowThreshold;
    if (restingAtUnity && blockPeak (channels, numChannels, numSamples) < surelyBelowThreshold)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // The samples before the one whose count reaches the hold, with peaks below keepBelow, renew
            // nothing: only their count is taken.
            const int64_t holdLeft = (int64_t) hold - 1 - counter;
            const int quietEnd = holdLeft > 0 ? (int) std::min ((int64_t) numSamples, i + holdLeft) : i;
            const int next = firstPeakAtLeast (channels, numChannels, i, quietEnd, keepBelow);
            counter += next - i;
            i = next;
            if (i >= numSamples)
                break;

            float peak = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                peak = std::max (peak, std::abs (channels[ch][i]));

            ++counter;
            if (counter >= hold || peak > renewAbove || (! (peak < keepBelow) && peakToDb (peak) > heldDb()))
            {
                heldLinear = peak;
                heldDbKnown = false;
                counter = 0;
                setBounds();
            }
        }
        numSamplesLeft = 0;
    }

    float target = targetForHeldPeak();
    // Setting the same target again changes nothing until the ramp is reset, so it is set only then.
    bool targetSet = false;

    for (int i = 0; i < numSamplesLeft; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (channels[ch][i]));

        ++counter;
        bool renew = counter >= hold;
        if (! renew)
        {
            if (peak > renewAbove)
                renew = true;
            else if (! (peak < keepBelow))
                renew = peakToDb (peak) > heldDb();
        }

        if (renew)
        {
            heldLinear = peak;
            heldDbKnown = false;
            counter = 0;
            setBounds();
            const float newTarget = targetForHeldPeak();
            targetSet = targetSet && newTarget == target;
            target = newTarget;
        }

        if (gain > target && ! isAttacking)
        {
            isAttacking = true;
            ramp.reset (attackLength);
            ramp.setCurrentAndTargetValue (gain);
            targetSet = false;
        }
        else if (gain <= target && isAttacking)
        {
            isAttacking = false;
            ramp.reset (releaseLength);
            ramp.setCurrentAndTargetValue (gain);
            targetSet = false;
        }

        if (! targetSet)
        {
            ramp.setTargetValue (target);
            targetSet = true;
        }
        gain = ramp.getNextValue();

        if (gain != 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= gain;
    }

    heldDb();
    heldPeakLinear = heldLinear;
    heldPeakDb = knownHeldPeakDb = heldDbValue;
    holdCounter = counter;
    attacking = isAttacking;
    gainRamp = ramp;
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
