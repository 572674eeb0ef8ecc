/*
 * Measures what whole effect processors cost per audio block next to smaller engines that do the
 * central part of the same work. Each case prepares both sides, and where a reverb is compared it
 * waits, outside the timing, until both run the impulse response. The two callables then go to
 * compareOnBlocks with the same noise. The swap case keeps its own clock instead, because it looks
 * for the longest single block. The sample rate and the service base are process-wide, so each
 * case writes them again and can run alone or in any order.
 */
#include <benchmark/benchmark.h>

#include "NoiseBlock.h"
#include "PeerComparison.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/FFTProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/ConvolutionProcessor.h"
#include "effects/time/EchoThiefProcessor.h"
#include "effects/time/Vocoder.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "support/AllocationCounter.h"
#include "web/API_Adaptor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace spectral_effects_bench
{

// The convolution effects against bare JUCE convolutions with the same impulse response and load options, the
// vocoder against the bare transforms it runs, the analyser against the analyser processor alone. 48 kHz stereo
// noise in blocks of 64, 512 and 4096; ratios are ours / peer, timed alternately in the same run.
namespace
{
constexpr double rate = 48000.0;
constexpr int irSeconds = 3;

juce::AudioBuffer<float> noise (int blockSize)
{
    return noiseBlock (2, blockSize, 0.5f, 1);
}

// A decaying-noise impulse response, and the same written to a file the processors load.
juce::AudioBuffer<float> impulse (int seconds, juce::int64 seed)
{
    auto ir = noiseBlock (1, seconds * (int) rate, 0.5f, seed);
    // The gain falls as 0.02 to the power i / n: 1 at the first sample, about 0.14 halfway and
    // just above 0.02 at the end. The tail does not fade to silence, which matters because the
    // peer loads with trimming on while the waits compare the exact length.
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ir.setSample (0, i, ir.getSample (0, i) * std::pow (0.02f, (float) i / (float) ir.getNumSamples()));
    return ir;
}

juce::File writeImpulse (const juce::String& name, int seconds, juce::int64 seed)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    // A JUCE file output stream opens an existing file at its end, so an old file has to go first
    // or the new WAV would be appended to it.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    // The writer owns the stream only when it was created. The unique_ptr therefore lets go inside
    // the branch below and still deletes the stream when creation fails. The writer's destructor
    // completes the WAV header, so the file can be read once this function has returned.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        const auto ir = impulse (seconds, seed);
        writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
    }
    return file;
}

