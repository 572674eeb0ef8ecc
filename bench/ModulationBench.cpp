#include "PeerComparison.h"

#include "effects/dynamics/GainProcessor.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenerator.h"
#include "support/SharedWavetable.h"
#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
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

//==============================================================================
// The step, curve and audio-rate modulators, each against the landed ADSRMod::processMod run in a list on the same
// block. Every benchmark also reports the allocations its blocks made (allocs_per_block, expected 0).
namespace
{
// An ADSRMod in a modulator list with its state, held in sustain by the input level: the peer of the list kinds.
struct ListedEnvelopePeer
{
    explicit ListedEnvelopePeer (int blockSize)
    {
        juce::ReferenceCountedObjectPtr<ADSRMod> envelope (new ADSRMod());
        envelope->attackParam.setPlainValue (10.0f);
        envelope->decayParam.setPlainValue (10.0f);
        envelope->sustainParam.setPlainValue (50.0f);
        envelope->releaseParam.setPlainValue (100.0f);
        state = new AutoMod::ModState();
        envelope->registerModState (state.get());
        state->blockSize = blockSize;
        state->inputLevel = 0.6f;
        list.add (envelope.get());
    }

    void run()
    {
        for (auto* modulator : list)
            modulator->processMod (state.get());
        benchmark::DoNotOptimize (state->output.getRawDataPointer());
    }

    AutoMod::ModList list;
    AutoMod::ModState::Ptr state;
};

// Counts the allocations of every call of ours and reports them per block. The peer's calls go through a tally of
// their own, so that both sides carry the counter's cost.
struct AllocationTally
{
    template <typename Fn>
    void operator() (Fn&& fn)
    {
        ql::test::AllocationCounter counter;
        fn();
        allocations += counter.allocations();
        ++blocks;
    }

    void report (benchmark::State& state, const char* name = "allocs_per_block") const
    {
        state.counters[name] = blocks > 0 ? (double)allocations / (double)blocks : 0.0;
    }

    std::size_t allocations = 0, blocks = 0;
};

struct ScopedBenchRate
{
    explicit ScopedBenchRate (float r) : shared (MySharedData::getInstance()), previous (shared->sampleRate.load())
    {
        shared->sampleRate = r;
    }
    ~ScopedBenchRate() { shared->sampleRate = previous; }

