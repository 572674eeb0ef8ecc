/*
 * Measures three equalisers on 48 kHz stereo noise in blocks of 512 samples. Where a case has a
 * peer, two noise blocks are made, one filtered in place by the equaliser and the other by a
 * hand-built JUCE structure, and both callables go to compareWithPeer. The steep low-pass and
 * glide cases have no peer and report time per sample, and the response curve case times a call
 * that handles no audio. Each case sets the service base first, then constructs its equaliser, and
 * calls prepare before anything is processed or computed.
 */
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include "PeerComparison.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/TandricEQAP.h"
#include "framework/MidiParam.h"
#include "web/API_Adaptor.h"

#include <chrono>
#include <memory>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace equaliser_bench
{

// The three equalisers against plain JUCE filter chains doing the same filtering, 48 kHz, 512-sample stereo
// noise. Ratios are ours / peer, timed alternately in the same run.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The leading :: is required: without it the name would find this function, which takes no
// arguments, and the call would not compile.
juce::AudioBuffer<float> noiseBlock() { return ::noiseBlock (2, blockSize, 0.1f, 1); }

// Shared by the equalisers, which have no common setup beyond these members. Cases that change
// bands do so before calling it, so preparation sees the final layout.
template <typename Processor>
void prepare (Processor& processor)
{
    processor.autoLoadDefaultPreset = false;
    // prepareToPlay does not store the rate and block size in a JUCE AudioProcessor. This call
    // does, so getSampleRate() and getBlockSize() already answer correctly while prepareToPlay
    // runs.
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

using Filter = juce::dsp::IIR::Filter<float>;

// Per channel, a cascade of filters with the given coefficients.
struct PeerCascade
{
    // A JUCE IIR filter keeps the history of one channel, so each channel needs its own instances.
    // The coefficient objects are only read and are shared through their reference-counted
    // pointers: four sets give eight filters.
    explicit PeerCascade (const std::vector<Filter::CoefficientsPtr>& coefficients)
    {
        for (int c = 0; c < 2; ++c)
            for (const auto& k : coefficients)
            {
                filters[c].push_back (std::make_unique<Filter> (k));
                filters[c].back()->reset();
            }
    }

    void process (juce::AudioBuffer<float>& block)
    {
        for (int c = 0; c < 2; ++c)
        {
            // IIR::Filter processes mono blocks only, so each channel is wrapped as a one-channel
            // view. The view owns no samples; every filter overwrites the channel in place, which
            // puts the filters in series.
            float* channel[] = { block.getWritePointer (c) };
            juce::dsp::AudioBlock<float> one (channel, 1, (size_t) block.getNumSamples());
            for (auto& f : filters[c])
                f->process (juce::dsp::ProcessContextReplacing<float> (one));
        }
    }

    // Indexed by channel, then by position in the cascade.
    std::vector<std::unique_ptr<Filter>> filters[2];
};

// Makes one second-order peak per centre, in the order given, each with a boost of 2 dB (a gain of
// about 1.26) and the same Q.
std::vector<Filter::CoefficientsPtr> peaks (const std::vector<float>& centres)
{
    std::vector<Filter::CoefficientsPtr> result;
    for (auto f : centres)
        result.push_back (juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, f, 0.7933f,
                                                                               juce::Decibels::decibelsToGain (2.0f)));
    return result;
}

void BM_TandricFourDefaultBands (benchmark::State& state)
{
    // The base is set to the local machine before the equaliser exists, so that the constructor
    // already finds it in place. The other cases keep the same order.
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    TandricEQAP eq;
    prepare (eq);
    // These centres are literals and are not read from eq, so they do not follow a change to the
    // equaliser's default bands.
    PeerCascade peer (peaks ({ 94.4f, 429.0f, 1452.2f, 4940.2f }));
    auto ours = noiseBlock(), theirs = noiseBlock();
    juce::MidiBuffer midi;
    compareWithPeer (state, [&] { eq.processBlock (ours, midi); }, [&] { peer.process (theirs); });
}
BENCHMARK (BM_TandricFourDefaultBands);

void BM_TandricTenLinearBands (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    TandricEQAP eq;
    std::vector<float> centres;
    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        // Both flags are raised on every band before prepare, so all numBands bands take part
        // rather than just the default ones.
        eq.bands[b]->bandSet = eq.bands[b]->bandEnabled = true;
        // The centre is read from the band's first parameter, so the peer's peaks land on the
        // equaliser's own frequencies, whatever the defaults are.
        centres.push_back (eq.params[TandricEQAP::firstParamOfBand (b)]->getPlainValue());
    }
    prepare (eq);
    PeerCascade peer (peaks (centres));
    auto ours = noiseBlock(), theirs = noiseBlock();
    juce::MidiBuffer midi;
    compareWithPeer (state, [&] { eq.processBlock (ours, midi); }, [&] { peer.process (theirs); });
}
BENCHMARK (BM_TandricTenLinearBands);

