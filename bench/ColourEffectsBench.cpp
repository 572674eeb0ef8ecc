/*
 * Times two whole effects, and the limiter stage of one by itself, at three block sizes. The
 * whole-effect benchmarks set the parameters first and then call prepare; all three give
 * compareOnBlocks a noise block and two functions that process a block in place, the program's and
 * the peer's. PeerOverdrive packs the parts of one peer together, while limiterCurve run through
 * runShaper serves the other two.
 */
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include "PeerComparison.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/time/OverdriveProcessor.h"
#include "effects/time/ZorvellaProcessor.h"
#include "framework/MidiParam.h"
#include "support/AllocationCounter.h"
#include "web/API_Adaptor.h"

#include <array>
#include <cmath>
#include <memory>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace colour_effects_bench
{

// The overdrive and the saturation against plain JUCE chains doing the same work, 48 kHz stereo noise in blocks
// of 64, 512 and 4096. Ratios are ours / peer, timed alternately in the same run; "allocs_per_block" counts our
// side's allocations.
namespace
{
constexpr double rate = 48000.0;

// The leading :: is needed because this function hides the shared helper of the same name, whose
// four arguments would not fit it.
juce::AudioBuffer<float> noiseBlock (int blockSize) { return ::noiseBlock (2, blockSize, 0.5f, 1); }

void prepare (InternalPlugin& processor, int blockSize)
{
    // Turned off before prepareToPlay so that the parameter values set by the caller stay in
    // force.
    processor.autoLoadDefaultPreset = false;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

using Shaper = juce::dsp::WaveShaper<float, float (*) (float)>;

void runShaper (Shaper& shaper, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> audio (buffer);
    shaper.process (juce::dsp::ProcessContextReplacing<float> (audio));
}

// The overdrive built from JUCE's parts: fatten shaper, four 4x polyphase-IIR oversamplers around their
// polynomial, a 5 Hz high-pass, then the same equaliser and compressor classes.
struct PeerOverdrive
{
    explicit PeerOverdrive (int blockSize)
    {
        for (auto& o : oversamplers)
        {
            // The second 2 is an exponent: 2 to the power of 2 gives 4x, or 192 kHz. That leaves
            // room for the fifth-order curve, which turns a 10 kHz tone into 50 kHz, above the 24
            // kHz limit of the plain rate.
            o = std::make_unique<juce::dsp::Oversampling<float>> (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR);
            o->initProcessing ((size_t) blockSize);
        }
        for (auto& f : highPass)
            f.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 5.0));
        stage.setSize (2, blockSize);
        sum.setSize (2, blockSize);
        compressor.params[CompressorProcessor::enableEqIndex]->setPlainValue (0.0f);
        prepare (equaliser, blockSize);
        prepare (compressor, blockSize);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        const auto n = block.getNumSamples();
        runShaper (fatten, block);
        sum.clear();
        for (size_t s = 0; s < 4; ++s)
        {
            // All four stages start from the same fattened block, so their outputs are gathered in
            // sum and added to the block only after the loop.
            stage.makeCopyOf (block, true);
            juce::dsp::AudioBlock<float> audio (stage);
            auto up = oversamplers[s]->processSamplesUp (audio);
            juce::dsp::ProcessContextReplacing<float> context (up);
            polynomials[s].process (context);
            oversamplers[s]->processSamplesDown (audio);
            for (int c = 0; c < 2; ++c)
                sum.addFrom (c, 0, stage, c, 0, n, 0.5f);
        }
        for (int c = 0; c < 2; ++c)
        {
            block.addFrom (c, 0, sum, c, 0, n);
            // The even curves add a constant offset: 2 * x * x averages 1 for a full-scale sine.
            // The 5 Hz high-pass takes it out before the equaliser and the compressor see it.
            highPass[(size_t) c].processSamples (block.getWritePointer (c), n);
        }
        juce::MidiBuffer midi;
        equaliser.processBlock (block, midi);
        compressor.processBlock (block, midi);
    }

    // Lifts quiet samples and leaves full scale where it is: 0.1 becomes 1.3 / 2.2, about 0.59,
    // and 1 stays 1.
    Shaper fatten { [] (float x) { return 13.0f * x / (1.0f + 12.0f * std::abs (x)); } };
    // Chebyshev polynomials of order 2 to 5, which turn a full-scale sine into its 2nd to 5th
    // harmonic. The even ones lack their constant term, so zero in gives zero out.
    std::array<Shaper, 4> polynomials { Shaper { [] (float x) { return 2.0f * x * x; } },
                                        Shaper { [] (float x) { return (4.0f * x * x - 3.0f) * x; } },
                                        Shaper { [] (float x) { return 8.0f * x * x * (x * x - 1.0f); } },
                                        Shaper { [] (float x) { return ((16.0f * x * x - 20.0f) * x * x + 5.0f) * x; } } };
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, 4> oversamplers;
    std::array<juce::IIRFilter, 2> highPass;
    juce::AudioBuffer<float> stage, sum;
    MultiBandEQProcessor equaliser;
    CompressorProcessor compressor;
};

float limiterCurve (float x)
{
    static const float scale = 1.0f / std::tanh (1.0f);
    const auto t = std::tanh (x) * scale;
    return juce::jlimit (-1.0f, 1.0f, 1.5f * (t - t * t * t / 3.0f));
}

void BM_Mulgrave (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const auto blockSize = (int) state.range (0);
    OverdriveProcessor mulgrave;
    mulgrave.getEnabledParam().setPlainValue (1.0f);
    mulgrave.params[OverdriveProcessor::fattenIndex]->setPlainValue (100.0f);
    for (int s = 0; s < 4; ++s)
        mulgrave.params[OverdriveProcessor::distBIndex + s]->setPlainValue (50.0f);
    mulgrave.compressor.params[CompressorProcessor::enableEqIndex]->setPlainValue (0.0f);
    prepare (mulgrave, blockSize);
    PeerOverdrive peer (blockSize);

    juce::MidiBuffer midi;
    compareOnBlocks (
        state, noiseBlock (blockSize), [&] (auto& block) { mulgrave.processBlock (block, midi); },
        [&] (auto& block) { peer.process (block); });
}
BENCHMARK (BM_Mulgrave)->Arg (64)->Arg (512)->Arg (4096);

void BM_ZorvellaLimiter (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Shaper peer { &limiterCurve };
    compareOnBlocks (
        state, noiseBlock (blockSize),
        [&] (auto& block) {
            for (int c = 0; c < 2; ++c)
            {
                auto* samples = block.getWritePointer (c);
                // Two passes over each channel, where the peer's limiterCurve does both steps in
                // one call per sample.
                for (int i = 0; i < blockSize; ++i)
                    samples[i] = ZorvellaProcessor::normalisedTanh (samples[i]);
                ZorvellaProcessor::softClip (samples, blockSize);
            }
        },
        [&] (auto& block) { runShaper (peer, block); });
}
BENCHMARK (BM_ZorvellaLimiter)->Arg (64)->Arg (512)->Arg (4096);

void BM_Zorvella (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const auto blockSize = (int) state.range (0);
    ZorvellaProcessor zorvella;
    zorvella.getEnabledParam().setPlainValue (1.0f);
    zorvella.params[ZorvellaProcessor::useLimiterIndex]->setPlainValue (1.0f);
    prepare (zorvella, blockSize);

    // This part of the peer is the program's own equaliser class; only the limiter and the
    // low-pass are plain JUCE.
    GraphicEQProcessor eq (31);
    prepare (eq, blockSize);
    Shaper limiter { &limiterCurve };
    std::array<juce::IIRFilter, 2> lowPass;
    for (auto& f : lowPass)
        f.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 8000.0));

    juce::MidiBuffer midi;
    compareOnBlocks (
        state, noiseBlock (blockSize), [&] (auto& block) { zorvella.processBlock (block, midi); },
        [&] (auto& block) {
            eq.processBlock (block, midi);
            // The low-pass comes after the limiter, so it also dulls the harmonics that the
            // limiter adds.
            runShaper (limiter, block);
            for (int c = 0; c < 2; ++c)
                lowPass[(size_t) c].processSamples (block.getWritePointer (c), blockSize);
        });
}
BENCHMARK (BM_Zorvella)->Arg (64)->Arg (512)->Arg (4096);
} // namespace
} // namespace colour_effects_bench
