#pragma once

#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "framework/QuillonProcessor.h"
#include "sampler/SamplePlayer.h"

#include <cmath>

namespace ql::test
{
// A 1 kHz sine of that length and level at the rate, on two channels.
inline juce::AudioBuffer<float> sineClip (double rate, double seconds, float dBFS)
{
    const float amplitude = juce::Decibels::decibelsToGain (dBFS);
    juce::AudioBuffer<float> clip (2, (int) (rate * seconds));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    return clip;
}

// The deck playing at its own speed with the crossfader in the middle, and a minute of that tone looping on the
// first sample player from two seconds in.
inline void playToneOnDeck (QuillonProcessor& processor, double rate, float dBFS)
{
    auto& deck = processor.getDeck();
    deck.getParam (Turntable::syncTriggerParam).setPlainValue (0.0f);
    deck.getParam (Turntable::slipModeParam).setPlainValue (0.0f);
    deck.getParam (Turntable::playSpeedParam).setPlainValue (0.0f);
    deck.getParam (Turntable::playParam).setPlainValue (1.0f);
    processor.getDeckManager().getCrossfaderParam().setPlainValue (0.5f);
    auto& player = processor.getSamplePlayer (0);
    player.setClipForTesting (sineClip (rate, 60.0, dBFS));
    player.startForTesting (rate * 2.0);
}
} // namespace ql::test