void BM_TandricTenSteepLowPasses (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    TandricEQAP eq;
    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        eq.bands[b]->bandSet = eq.bands[b]->bandEnabled = true;
        eq.setBandTopology (b, 1, true);
        eq.setBandFilterMode (b, 1);
        // The slope is the fourth parameter of a band, hence the offset of 3 from its first one.
        eq.params[TandricEQAP::firstParamOfBand (b) + 3]->setPlainValue (96.0f);
    }
    prepare (eq);
    auto block = noiseBlock();
    juce::MidiBuffer midi;
    for (auto _ : state)
        eq.processBlock (block, midi);
    // kIsRate divides the sample count by the elapsed time and kInvert turns that into time per
    // sample. Each block counts 512, not 1024, so the figure covers both channels: 1000 iterations
    // in 51.2 ms give 100 ns.
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_TandricTenSteepLowPasses);

void BM_TandricResponseCurve (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    TandricEQAP eq;
    for (auto* band : eq.bands)
        band->bandSet = band->bandEnabled = true;
    prepare (eq);
    double totalMs = 0.0;
    for (auto _ : state)
    {
        // The flags are raised again in every iteration so that each call has all bands to
        // recompute. This happens before the clock starts, which is why the case keeps its own
        // total instead of relying on the loop time.
        for (auto* band : eq.bands)
            band->displayDirty = true;
        const auto start = std::chrono::steady_clock::now();
        eq.computeResponseCurve (1000);
        totalMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
    // jmax keeps the divisor at 1 or more if no iteration ran.
    state.counters["ms_per_call"] = totalMs / (double) juce::jmax<benchmark::IterationCount> (1, state.iterations());
}
BENCHMARK (BM_TandricResponseCurve);

// Three two-output Linkwitz-Riley crossovers and the four gains, as the tree of the crossover equaliser.
struct PeerCrossover
{
    PeerCrossover()
    {
        // The root split sits at the geometric mean of the outer two, about 1265 Hz. Index 1 then
        // divides the lower half at 200 Hz and index 2 the upper half at 8000 Hz.
        const float frequencies[] = { std::sqrt (200.0f * 8000.0f), 200.0f, 8000.0f };
        for (int i = 0; i < 3; ++i)
        {
            // The rate has to be known before the cutoff is set, because the filter derives its
            // coefficients from both.
            splits[i].prepare ({ rate, (juce::uint32) blockSize, 2 });
            splits[i].setCutoffFrequency (frequencies[i]);
        }
    }

    void process (juce::AudioBuffer<float>& block)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto* data = block.getWritePointer (c);
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                float low, high, lowLow, lowMid, highMid, highHigh;
                // The root must run first, since its two outputs feed the other splits. The
                // channel index selects the filter state, so one object serves both channels.
                splits[0].processSample (c, data[i], low, high);
                splits[1].processSample (c, low, lowLow, lowMid);
                splits[2].processSample (c, high, highMid, highHigh);
                // Gains are indexed by rising frequency: 0 is below 200 Hz, 1 reaches up to the
                // root split, 2 up to 8000 Hz and 3 lies above.
                data[i] = lowMid * gains[1] + lowLow * gains[0] + highMid * gains[2] + highHigh * gains[3];
            }
        }
    }

    juce::dsp::LinkwitzRileyFilter<float> splits[3];
    float gains[4] = { 1.0f, 0.5f, 0.7f, 1.2f };
};

