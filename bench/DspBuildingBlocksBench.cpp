/*
 * Times audio building blocks with Google Benchmark. Some cases pass our code and a JUCE
 * equivalent as two lambdas to compareWithPeer, while others time one piece alone, in places with
 * a plain baseline case beside it. Inputs are prepared before the timed loop from fixed seeds, and
 * read positions and angles carry over between iterations. Results go through DoNotOptimize so the
 * compiler cannot drop the work behind them.
 */
#include "PeerComparison.h"

#include "effects/time/GrainBuffer.h"
#include "effects/time/OversamplingWrapper.h"
#include "effects/time/ResamplingReader.h"
#include "effects/time/StutterReader.h"
#include "modulation/BlepTable.h"
#include "modulation/WaveGenerator.h"

#include <cmath>
#include <vector>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr int wavePoints = 4096; // samples per benchmark iteration of the waveform reads

// Returns n values from -1 up to but not including 1. A fixed seed repeats the same data in every
// run, and callers pass different seeds where two channels should differ.
std::vector<float> noise (int n, juce::uint32 seed = 5)
{
    juce::Random random ((juce::int64) seed);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

// Renders on the first call only and then returns the same static object, so the rendering falls
// in a case's setup and not in its timed loop.
const WavetableManager::GridPtr& sharedSquareGrid()
{
    static const WavetableManager::GridPtr grid = [] {
        juce::Random random (1);
        return WavetableManager::GridPtr (WavetableManager::renderWavetable (4, random));
    }();
    return grid;
}
} // namespace

// The waveform source's block read, as the LFOs run it (range 0 table at skew 0, 1 table at skew 0.5, 2 analytic),
// against a JUCE oscillator reading a 2048-point sine table, both for wavePoints samples of a 3 Hz wave at 48 kHz,
// in one loop. Ours advances the angles, reads them as one block and sums; the peer advances, reads and sums.
static void BM_WaveGeneratorVsJuceLookupOscillator (benchmark::State& state)
{
    WaveGenerator generator;
    generator.waveType = 4;
    generator.skew = state.range (0) == 1 ? 0.5f : 0.0f;
    // For range 2 the table pointer is null, so the block reader gets no grid and the analytic
    // path is timed.
    const auto table = state.range (0) == 2 ? WavetableManager::GridPtr() : sharedSquareGrid();
    // About 0.00039 radians a sample: 4096 samples cover 4096 x 3 / 48000 = 0.256 of a cycle, so
    // four iterations pass through a whole wave, as angle is kept between them.
    const auto increment = twoPi * 3.0f / 48000.0f;

    juce::dsp::Oscillator<float> oscillator ([] (float x) { return std::sin (x); }, 2048);
    oscillator.prepare ({ 48000.0, (juce::uint32) wavePoints, 1 });
    // The true sets the frequency at once; without it the oscillator would ramp towards 3 Hz
    // during the first samples.
    oscillator.setFrequency (3.0f, true);

    float angle = 0.0f;
    std::vector<float> block ((size_t) wavePoints);
    compareWithPeer (
        state,
        [&]
        {
            for (auto& a : block)
            {
                a = angle;
                angle += increment;
                if (angle >= twoPi)
                    angle -= twoPi;
            }
            // Works in place: block holds angles before the call and wave values after it, so the
            // loop above must refill it each time.
            generator.getBlockReader (table).read (block.data(), wavePoints);
            float sum = 0.0f;
            for (auto v : block)
                sum += v;
            benchmark::DoNotOptimize (sum);
        },
        [&]
        {
            float sum = 0.0f;
            for (int i = 0; i < wavePoints; ++i)
                sum += oscillator.processSample (0.0f);
            benchmark::DoNotOptimize (sum);
        });
    state.SetItemsProcessed (state.iterations() * wavePoints);
}
BENCHMARK (BM_WaveGeneratorVsJuceLookupOscillator)->Arg (0)->Arg (1)->Arg (2);

// Baseline for the waveform reads: the same 3 Hz sweep with one std::sin call per sample, timed as
// a case of its own.
static void BM_StdSin (benchmark::State& state)
{
    const auto increment = twoPi * 3.0f / 48000.0f;
    float angle = 0.0f;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < wavePoints; ++i)
        {
            sum += std::sin (angle);
            angle += increment;
            if (angle >= twoPi)
                angle -= twoPi;
        }
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * wavePoints);
}
BENCHMARK (BM_StdSin);

