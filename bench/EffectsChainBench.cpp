// The effects chain against JUCE's dry/wet mixer doing the same mix, at 48 kHz on stereo blocks of 64 and 512.
// Each case reports ours_ns, peer_ns, ratio (ours / peer) and allocs_per_block of the chain (0 expected).
#include "PeerComparison.h"

#include "effects/dynamics/GainProcessor.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "rack/EffectsHost.h"
#include "rack/PluginReferencer.h"
#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace effects_chain_bench
{

namespace
{
constexpr double benchRate = 48000.0;

struct BenchOwner : public InternalPlugin
{
    void prepareHook (double, int) override {}
    void processHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createUI() override { return nullptr; }
};

void fillNoise (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (5);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}
} // namespace

// Twelve empty slots, "FX Mix" moving every block so the ramp always runs.
static void BM_EffectsChain_EmptyChainVsDryWetMixer (benchmark::State& state)
{
    const auto block = (int)state.range (0);
    auto shared = MySharedData::getInstance();
    BenchOwner owner;
    EffectsHost host (&owner);
    while (host.getNumSlots() < 12)
        host.addSlot();
    host.prepareToPlay (benchRate, block);

    juce::AudioBuffer<float> buffer (2, block), peerBuffer (2, block);
    fillNoise (buffer);
    fillNoise (peerBuffer);
    juce::MidiBuffer midi;
    juce::dsp::DryWetMixer<float> mixer;
    mixer.prepare ({benchRate, (juce::uint32)block, 2});
    mixer.setWetLatency (0.0f);

    int k = 0;
    std::size_t allocations = 0, blocks = 0;
    compareWithPeer (
        state,
        [&] {
            host.getMixParam().setNormalisedValue ((k & 1) ? 0.25f : 0.75f, false, 0.0);
            ql::test::AllocationCounter counter;
            host.processBlock (buffer, midi);
            allocations += counter.allocations();
            ++blocks;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        },
        [&] {
            mixer.setWetMixProportion ((k++ & 1) ? 0.25f : 0.75f);
            juce::dsp::AudioBlock<float> audio (peerBuffer);
            mixer.pushDrySamples (audio);
            mixer.mixWetSamples (audio);
            benchmark::DoNotOptimize (peerBuffer.getReadPointer (0));
        });
    state.counters["allocs_per_block"] = blocks > 0 ? (double)allocations / (double)blocks : 0.0;
}
BENCHMARK (BM_EffectsChain_EmptyChainVsDryWetMixer)->Arg (64)->Arg (512);

// One slot holding the gain effect at 0 dB against the effect called directly followed by the mixer.
static void BM_EffectsChain_GainSlotVsDirectGainAndMixer (benchmark::State& state)
{
    const auto block = (int)state.range (0);
    auto shared = MySharedData::getInstance();
    BenchOwner owner;
    EffectsHost host (&owner);
    host.prepareToPlay (benchRate, block);
    host.getSlot (0)->getEffect()->setProcessor (new GainProcessor());
    host.getSlot (0)->getEffect()->getMixParam().setPlainValue (50.0f);

    GainProcessor direct;
    direct.prepareToPlay (benchRate, block);

    juce::AudioBuffer<float> buffer (2, block), peerBuffer (2, block);
    fillNoise (buffer);
    fillNoise (peerBuffer);
    juce::MidiBuffer midi, peerMidi;
    juce::dsp::DryWetMixer<float> mixer;
    mixer.prepare ({benchRate, (juce::uint32)block, 2});
    mixer.setWetMixProportion (0.5f);

    std::size_t allocations = 0, blocks = 0;
    compareWithPeer (
        state,
        [&] {
            ql::test::AllocationCounter counter;
            host.processBlock (buffer, midi);
            allocations += counter.allocations();
            ++blocks;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        },
        [&] {
            juce::dsp::AudioBlock<float> audio (peerBuffer);
            mixer.pushDrySamples (audio);
            direct.processBlock (peerBuffer, peerMidi);
            mixer.mixWetSamples (audio);
            benchmark::DoNotOptimize (peerBuffer.getReadPointer (0));
        });
    state.counters["allocs_per_block"] = blocks > 0 ? (double)allocations / (double)blocks : 0.0;
}
BENCHMARK (BM_EffectsChain_GainSlotVsDirectGainAndMixer)->Arg (64)->Arg (512);
} // namespace effects_chain_bench
