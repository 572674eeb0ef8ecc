/*
 * Times one processBlock call of the plugin against a JUCE chain of 2x oversampling and two
 * limiters. The processor is created under the VST3 wrapper type, prepared, and run on noise
 * before the timing starts. Each side then works in place on its own stereo buffer, which is not
 * refilled between passes, so one call's output is the next call's input.
 */
#include <benchmark/benchmark.h>

#include "PeerComparison.h"
#include "app/QuillonProcessor.h"

#include <juce_dsp/juce_dsp.h>

// The main processor's whole callback with the stand-in deck and players, in steady state after the fades, at
// the host rate; the peer does the oversampling round trip and two limiter passes at the internal rate.
static void BM_MainProcessorBlock (benchmark::State& state)
{
    const double rate = (double)state.range (0);
    const int blockSize = (int)state.range (1);

    // The AudioProcessor constructor picks up this type, so it has to be set before
    // createPluginFilter(). It is reset afterwards so that processors created later do not inherit
    // it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize), peerBuffer (2, blockSize);
    juce::MidiBuffer midi;
    // The fixed seed gives the same noise in every run, with samples from -0.5 up to but not
    // including 0.5.
    juce::Random random (3);
    auto fill = [&] (juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (ch, i, random.nextFloat() - 0.5f);
    };

    // Past the start-up fades.
    const int warmBlocks = (int)(0.5 * rate / blockSize) + 1;
    // At 44100 Hz and 512 samples this is 43 + 1 = 44 blocks, or about 0.51 s.
    for (int i = 0; i < warmBlocks; ++i)
    {
        fill (buffer);
        processor->processBlock (buffer, midi);
    }

    juce::dsp::Oversampling<float> oversampling (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);
    oversampling.initProcessing ((size_t)blockSize);
    const auto internalRate = rate < 96000.0 ? rate * 2.0 : rate;
    juce::dsp::Limiter<float> limiterA, limiterB;
    // The limiters see upsampled blocks, so their largest block is twice the host's: 512 becomes
    // 1024.
    const juce::dsp::ProcessSpec spec { internalRate, (juce::uint32)(blockSize * 2), 2 };
    limiterA.prepare (spec);
    limiterB.prepare (spec);
    limiterA.setThreshold (-6.0f);
    limiterB.setThreshold (0.0f);
    fill (peerBuffer);

    compareWithPeer (
        state,
        [&]
        {
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        },
        [&]
        {
            juce::dsp::AudioBlock<float> block (peerBuffer);
            // The returned block refers to the oversampler's own memory. The limiters change it in
            // place, and processSamplesDown reads their result from there.
            auto up = oversampling.processSamplesUp (block);
            juce::dsp::ProcessContextReplacing<float> context (up);
            limiterA.process (context);
            limiterB.process (context);
            oversampling.processSamplesDown (block);
            benchmark::DoNotOptimize (peerBuffer.getReadPointer (0));
        });

    // The share of the block's duration that one callback takes.
    if (state.iterations() > 0)
        state.counters["block_fraction"] = state.counters["ours_ns"] / (1.0e9 * blockSize / rate);
}
BENCHMARK (BM_MainProcessorBlock)->Args ({ 44100, 512 })->Args ({ 96000, 1024 });
