// The channel strip and its level meter against JUCE peers doing the same job on 512-sample stereo blocks
// at 44.1 kHz. Each case reports ours_ns, peer_ns and ratio (ours / peer).
#include "PeerComparison.h"

#include "framework/ChannelStrip.h"
#include "framework/LevelMeter.h"
#include "framework/MySharedData.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double benchRate = 44100.0;
constexpr int benchBlock = 512;
constexpr int meterWindow = 1024;

void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, int seed = 11)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
}

// The obvious sliding-window meter: keeps the window and rescans it for every sample.
struct NaiveWindowMeter
{
    std::vector<float> window = std::vector<float> ((size_t)meterWindow, 0.0f);
    size_t position = 0;
    double rms = 0.0;
    float peak = 0.0f;

    // Afterwards rms and peak describe the window that ends at the last sample. The full rescan
    // costs 1024 steps per sample, so 524,288 for a block of 512. The window begins as zeros, so
    // readings stay low until two blocks have gone in.
    void push (const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            window[position] = samples[i];
            position = (position + 1) % window.size();

            double squares = 0.0;
            float largest = 0.0f;
            for (auto x : window)
            {
                squares += (double)x * x;
                largest = std::max (largest, std::abs (x));
            }
            rms = std::sqrt (squares / (double)window.size());
            peak = largest;
        }
    }
};
} // namespace

// Argument: 0 metering off, 1 metering on. Volume -6 dB, pan 30 % left, settled.
static void BM_ChannelStrip_ProcessVsJuceGainAndPanner (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    // The strip is given no rate of its own here; this shared value is where the benchmark sets it
    // to 44100.
    shared->sampleRate = (float)benchRate;

    constexpr float volumeDb = -6.0f, panNormalised = 0.35f;
    ChannelStrip strip ("bench");
    strip.getVolume().setPlainValue (volumeDb);
    strip.getPan().setNormalisedValue (panNormalised, false, 0.0);
    // The returned level is ignored; the call is made because asking for a level turns the
    // metering on.
    if (state.range (0) != 0)
        strip.getLevel (0);

    juce::dsp::ProcessSpec spec{benchRate, (juce::uint32)benchBlock, 2};
    juce::dsp::Gain<float> gain;
    gain.setGainDecibels (volumeDb);
    gain.setRampDurationSeconds (0.02);
    // prepare jumps the smoothed gain straight to its target, so a gain set beforehand leaves no
    // 20 ms ramp to run during the timing.
    gain.prepare (spec);
    juce::dsp::Panner<float> panner;
    panner.setRule (juce::dsp::PannerRule::balanced);
    // 0.35 becomes -0.3 on JUCE's -1 to 1 scale. The balanced rule then leaves the left channel
    // alone and scales the right by 0.7.
    panner.setPan (panNormalised * 2.0f - 1.0f);
    panner.prepare (spec);

    juce::AudioBuffer<float> source (2, benchBlock), ours (2, benchBlock), theirs (2, benchBlock);
    fillNoise (source, 0.5f);

    // Let the strip's gain settle as the peers' already is.
    for (int i = 0; i < 8; ++i)
    {
        // Eight blocks are 4096 samples, about 93 ms.
        ours.makeCopyOf (source, true);
        strip.process (ours);
    }

    compareWithPeer (
        state,
        [&]
        {
            // process works in place: without a fresh copy each round would take another 6 dB off,
            // and after a few hundred rounds the timing would be of near silence.
            ours.makeCopyOf (source, true);
            strip.process (ours);
            benchmark::DoNotOptimize (ours.getReadPointer (0));
        },
        [&]
        {
            theirs.makeCopyOf (source, true);
            // The block points at the memory of theirs, so the results land there without a copy
            // back.
            juce::dsp::AudioBlock<float> block (theirs);
            juce::dsp::ProcessContextReplacing<float> context (block);
            gain.process (context);
            panner.process (context);
            benchmark::DoNotOptimize (theirs.getReadPointer (0));
        });
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_ChannelStrip_ProcessVsJuceGainAndPanner)->Arg (0)->Arg (1);

static void BM_LevelMeter_PushBlockVsNaiveWindow (benchmark::State& state)
{
    LevelMeter meter;
    // The same 1024-sample window as the naive meter, so both do the same job; it spans two
    // blocks.
    meter.setWindowLength (meterWindow);
    NaiveWindowMeter naive;

    juce::AudioBuffer<float> source (1, benchBlock);
    fillNoise (source, 0.8f);
    const auto* samples = source.getReadPointer (0);

    compareWithPeer (
        state,
        [&]
        {
            meter.pushBlock (samples, benchBlock);
            benchmark::DoNotOptimize (meter.getAverage());
        },
        [&]
        {
            naive.push (samples, benchBlock);
            benchmark::DoNotOptimize (naive.rms);
        });
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_LevelMeter_PushBlockVsNaiveWindow);
