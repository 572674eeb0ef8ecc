/*
 * Times two compressor processors against peers built from JUCE's DSP classes, and times the
 * construction of one of them on its own. Each comparison prepares both sides at the same rate and
 * block size, gives each its own noise block, and hands compareWithPeer two callables that process
 * those blocks in place. Peer filters are prepared once and carry their state from block to block.
 * The filtering and band-splitting peers need two channels of exactly blockSize samples, because
 * their loops and scratch buffers are fixed to that.
 */
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include "PeerComparison.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "framework/MidiParam.h"
#include "web/API_Adaptor.h"

#include <array>
#include <memory>
#include <vector>

// The compressors against JUCE's compressor (with the same detector filtering or band splitting), 48 kHz,
// 512-sample stereo noise at -6 dBFS. Ratios are ours / peer, timed alternately in the same run.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock() { return ::noiseBlock (2, blockSize, 0.5f, 1); }

const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };

struct PeerCompressor
{
    PeerCompressor()
    {
        // At these settings a steady level of -6 dB is 9 dB over the threshold and the 2:1 ratio
        // halves that, so it leaves at -15 + 4.5 = -10.5 dB.
        compressor.setThreshold (-15.0f);
        compressor.setRatio (2.0f);
        compressor.setAttack (1.0f);
        compressor.setRelease (50.0f);
        compressor.prepare (spec);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::dsp::AudioBlock<float> audio (block);
        compressor.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    juce::dsp::Compressor<float> compressor;
};

// JUCE's compressor plus the detector equaliser's four default peaks filtering a detector copy.
struct PeerFilteredCompressor
{
    PeerFilteredCompressor()
    {
        for (int c = 0; c < 2; ++c)
            for (auto f : { 94.4f, 429.0f, 1452.2f, 4940.2f })
            {
                filters[(size_t) c].push_back (std::make_unique<Filter> (
                    juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, f, 0.7933f, juce::Decibels::decibelsToGain (2.0f))));
                filters[(size_t) c].back()->reset();
            }
        detector.setSize (2, blockSize);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        detector.makeCopyOf (block, true);
        for (int c = 0; c < 2; ++c)
        {
            // IIR::Filter handles one channel at a time, hence a block per channel. AudioBlock
            // keeps a pointer to this array instead of copying it, so the array has to outlive the
            // block.
            float* channel[] = { detector.getWritePointer (c) };
            juce::dsp::AudioBlock<float> one (channel, 1, (size_t) blockSize);
            for (auto& f : filters[(size_t) c])
                f->process (juce::dsp::ProcessContextReplacing<float> (one));
        }
        // The filtered copy adds only its processing cost: the compressor takes its level from the
        // block itself, so nothing written to detector reaches the output.
        compressor.process (block);
    }

    using Filter = juce::dsp::IIR::Filter<float>;
    std::array<std::vector<std::unique_ptr<Filter>>, 2> filters;
    juce::AudioBuffer<float> detector;
    PeerCompressor compressor;
};

// Three JUCE compressors behind Linkwitz-Riley splits at 200 and 8000 Hz, the low band through the high
// split's all-pass.
struct PeerMultiband
{
    PeerMultiband()
    {
        for (auto* f : { &lowSplit, &lowSplitHigh })
            f->setCutoffFrequency (200.0f);
        // lowAllPass shares the upper split's cutoff because that split's two outputs add up to an
        // all-pass response, and the low band needs the same phase shift before the three bands
        // are summed.
        for (auto* f : { &highSplit, &highSplitHigh, &lowAllPass })
            f->setCutoffFrequency (8000.0f);
        lowSplit.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
        lowSplitHigh.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
        highSplit.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
        highSplitHigh.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
        lowAllPass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
        for (auto* f : { &lowSplit, &lowSplitHigh, &highSplit, &highSplitHigh, &lowAllPass })
            f->prepare (spec);
        // Sized ahead so that makeCopyOf, told to avoid reallocating, can reuse the memory during
        // the timed calls.
        for (auto* b : { &low, &mid })
            b->setSize (2, blockSize);
    }

    static void run (juce::dsp::LinkwitzRileyFilter<float>& filter, juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> audio (buffer);
        filter.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    // Splits in place, so the order matters: low is copied before block is high-passed at 200 Hz,
    // and mid is copied from that result before block is high-passed again at 8000 Hz. By then
    // block holds just the high band, and the other two are added to it.
    void process (juce::AudioBuffer<float>& block)
    {
        low.makeCopyOf (block, true);
        run (lowSplit, low);
        run (lowAllPass, low);
        run (lowSplitHigh, block);
        mid.makeCopyOf (block, true);
        run (highSplit, mid);
        run (highSplitHigh, block);
        compressors[0].process (low);
        compressors[1].process (mid);
        compressors[2].process (block);
        for (int c = 0; c < 2; ++c)
        {
            block.addFrom (c, 0, low, c, 0, blockSize);
            block.addFrom (c, 0, mid, c, 0, blockSize);
        }
    }

    juce::dsp::LinkwitzRileyFilter<float> lowSplit, lowSplitHigh, highSplit, highSplitHigh, lowAllPass;
    std::array<PeerCompressor, 3> compressors;
    juce::AudioBuffer<float> low, mid;
};

template <typename Processor>
void prepare (Processor& processor)
{
    // prepareToPlay does not itself store these values in the AudioProcessor base, so they are set
    // first for code that asks getSampleRate or getBlockSize.
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

void runCompressor (benchmark::State& state, bool detectorEq)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    CompressorProcessor compressor;
    compressor.params[CompressorProcessor::enableEqIndex]->setPlainValue (detectorEq ? 1.0f : 0.0f);
    prepare (compressor);
    auto ours = noiseBlock(), theirs = noiseBlock();
    juce::MidiBuffer midi;
    // The peers are different types, so each branch makes its own and runs the comparison while it
    // is in scope; the lambdas hold it by reference.
    if (detectorEq)
    {
        PeerFilteredCompressor peer;
        compareWithPeer (state, [&] { compressor.processBlock (ours, midi); }, [&] { peer.process (theirs); });
    }
    else
    {
        PeerCompressor peer;
        compareWithPeer (state, [&] { compressor.processBlock (ours, midi); }, [&] { peer.process (theirs); });
    }
}

void BM_Compressor (benchmark::State& state)
{
    runCompressor (state, false);
}
BENCHMARK (BM_Compressor);

void BM_CompressorWithDetectorEq (benchmark::State& state)
{
    runCompressor (state, true);
}
BENCHMARK (BM_CompressorWithDetectorEq);

void BM_MultibandCompressor (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    MBandCompressorProcessor multiband;
    prepare (multiband);
    PeerMultiband peer;
    auto ours = noiseBlock(), theirs = noiseBlock();
    juce::MidiBuffer midi;
    compareWithPeer (state, [&] { multiband.processBlock (ours, midi); }, [&] { peer.process (theirs); });
}
BENCHMARK (BM_MultibandCompressor);

// Report only: building and releasing one multiband compressor with its eighteen processors.
void BM_MultibandCompressorConstruction (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    for (auto _ : state)
    {
        // The unique_ptr is destroyed at the end of each pass, which puts the release inside the
        // timed loop as well.
        auto multiband = std::make_unique<MBandCompressorProcessor>();
        benchmark::DoNotOptimize (multiband.get());
    }
}
BENCHMARK (BM_MultibandCompressorConstruction);
} // namespace
