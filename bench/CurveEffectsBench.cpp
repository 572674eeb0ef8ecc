/*
 * Times one block of Tavisk against a three-band chain of JUCE processors. Both are prepared once
 * before timing and keep their internal state from block to block, while their audio is restored
 * from one unchanged source before each block. The peer works in the caller's buffer plus two
 * scratch buffers, so it needs stereo blocks of exactly blockSize samples.
 */
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include "PeerComparison.h"
#include "effects/dynamics/TaviskAP.h"
#include "web/API_Adaptor.h"

// Tavisk (default banks and crossovers) against a peer doing the same kind of work with JUCE's processors:
// Linkwitz-Riley splits at 20 Hz and 20 kHz with the all-pass for the low band, a compressor on the middle band
// and a limiter on the sum. 48 kHz, 512-sample stereo noise at -12 dBFS; ratio = ours / peer.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock() { return ::noiseBlock (2, blockSize, 0.25f, 7); }

struct PeerBandDynamics
{
    using Filter = juce::dsp::LinkwitzRileyFilter<float>;

    PeerBandDynamics()
    {
        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };
        for (auto* f : { &lowSplit, &lowSplitHigh })
            f->setCutoffFrequency (20.0f);
        // The low band does not go through the 20 kHz split, so the all-pass gets that cutoff to
        // give it the phase shift the other two bands pick up there.
        for (auto* f : { &highSplit, &highSplitHigh, &lowAllPass })
            f->setCutoffFrequency (20000.0f);
        lowSplit.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
        lowSplitHigh.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
        highSplit.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
        highSplitHigh.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
        lowAllPass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
        for (auto* f : { &lowSplit, &lowSplitHigh, &highSplit, &highSplitHigh, &lowAllPass })
            f->prepare (spec);
        // A steady -12 dB in the middle band is 18 dB over this threshold; at 2:1 it leaves 9 dB
        // over, at -21 dB.
        compressor.setThreshold (-30.0f);
        compressor.setRatio (2.0f);
        compressor.setAttack (10.0f);
        compressor.setRelease (100.0f);
        compressor.prepare (spec);
        limiter.setThreshold (-6.0f);
        limiter.setRelease (100.0f);
        limiter.prepare (spec);
        for (auto* b : { &low, &mid })
            b->setSize (2, blockSize);
    }

    template <typename Processor>
    static void run (Processor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> audio (buffer);
        processor.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    // Each copy is taken before the next filter overwrites block: low from the full input, mid
    // from what remains above 20 Hz. The limiter runs after the sum because adding bands can raise
    // peaks above those of a single band.
    void process (juce::AudioBuffer<float>& block)
    {
        low.makeCopyOf (block, true);
        run (lowSplit, low);
        run (lowAllPass, low);
        run (lowSplitHigh, block);
        mid.makeCopyOf (block, true);
        run (highSplit, mid);
        run (highSplitHigh, block);
        run (compressor, mid);
        for (int c = 0; c < 2; ++c)
        {
            block.addFrom (c, 0, low, c, 0, blockSize);
            block.addFrom (c, 0, mid, c, 0, blockSize);
        }
        run (limiter, block);
    }

    Filter lowSplit, lowSplitHigh, highSplit, highSplitHigh, lowAllPass;
    juce::dsp::Compressor<float> compressor;
    juce::dsp::Limiter<float> limiter;
    juce::AudioBuffer<float> low, mid;
};

void BM_Tavisk (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    TaviskAP tavisk;
    tavisk.setRateAndBufferSizeDetails (rate, blockSize);
    tavisk.prepareToPlay (rate, blockSize);
    PeerBandDynamics peer;
    auto ours = noiseBlock(), theirs = noiseBlock();
    const auto source = noiseBlock();
    juce::MidiBuffer midi;
    compareWithPeer (
        state,
        [&] {
            // Processing is in place, so without this copy each pass would work on the previous
            // pass's output and the level would drift from the source. The peer copies too, so
            // both timings carry the same extra cost.
            ours.makeCopyOf (source, true);
            tavisk.processBlock (ours, midi);
        },
        [&] {
            theirs.makeCopyOf (source, true);
            peer.process (theirs);
        });
}
BENCHMARK (BM_Tavisk);
} // namespace
