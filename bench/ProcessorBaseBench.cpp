// The processor base's callback overhead: the gain effect through the whole base callback against a JUCE
// processor chain doing the same gain and pan work, the oversampling master against JUCE's oversampler alone,
// and the modulation passes as modulators and links grow.

#include "PeerComparison.h"

#include "effects/dynamics/GainProcessor.h"
#include "framework/MidiParam.h"
#include "modulation/ModulatorHost.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
// Its hooks leave the audio untouched, so what is timed is the work the base does around them.
struct IdentityProcessor : public InternalPlugin
{
    void prepareHook (double, int) override {}
    void processHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createUI() override { return nullptr; }
};

// Writes the same value over the whole block, which keeps the modulator's own share small against
// the passes that apply it.
struct ConstantMod : public AutoMod
{
    ConstantMod() { setModType (modTypeLfo); }
    void processMod (ModState* state) override
    {
        if (state != nullptr)
            fillBlock (*state, 0.1f);
    }
};

// A sine of peak 0.3 with a period of about 628 samples. Adding ch shifts each channel by one
// sample, so the channels are not identical.
void fillSignal (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.3f * std::sin (0.01f * (float)(i + ch)));
}

// Call it after compareWithPeer, which writes the two counters read here. They hold nanoseconds
// per block, so 5120 ns at a block of 512 gives 10 ns per sample.
void reportPerSample (benchmark::State& state, int blockSize)
{
    state.counters["ours_ns_per_sample"] = state.counters["ours_ns"] / blockSize;
    state.counters["peer_ns_per_sample"] = state.counters["peer_ns"] / blockSize;
}
} // namespace

static void BM_ProcessorBase_GainCallbackVsProcessorChain (benchmark::State& state)
{
    const auto blockSize = (int)state.range (0);
    GainProcessor gain;
    gain.prepareToPlay (44100.0, blockSize);
    gain.params[0]->setPlainValue (-3.0f);

    // The same job as a JUCE chain: input volume and pan, the gain, output volume and pan.
    juce::dsp::ProcessorChain<juce::dsp::Gain<float>, juce::dsp::Panner<float>, juce::dsp::Gain<float>,
                              juce::dsp::Gain<float>, juce::dsp::Panner<float>>
        chain;
    chain.prepare ({44100.0, (juce::uint32)blockSize, 2});
    chain.get<0>().setGainDecibels (0.0f);
    // With the pan left at the centre, the balanced rule passes both channels at full level.
    // Together with the two 0 dB gains the panners cost time but change nothing; only the -3 dB
    // stage, a factor of about 0.708, alters the signal.
    chain.get<1>().setRule (juce::dsp::PannerRule::balanced);
    chain.get<2>().setGainDecibels (-3.0f);
    chain.get<3>().setGainDecibels (0.0f);
    chain.get<4>().setRule (juce::dsp::PannerRule::balanced);

    juce::AudioBuffer<float> ours (2, blockSize), peerIn (2, blockSize), peerWork (2, blockSize);
    fillSignal (ours);
    fillSignal (peerIn);
    juce::MidiBuffer midi;

    compareWithPeer (
        state, [&] { gain.processBlock (ours, midi); },
        [&]
        {
            peerWork.makeCopyOf (peerIn, true);
            juce::dsp::AudioBlock<float> block (peerWork);
            chain.process (juce::dsp::ProcessContextReplacing<float> (block));
            // Carries the output over as the next input, as the in-place call on our side does.
            // Both copies count towards the peer's time.
            peerIn.makeCopyOf (peerWork, true);
        });
    reportPerSample (state, blockSize);
}
// A fixed cost per callback is spread over the block, so it weighs 64 times more per sample at 64
// than at 4096. Comparing the sizes separates it from the cost per sample.
BENCHMARK (BM_ProcessorBase_GainCallbackVsProcessorChain)->Arg (64)->Arg (512)->Arg (4096);

static void BM_ProcessorBase_OversamplingMasterVsJuceOversampler (benchmark::State& state)
{
    constexpr int blockSize = 512;
    IdentityProcessor master;
    master.setAsMasterProcessor (true);
    master.autoLoadDefaultPreset = false;
    master.prepareToPlay (44100.0, blockSize);

    // Two channels and one stage, which means 2x. The last two arguments ask for the
    // maximum-quality filters and no rounding of the latency to whole samples.
    juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
                                                false);
    oversampler.initProcessing (blockSize);

    juce::AudioBuffer<float> ours (2, blockSize), peer (2, blockSize);
    fillSignal (ours);
    fillSignal (peer);
    juce::MidiBuffer midi;

    compareWithPeer (
        state, [&] { master.processBlock (ours, midi); },
        [&]
        {
            juce::dsp::AudioBlock<float> block (peer);
            // Up has to come first: it fills the oversampler's internal buffer, which down then
            // filters back into block.
            oversampler.processSamplesUp (block);
            oversampler.processSamplesDown (block);
        });
    reportPerSample (state, blockSize);
}
BENCHMARK (BM_ProcessorBase_OversamplingMasterVsJuceOversampler);

static void BM_ProcessorBase_ModulationPasses (benchmark::State& state)
{
    const auto numModulators = (int)state.range (0);
    const auto numLinks = (int)state.range (1);
    constexpr int blockSize = 512;

    IdentityProcessor master;
    // The targets must exist before the modulators are set up, because the links below are made to
    // master.params[l].
    for (int i = 0; i < numLinks; ++i)
        master.params.add (new MidiParam ("Target " + juce::String (i), {0.0f, 1.0f}));
    master.setAsMasterProcessor (true);
    master.autoLoadDefaultPreset = false;

    for (int m = 0; m < numModulators; ++m)
    {
        AutoMod::Ptr modulator = new ConstantMod();
        master.getModulatorHost().addModulator (ModulatorHost::ordinary, modulator);
        // Every modulator is linked to every target, so the number of links in the graph is the
        // product: 32 modulators with 8 links make 256.
        for (int l = 0; l < numLinks; ++l)
            modulator->addLink (master.params[l], 0.01f);
    }
    master.prepareToPlay (44100.0, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    fillSignal (block);
    juce::MidiBuffer midi;

    // There is no peer here, so the result is the benchmark's own time per iteration.
    for (auto _ : state)
        master.processBlock (block, midi);

    state.counters["modulators_x_links"] = numModulators * numLinks;
}
// {1, 8} and {8, 1} have the same product, so a difference between them is the cost of a modulator
// itself rather than of its links.
BENCHMARK (BM_ProcessorBase_ModulationPasses)
    ->Args ({1, 1})
    ->Args ({1, 8})
    ->Args ({8, 1})
    ->Args ({8, 8})
    ->Args ({32, 1})
    ->Args ({32, 8});
