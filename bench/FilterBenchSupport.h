#pragma once

#include "PeerComparison.h"

#include "filters/CreativeFilter.h"

// Shared set-up of the filter-model benchmarks: CreativeFilter::process on stereo 512-sample blocks of noise at
// 48 kHz against a peer doing comparable work on a copy of the same block. Counters: ours_ns and peer_ns per
// block, ratio = ours / peer; ns_per_sample is ours per sample and channel.
namespace filterbench
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

struct Setting
{
    int type;
    float resonance, drive, slope;
    int mode = FilterModes::lowPass;
    float cutoff = 1000.0f;
};

// Prepares the engine, then makes the type change an owner makes (the new pair is swapped in at the next block)
// and runs silent blocks until the swap and its fade are over, so the timed blocks run the model asked for.
inline void prepareEngine (CreativeFilter& engine, const Setting& s)
{
    engine.setFilterMode (s.mode);
    engine.prepare ({benchRate, (juce::uint32)benchBlock, 2});
    engine.setFilterType (s.type);
    engine.setCutoff (s.cutoff);
    engine.setResonance (s.resonance);
    engine.setDrive (s.drive);
    engine.setOrder (s.slope);
    engine.jumpSmoothedValuesToTargets();
    engine.applyFilterType (s.type);
    engine.switchPending = true;
    engine.displayDirty = true;

    juce::AudioBuffer<float> silence (2, benchBlock);
    for (int block = 0; block < 4; ++block)
    {
        silence.clear();
        juce::dsp::AudioBlock<float> audio (silence);
        engine.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }
    jassert (engine.current->typeId == s.type);
}

inline void fillNoise (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (7);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
}

// beforeOurBlock runs on our side before each block, timed with it (e.g. to hand the engine its modulation
// buffers).
template <typename PeerProcess, typename BeforeOurBlock>
void runAgainst (benchmark::State& state, const Setting& setting, PeerProcess&& peerProcess,
                 BeforeOurBlock&& beforeOurBlock)
{
    CreativeFilter engine;
    prepareEngine (engine, setting);
    // Every block starts from the same noise on both sides: filtered over and over in place, a block would decay
    // into denormals sooner on one side than on the other.
    juce::AudioBuffer<float> source (2, benchBlock), ours (2, benchBlock), theirs (2, benchBlock);
    fillNoise (source);
    auto refill = [&source] (juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, 0, benchBlock);
    };

    compareWithPeer (
        state,
        [&]
        {
            refill (ours);
            beforeOurBlock (engine);
            juce::dsp::AudioBlock<float> block (ours);
            engine.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (ours.getReadPointer (0));
        },
        [&]
        {
            refill (theirs);
            juce::dsp::AudioBlock<float> block (theirs);
            peerProcess (block);
            benchmark::DoNotOptimize (theirs.getReadPointer (0));
        });
    state.counters["ns_per_sample"] = state.counters["ours_ns"] / (2.0 * benchBlock);
}

template <typename PeerProcess>
void runAgainst (benchmark::State& state, const Setting& setting, PeerProcess&& peerProcess)
{
    runAgainst (state, setting, std::forward<PeerProcess> (peerProcess), [] (CreativeFilter&) {});
}
} // namespace filterbench