    std::shared_ptr<MySharedData> shared;
    float previous;
};

// Draws a curve alternating between 0.2 and 0.9 over the given number of points, bent segments.
void drawZigZag (Curve& curve, int numPoints)
{
    const juce::ScopedLock lock (curve.getLock());
    curve.deleteAllPoints();
    for (int i = 0; i < numPoints; ++i)
        curve.addPoint ((float)i / (float)(numPoints - 1), (i % 2 == 0) ? 0.2f : 0.9f)->curve_y = 0.3f;
    curve.sortPoints();
}

// Times a list modulator's processMod on blocks of n against the listed envelope peer.
void compareWithListedEnvelope (benchmark::State& state, AutoMod& ours, int n)
{
    AutoMod::ModState::Ptr modState (new AutoMod::ModState());
    ours.registerModState (modState.get());
    modState->blockSize = n;
    ListedEnvelopePeer peer (n);
    AllocationTally tally, peerTally;

    compareWithPeer (
        state,
        [&]
        {
            tally ([&] { ours.processMod (modState.get()); });
            benchmark::DoNotOptimize (modState->output.getRawDataPointer());
        },
        [&] { peerTally ([&] { peer.run(); }); });
    tally.report (state);
    peerTally.report (state, "peer_allocs_per_block");
    ours.unregisterModState (modState.get());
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

// The modulation pass of a master gain effect with 16 envelopes and followers and 2 meta knobs, 4 links each,
// against the same work done with JUCE: 8 juce::ADSR and 8 juce::dsp::BallisticsFilter render their outputs
// over the block (from the same input), 2 constant knob outputs, then the same multiply-adds of every link.
// Args: block size; with every kind (1): the 16 are 4 envelopes, 4 followers, 4 sequencers and 4 looping curves
// of 16 points, and 2 audio followers run in the audio-rate pass on the output strip's "Volume" (the peer is
// unchanged, so the ratio shows what the other kinds cost). Reports the pass's allocations per block.
static void BM_ControlRatePass (benchmark::State& state)
{
    const auto n = (int)state.range (0);
    const bool everyKind = state.range (1) != 0;
    GainProcessor processor;
    processor.setAsMasterProcessor (true);
    processor.prepareToPlay (96000.0, n); // no oversampling at this rate
    auto* gain = processor.params[0];

    AutoMod::ModList all;
    const int kinds[] = {modTypeAdsr, modTypeEnv, modTypeSeq, modTypeCurve};
    for (int i = 0; i < 18; ++i)
    {
        auto m = i < 16 ? processor.createModulator (everyKind ? kinds[i % 4] : kinds[i % 2])
                        : processor.getOrCreateMetaMod();
        if (auto* curveMod = dynamic_cast<CurveMod*> (m.get()))
        {
            curveMod->loopModeParam.setPlainValue (1.0f);
            drawZigZag (curveMod->curve, 16);
        }
        for (int l = 0; l < 4; ++l)
            m->addLink (gain, 0.01f);
        all.add (m);
    }
    if (everyKind)
    {
        for (int i = 0; i < 2; ++i)
        {
            auto m = processor.createModulator (modTypeAudio);
            m->addLink (&processor.getOutputStrip().getVolume(), 0.01f);
            all.add (m);
        }
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the sequencers' posted registrations

    juce::AudioBuffer<float> buffer (2, n);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.7f, n);
    juce::MidiBuffer midi;
    auto& host = processor.getModulatorHost();
    const auto pass = [&]
    {
        host.runControlRateModulators (buffer, midi);
        host.runAudioRateModulators (buffer);
        host.clearIdleAudioModulators (n);
    };
    pass();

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

    AllocationTally tally;
    compareWithPeer (
        state,
        [&]
        {
            tally (pass);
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
    tally.report (state);

    for (auto* m : all)
        m->clearLinks();
    processor.releaseResources();
}
BENCHMARK (BM_ControlRatePass)->ArgsProduct ({{512, 4096}, {0, 1}});

// SeqMod::processMod free-running over the default ring, arg: block size.
static void BM_SeqModProcessMod (benchmark::State& state)
{
    const auto n = (int)state.range (0);
    const ScopedBenchRate sharedRate ((float)rate);
    juce::ReferenceCountedObjectPtr<SeqMod> ours (new SeqMod());
    ours->syncParam.setPlainValue (0.0f);
    {
        const juce::ScopedLock lock (ours->pointsLock);
        for (int i = 0; i < ours->points.size(); ++i)
            ours->points.set (i, std::sin (0.05f * (float)i));
    }
    compareWithListedEnvelope (state, *ours, n);
}
BENCHMARK (BM_SeqModProcessMod)->Arg (64)->Arg (512);

// CurveMod::processMod looping free-running over a curve of the given number of points, args: block size, points.
static void BM_CurveModProcessMod (benchmark::State& state)
{
    const auto n = (int)state.range (0);
    const auto numPoints = (int)state.range (1);
    const ScopedBenchRate sharedRate ((float)rate);
    juce::ReferenceCountedObjectPtr<CurveMod> ours (new CurveMod());
    ours->loopModeParam.setPlainValue (1.0f);
    ours->syncParam.setPlainValue (0.0f);
    drawZigZag (ours->curve, numPoints);
    compareWithListedEnvelope (state, *ours, n);
}
BENCHMARK (BM_CurveModProcessMod)->ArgsProduct ({{64, 512}, {2, 16, 64}});

namespace
{
// An audio follower linked at amount 1 to a value object that takes audio-rate modulation, fed a noise block.
struct FollowerRig
{
    FollowerRig (int blockSize, bool everyStage) : block (2, blockSize)
    {
        target.getValueObject()->acceptsAudioMod = true;
        target.getValueObject()->prepareAudioModBuffer (blockSize);
        ours->setAudioSourceChoices ({AudioSourceChoice{"input", "Input", 0}});
        ours->depthParam.setPlainValue (100.0f);
        ours->speedParam.setPlainValue (everyStage ? 10.0f : 0.0f);
        ours->stepParam.setPlainValue (everyStage ? 0.0625f : 0.0f);
        ours->skewParam.setPlainValue (everyStage ? 50.0f : 0.0f);
        ours->logModeParam.setPlainValue (everyStage ? 1.0f : 0.0f);
        ours->addLink (&target, 1.0f);

        juce::Random random (11);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    }
    ~FollowerRig() { ours->clearLinks(); }

    void run()
    {
        target.getValueObject()->prepareAudioModBuffer (block.getNumSamples());
        ours->processAudioBlock (block, rate, 120.0);
        benchmark::DoNotOptimize (target.getValueObject()->getAudioModBuffer());
    }

    MidiParam target{"Target", juce::NormalisableRange<float> (0.0f, 1.0f)};
    juce::ReferenceCountedObjectPtr<AudioMod> ours{new AudioMod()};
    juce::AudioBuffer<float> block;
};
} // namespace

// AudioMod::processAudioBlock, args: block size, every stage on ("Log Mode", "Skew", "Time" 10 ms, "Step" 1/64).
static void BM_AudioModProcessAudioBlock (benchmark::State& state)
{
    const auto n = (int)state.range (0);
    const ScopedBenchRate sharedRate ((float)rate);
    FollowerRig rig (n, state.range (1) != 0);
    ListedEnvelopePeer peer (n);
    AllocationTally tally, peerTally;

    compareWithPeer (state, [&] { tally ([&] { rig.run(); }); }, [&] { peerTally ([&] { peer.run(); }); });
    tally.report (state);
    peerTally.report (state, "peer_allocs_per_block");
}
BENCHMARK (BM_AudioModProcessAudioBlock)->ArgsProduct ({{64, 512}, {0, 1}});

// AudioMod::processAudioBlock with "Time" 10 ms (nothing else on) against juce::dsp::BallisticsFilter in peak mode
// with 10 ms attack and release on the same channel, arg: block size.
static void BM_AudioModVsBallistics (benchmark::State& state)
{
    const auto n = (int)state.range (0);
    const ScopedBenchRate sharedRate ((float)rate);
    FollowerRig rig (n, false);
    rig.ours->speedParam.setPlainValue (10.0f);

    juce::dsp::BallisticsFilter<float> peer;
    peer.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
    peer.setAttackTime (10.0f);
    peer.setReleaseTime (10.0f);
    peer.prepare ({rate, (juce::uint32)n, 1});
    std::vector<float> peerOut ((size_t)n);
    AllocationTally tally, peerTally;

    compareWithPeer (
        state, [&] { tally ([&] { rig.run(); }); },
        [&]
        {
            peerTally (
                [&]
                {
                    const float* input = rig.block.getReadPointer (0);
                    for (int i = 0; i < n; ++i)
                        peerOut[(size_t)i] = peer.processSample (0, input[i]);
                });
            benchmark::DoNotOptimize (peerOut.data());
        });
    tally.report (state);
    peerTally.report (state, "peer_allocs_per_block");
}
BENCHMARK (BM_AudioModVsBallistics)->Arg (64)->Arg (512);

// WaveGenMod::processMod, a free 2 Hz sine, arg: block size. Against the listed envelope, then against one JUCE
// lookup-table oscillator channel filling a block of the same size.
namespace
{
juce::ReferenceCountedObjectPtr<WaveGenMod> makeBenchLfo()
{
    ql::test::waitForSharedWavetable (WaveGenerator::Sine); // read from the table, as once the tables are in
    juce::ReferenceCountedObjectPtr<WaveGenMod> lfo (new WaveGenMod());
    lfo->syncParam.setPlainValue (0.0f);
    lfo->freqParam.setPlainValue (2.0f);
    lfo->ampParam.setPlainValue (100.0f);
    lfo->generator->waveType.store (0);
    return lfo;
}
} // namespace

static void BM_WaveGenModProcessMod (benchmark::State& state)
{
    const auto n = (int)state.range (0);
    const ScopedBenchRate sharedRate ((float)rate);
    auto ours = makeBenchLfo();
    compareWithListedEnvelope (state, *ours, n);
}
BENCHMARK (BM_WaveGenModProcessMod)->Arg (64)->Arg (512);

static void BM_WaveGenModVsJuceOscillator (benchmark::State& state)
{
    const auto n = (int)state.range (0);
    const ScopedBenchRate sharedRate ((float)rate);
    auto ours = makeBenchLfo();
    AutoMod::ModState::Ptr modState (new AutoMod::ModState());
    ours->registerModState (modState.get());
    modState->blockSize = n;

    juce::dsp::Oscillator<float> peer;
    peer.initialise ([] (float x) { return std::sin (x); }, 2048);
    peer.prepare ({rate, (juce::uint32)n, 1});
    peer.setFrequency (2.0f, true);
    std::vector<float> peerOut ((size_t)n);
    AllocationTally tally;

    compareWithPeer (
        state,
        [&]
        {
            tally ([&] { ours->processMod (modState.get()); });
            benchmark::DoNotOptimize (modState->output.getRawDataPointer());
        },
        [&]
        {
            for (auto& v : peerOut)
                v = peer.processSample (0.0f);
            benchmark::DoNotOptimize (peerOut.data());
        });
    tally.report (state);
    ours->unregisterModState (modState.get());
}
BENCHMARK (BM_WaveGenModVsJuceOscillator)->Arg (64)->Arg (512);
