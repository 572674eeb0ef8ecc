#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include "PeerComparison.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/GrainBuffer.h"
#include "effects/time/StutterReader.h"
#include "framework/MySharedData.h"
#include "support/TransportForTests.h"
#include "web/API_Adaptor.h"

#include <array>
#include <cmath>

// The glitch's slice loop and the stutter's grain read against plain references doing the same work, 48 kHz
// stereo noise in blocks of 64, 512 and 4096, the transport playing at 120 bpm 4/4. Ratios are ours / peer,
// timed alternately in the same run; "allocs_per_block" counts our side's allocations.
namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> noiseBlock (int length, juce::int64 seed = 1) { return ::noiseBlock (2, length, 0.5f, seed); }

// A ring write of the block and a linear-interpolated read at the given speed, wrapping at the ring's end.
struct PlainSliceReader
{
    explicit PlainSliceReader (int length, int blockSize) : ring (2, length), wet (2, blockSize) { ring.clear(); }

    void process (const juce::AudioBuffer<float>& block, float speed)
    {
        const auto n = block.getNumSamples();
        const auto R = ring.getNumSamples();
        for (int c = 0; c < 2; ++c)
        {
            const auto first = juce::jmin (n, R - write);
            ring.copyFrom (c, write, block, c, 0, first);
            if (first < n)
                ring.copyFrom (c, 0, block, c, first, n - first);
        }
        write = (write + n) % R;

        const float* in[] = { ring.getReadPointer (0), ring.getReadPointer (1) };
        float* out[] = { wet.getWritePointer (0), wet.getWritePointer (1) };
        for (int i = 0; i < n; ++i)
        {
            read += speed;
            if (read >= (float) R)
                read -= (float) R;
            else if (read < 0.0f)
                read += (float) R;
            const auto k = (int) read;
            const auto f = read - (float) k;
            for (int c = 0; c < 2; ++c)
            {
                const auto a = in[c][k];
                const auto b = k + 1 < R ? in[c][k + 1] : a;
                out[c][i] = a + f * (b - a);
            }
        }
        benchmark::DoNotOptimize (out[0]);
    }

    juce::AudioBuffer<float> ring, wet;
    int write = 0;
    float read = 0.0f;
};

void BM_VantrowSlices (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const auto blockSize = (int) state.range (0);
    auto shared = MySharedData::getInstance();
    const auto savedRate = shared->sampleRate.load();
    shared->sampleRate.store ((float) rate);
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    transport.apply (host);

    // Every step rolls a slice; some reversed, some pitched, gliding back to normal speed.
    GlitchProcessor glitch;
    glitch.autoLoadDefaultPreset = false;
    for (int i = 0; i < 16; ++i)
        glitch.sequence.setProbability (i, 1.0f);
    glitch.params[GlitchProcessor::lengthIndex]->setPlainValue (0.25f);
    glitch.params[GlitchProcessor::repeatsIndex]->setPlainValue (16.0f);
    glitch.params[GlitchProcessor::reverseChanceIndex]->setPlainValue (25.0f);
    glitch.params[GlitchProcessor::pitchChanceIndex]->setPlainValue (50.0f);
    glitch.params[GlitchProcessor::pitchShiftIndex]->setPlainValue (7.0f);
    glitch.setRateAndBufferSizeDetails (rate, blockSize);
    glitch.prepareToPlay (rate, blockSize);

    PlainSliceReader peer (glitch.getRingLength(), blockSize);
    compareOnBlocks (
        state, noiseBlock (blockSize),
        [&] (auto& block) { glitch.renderSlices (block); },
        [&] (auto& block) { peer.process (block, glitch.rate); });

    shared->sampleRate.store (savedRate);
}
BENCHMARK (BM_VantrowSlices)->Arg (64)->Arg (512)->Arg (4096);

// The stutter's grain read: the grain copied out around its loop point, read at 1.5x by the reader, plus the
// tails' overlap-add; the peer resamples the same grain with JUCE's Lagrange interpolator.
void BM_StutterGrainRead (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    constexpr float speed = 1.5f;
    const auto grain = noiseBlock (12001, 2);
    const auto grainLength = grain.getNumSamples();

    StutterReader reader;
    reader.prepare (rate);
    GrainBuffer tails;
    tails.prepare ((int) (rate / 20.0));
    juce::Array<float> rates;
    rates.insertMultiple (0, speed, blockSize);
    const auto count = (int) std::ceil (speed * (float) blockSize) + 2;
    juce::AudioBuffer<float> source (2, count), wet (2, blockSize);
    float position = 0.0f;
    int blocks = 0;

    std::array<juce::LagrangeInterpolator, 2> interpolators;
    juce::AudioBuffer<float> peerOut (2, blockSize);
    double peerPosition = 0.0;

    compareOnBlocks (
        state, noiseBlock (blockSize),
        [&] (auto& block) {
            // A replaced grain fades in the tails now and then.
            if (++blocks % 32 == 0)
                tails.addGrain (position, grain, 1.0f, speed);
            auto from = (int) position;
            for (int k = 0; k < count;)
            {
                const auto run = juce::jmin (count - k, grainLength - from);
                for (int c = 0; c < 2; ++c)
                    source.copyFrom (c, k, grain, c, from, run);
                k += run;
                from = (from + run) % grainLength;
            }
            wet.clear();
            const auto f = position - std::floor (position);
            reader.read (source, wet, rates, f);
            tails.render (wet);
            position = std::fmod (position + speed * (float) blockSize, (float) grainLength);
            for (int c = 0; c < 2; ++c)
                block.addFrom (c, 0, wet, c, 0, blockSize);
        },
        [&] (auto& block) {
            const auto needed = (int) std::ceil (speed * blockSize) + 4;
            if ((int) peerPosition + needed >= grainLength)
                peerPosition = 0.0;
            int used = 0;
            for (int c = 0; c < 2; ++c)
                used = interpolators[(size_t) c].process (speed, grain.getReadPointer (c, (int) peerPosition),
                                                          peerOut.getWritePointer (c), blockSize);
            peerPosition += used;
            for (int c = 0; c < 2; ++c)
                block.addFrom (c, 0, peerOut, c, 0, blockSize);
        });
}
BENCHMARK (BM_StutterGrainRead)->Arg (64)->Arg (512)->Arg (4096);
} // namespace
