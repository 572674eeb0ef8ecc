#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The host's bar grid, computed from a copy of its position information. Both functions accept whatever a
// host reports: a missing, zero, negative or non-finite tempo counts as 120 bpm, a missing or non-finite rate
// gives the fallback, and no host value reaches an integer conversion.

// Samples in one bar: 60 / bpm x numerator (clamped to 2..20) x rate. 44100 for a rate that is not above 0 or
// without a time signature.
double getSamplesPerBar (double sampleRate, const juce::AudioPlayHead::PositionInfo& position);

// The place inside the bar in [0, 1): the quarter-note position modulo the numerator (clamped to 2..20; 4 when
// the host gives none), divided by it. 0 without a position, for a tempo that is present and 0, and for a
// negative or non-finite position.
double getBarPhase (juce::Optional<juce::AudioPlayHead::PositionInfo> position);

// The number of the bar the position lies in: the quarter-note position divided by the numerator (clamped to
// 2..20; 4 when the host gives none), rounded down. 0 without a position and for a negative or non-finite one;
// at most the largest int.
int getBarNumber (juce::Optional<juce::AudioPlayHead::PositionInfo> position);