// ResamplingReader::readAtConstantRate: range 0 = rate x 10, range 1 = anti-alias.
static void BM_ResamplingReader (benchmark::State& state)
{
    const auto rate = (float) state.range (0) / 10.0f;
    const auto source = noise (1 << 16);
    std::vector<float> out (512);
    ResamplingReader reader;
    reader.antiAlias = state.range (1) != 0;
    float position = 0.0f;

    for (auto _ : state)
    {
        // The return value is added as the distance moved, so each block goes on where the last
        // one stopped: about 1024 source samples at rate 2.0.
        position += (float) reader.readAtConstantRate (out.data(), source.data(), (int) source.size(), position, 512, rate, true);
        // Brings the position back below 65536; left to grow, a float would lose the fraction bits
        // that place reads between samples.
        position = std::fmod (position, (float) source.size());
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_ResamplingReader)->ArgsProduct ({ { 5, 10, 15, 20 }, { 0, 1 } });

// Stereo reading of 512 samples at a constant rate (range 0 = rate x 10): two anti-aliased ResamplingReaders
// reading together against two juce::LagrangeInterpolators over the same sources, in one loop.
static void BM_ResamplingReaderVsJuceLagrange (benchmark::State& state)
{
    const auto rate = (float) state.range (0) / 10.0f;
    const std::vector<float> sources[2] = { noise (1 << 16, 1), noise (1 << 16, 2) };
    const auto length = (int) sources[0].size();
    std::vector<float> ours[2] = { std::vector<float> (512), std::vector<float> (512) };
    std::vector<float> theirs[2] = { std::vector<float> (512), std::vector<float> (512) };
    std::array<ResamplingReader, 2> readers;
    juce::LagrangeInterpolator interpolators[2];
    float position = 0.0f;
    // A whole number is enough, as each interpolator keeps its own fractional offset between
    // calls.
    size_t peerPosition = 0;
    float* outputs[] = { ours[0].data(), ours[1].data() };
    const float* inputs[] = { sources[0].data(), sources[1].data() };

    compareWithPeer (
        state,
        [&]
        {
            const auto moved = ResamplingReader::readAtConstantRate (readers, outputs, inputs, length, position, 512,
                                                                     rate, true);
            position = std::fmod (position + (float) moved, (float) length);
            benchmark::DoNotOptimize (ours[0].data());
            benchmark::DoNotOptimize (ours[1].data());
        },
        [&]
        {
            // Restarts the peer before it can run past the end: a call at rate 2.0 uses about 1024
            // inputs, well within the 2048 kept free.
            if (peerPosition + 2048 >= (size_t) length)
                peerPosition = 0;
            int used = 0;
            // Both interpolators start alike and get the same rate and output count, so they
            // consume equally many inputs and the last value of used serves both channels.
            for (int c = 0; c < 2; ++c)
                used = interpolators[c].process ((double) rate, sources[c].data() + peerPosition, theirs[c].data(),
                                                 512);
            peerPosition += (size_t) used;
            benchmark::DoNotOptimize (theirs[0].data());
            benchmark::DoNotOptimize (theirs[1].data());
        });
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_ResamplingReaderVsJuceLagrange)->Arg (5)->Arg (10)->Arg (20);

// Mono timing of one JUCE interpolator type, at the same rates and block length as
// BM_ResamplingReader so the figures can be read side by side.
template <typename Interpolator>
static void BM_JuceInterpolator (benchmark::State& state)
{
    const auto rate = (double) state.range (0) / 10.0;
    const auto source = noise (1 << 16);
    std::vector<float> out (512);
    Interpolator interpolator;
    size_t position = 0;

    for (auto _ : state)
    {
        if (position + 2048 >= source.size())
            position = 0;
        position += (size_t) interpolator.process (rate, source.data() + position, out.data(), 512);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_JuceInterpolator<juce::Interpolators::Linear>)->Arg (5)->Arg (10)->Arg (15)->Arg (20);
BENCHMARK (BM_JuceInterpolator<juce::WindowedSincInterpolator>)->Arg (5)->Arg (10)->Arg (15)->Arg (20);

// StutterReader::read, stereo, 512 samples: range 0 = rate x 10.
static void BM_StutterReader (benchmark::State& state)
{
    const auto rate = (float) state.range (0) / 10.0f;
    juce::AudioBuffer<float> ring (2, 1 << 16);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto values = noise (ring.getNumSamples(), (juce::uint32) ch + 1);
        ring.copyFrom (ch, 0, values.data(), ring.getNumSamples());
    }
    juce::AudioBuffer<float> out (2, 512);
    juce::Array<float> rates;
    rates.insertMultiple (0, rate, 512);
    StutterReader reader;
    reader.prepare (48000.0);
    float position = 0.0f;

    for (auto _ : state)
    {
        // Goes back to the start when fewer than 2048 samples remain; a block at rate 2.0 covers
        // about 1024 of them.
        if (position > (float) (ring.getNumSamples() - 2048))
            position = 0.0f;
        out.clear();
        // The returned value is the next position itself, not a distance to add as with
        // readAtConstantRate.
        position = reader.read (ring, out, rates, position);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_StutterReader)->Arg (5)->Arg (10)->Arg (20);

// One 2000-sample grain plus a 512-sample read-out, against a plain multiply-add over the same samples.
static void BM_GrainBufferGrainAndBlock (benchmark::State& state)
{
    GrainBuffer grains;
    grains.prepare (2000);
    juce::AudioBuffer<float> source (2, 8192);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto values = noise (8192, (juce::uint32) ch + 3);
        source.copyFrom (ch, 0, values.data(), 8192);
    }
    juce::AudioBuffer<float> out (2, 512);
    out.clear();

    for (auto _ : state)
    {
        grains.addGrain (1000.0, source, 0.5f, 1.25f);
        grains.render (out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    // Counts the 2000 grain samples and the 512 read out, the same 2512 as
    // BM_AddWithMultiplySameCount, so both item rates compare directly.
    state.SetItemsProcessed (state.iterations() * (2000 + 512));
}
BENCHMARK (BM_GrainBufferGrainAndBlock);

static void BM_AddWithMultiplySameCount (benchmark::State& state)
{
    const auto source = noise (2 * (2000 + 512));
    std::vector<float> destination (source.size());

    for (auto _ : state)
    {
        juce::FloatVectorOperations::addWithMultiply (destination.data(), source.data(), 0.5f, (int) source.size());
        benchmark::DoNotOptimize (destination.data());
    }
    state.SetItemsProcessed (state.iterations() * (2000 + 512));
}
BENCHMARK (BM_AddWithMultiplySameCount);

// OversamplingWrapper::process, mode 3, stereo; range 0 = block size, range 1 = vary the block below it.
static void BM_OversamplingWrapper (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    OversamplingWrapper wrapper;
    wrapper.setMode (3);
    wrapper.prepare (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto values = noise (blockSize, (juce::uint32) ch + 9);
        buffer.copyFrom (ch, 0, values.data(), blockSize);
    }
    // Block size 64 gives 64, 32, 12 and 63, and 512 gives 512, 256, 102 and 511: none exceeds the
    // size passed to prepare.
    const int sizes[] = { blockSize, blockSize / 2, blockSize / 5, blockSize - 1 };
    int next = 0;

    for (auto _ : state)
    {
        const auto n = state.range (1) != 0 ? sizes[next++ % 4] : blockSize;
        // Refers to the first n samples of buffer without copying, so the output lands in buffer
        // and becomes later input.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
        wrapper.process (view);
        buffer.applyGain (0.5f); // keep the signal bounded
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_OversamplingWrapper)->ArgsProduct ({ { 64, 512 }, { 0, 1 } });

static void BM_BareOversamplingPolynomial (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    // The second argument is an exponent: 2 means 4 times oversampling, so 64 samples become 256
    // per channel.
    juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing ((size_t) blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto values = noise (blockSize, (juce::uint32) ch + 9);
        buffer.copyFrom (ch, 0, values.data(), blockSize);
    }

    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        // up views the oversampler's own buffer, so the polynomial must change it in place for
        // processSamplesDown to filter the shaped signal back into buffer.
        auto up = oversampler.processSamplesUp (block);
        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            auto* x = up.getChannelPointer (ch);
            // The cubic maps the range -1 to 1 onto itself: 0.5 gives 4 x 0.125 - 1.5 = -1. Beyond
            // that it grows fast, with 1.5 giving 9, so the halving after each pass matters.
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                x[i] = 4.0f * x[i] * x[i] * x[i] - 3.0f * x[i];
        }
        oversampler.processSamplesDown (block);
        buffer.applyGain (0.5f);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_BareOversamplingPolynomial)->Arg (64)->Arg (512);

// One-off costs.
static void BM_BlepTableBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto entries = BlepTable::build();
        benchmark::DoNotOptimize (entries[0].step.data());
    }
}
BENCHMARK (BM_BlepTableBuild)->Unit (benchmark::kMillisecond);

static void BM_WavetableRender (benchmark::State& state)
{
    juce::Random random (2);
    for (auto _ : state)
    {
        auto grid = WavetableManager::renderWavetable (4, random);
        benchmark::DoNotOptimize (grid->samples.data());
    }
}
BENCHMARK (BM_WavetableRender)->Unit (benchmark::kMillisecond);

static void BM_BareFftPairs715 (benchmark::State& state)
{
    juce::dsp::FFT fft (11);
    // The order 11 transforms handle 2048 points in place and need room for twice as many floats,
    // hence 4096.
    auto data = noise (4096);
    for (auto _ : state)
    {
        for (int pair = 0; pair < 715; ++pair)
        {
            fft.performRealOnlyForwardTransform (data.data(), true);
            // JUCE's inverse scales its result, so each pair gives back about the original signal
            // and repeated pairs do not make it grow.
            fft.performRealOnlyInverseTransform (data.data());
        }
        benchmark::DoNotOptimize (data.data());
    }
}
BENCHMARK (BM_BareFftPairs715)->Unit (benchmark::kMillisecond);