void prepare (InternalPlugin& processor, int blockSize)
{
    // The shared rate is written before prepareToPlay, so a processor that reads it while
    // preparing finds 48 kHz.
    MySharedData::getInstance()->sampleRate = (float) rate;
    processor.autoLoadDefaultPreset = false;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

// Processes silent blocks until the engine runs the impulse response of that size (at most a few seconds).
template <typename Process, typename Size>
void runUntilLoaded (int blockSize, Process&& process, Size&& size, int expected)
{
    juce::AudioBuffer<float> block (2, blockSize);
    // The wait ends after 10 seconds even if the expected size never appears, and returns
    // normally, so a failed load cannot hang the run.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (size() != expected && juce::Time::getMillisecondCounter() < end)
    {
        block.clear();
        // Processing is part of the wait: JUCE prepares a new impulse response on a background
        // thread and switches to it from within process(). Sleeping alone would not change the
        // size. The block is cleared each round because the callables write their output into it.
        process (block);
        juce::Thread::sleep (1);
    }
}

// A bare JUCE convolution that is ready to be timed once constructed: the constructor prepares the
// engine, loads the response and blocks until it is in use. The response has the engine's own
// rate, so it is not resampled and its sample count is the size to wait for.
struct PeerConvolution
{
    explicit PeerConvolution (int blockSize, const juce::AudioBuffer<float>& ir)
    {
        engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
        load (ir);
        runUntilLoaded (blockSize, [this] (auto& b) { process (b); }, [this] { return engine.getCurrentIRSize(); },
                        ir.getNumSamples());
    }

    void load (const juce::AudioBuffer<float>& ir)
    {
        // loadImpulseResponse takes its buffer by move, so a copy keeps the caller's response for
        // later loads. In the swap case this copy is made inside the peer's timed section.
        juce::AudioBuffer<float> copy (ir);
        engine.loadImpulseResponse (std::move (copy), rate, juce::dsp::Convolution::Stereo::no,
                                    juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::dsp::AudioBlock<float> audio (block);
        engine.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    juce::dsp::Convolution engine;
};

void BM_ConvolutionProcessor (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const auto blockSize = (int) state.range (0);
    ConvolutionProcessor ours;
    prepare (ours, blockSize);
    ours.loadImpulseResponse (writeImpulse ("bench-ir.wav", irSeconds, 3));
    juce::MidiBuffer midi;
    // The wait is for 3 x 48000 = 144000 samples, the full length of the file. Without it the
    // first timed blocks could run with another response or none.
    runUntilLoaded (blockSize, [&] (auto& b) { ours.processBlock (b, midi); }, [&] { return ours.getCurrentIRSize(); },
                    irSeconds * (int) rate);
    // Seed and length match those of the file, so both sides convolve with the same response apart
    // from the file's 24-bit rounding.
    PeerConvolution peer (blockSize, impulse (irSeconds, 3));

    compareOnBlocks (
        state, noise (blockSize), [&] (auto& block) { ours.processBlock (block, midi); },
        [&] (auto& block) { peer.process (block); });
}
BENCHMARK (BM_ConvolutionProcessor)->Arg (64)->Arg (512)->Arg (4096);

// The same chain from JUCE's parts and the same equaliser and compressor classes.
struct PeerEchoThief
{
    explicit PeerEchoThief (int blockSize) : convolution (blockSize, impulse (irSeconds, 3))
    {
        eq.autoLoadDefaultPreset = compressor.autoLoadDefaultPreset = false;
        prepare (eq, blockSize);
        prepare (compressor, blockSize);
        compressor.params[CompressorProcessor::thresholdIndex]->setPlainValue (-16.0f);
        compressor.params[CompressorProcessor::ratioIndex]->setNormalisedValue (0.75f, true, 0.0);
        // prepare() gives the line its two channels, then the maximum is set to 48000 x 0.5 =
        // 24000 samples. No delay is set, so the line stays at zero delay and adds only the cost
        // of passing each sample through it.
        preDelay.prepare ({ rate, (juce::uint32) blockSize, 2 });
        preDelay.setMaximumDelayInSamples ((int) (rate * 0.5));
        wet.setSize (2, blockSize);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        // The input is copied before anything else because the chain works in place on the wet
        // buffer, while the dry signal must survive for the mix. Passing true keeps the storage
        // allocated in the constructor.
        wet.makeCopyOf (block, true);
        convolution.process (wet);
        juce::dsp::AudioBlock<float> audio (wet);
        preDelay.process (juce::dsp::ProcessContextReplacing<float> (audio));
        eq.processBlock (wet, midi);
        compressor.processBlock (wet, midi);
        // Dry and wet gains add up to 1: 0.15 of the input plus 0.85 of the processed copy.
        block.applyGain (0.15f);
        for (int c = 0; c < 2; ++c)
            block.addFrom (c, 0, wet, c, 0, block.getNumSamples(), 0.85f);
    }

    PeerConvolution convolution;
    MultiBandEQProcessor eq;
    CompressorProcessor compressor;
    juce::dsp::DelayLine<float> preDelay;
    juce::AudioBuffer<float> wet;
};

void BM_EchoThief (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const auto blockSize = (int) state.range (0);
    EchoThiefProcessor ours;
    prepare (ours, blockSize);
    ours.loadImpulseResponseFile (writeImpulse ("bench-ir.wav", irSeconds, 3));
    juce::MidiBuffer midi;
    runUntilLoaded (blockSize, [&] (auto& b) { ours.processBlock (b, midi); },
                    [&] { return ours.convolution.getCurrentIRSize(); }, irSeconds * (int) rate);
    PeerEchoThief peer (blockSize);

    compareOnBlocks (
        state, noise (blockSize), [&] (auto& block) { ours.processBlock (block, midi); },
        [&] (auto& block) { peer.process (block); });
}
BENCHMARK (BM_EchoThief)->Arg (64)->Arg (512)->Arg (4096);

// The longest block over 1000 blocks while a new impulse response arrives every 50 blocks: ours loaded from
// files on this thread between blocks, the peer's handed to JUCE from the processing thread as JUCE asks.
void BM_ConvolutionSwap (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const auto blockSize = (int) state.range (0);
    const juce::File files[] = { writeImpulse ("bench-a.wav", 1, 4), writeImpulse ("bench-b.wav", 1, 5) };
    const juce::AudioBuffer<float> irs[] = { impulse (1, 4), impulse (1, 5) };

    ConvolutionProcessor ours;
    prepare (ours, blockSize);
    // The peer starts on the second response, so the load at block 0, which brings the first one,
    // is already a real change.
    PeerConvolution peer (blockSize, irs[1]);
    juce::MidiBuffer midi;
    const auto source = noise (blockSize);
    juce::AudioBuffer<float> block (2, blockSize);

    using Clock = std::chrono::steady_clock;
    double oursLongest = 0.0, peerLongest = 0.0;
    std::size_t allocations = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < 1000; ++b)
        {
            // Blocks 0, 100, 200 and so on load the first file, blocks 50, 150, 250 and so on the
            // second, which makes 20 loads in 1000 blocks. The call stands before the clock
            // starts, so reading the file is not counted in our time.
            if (b % 50 == 0)
                ours.loadImpulseResponse (files[(b / 50) % 2]);
            block.makeCopyOf (source, true);
            // A new counter for each block limits the count to our processBlock. It is read after
            // t1, so reading it does not lengthen the measured time, and the peer's allocations
            // stay out of it.
            ql::test::AllocationCounter counter;
            const auto t0 = Clock::now();
            ours.processBlock (block, midi);
            const auto t1 = Clock::now();
            allocations += counter.allocations();
            oursLongest = std::max (oursLongest, std::chrono::duration<double, std::nano> (t1 - t0).count());

            block.makeCopyOf (source, true);
            const auto t2 = Clock::now();
            // This load lies between t2 and t3 on purpose: the peer's figure includes handing over
            // the response on the processing thread.
            if (b % 50 == 0)
                peer.load (irs[(b / 50) % 2]);
            peer.process (block);
            const auto t3 = Clock::now();
            peerLongest = std::max (peerLongest, std::chrono::duration<double, std::nano> (t3 - t2).count());
        }
    }
    // These are the longest single blocks in nanoseconds, not means, so one slow block decides the
    // figure. The ratio falls back to 0 when the peer has no measured time to divide by.
    state.counters["ours_ns"] = oursLongest;
    state.counters["peer_ns"] = peerLongest;
    state.counters["ratio"] = peerLongest > 0.0 ? oursLongest / peerLongest : 0.0;
    state.counters["allocs"] = (double) allocations;
}
// One block size: a thousand blocks of a sanitized build would lengthen the test run by minutes.
BENCHMARK (BM_ConvolutionSwap)->Arg (512)->Iterations (1);

// Per 512-sample block at +7 semitones: four hops of one forward and one inverse transform per channel.
void BM_VocoderVsBareTransforms (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    constexpr int blockSize = 512;
    Vocoder ours;
    prepare (ours, blockSize);
    ours.params[Vocoder::pitchShiftIndex]->setPlainValue (7.0f);

    // Order 9 means 2^9 = 512 points. JUCE's real-only transforms work in place on a buffer of
    // twice that length, hence 1024 floats.
    juce::dsp::FFT fft (9);
    std::vector<float> work (2 * blockSize, 0.0f);
    juce::MidiBuffer midi;
    compareOnBlocks (
        state, noise (blockSize), [&] (auto& block) { ours.processBlock (block, midi); },
        [&] (auto& block) {
            // Eight rounds are four hops for each of two channels: even rounds take the left
            // channel, odd ones the right. The copy gives each round fresh input, since the
            // transforms overwrite the buffer.
            for (int transform = 0; transform < 8; ++transform)
            {
                std::copy (block.getReadPointer (transform % 2), block.getReadPointer (transform % 2) + blockSize,
                           work.begin());
                fft.performRealOnlyForwardTransform (work.data(), true);
                fft.performRealOnlyInverseTransform (work.data());
            }
            // Nothing else reads the result, so this keeps the compiler from dropping the
            // transforms.
            benchmark::DoNotOptimize (work.data());
        });
}
BENCHMARK (BM_VocoderVsBareTransforms);

void BM_AudioVisual (benchmark::State& state)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const auto blockSize = (int) state.range (0);
    AudioVisualAP ours;
    prepare (ours, blockSize);
    FFTProcessor peer;
    prepare (peer, blockSize);
    // The history is switched on so that the peer's work includes it. Both sides are then given
    // the same noise, which shows what the surrounding processor adds to the analysis.
    peer.historyEnabled = true;

    juce::MidiBuffer midi;
    compareOnBlocks (
        state, noise (blockSize), [&] (auto& block) { ours.processBlock (block, midi); },
        [&] (auto& block) { peer.processBlock (block, midi); });
}
BENCHMARK (BM_AudioVisual)->Arg (64)->Arg (512)->Arg (4096);
} // namespace
} // namespace spectral_effects_bench
