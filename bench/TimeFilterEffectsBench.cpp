/*
 * Times the project's processors, block by block, against peer chains of filters, delay lines, a
 * reverb and a quantiser given similar settings. Each benchmark takes its block size from Arg and
 * passes two callables to compareOnBlocks, one for each side. Where a whole processor is measured,
 * its parameters are changed first, then prepare and warmUp run, so the timing starts from a
 * running state. The peers with a prepare step get the same rate, block size and channel count
 * through spec.
 */
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include "PeerComparison.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/KestroProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "framework/MySharedData.h"
#include "web/API_Adaptor.h"

#include <chrono>
#include <cmath>

// The filter effect, the delay, the reverb and the bit crusher against JUCE peers doing comparable work. 48 kHz
// stereo noise in blocks of 64, 512 and 4096; ratios are ours / peer, timed alternately in the same run.
namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> noise (int blockSize)
{
    return noiseBlock (2, blockSize, 0.5f, 1);
}

// Call this after setting parameters and before warmUp. The rate goes to the shared data as well
// as to the processor, so code reading either one sees 48 kHz. The service base points at the
// local machine, which keeps requests built from it off the network, and the preset flag is
// cleared before prepareToPlay runs.
void prepare (InternalPlugin& processor, int blockSize)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    MySharedData::getInstance()->sampleRate = (float) rate;
    processor.autoLoadDefaultPreset = false;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

juce::dsp::ProcessSpec spec (int blockSize, juce::uint32 channels = 2)
{
    return { rate, (juce::uint32) blockSize, channels };
}

