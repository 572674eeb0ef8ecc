#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <juce_events/juce_events.h>

// The process-wide transport shared by every processor. Standing alone (the standalone program, or a host
// whose transport is not followed) the master processor moves it on each block with advance(); inside a host
// it mirrors the host's transport each block through followHost(). Only the master processor's audio thread
// writes it; readers on other threads take no lock and accept a record read in the middle of an update.
class CustomPlayHead : public juce::AudioPlayHead, public juce::ChangeBroadcaster
{
public:
    // Playing at 120 bpm in 4/4 at position 0, 30 fps.
    CustomPlayHead();
    ~CustomPlayHead() override = default;

    // Always gives a position: a copy of the held record.
    juce::Optional<PositionInfo> getPosition() const override;

    // Moves the transport on by one block of numSamples at sampleRate; it is playing afterwards.
    void advance (int numSamples, float sampleRate) noexcept;

    // Copies the host's transport; changes nothing when the host gives no position.
    void followHost (const juce::AudioPlayHead* host);

    // A tempo asked for from another thread (the metronome): reported by getPosition at once and taken into the
    // record by the next advance(); a host followed with followHost keeps its own tempo.
    void setTempo (double bpm) noexcept;

    // The position at the start of the last block moved on or copied.
    double getBlockStartPpq() const noexcept { return blockStartPpq; }

private:
    void applyPendingTempo() noexcept;

    PositionInfo info;
    std::atomic<double> pendingTempo{0.0}; // 0: none
    double blockStartPpq = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};

// Beats per bar of the play head's time signature; 4 when there is no play head, position or time signature.
int getTimeSigNumeratorOr4 (const juce::AudioPlayHead* playHead);

// The current beat within the bar, counted from 1: (whole quarter notes of the position) modulo beats per bar,
// plus 1. Positions before zero give 0 or less.
int positionInfoBarValue (const juce::AudioPlayHead* playHead);
