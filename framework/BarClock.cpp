/*
 * Turns a copy of the host's position into bar length, bar number and bar phase, without keeping
 * any state between calls. Number and phase take the same clamped numerator, so they agree on
 * where a bar starts.
 */
#include "framework/BarClock.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double fallbackSamplesPerBar = 44100.0;

int clampedNumerator (int numerator) noexcept
{
    return juce::jlimit (2, 20, numerator);
}
} // namespace

double getSamplesPerBar (double sampleRate, const juce::AudioPlayHead::PositionInfo& position)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, also takes the
    // fallback.
    if (!(sampleRate > 0.0) || !std::isfinite (sampleRate))
        return fallbackSamplesPerBar;

    const auto signature = position.getTimeSignature();
    if (!signature.hasValue())
        return fallbackSamplesPerBar;

    double bpm = 120.0;
    if (const auto hostBpm = position.getBpm(); hostBpm.hasValue() && std::isfinite (*hostBpm) && *hostBpm > 0.0)
        bpm = *hostBpm;

    // At 120 bpm with numerator 4 and a rate of 48000 this is 0.5 * 4 * 48000 = 96000 samples.
    return 60.0 / bpm * (double)clampedNumerator (signature->numerator) * sampleRate;
}

namespace
{
double numeratorOf (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto signature = position.getTimeSignature();
    return (double)clampedNumerator (signature.hasValue() ? signature->numerator : 4);
}
} // namespace

int getBarNumber (juce::Optional<juce::AudioPlayHead::PositionInfo> position)
{
    if (!position.hasValue())
        return 0;
    const auto ppq = position->getPpqPosition().orFallback (0.0);
    if (!std::isfinite (ppq) || ppq < 0.0)
        return 0;
    // Bars count from 0: position 9 with numerator 4 gives floor (2.25) = 2.
    const auto bar = std::floor (ppq / numeratorOf (*position));
    // The limit is tested before the cast, because converting a double beyond int's range is
    // undefined.
    return bar >= (double)std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int)bar;
}

double getBarPhase (juce::Optional<juce::AudioPlayHead::PositionInfo> position)
{
    if (!position.hasValue())
        return 0.0;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;

    const auto n = numeratorOf (*position);

    const auto ppq = position->getPpqPosition().orFallback (0.0);
    if (!std::isfinite (ppq))
        return 0.0;

    // Position 9 with numerator 4 leaves 1, so the phase is 0.25. fmod keeps the sign of a
    // negative position, which the next test turns into 0.
    const auto phase = std::fmod (ppq, n) / n;
    if (phase < 0.0 || phase >= 1.0)
        return 0.0;
    return phase;
}
