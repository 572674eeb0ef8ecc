/*
 * Times CreativeFilter at fixed slopes, under per-sample cutoff modulation, during a filter type
 * change and while computing a response curve. Every case prepares an engine, adds up the
 * nanoseconds of each side through timeNs inside the benchmark loop, and passes both totals to
 * report afterwards. Filling buffers with noise stays outside those timed calls, so the counters
 * leave it out although the loop's own time may include it.
 */
#include <benchmark/benchmark.h>

#include "filters/CreativeFilter.h"

#include <chrono>
#include <functional>

// Each benchmark times the engine and its JUCE peer on the same data in the same iteration and reports
// nanoseconds per sample and channel for both, and their ratio (ours / peer).
namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

// The generator comes from the caller and keeps advancing, so each block holds new noise between
// -0.5 and 0.5. The fixed seeds of the callers make the sequence the same on every run.
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
}

// Runs fn once and returns its wall-clock duration. The steady clock cannot jump backwards, so a
// duration is never negative.
template <typename Fn>
double timeNs (Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
}

// Call this after the loop, when the iteration count is final. Units is the work in one iteration:
// 10,240,000 ns over 1000 iterations of 1024 units is reported as 10 ns.
void report (benchmark::State& state, double oursNs, double peerNs, double units)
{
    const double iterations = (double) juce::jmax<benchmark::IterationCount> (1, state.iterations());
    state.counters["ours_ns"] = oursNs / (iterations * units);
    state.counters["peer_ns"] = peerNs / (iterations * units);
    // Both sides share the same divisor, so the raw totals give the same ratio. A peer total of
    // zero yields 0 instead of a division by zero.
    state.counters["ratio"] = peerNs > 0.0 ? oursNs / peerNs : 0.0;
}

// Sets a 1 kHz low-pass with 0.707 resonance and no drive; only the slope differs between cases.
// The jump follows the setters so that it picks up their targets, and the timed blocks do not
// begin with a glide towards them.
void prepareEngine (CreativeFilter& engine, float slope)
{
    engine.setFilterMode (FilterModes::lowPass);
    engine.setCutoff (1000.0f);
    engine.setResonance (0.707f);
    engine.setDrive (0.0f);
    engine.setOrder (slope);
    engine.jumpSmoothedValuesToTargets();
    engine.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
}

void runEngine (CreativeFilter& engine, juce::AudioBuffer<float>& buffer)
{
    // The block is a view of the buffer, so the result replaces the input.
    juce::dsp::AudioBlock<float> block (buffer);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Stereo blocks through the engine at a static slope against a chain of `peerStages` JUCE TPT low-passes.
void staticBlocks (benchmark::State& state, float slope, int peerStages)
{
    CreativeFilter engine;
    prepareEngine (engine, slope);
    std::vector<std::unique_ptr<juce::dsp::StateVariableTPTFilter<float>>> peers;
    // One TPT stage falls by 12 dB per octave, so the caller passes slope / 12 stages for a
    // matching steepness. All of them run at 1 kHz, like the engine.
    for (int i = 0; i < peerStages; ++i)
    {
        auto peer = std::make_unique<juce::dsp::StateVariableTPTFilter<float>>();
        peer->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        peer->setCutoffFrequency (1000.0f);
        peer->prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
        peers.push_back (std::move (peer));
    }

    juce::AudioBuffer<float> ours (2, benchBlock), theirs (2, benchBlock);
    juce::Random random (1);
    double oursNs = 0.0, peerNs = 0.0;
    for (auto _ : state)
    {
        fillNoise (ours, random);
        // The copy is taken before the engine overwrites its buffer, so both sides filter
        // identical noise. Passing true reuses the memory already allocated.
        theirs.makeCopyOf (ours, true);
        oursNs += timeNs ([&] { runEngine (engine, ours); });
        peerNs += timeNs ([&]
        {
            juce::dsp::AudioBlock<float> block (theirs);
            for (auto& peer : peers)
                peer->process (juce::dsp::ProcessContextReplacing<float> (block));
        });
        // Marks the results as used, so the compiler cannot drop the filtering.
        benchmark::DoNotOptimize (ours.getReadPointer (0));
        benchmark::DoNotOptimize (theirs.getReadPointer (0));
    }
    // Two channels of 512 samples make 1024 units, which gives time per sample and channel.
    report (state, oursNs, peerNs, 2.0 * benchBlock);
}

void BM_FilterEngine_Static12dB (benchmark::State& state)
{
    staticBlocks (state, 12.0f, 1);
}

void BM_FilterEngine_Static96dB (benchmark::State& state)
{
    // Eight stages of 12 dB make up the 96 dB slope.
    staticBlocks (state, 96.0f, 8);
}

void BM_FilterEngine_CutoffModulation (benchmark::State& state)
{
    CreativeFilter engine;
    prepareEngine (engine, 12.0f);
    juce::dsp::StateVariableTPTFilter<float> peer;
    peer.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    peer.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });

    std::vector<float> cutoffs ((size_t) benchBlock);
    // A sine sweep between 500 and 3500 Hz, starting at 2000 Hz. At 0.02 radians per sample a
    // block holds about 1.6 cycles, and as each block replays the table, the cutoff steps from
    // about 929 back to 2000 Hz at the boundary.
    for (int i = 0; i < benchBlock; ++i)
        cutoffs[(size_t) i] = 500.0f + 3000.0f * (0.5f + 0.5f * std::sin ((float) i * 0.02f));

    juce::AudioBuffer<float> ours (2, benchBlock), theirs (2, benchBlock);
    juce::Random random (2);
    double oursNs = 0.0, peerNs = 0.0;
    for (auto _ : state)
    {
        fillNoise (ours, random);
        theirs.makeCopyOf (ours, true);
        oursNs += timeNs ([&]
        {
            // Handed over before every block and inside the timed call, so its cost counts as the
            // engine's. Only the cutoff is modulated; the other three buffers are null.
            engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, benchBlock);
            runEngine (engine, ours);
        });
        peerNs += timeNs ([&]
        {
            // Samples form the outer loop because the peer has one cutoff for both channels: it is
            // set once per sample, then both channels are processed with it.
            for (int i = 0; i < benchBlock; ++i)
            {
                peer.setCutoffFrequency (cutoffs[(size_t) i]);
                for (int c = 0; c < 2; ++c)
                    theirs.setSample (c, i, peer.processSample (c, theirs.getSample (c, i)));
            }
        });
        benchmark::DoNotOptimize (ours.getReadPointer (0));
        benchmark::DoNotOptimize (theirs.getReadPointer (0));
    }
    report (state, oursNs, peerNs, 2.0 * benchBlock);
}

