/*
 * Keeps one transport record that is either moved on by block length and tempo or overwritten from
 * a host's play head. A tempo request waits in an atomic beside the record: reads lay it over
 * their copy, the next advance moves it into the record, and a host that gives a position discards
 * it. The free functions at the end turn a play head's position into a beat number within the bar.
 */
#include "framework/CustomPlayHead.h"

#include <cmath>

CustomPlayHead::CustomPlayHead()
{
    info.setTimeSignature (TimeSignature{4, 4});
    info.setFrameRate (FrameRate().withBaseRate (30));
    info.setPpqPositionOfLastBarStart (0.0);
    info.setPpqPosition (0.0);
    info.setBpm (120.0);
    info.setIsPlaying (true);
    info.setIsRecording (false);
    info.setIsLooping (false);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    auto copy = info;
    if (const auto pending = pendingTempo.load (std::memory_order_relaxed); pending > 0.0)
        copy.setBpm (pending);
    return copy;
}

void CustomPlayHead::setTempo (double bpm) noexcept
{
    // Zero marks an empty slot in pendingTempo, so only finite tempos above zero may be stored;
    // anything else leaves an earlier request waiting.
    if (std::isfinite (bpm) && bpm > 0.0)
        pendingTempo.store (bpm, std::memory_order_relaxed);
}

void CustomPlayHead::applyPendingTempo() noexcept
{
    // The exchange reads and clears in one step, so a tempo stored by another thread in between is
    // not wiped unread.
    if (const auto pending = pendingTempo.exchange (0.0, std::memory_order_relaxed); pending > 0.0)
        info.setBpm (pending);
}

void CustomPlayHead::advance (int numSamples, float sampleRate) noexcept
{
    // Must come before the tempo is read below, so that this block's step already uses the
    // requested tempo.
    applyPendingTempo();
    info.setIsPlaying (true);

    // The sample clock is an exact integer sum, so it never drifts however long the run.
    const auto samples = info.getTimeInSamples().orFallback (0) + numSamples;
    info.setTimeInSamples (samples);

    const auto previousPpq = info.getPpqPosition().orFallback (0.0);
    blockStartPpq = previousPpq;

    // Without a usable sample rate the position stays put: an infinite step would stick for good.
    const auto bpm = info.getBpm().orFallback (120.0);
    const auto rateUsable = sampleRate > 0.0f && std::isfinite (sampleRate);
    // Quarter notes covered by the block: at 120 bpm and 48000 Hz, 480 samples give 2 / 48000 *
    // 480 = 0.02.
    const auto increment = rateUsable ? (float)bpm * (1.0f / 60.0f) * (1.0f / sampleRate) * (float)numSamples : 0.0f;
    const auto ppq = previousPpq + increment;
    info.setPpqPosition (ppq);

    const auto beatsPerBar = info.getTimeSignature().orFallback (TimeSignature{}).numerator;
    if (ppq - info.getPpqPositionOfLastBarStart().orFallback (0.0) > beatsPerBar)
        info.setPpqPositionOfLastBarStart (std::trunc (ppq));

    if (sampleRate > 0.0f)
        info.setTimeInSeconds ((double)samples / (double)sampleRate);
}

void CustomPlayHead::followHost (const juce::AudioPlayHead* host)
{
    if (host == nullptr)
        return;

    const auto hostPosition = host->getPosition();
    if (!hostPosition.hasValue())
        return;
    // Dropped only once the host has given a position; on the early returns above the request
    // stays for the next advance().
    pendingTempo.store (0.0, std::memory_order_relaxed);

    if (const auto timeSignature = hostPosition->getTimeSignature())
        info.setTimeSignature (timeSignature);

    // Readers divide by the tempo: a host tempo that is missing, not finite or not above zero keeps ours.
    const auto hostBpm = hostPosition->getBpm();
    const auto hostBpmUsable = hostBpm.hasValue() && std::isfinite (*hostBpm) && *hostBpm > 0.0;
    info.setBpm (hostBpmUsable ? *hostBpm : info.getBpm().orFallback (120.0));

    info.setIsPlaying (hostPosition->getIsPlaying());
    info.setIsRecording (hostPosition->getIsRecording());
    info.setIsLooping (hostPosition->getIsLooping());

    // A host without a quarter-note position leaves the transport at the last block's start.
    blockStartPpq = hostPosition->getPpqPosition().orFallback (blockStartPpq);
    info.setPpqPosition (blockStartPpq);
    info.setPpqPositionOfLastBarStart (hostPosition->getPpqPositionOfLastBarStart().orFallback (0.0));

    // These are copied even when the host leaves them out, which clears ours; a later advance()
    // then counts samples from 0.
    info.setFrameRate (hostPosition->getFrameRate());
    info.setTimeInSeconds (hostPosition->getTimeInSeconds());
    info.setTimeInSamples (hostPosition->getTimeInSamples());
}

int getTimeSigNumeratorOr4 (const juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return 4;

    if (const auto position = playHead->getPosition())
        if (const auto timeSignature = position->getTimeSignature())
            return timeSignature->numerator;

    return 4;
}

int positionInfoBarValue (const juce::AudioPlayHead* playHead)
{
    const auto beatsPerBar = getTimeSigNumeratorOr4 (playHead);
    // A zero numerator would divide by zero in the modulo below.
    if (beatsPerBar == 0)
        return 1;

    auto ppq = 0.0;
    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            ppq = position->getPpqPosition().orFallback (0.0);

    // A host may report anything: a position beyond any bar count is treated as the start.
    if (!std::isfinite (ppq) || std::abs (ppq) > 1.0e15)
        ppq = 0.0;

    // In 4/4, position 6.7 gives 6 % 4 + 1 = 3; the remainder keeps the sign, so -1.5 gives -1 + 1
    // = 0.
    return (int)((juce::int64)ppq % beatsPerBar) + 1;
}
