#include <benchmark/benchmark.h>

#include "PeerComparison.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/WaveGenProcessor.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "support/SharedWavetable.h"
#include "web/API_Adaptor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace lfo_effects_bench
{

// The LFO effect and the tremolo against JUCE's lookup-table oscillator doing the same work, stereo at 48 kHz.
// Ratios are ours / peer, timed alternately in the same run; "allocs_per_block" counts our side's allocations.
namespace
{
constexpr double rate = 48000.0;

// The LFOs read the shared sample rate; the benchmarks set it for their lifetime.
struct SharedRate
{
    SharedRate() : shared (MySharedData::getInstance()), previous (shared->sampleRate.load())
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        shared->sampleRate.store ((float) rate);
    }
    ~SharedRate() { shared->sampleRate.store (previous); }

    std::shared_ptr<MySharedData> shared;
    float previous;
};

void prepare (InternalPlugin& processor, int blockSize)
{
    processor.autoLoadDefaultPreset = false;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

// "Freq" running free at the given rate in hertz.
void setFreeHz (MidiParam& freq, float hz)
{
    freq.setSyncType (0);
    freq.setUnits ("Hz");
    freq.setCurrentRange (0.1f, 10.0f);
    freq.setPlainValue (hz);
}

// A JUCE sine oscillator reading a 2048-point lookup table.
struct LookupSine
{
    explicit LookupSine (float hz, int blockSize)
    {
        oscillator.initialise ([] (float x) { return std::sin (x); }, 2048);
        oscillator.prepare ({rate, (juce::uint32) blockSize, 1});
        oscillator.setFrequency (hz, true);
    }

    void fill (float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = oscillator.processSample (0.0f);
    }

    juce::dsp::Oscillator<float> oscillator;
};

juce::AudioBuffer<float> dcBlock (int blockSize, float level)
{
    juce::AudioBuffer<float> block (2, blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), level, blockSize);
    return block;
}
} // namespace

// WaveGenProcessor::processBlock, free sine (arg 1 = 0) or hard-synced with "Tear" 5 and "Tone Depth" 100 so that
// step corrections run (arg 1 = 1), against two lookup oscillators filling the same stereo buffer.
static void BM_WaveGenProcessorVsJuceOscillators (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    const auto synced = state.range (1) != 0;
    SharedRate sharedRate;
    ql::test::waitForSharedWavetable (WaveGenerator::Sine); // the sine the LFO reads once the tables are in
    WaveGenProcessor lfo;
    lfo.generator->waveType.store (0);
    setFreeHz (*lfo.params[WaveGenProcessor::freqIndex], 10.0f);
    if (synced)
    {
        lfo.params[WaveGenProcessor::toneIndex]->setPlainValue (5.0f);
        lfo.params[WaveGenProcessor::toneDepthIndex]->setPlainValue (100.0f);
    }
    prepare (lfo, n);

    std::array<LookupSine, 2> peers { LookupSine (10.0f, n), LookupSine (10.0f, n) };
    juce::AudioBuffer<float> peerBlock (2, n);
    juce::MidiBuffer midi;

    compareOnBlocks (
        state, juce::AudioBuffer<float> (2, n),
        [&] (juce::AudioBuffer<float>& block) { lfo.processBlock (block, midi); },
        [&] (juce::AudioBuffer<float>& block)
        {
            for (int c = 0; c < 2; ++c)
                peers[(size_t) c].fill (block.getWritePointer (c), n);
        });
}
BENCHMARK (BM_WaveGenProcessorVsJuceOscillators)->Args ({64, 0})->Args ({512, 0})->Args ({64, 1})->Args ({512, 1});

// TremoloProcessor::processBlock as a slot runs it (stereo, "Depth" 50 %, 2 Hz sine) against a lookup oscillator,
// the same gain formula g = 0.5 (lfo + 1 - depth) and a vector multiply per channel.
static void BM_TremoloVsJuceOscillatorGain (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    SharedRate sharedRate;
    ql::test::waitForSharedWavetable (WaveGenerator::Sine);
    TremoloProcessor tremolo;
    setFreeHz (*tremolo.params[TremoloProcessor::freqIndex], 2.0f);
    tremolo.params[TremoloProcessor::depthIndex]->setPlainValue (50.0f);
    prepare (tremolo, n);

    LookupSine peer (2.0f, n);
    juce::HeapBlock<float> gain ((size_t) n);
    juce::MidiBuffer midi;
    constexpr float depth = 0.5f;

    compareOnBlocks (
        state, dcBlock (n, 0.25f),
        [&] (juce::AudioBuffer<float>& block) { tremolo.processBlock (block, midi); },
        [&] (juce::AudioBuffer<float>& block)
        {
            peer.fill (gain.get(), n);
            juce::FloatVectorOperations::multiply (gain.get(), depth, n);
            juce::FloatVectorOperations::add (gain.get(), 1.0f - depth, n);
            juce::FloatVectorOperations::multiply (gain.get(), 0.5f, n);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::multiply (block.getWritePointer (c), gain.get(), n);
        });
}
BENCHMARK (BM_TremoloVsJuceOscillatorGain)->Arg (64)->Arg (512);
} // namespace lfo_effects_bench
