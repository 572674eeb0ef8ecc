#pragma once

// What the benchmarks of the whole instrument share: the instrument as a host builds it with its deck playing,
// the players kept inside their clips, and the peer's plain JUCE reads of a clip.
#include <benchmark/benchmark.h>

#include "deck/Turntable.h"
#include "app/QuillonProcessor.h"
#include "sampler/SamplePlayer.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <memory>

namespace ql::bench
{
// The longest block a peer read takes: 16 blocks of 512 samples and the interpolators' margin.
constexpr int peerReadRoom = 16 * 512 + 16;

// Two Lagrange reads of a stereo clip at a constant rate, wrapping before the clip's end, each sample passed
// optionally low-passed as the player's reader does above unity; with the linear speed ramp a player builds.
struct PeerReads
{
    PeerReads (const juce::AudioBuffer<float>& source, double sampleRate, int blockSize, bool lowPass)
        : clip (source), filtered (lowPass), out (2, blockSize)
    {
        ramp.reset (sampleRate, 0.005);
        for (auto& f : filters)
        {
            f.prepare ({ sampleRate, (juce::uint32) peerReadRoom, 1 });
            f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            f.setCutoffFrequency ((float) (0.2 * sampleRate));
        }
    }

    void read (double rate)
    {
        const auto n = out.getNumSamples();
        ramp.setTargetValue (ramp.getTargetValue() == 1.0f ? 0.999f : 1.0f);
        float speedSum = 0.0f;
        for (int i = 0; i < n; ++i)
            speedSum += ramp.getNextValue();
        benchmark::DoNotOptimize (speedSum);

        const auto needed = (int) std::ceil (rate * n) + 8;
        if (position + needed >= clip.getNumSamples())
            position = 0;
        int used = 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* source = clip.getReadPointer (ch, position);
            if (filtered)
            {
                // The samples passed go through the low-pass on their way.
                auto* scratch = filteredSource.getWritePointer (ch);
                for (int i = 0; i < needed; ++i)
                    scratch[i] = filters[(size_t) ch].processSample (0, source[i]);
                source = scratch;
            }
            used = interpolators[(size_t) ch].process (rate, source, out.getWritePointer (ch), n);
        }
        position += used;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    const juce::AudioBuffer<float>& clip;
    const bool filtered;
    juce::AudioBuffer<float> out, filteredSource { 2, peerReadRoom };
    std::array<juce::LagrangeInterpolator, 2> interpolators;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> filters;
    juce::LinearSmoothedValue<float> ramp { 1.0f };
    int position = 0;
};

// Keeps a player inside its clip whatever the direction, away from both ends.
inline void keepInside (SamplePlayer& player, int length)
{
    const auto position = player.getPlayPosition();
    if (position < 0.1 * length || position > 0.9 * length)
        player.startForTesting (0.5 * length);
}

// The instrument as the given host wrapper builds it, prepared, its start-up load done, the deck playing at
// its own speed with sync and slip off.
inline std::unique_ptr<QuillonProcessor> makeInstrument (juce::AudioPlayHead& head, double rate, int blockSize,
                                                          juce::AudioProcessor::WrapperType wrapper
                                                          = juce::AudioProcessor::wrapperType_VST3)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->setPlayHead (&head);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    for (int i = 0; i < 1000 && processor->isBusy(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    auto& deck = processor->getDeck();
    deck.getParam (Turntable::syncTriggerParam).setPlainValue (0.0f);
    deck.getParam (Turntable::slipModeParam).setPlainValue (0.0f);
    deck.getParam (Turntable::playSpeedParam).setPlainValue (0.0f);
    deck.getParam (Turntable::playParam).setPlainValue (1.0f);
    return processor;
}
} // namespace ql::bench