// No parameter moves during the run, so this is the steady counterpart of the glide case.
void BM_CrossoverStatic (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    MultiBandEQProcessor eq;
    prepare (eq);
    PeerCrossover peer;
    auto ours = noiseBlock(), theirs = noiseBlock();
    juce::MidiBuffer midi;
    compareWithPeer (state, [&] { eq.processBlock (ours, midi); }, [&] { peer.process (theirs); });
}
BENCHMARK (BM_CrossoverStatic);

void BM_CrossoverGlide (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    MultiBandEQProcessor eq;
    prepare (eq);
    auto block = noiseBlock();
    juce::MidiBuffer midi;
    // Flipped before it is used, so the first block heads for 400 Hz, the second for 200 Hz, and
    // so on. The parameter change is inside the timed loop.
    bool up = false;
    for (auto _ : state)
    {
        // A new target every block keeps the low crossover gliding.
        eq.params[MultiBandEQProcessor::freqLoIndex]->setPlainValue ((up = ! up) ? 400.0f : 200.0f);
        eq.processBlock (block, midi);
    }
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_CrossoverGlide);

// Per band, the same copy, two filters per channel and accumulation, on plain JUCE filters.
struct PeerGraphic
{
    PeerGraphic()
    {
        // Thirty-one bands have thirty boundaries. Each boundary frequency gets a low-pass for the
        // band below and a high-pass for the band above, per channel, which makes 120 filters.
        for (int b = 0; b < 30; ++b)
        {
            const auto f = GraphicEQProcessor::getBandCentre (b, 31);
            for (int c = 0; c < 2; ++c)
            {
                low[c].push_back (std::make_unique<Filter> (juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, f)));
                high[c].push_back (std::make_unique<Filter> (juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, f)));
            }
        }
        // Sized once here so that process allocates no buffers. Process always handles blockSize
        // samples on two channels, so its argument must hold at least that many.
        sum.setSize (2, blockSize);
        band.setSize (2, blockSize);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        // Bands add up in a separate buffer because every band reads the untouched input; block is
        // overwritten only after the last one.
        sum.clear();
        for (int k = 0; k < 31; ++k)
            for (int c = 0; c < 2; ++c)
            {
                band.copyFrom (c, 0, block, c, 0, blockSize);
                float* channel[] = { band.getWritePointer (c) };
                juce::dsp::AudioBlock<float> one (channel, 1, (size_t) blockSize);
                // The lowest band has no high-pass and the highest no low-pass. Those between get
                // both in series: band 5 is low-passed at boundary 5 and high-passed at boundary
                // 4.
                if (k < 30)
                    low[c][(size_t) k]->process (juce::dsp::ProcessContextReplacing<float> (one));
                if (k > 0)
                    high[c][(size_t) k - 1]->process (juce::dsp::ProcessContextReplacing<float> (one));
                sum.addFrom (c, 0, band, c, 0, blockSize);
            }
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, sum, c, 0, blockSize);
    }

    std::vector<std::unique_ptr<Filter>> low[2], high[2];
    juce::AudioBuffer<float> sum, band;
};

void BM_GraphicThirtyOneBands (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    // The band count must agree with the 31 written into PeerGraphic, or the two sides would do
    // different amounts of work.
    GraphicEQProcessor eq (31);
    prepare (eq);
    PeerGraphic peer;
    auto ours = noiseBlock(), theirs = noiseBlock();
    juce::MidiBuffer midi;
    compareWithPeer (state, [&] { eq.processBlock (ours, midi); }, [&] { peer.process (theirs); });
}
BENCHMARK (BM_GraphicThirtyOneBands);
} // namespace
} // namespace equaliser_bench