// AudioBlock is only a view, so the filter overwrites the caller's samples. It covers the whole
// buffer, whatever part of it the caller filled.
void runFilter (juce::dsp::StateVariableTPTFilter<float>& filter, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Runs a few blocks so that start-up fades and smoothers have settled before timing.
void warmUp (InternalPlugin& processor, int blockSize)
{
    auto block = noise (blockSize);
    juce::MidiBuffer midi;
    // Runs about 100 ms of audio but never fewer than 8 blocks: 4800 / 64 gives 75 blocks, 4800 /
    // 512 gives 9, and 4800 / 4096 gives 1, which is raised to 8. The same buffer is reused, so
    // each pass processes the output of the one before.
    for (int i = 0; i < juce::jmax (8, 48000 / 10 / blockSize); ++i)
        processor.processBlock (block, midi);
}

//==============================================================================
void BM_KestroProcessor (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    KestroProcessor ours;
    ours.param (KestroProcessor::slopeIndex).setPlainValue (24.0f);
    prepare (ours, blockSize);
    warmUp (ours, blockSize);

    // This peer is the project's own CreativeFilter called directly, without a plugin around it.
    // Its order of 24 matches the slope of 24 given to ours; change both together or the ratio
    // compares different filters.
    CreativeFilter peer;
    peer.setFilterMode (FilterModes::lowPass);
    peer.setCutoff (1000.0f);
    peer.setResonance (1.0f);
    peer.setDrive (1.0f);
    peer.setOrder (24.0f);
    peer.jumpSmoothedValuesToTargets();
    peer.prepare (spec (blockSize));

    // Captured by reference and kept outside the callable, so building a MidiBuffer is not part of
    // the time per block.
    juce::MidiBuffer midi;
    compareOnBlocks (
        state, noise (blockSize), [&] (auto& block) { ours.processBlock (block, midi); },
        [&] (auto& block) {
            juce::dsp::AudioBlock<float> audio (block);
            peer.process (juce::dsp::ProcessContextReplacing<float> (audio));
        });
}
BENCHMARK (BM_KestroProcessor)->Arg (64)->Arg (512)->Arg (4096);

//==============================================================================
// Two taps, each a stereo line with 50 % feedback taken before a band-pass.
struct PeerDelay
{
    PeerDelay (int blockSize)
    {
        const int delays[] = { 48000, 24000 };
        const float cutoffs[] = { 3000.0f, 18000.0f };
        for (int t = 0; t < 2; ++t)
        {
            // The maximum has to come before setDelay, which limits its value to that maximum.
            // 480000 samples is 10 s at 48 kHz, while the two taps use 1 s and 0.5 s.
            lines[t].setMaximumDelayInSamples (480000);
            lines[t].prepare (spec (blockSize));
            lines[t].setDelay ((float) delays[t]);
            filters[t].setType (juce::dsp::StateVariableTPTFilterType::bandpass);
            filters[t].setCutoffFrequency (cutoffs[t]);
            filters[t].prepare (spec (blockSize));
        }
        // Sized once here so that process allocates nothing. Blocks passed to process must
        // therefore hold exactly blockSize samples: more would overrun tap, and fewer would make
        // runFilter work on old samples at its end.
        tap.setSize (2, blockSize);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        const auto n = buffer.getNumSamples();
        for (int t = 0; t < 2; ++t)
        {
            for (int c = 0; c < 2; ++c)
            {
                auto* out = tap.getWritePointer (c);
                const auto* in = buffer.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                {
                    // The read comes before the write because the value written includes half of
                    // the value read. With a delay of 48000 this still returns the sample pushed
                    // 48000 steps earlier. An impulse of 1 comes back as 1, then 0.5, then 0.25 on
                    // later rounds, as the band-pass sits outside the loop.
                    out[i] = lines[t].popSample (c);
                    lines[t].pushSample (c, in[i] + 0.5f * out[i]);
                }
            }
            runFilter (filters[t], tap);
            for (int c = 0; c < 2; ++c)
                buffer.addFrom (c, 0, tap, c, 0, n, 0.3f);
        }
    }

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> lines[2];
    juce::dsp::StateVariableTPTFilter<float> filters[2];
    juce::AudioBuffer<float> tap;
};

void BM_Delay (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    DelayProcessor ours;
    // A plain value of 50 is the counterpart of the 0.5 feedback factor in PeerDelay.
    for (int t = 0; t < 2; ++t)
        ours.tapParam (t, DelayProcessor::feedbackOffset).setPlainValue (50.0f);
    prepare (ours, blockSize);
    warmUp (ours, blockSize);
    PeerDelay peer (blockSize);

    juce::MidiBuffer midi;
    compareOnBlocks (
        state, noise (blockSize), [&] (auto& block) { ours.processBlock (block, midi); },
        [&] (auto& block) { peer.process (block); });
}
BENCHMARK (BM_Delay)->Arg (64)->Arg (512)->Arg (4096);

//==============================================================================
// JUCE's reverb with the same settings, a low-pass and a 50 ms pre-delay line; or the reverb alone.
struct PeerReverb
{
    PeerReverb (int blockSize)
    {
        // The room size stays at JUCE's default of 0.5, the counterpart of the 50 that BM_Reverb
        // gives ours. The filter's type is also left at its default, low-pass.
        juce::dsp::Reverb::Parameters p;
        p.wetLevel = 1.0f;
        p.dryLevel = 0.0f;
        reverb.setParameters (p);
        reverb.prepare (spec (blockSize));
        filter.setCutoffFrequency (1000.0f);
        filter.prepare (spec (blockSize));
        preDelay.setMaximumDelayInSamples (24000);
        preDelay.prepare (spec (blockSize));
        preDelay.setDelay (2400.0f);
    }

    // Each stage replaces the block in place, so the next one works on its result. With whole
    // false the filter and the delay line are skipped and keep their state.
    void process (juce::AudioBuffer<float>& buffer, bool whole)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        juce::dsp::ProcessContextReplacing<float> context (block);
        reverb.process (context);
        if (! whole)
            return;
        filter.process (context);
        preDelay.process (context);
    }

    juce::dsp::Reverb reverb;
    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> preDelay;
};

