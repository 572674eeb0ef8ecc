// Dynamics building blocks against their JUCE peers at 48 kHz with 512-sample stereo blocks. Each case
// reports ours_ns, peer_ns and ratio (ours / peer).
#include "PeerComparison.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "effects/dynamics/SimpleLimiter.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, int seed = 5)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
}
} // namespace

static void BM_DynamicsInfra_LimiterVsJuceLimiter (benchmark::State& state)
{
    SimpleLimiter limiter;
    limiter.setAttack ((float) benchRate / 1000.0f);
    limiter.setRelease ((float) benchRate * 100.0f / 1000.0f);

    juce::dsp::Limiter<float> peer;
    peer.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
    peer.setThreshold (-6.0f);
    peer.setRelease (100.0f);

    juce::AudioBuffer<float> source (2, benchBlock), ours (2, benchBlock), theirs (2, benchBlock);
    fillNoise (source, 1.5f);

    compareWithPeer (
        state,
        [&]
        {
            ours.makeCopyOf (source, true);
            limiter.process (ours);
            benchmark::DoNotOptimize (ours.getReadPointer (0));
        },
        [&]
        {
            theirs.makeCopyOf (source, true);
            juce::dsp::AudioBlock<float> block (theirs);
            peer.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (theirs.getReadPointer (0));
        });
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_DynamicsInfra_LimiterVsJuceLimiter);

static void BM_DynamicsInfra_RingWriteReadVsCopyFromWithRamp (benchmark::State& state)
{
    juce::AudioBuffer<float> ring (2, (int) benchRate / 2), block (2, benchBlock), out (2, benchBlock);
    juce::AudioBuffer<float> peerOut (2, benchBlock), peerMid (2, benchBlock);
    fillNoise (block, 0.5f);
    int position = 0;
    const int ringLength = ring.getNumSamples();

    compareWithPeer (
        state,
        [&]
        {
            writeToCircularBuffer (ring, position, block, 0.25f, 0.75f);
            readFromCircularBuffer (out, ring, position, 0.75f, 0.25f);
            position = (position + benchBlock + 7) % ringLength;
            benchmark::DoNotOptimize (out.getReadPointer (0));
        },
        [&]
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                peerMid.copyFromWithRamp (ch, 0, block.getReadPointer (ch), benchBlock, 0.25f, 0.75f);
                peerOut.copyFromWithRamp (ch, 0, peerMid.getReadPointer (ch), benchBlock, 0.75f, 0.25f);
            }
            benchmark::DoNotOptimize (peerOut.getReadPointer (0));
        });
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_DynamicsInfra_RingWriteReadVsCopyFromWithRamp);
