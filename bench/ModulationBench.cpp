#include "PeerComparison.h"

#include "framework/GainProcessor.h"
#include "framework/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/EnvFollMod.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int noteSamples = 12000; // held part of the note
constexpr int releaseSamples = 4800;

void fillOnes (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());
}

// Runs a whole note (attack, decay, sustain, release to silence) through process in blocks.
template <typename NoteOn, typename NoteOff, typename Process>
void wholeNote (juce::AudioBuffer<float>& buffer, NoteOn&& on, NoteOff&& off, Process&& process)
{
    const auto n = buffer.getNumSamples();
    on();
    for (int done = 0; done < noteSamples; done += n)
    {
        fillOnes (buffer);
        process (buffer);
    }
    off();
    for (int done = 0; done < releaseSamples; done += n)
    {
        fillOnes (buffer);
        process (buffer);
    }
}
} // namespace

// ADSRMod::applyToBuffer against juce::ADSR on the same stereo note: same times, straight slopes.
static void BM_ADSRApplyToBuffer (benchmark::State& state)
{
    const auto blockSize = (int)state.range (0);
    juce::ReferenceCountedObjectPtr<ADSRMod> ours (new ADSRMod());
    ours->attackParam.setPlainValue (10.0f);
    ours->decayParam.setPlainValue (10.0f);
    ours->sustainParam.setPlainValue (50.0f);
    ours->releaseParam.setPlainValue (100.0f);
    ours->setSampleRate ((int)rate);

    juce::ADSR peer;
    peer.setSampleRate (rate);
    peer.setParameters ({0.01f, 0.01f, 0.5f, 0.1f});

    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    compareWithPeer (
        state,
        [&]
        {
            wholeNote (
                a, [&] { ours->noteOn (true); }, [&] { ours->noteOff (true); },
                [&] (juce::AudioBuffer<float>& buf) { ours->applyToBuffer (buf); });
            benchmark::DoNotOptimize (a.getReadPointer (0));
        },
        [&]
        {
            wholeNote (
                b, [&] { peer.noteOn(); }, [&] { peer.noteOff(); },
                [&] (juce::AudioBuffer<float>& buf) { peer.applyEnvelopeToBuffer (buf, 0, buf.getNumSamples()); });
            benchmark::DoNotOptimize (b.getReadPointer (0));
        });
}
BENCHMARK (BM_ADSRApplyToBuffer)->Arg (64)->Arg (512);

// EnvFollMod::processMod on 512 samples (per-sample input, or the block level alone) against
// juce::dsp::BallisticsFilter in peak mode with the same attack and release.
static void BM_EnvFollProcessMod (benchmark::State& state)
{
    constexpr int n = 512;
    const bool perSampleInput = state.range (0) != 0;
    auto shared = MySharedData::getInstance();
    const auto previousRate = shared->sampleRate.load();
    shared->sampleRate = (float)rate;

    juce::ReferenceCountedObjectPtr<EnvFollMod> ours (new EnvFollMod());
    ours->attackParam.setPlainValue (5.0f);
    ours->releaseParam.setPlainValue (200.0f);
    AutoMod::ModState::Ptr modState (new AutoMod::ModState());
    ours->registerModState (modState.get());
    modState->blockSize = n;
    modState->inputLevel = 0.3f;

    juce::Random random (7);
    std::vector<float> signal ((size_t)n);
    for (auto& s : signal)
        s = random.nextFloat() * 2.0f - 1.0f;
    if (perSampleInput)
        for (auto s : signal)
            modState->input.add (s);

    juce::dsp::BallisticsFilter<float> peer;
    peer.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
    peer.setAttackTime (5.0f);
    peer.setReleaseTime (200.0f);
    peer.prepare ({rate, (juce::uint32)n, 1});
    std::vector<float> peerOut ((size_t)n);

    compareWithPeer (
        state,
        [&]
        {
            ours->processMod (modState.get());
            benchmark::DoNotOptimize (modState->output.getRawDataPointer());
        },
        [&]
        {
            for (int i = 0; i < n; ++i)
                peerOut[(size_t)i] = peer.processSample (0, signal[(size_t)i]);
            benchmark::DoNotOptimize (peerOut.data());
        });

    shared->sampleRate = previousRate;
}
BENCHMARK (BM_EnvFollProcessMod)->Arg (1)->Arg (0);

// The control-rate pass of a master gain effect with 16 envelopes and followers and 2 meta knobs, 4 links each,
// against the same work done with JUCE: 8 juce::ADSR and 8 juce::dsp::BallisticsFilter render their outputs
// over the block (from the same input), 2 constant knob outputs, then the same multiply-adds of every link.
static void BM_ControlRatePass (benchmark::State& state)
{
    const auto n = (int)state.range (0);
    GainProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (96000.0, n); // no oversampling at this rate
    auto* gain = processor.params[0];

    AutoMod::ModList all;
    for (int i = 0; i < 18; ++i)
    {
        auto m =
            i < 16 ? processor.createModulator (i % 2 == 0 ? modTypeAdsr : modTypeEnv) : processor.getOrCreateMetaMod();
        for (int l = 0; l < 4; ++l)
            m->addLink (gain, 0.01f);
        all.add (m);
    }

    juce::AudioBuffer<float> buffer (2, n);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.7f, n);
    juce::MidiBuffer midi;
    auto& host = processor.getModulatorHost();
    host.runControlRateModulators (buffer, midi);

    std::vector<std::vector<float>> outputs (18, std::vector<float> ((size_t)n, 0.5f));
    std::array<float, 8192> perSample{};
    float sum = 0.0f;
    juce::ADSR envelopes[8];
    juce::dsp::BallisticsFilter<float> followers[8];
    for (int k = 0; k < 8; ++k)
    {
        envelopes[k].setSampleRate (96000.0);
        envelopes[k].setParameters ({0.01f, 0.1f, 0.5f, 0.1f});
        followers[k].setAttackTime (5.0f);
        followers[k].setReleaseTime (200.0f);
        followers[k].prepare ({96000.0, (juce::uint32)n, 1});
    }

    compareWithPeer (
        state,
        [&]
        {
            host.runControlRateModulators (buffer, midi);
            gain->getValueObject()->modSum = 0.0f;
        },
        [&]
        {
            const float* input = buffer.getReadPointer (0);
            for (int k = 0; k < 8; ++k)
            {
                float* envelope = outputs[(size_t)(2 * k)].data();
                float* follower = outputs[(size_t)(2 * k + 1)].data();
                for (int i = 0; i < n; ++i)
                    envelope[i] = envelopes[k].getNextSample();
                for (int i = 0; i < n; ++i)
                    follower[i] = followers[k].processSample (0, input[i]);
            }
            for (const auto& out : outputs)
                for (int l = 0; l < 4; ++l)
                {
                    juce::FloatVectorOperations::addWithMultiply (perSample.data(), out.data(), 0.01f, n);
                    sum += 0.01f * out.back();
                }
            benchmark::DoNotOptimize (perSample.data());
            benchmark::DoNotOptimize (sum);
        });

    processor.releaseResources();
}
BENCHMARK (BM_ControlRatePass)->Arg (512)->Arg (4096);
