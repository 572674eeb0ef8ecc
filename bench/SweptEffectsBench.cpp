/*
 * Times modulated delay, stereo and ring modulation effects against peers put together from JUCE's
 * oscillators, delay lines, chorus, phaser and transforms. Each case sets the effect's parameters,
 * prepares it, builds a peer with matching settings where it has them, and gives both to
 * compareOnBlocks with the same noise. The peers keep their delay lines, phases and hop counts
 * between blocks, as a running effect does, and can be combined: the last case chains three of
 * them. Cases whose effect uses the rendered sine wait for that table before they construct
 * anything.
 */
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include "PeerComparison.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/WiveloProcessor.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "support/SharedWavetable.h"
#include "web/API_Adaptor.h"

#include <cmath>
#include <memory>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace swept_effects_bench
{

// The swept-delay and stereo effects against JUCE doing the same job, 48 kHz stereo noise in blocks of 64 and
// 512, each effect's processBlock as a slot runs it. Ratios are ours / peer, timed alternately in the same run.
namespace
{
constexpr double rate = 48000.0;
constexpr float lfoHz = 0.5f;

// The leading :: is needed: without it the name would resolve to this one-argument function, which
// hides the shared helper.
juce::AudioBuffer<float> noiseBlock (int blockSize) { return ::noiseBlock (2, blockSize, 0.5f, 1); }

void prepare (InternalPlugin& processor, int blockSize)
{
    // The service base and the sample rate are process-wide. Setting them here, before
    // prepareToPlay, lets each case run by itself or in any order.
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    MySharedData::getInstance()->sampleRate.store ((float) rate);
    processor.autoLoadDefaultPreset = false;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

void runFreeAt (MidiParam& freq, float hz)
{
    // The value is set last, once the sync type and the unit it is meant in are in place.
    freq.setSyncType (0);
    freq.setUnits ("Hz");
    freq.setPlainValue (hz);
}

juce::dsp::ProcessSpec specFor (int blockSize)
{
    return {rate, (juce::uint32) blockSize, 2};
}

// A delay line read once per sample at a delay swept by a sine oscillator: centre +- swing samples.
template <typename Interpolation>
struct SweptPeer
{
    // The line holds up to 4096 samples, well above the longest delays used here: 1200 samples for
    // the vibrato and 312 for the flanger.
    SweptPeer (int blockSize, float centre, float swing) : line (4096), centreSamples (centre), swingSamples (swing)
    {
        osc.initialise ([] (float x) { return std::sin (x); });
        osc.setFrequency (lfoHz);
        // One channel is enough, because a single sweep drives both audio channels.
        osc.prepare ({rate, (juce::uint32) blockSize, 1});
        line.prepare (specFor (blockSize));
        // The sweep has room for one block of the prepared size, so run() must not be given a
        // longer one.
        sweep.resize ((size_t) blockSize);
    }

    // Writes the swept read of input into wet, with feedback into the line.
    void run (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& wet, float feedback)
    {
        const auto n = block.getNumSamples();
        // The sweep is rendered once, ahead of the channel loop, because each call moves the
        // oscillator on. Calling it per channel would run it at twice the rate and give left and
        // right different delays.
        for (int i = 0; i < n; ++i)
            sweep[(size_t) i] = centreSamples + swingSamples * osc.processSample (0.0f);
        for (int c = 0; c < 2; ++c)
        {
            const auto* in = block.getReadPointer (c);
            auto* out = wet.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                line.setDelay (sweep[(size_t) i]);
                // The read has to come before the write, since the sample pushed into the line
                // contains the feedback of the one just read. The line keeps separate positions
                // for each channel, so the channels can be processed one after the other.
                const auto y = line.popSample (c);
                line.pushSample (c, in[i] + feedback * y);
                out[i] = y;
            }
        }
    }

    juce::dsp::Oscillator<float> osc;
    juce::dsp::DelayLine<float, Interpolation> line;
    std::vector<float> sweep;
    float centreSamples, swingSamples;
};

// The LFOs and the carrier read the rendered sine table in the instrument, where the tables are rendered long
// before any block plays; a generator keeps the analytic fallback it starts on, so the table comes first.
void useRenderedSine()
{
    ql::test::waitForSharedWavetable (WaveGenerator::Sine);
}

void BM_Vibrato (benchmark::State& state)
{
    useRenderedSine();
    const auto blockSize = (int) state.range (0);
    VibratoProcessor vibrato;
    runFreeAt (*vibrato.params[VibratoProcessor::freqIndex], lfoHz);
    prepare (vibrato, blockSize);
    juce::MidiBuffer midi;

    // 25 ms at 50 %: the delay sweeps 0 to 1200 samples.
    SweptPeer<juce::dsp::DelayLineInterpolationTypes::Linear> peer (blockSize, 600.0f, 600.0f);
    // The peer writes its swept read here and then copies it over the block, so its output is
    // fully wet, with no dry signal and no feedback.
    juce::AudioBuffer<float> wet (2, blockSize);
    compareOnBlocks (state, noiseBlock (blockSize), [&] (juce::AudioBuffer<float>& b) { vibrato.processBlock (b, midi); },
                     [&] (juce::AudioBuffer<float>& b) {
                         peer.run (b, wet, 0.0f);
                         b.makeCopyOf (wet, true);
                     });
}
BENCHMARK (BM_Vibrato)->Arg (64)->Arg (512);

struct ChorusPeer
{
    explicit ChorusPeer (int blockSize)
    {
        chorus.setRate (lfoHz);
        // With the swing below, the delay runs from 12.5 - 6.25 = 6.25 ms to 12.5 + 6.25 = 18.75
        // ms.
        chorus.setCentreDelay (12.5f);
        chorus.setDepth (0.625f); // 20 ms x 0.5 x depth: a swing of 6.25 ms
        chorus.setMix (1.0f);
        chorus.setFeedback (0.0f);
        chorus.prepare (specFor (blockSize));
    }

    void run (juce::AudioBuffer<float>& b)
    {
        // The block only refers to the buffer's samples, so the chorus writes its output straight
        // back into the caller's buffer.
        juce::dsp::AudioBlock<float> block (b);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    juce::dsp::Chorus<float> chorus;
};

void BM_Chorus (benchmark::State& state)
{
    useRenderedSine();
    const auto blockSize = (int) state.range (0);
    ChorusProcessor chorus;
    runFreeAt (*chorus.params[ChorusProcessor::freqIndex], lfoHz);
    prepare (chorus, blockSize);
    juce::MidiBuffer midi;
    ChorusPeer peer (blockSize);
    compareOnBlocks (state, noiseBlock (blockSize), [&] (juce::AudioBuffer<float>& b) { chorus.processBlock (b, midi); },
                     [&] (juce::AudioBuffer<float>& b) { peer.run (b); });
}
BENCHMARK (BM_Chorus)->Arg (64)->Arg (512);

// The flanger's job: a Lagrange-read line swept 1.5 to 6.5 ms with feedback 0.5, mixed half and half.
struct FlangerPeer
{
    // At 48 kHz the centre is 0.004 x 48000 = 192 samples and the swing 0.0025 x 48000 = 120, so
    // the delay moves between 72 and 312 samples.
    explicit FlangerPeer (int blockSize)
        : swept (blockSize, (float) rate * 0.004f, (float) rate * 0.0025f), wet (2, blockSize)
    {
    }

    void run (juce::AudioBuffer<float>& b)
    {
        // The swept read comes first, while the buffer still holds the full input. Halving the
        // input before it would also halve what goes into the delay line.
        swept.run (b, wet, 0.5f);
        for (int c = 0; c < 2; ++c)
        {
            b.applyGain (c, 0, b.getNumSamples(), 0.5f);
            b.addFrom (c, 0, wet, c, 0, b.getNumSamples(), 0.5f);
        }
    }

    SweptPeer<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> swept;
    juce::AudioBuffer<float> wet;
};

// Feedback 50 %, the LFO at the peers' rate.
void prepareFlanger (FlangerProcessor& flanger, int blockSize)
{
    // Both values are set before prepare(), so prepareToPlay already sees them. The 50 here is a
    // percentage and corresponds to the peer's feedback factor of 0.5.
    flanger.params[FlangerProcessor::feedbackIndex]->setPlainValue (50.0f);
    flanger.params[FlangerProcessor::freqIndex]->setPlainValue (lfoHz);
    prepare (flanger, blockSize);
}

void BM_Flanger (benchmark::State& state)
{
    useRenderedSine();
    const auto blockSize = (int) state.range (0);
    FlangerProcessor flanger;
    prepareFlanger (flanger, blockSize);
    juce::MidiBuffer midi;
    FlangerPeer peer (blockSize);
    compareOnBlocks (state, noiseBlock (blockSize), [&] (juce::AudioBuffer<float>& b) { flanger.processBlock (b, midi); },
                     [&] (juce::AudioBuffer<float>& b) { peer.run (b); });
}
BENCHMARK (BM_Flanger)->Arg (64)->Arg (512);

void BM_FlangerVsJucePhaser (benchmark::State& state)
{
    useRenderedSine();
    const auto blockSize = (int) state.range (0);
    FlangerProcessor flanger;
    prepareFlanger (flanger, blockSize);
    juce::MidiBuffer midi;
    // The same flanger against a different method: JUCE's phaser sweeps a chain of all-pass
    // filters instead of a delay line. Rate, feedback and mix agree, but the sound does not, so
    // the ratio compares cost only.
    juce::dsp::Phaser<float> phaser;
    phaser.setRate (lfoHz);
    phaser.setDepth (0.5f);
    phaser.setFeedback (0.5f);
    phaser.setMix (0.5f);
    phaser.prepare (specFor (blockSize));
    compareOnBlocks (state, noiseBlock (blockSize), [&] (juce::AudioBuffer<float>& b) { flanger.processBlock (b, midi); },
                     [&] (juce::AudioBuffer<float>& b) {
                         juce::dsp::AudioBlock<float> block (b);
                         phaser.process (juce::dsp::ProcessContextReplacing<float> (block));
                     });
}
BENCHMARK (BM_FlangerVsJucePhaser)->Arg (64)->Arg (512);

// The bare transform work of the widener: one forward and two inverse real transforms of N = 512 per hop of 128.
struct WiveloPeer
{
    // Order 9 gives 512 points, and each buffer has the 2 x 512 floats that JUCE's real-only
    // transforms need.
    WiveloPeer() : fft (9), frame (1024, 0.0f), left (1024, 0.0f), right (1024, 0.0f) {}

    void run (juce::AudioBuffer<float>& b)
    {
        const auto n = b.getNumSamples();
        for (int start = 0; start < n; start += 128)
        {
            // Counts samples towards the next hop across calls. With blocks of 64 the first call
            // reaches 64 and does nothing, the second reaches 128 and runs one hop; a block of 512
            // runs four. At most 128 are added to a remainder below 128, so one hop per step is
            // enough.
            held += juce::jmin (128, n - start);
            if (held < 128)
                continue;
            held -= 128;
            // The copy stops at the end of a short block, so 64 samples are taken from a block of
            // 64. The samples only give the transforms something to work on; no result is written
            // back to the buffer.
            std::copy (b.getReadPointer (0), b.getReadPointer (0) + juce::jmin (n, 512), frame.begin());
            fft.performRealOnlyForwardTransform (frame.data(), true);
            // The inverse transform overwrites its input, so left and right each need their own
            // copy of the spectrum.
            std::copy (frame.begin(), frame.end(), left.begin());
            std::copy (frame.begin(), frame.end(), right.begin());
            fft.performRealOnlyInverseTransform (left.data());
            fft.performRealOnlyInverseTransform (right.data());
            benchmark::DoNotOptimize (right.data());
        }
    }

    juce::dsp::FFT fft;
    std::vector<float> frame, left, right;
    // Samples gathered since the last hop, always below 128 between calls.
    int held = 0;
};

void BM_Wivelo (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    WiveloProcessor wivelo;
    prepare (wivelo, blockSize);
    juce::MidiBuffer midi;
    WiveloPeer peer;
    compareOnBlocks (state, noiseBlock (blockSize), [&] (juce::AudioBuffer<float>& b) { wivelo.processBlock (b, midi); },
                     [&] (juce::AudioBuffer<float>& b) { peer.run (b); });
}
BENCHMARK (BM_Wivelo)->Arg (64)->Arg (512);

void BM_RingModEffectsOff (benchmark::State& state)
{
    useRenderedSine();
    const auto blockSize = (int) state.range (0);
    RingModProcessor ringMod;
    ringMod.params[RingModProcessor::freqIndex]->setPlainValue (0.25f);
    prepare (ringMod, blockSize);
    juce::MidiBuffer midi;
    juce::dsp::Oscillator<float> osc ([] (float x) { return std::sin (x); });
    osc.setFrequency (2.0f);
    osc.prepare ({rate, (juce::uint32) blockSize, 1});
    // One channel of carrier serves both audio channels. It is rendered once per block and then
    // multiplied in, which keeps left and right in phase and lets the multiplication run on whole
    // vectors.
    juce::AudioBuffer<float> carrier (1, blockSize);
    compareOnBlocks (state, noiseBlock (blockSize), [&] (juce::AudioBuffer<float>& b) { ringMod.processBlock (b, midi); },
                     [&] (juce::AudioBuffer<float>& b) {
                         auto* c = carrier.getWritePointer (0);
                         for (int i = 0; i < b.getNumSamples(); ++i)
                             c[i] = 2.0f * osc.processSample (0.0f);
                         for (int ch = 0; ch < 2; ++ch)
                             juce::FloatVectorOperations::multiply (b.getWritePointer (ch), c, b.getNumSamples());
                     });
}
BENCHMARK (BM_RingModEffectsOff)->Arg (64)->Arg (512);

void BM_RingModAllEffects (benchmark::State& state)
{
    useRenderedSine();
    const auto blockSize = (int) state.range (0);
    RingModProcessor ringMod;
    // The three stages are switched on before prepare(), so prepareToPlay already sees them
    // enabled.
    for (auto index : {RingModProcessor::flangerEnableIndex, RingModProcessor::chorusEnableIndex, RingModProcessor::stereoEnableIndex})
        ringMod.params[index]->setPlainValue (1.0f);
    prepare (ringMod, blockSize);
    juce::MidiBuffer midi;
    FlangerPeer flanger (blockSize);
    ChorusPeer chorus (blockSize);
    WiveloPeer wivelo;
    compareOnBlocks (state, noiseBlock (blockSize), [&] (juce::AudioBuffer<float>& b) { ringMod.processBlock (b, midi); },
                     [&] (juce::AudioBuffer<float>& b) {
                         // The peers run in series on one buffer: the chorus gets the flanger's
                         // output, and the last one only reads what the chorus left. The peer side
                         // has no carrier multiplication, so that part of the ring modulator
                         // counts on our side alone.
                         flanger.run (b);
                         chorus.run (b);
                         wivelo.run (b);
                     });
}
BENCHMARK (BM_RingModAllEffects)->Arg (64)->Arg (512);
} // namespace
} // namespace swept_effects_bench