// A block that swaps in a new pair and cross-fades against a steady block of the same engine.
void BM_FilterEngine_SwapAndFade (benchmark::State& state)
{
    CreativeFilter engine;
    prepareEngine (engine, 24.0f);
    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::Random random (3);
    int type = 0;
    double fadeNs = 0.0, steadyNs = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Type starts at 0, so the first iteration asks for 13 and later ones alternate. Every
        // iteration therefore requests a real change.
        type = type == 0 ? 13 : 0;
        engine.setFilterType (type);
        engine.applyFilterType (type);
        // The request is raised after the new type has been applied, and the next processed block
        // picks it up. That is the first of the two timed calls below.
        engine.switchPending = true;
        fillNoise (buffer, random);
        state.ResumeTiming();

        // The order matters: the first call takes the pending change, and the second runs the same
        // engine without a new request, on the buffer the first one has just filtered.
        fadeNs += timeNs ([&] { runEngine (engine, buffer); });
        steadyNs += timeNs ([&] { runEngine (engine, buffer); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // The steady block takes the peer's place, so the ratio tells how many times dearer a block
    // with a change is.
    report (state, fadeNs, steadyNs, 2.0 * benchBlock);
}

// A 1000-point response curve of a 96 dB model against eight JUCE IIR magnitude queries per point.
void BM_FilterEngine_ResponseCurve (benchmark::State& state)
{
    CreativeFilter engine;
    prepareEngine (engine, 96.0f);
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (benchRate, 1000.0f);
    std::vector<float> frequencies (1000);
    // Spaces the points evenly on a logarithmic scale from 20 Hz to 20 kHz: index 0 gives 20 Hz,
    // 333 gives 200 Hz, 666 gives 2 kHz and 999 gives 20 kHz.
    for (size_t i = 0; i < frequencies.size(); ++i)
        frequencies[i] = 20.0f * std::pow (1000.0f, (float) i / 999.0f);

    double oursNs = 0.0, peerNs = 0.0;
    for (auto _ : state)
    {
        // Both sides add into the same sum, which is consumed after the timing so that neither
        // loop can be optimised away.
        float sum = 0.0f;
        oursNs += timeNs ([&]
        {
            for (float f : frequencies)
                sum += engine.getMagnitudeForFrequency (f, (float) benchRate);
        });
        peerNs += timeNs ([&]
        {
            for (float f : frequencies)
            {
                double product = 1.0;
                // Magnitudes of filters in series multiply, so eight queries of one second-order
                // low-pass stand for a 96 dB cascade. The query is repeated on purpose, to cost as
                // much as eight separate stages.
                for (int stage = 0; stage < 8; ++stage)
                    product *= coefficients->getMagnitudeForFrequency (f, benchRate);
                sum += (float) product;
            }
        });
        benchmark::DoNotOptimize (sum);
    }
    // Here a unit is one curve point, so the counters show nanoseconds per frequency.
    report (state, oursNs, peerNs, (double) frequencies.size());
}
} // namespace

BENCHMARK (BM_FilterEngine_Static12dB);
BENCHMARK (BM_FilterEngine_Static96dB);
BENCHMARK (BM_FilterEngine_CutoffModulation);
BENCHMARK (BM_FilterEngine_SwapAndFade);
BENCHMARK (BM_FilterEngine_ResponseCurve);