void BM_Reverb (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    ReverbProcessor ours;
    ours.param (ReverbProcessor::sizeIndex).setPlainValue (50.0f);
    prepare (ours, blockSize);
    warmUp (ours, blockSize);
    // Two separate objects, so the first pass leaves no reverb tail in the peer that
    // compareOnBlocks times.
    PeerReverb peer (blockSize), bare (blockSize);

    // The ratio to the bare reverb first, in a pass of its own.
    {
        auto block = noise (blockSize), copy = block;
        juce::MidiBuffer midi;
        std::chrono::duration<double, std::nano> oursTime{ 0 }, bareTime{ 0 };
        // The two sides alternate block by block, so a change in machine speed affects both. t1
        // ends one measurement and starts the other. The ratio is taken from the sums over 200
        // blocks: 3 ms against 2 ms gives 1.5.
        for (int i = 0; i < 200; ++i)
        {
            const auto t0 = std::chrono::steady_clock::now();
            ours.processBlock (block, midi);
            const auto t1 = std::chrono::steady_clock::now();
            bare.process (copy, false);
            const auto t2 = std::chrono::steady_clock::now();
            oursTime += t1 - t0;
            bareTime += t2 - t1;
        }
        state.counters["ratio_to_bare_reverb"] = bareTime.count() > 0 ? oursTime.count() / bareTime.count() : 0.0;
    }

    juce::MidiBuffer midi;
    compareOnBlocks (
        state, noise (blockSize), [&] (auto& block) { ours.processBlock (block, midi); },
        [&] (auto& block) { peer.process (block, true); });
}
BENCHMARK (BM_Reverb)->Arg (64)->Arg (512)->Arg (4096);

//==============================================================================
// The plain quantiser with sample-and-hold.
void plainCrush (juce::AudioBuffer<float>& buffer, float bits, int hold)
{
    const auto step = 1.0f / std::pow (2.0f, bits);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        float held = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (i % hold == 0)
                held = x[i] - std::fmod (x[i], step);
            x[i] = held;
        }
    }
}

void BM_BitCrusherCrushAndHold (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    compareOnBlocks (
        state, noise (blockSize),
        [&] (auto& block) {
            for (int c = 0; c < 2; ++c)
                BitCrusherProcessor::crush (block.getWritePointer (c), block.getNumSamples(), 8.0f, 4);
        },
        [&] (auto& block) { plainCrush (block, 8.0f, 4); });
}
BENCHMARK (BM_BitCrusherCrushAndHold)->Arg (64)->Arg (512)->Arg (4096);

// The whole effect at its initial settings against a quantiser, Gaussian noise and a low-pass over the noise.
void BM_BitCrusher (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    BitCrusherProcessor ours;
    prepare (ours, blockSize);
    warmUp (ours, blockSize);

    juce::Random random (7);
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.setCutoffFrequency (1000.0f);
    filter.prepare (spec (blockSize));
    juce::AudioBuffer<float> noiseBuffer (2, blockSize);
    // -60 dB as a factor: 10 to the power -3, or 0.001.
    const auto gain = std::pow (10.0f, -60.0f / 20.0f);

    juce::MidiBuffer midi;
    compareOnBlocks (
        state, noise (blockSize), [&] (auto& block) { ours.processBlock (block, midi); },
        [&] (auto& block) {
            plainCrush (block, 2.0f, 1);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; i += 2)
                {
                    // Box-Muller turns two uniform numbers into two Gaussian ones, hence the step
                    // of 2. nextFloat can return 0, whose logarithm is infinite; the floor of
                    // 1.0e-7 limits the root to about 5.68, so no noise sample exceeds about
                    // 0.0057.
                    const auto u1 = juce::jmax (1.0e-7f, random.nextFloat()), u2 = random.nextFloat();
                    const auto r = std::sqrt (-2.0f * std::log (u1)) * gain;
                    noiseBuffer.setSample (c, i, r * std::cos (juce::MathConstants<float>::twoPi * u2));
                    if (i + 1 < blockSize)
                        noiseBuffer.setSample (c, i + 1, r * std::sin (juce::MathConstants<float>::twoPi * u2));
                }
            runFilter (filter, noiseBuffer);
            for (int c = 0; c < 2; ++c)
                block.addFrom (c, 0, noiseBuffer, c, 0, blockSize);
        });
}
BENCHMARK (BM_BitCrusher)->Arg (64)->Arg (512)->Arg (4096);
} // namespace
