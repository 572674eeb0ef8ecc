/*
 * Times three sampler jobs against plain JUCE code: loading and resampling a long file, refreshing
 * the levels of one block, and finishing a loop recording. Each benchmark prepares its data once
 * and then hands compareWithPeer two lambdas, the program's first and the peer's second. Loading
 * and the loop helper show through loading and isBusy when they are done, so their lambdas wait
 * for that and the wait counts as part of the job.
 */
#include "PeerComparison.h"

#include "framework/AudioFormats.h"
#include "framework/MySharedData.h"
#include "sampler/AudioClip.h"
#include "sampler/LoopRecordHelper.h"

#include <thread>

namespace
{
// A five-minute 16-bit stereo WAV at 44100, written once per process.
const juce::File& fiveMinuteWav()
{
    static const juce::File file = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-bench-5min.wav");
        juce::AudioBuffer<float> audio (2, 44100 * 300);
        // Wrapping the index keeps the sine's argument below about 6280. Left to grow, it would
        // reach about 830,000 at the end, where neighbouring floats lie 0.0625 apart, nearly a
        // whole step of 0.0628.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.5f * std::sin (0.0628f * (float) (i % 100000) + (float) ch));
        // An existing file would be opened at its end and the new data appended, so a leftover
        // from an earlier run has to go first.
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return f;
    }();
    return file;
}

void waitUntil (const std::function<bool()>& done)
{
    while (! done())
        std::this_thread::yield();
}

void BM_ClipLoadFiveMinuteWav (benchmark::State& state)
{
    const auto& file = fiveMinuteWav();
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);

    compareWithPeer (
        state,
        [&] {
            AudioClip clip;
            clip.sampleRate = 48000.0f;
            clip.loadFile (file.getFullPathName());
            // The level tables need the finished samples, so they wait for the load.
            waitUntil ([&] { return ! clip.loading.load(); });
            clip.buildLevelTables (512.0f);
            benchmark::DoNotOptimize (clip.getNumSamples());
        },
        [&] {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            const int length = (int) reader->lengthInSamples;
            juce::AudioBuffer<float> source (2, length);
            reader->read (&source, 0, length, 0, true, true);
            // Input samples per output sample, 0.91875 here, so 13,230,000 samples become about
            // 14,400,000.
            const double ratio = 44100.0 / 48000.0;
            const int outLength = (int) std::ceil (length / ratio);
            juce::AudioBuffer<float> out (2, outLength);
            for (int ch = 0; ch < 2; ++ch)
            {
                juce::LagrangeInterpolator interpolator;
                interpolator.process (ratio, source.getReadPointer (ch), out.getWritePointer (ch), outLength, length, 0);
            }
            float sum = 0.0f;
            for (int pos = 0; pos < outLength; pos += 512)
                for (int ch = 0; ch < 2; ++ch)
                    sum += out.getRMSLevel (ch, pos, juce::jmin (512, outLength - pos));
            benchmark::DoNotOptimize (sum);
        });
}
BENCHMARK (BM_ClipLoadFiveMinuteWav)->Unit (benchmark::kMillisecond)->Iterations (2);

void BM_ClipUpdateLevelsOneBlock (benchmark::State& state)
{
    AudioClip clip;
    clip.buffer.setSize (2, 48000 * 4);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.buffer.getNumSamples(); ++i)
            clip.buffer.setSample (ch, i, std::sin (0.01f * (float) i));
    clip.buildLevelTables (512.0f);
    int position = 0;

    compareWithPeer (
        state,
        [&] {
            clip.updateLevels (position, 512, false);
            // Wrapping at 191,488, which is 374 blocks, keeps position + 512 inside the 192,000
            // samples for both sides.
            position = (position + 512) % (clip.buffer.getNumSamples() - 512);
        },
        [&] {
            benchmark::DoNotOptimize (clip.buffer.getRMSLevel (0, position, 512) + clip.buffer.getRMSLevel (1, position, 512));
        });
}
BENCHMARK (BM_ClipUpdateLevelsOneBlock);

struct BenchOwner : LoopRecordOwner
{
    AudioClip& getRecordClip() override { return clip; }
    int getRecordStartOffset() const override { return startOffset; }
    double getWritePosition() const override { return writePosition; }
    AudioClip clip;
    int startOffset = 0;
    double writePosition = 0.0;
};

void BM_LoopRecordHelperFourBars (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->deviceSetup.sampleRate = 48000.0;
    const int bar = shared->getSamplesPerBar();
    // The recording overruns the loop by an eighth of a bar: with a bar of 96,000 samples, loop is
    // 384,000 and recorded 396,000.
    const int loop = 4 * bar, recorded = loop + bar / 8;

    juce::AudioBuffer<float> source (2, recorded);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < recorded; ++i)
            source.setSample (ch, i, std::sin (0.003f * (float) i));

    BenchOwner owner;
    owner.clip.reserveRecordingRoom (recorded);
    owner.writePosition = recorded;
    owner.startOffset = 100;
    LoopRecordHelper helper (owner);
    juce::AudioBuffer<float> peer (2, recorded);

    // The peer alters its audio in place, so each round must start from the untouched source; the
    // helper's clip gets the same copy to keep the cost equal.
    auto restore = [&] (juce::AudioBuffer<float>& target) {
        for (int ch = 0; ch < 2; ++ch)
            target.copyFrom (ch, 0, source, ch, 0, recorded);
    };

    compareWithPeer (
        state,
        [&] {
            owner.clip.setRecordingLength (recorded);
            restore (owner.clip.buffer);
            helper.start (loop);
            waitUntil ([&] { return ! helper.isBusy(); });
        },
        [&] {
            // The previous round cut the peer down to the loop, so it has to grow back before the
            // copy.
            peer.setSize (2, recorded, true, false, true);
            restore (peer);
            const int fade = bar / 32;
            peer.applyGainRamp (100, fade, 0.0f, 1.0f);
            peer.applyGainRamp (recorded - fade, fade, 1.0f, 0.0f);
            // Folds the tail that ran past the loop onto its beginning; with the 96,000-sample
            // bar, samples 384,000 to 395,999 land on 0 to 11,999.
            for (int ch = 0; ch < 2; ++ch)
                peer.addFrom (ch, 0, peer, ch, loop, recorded - loop);
            peer.setSize (2, loop, true, false, true);
            float sum = 0.0f;
            for (int pos = 0; pos < loop; pos += 512)
                for (int ch = 0; ch < 2; ++ch)
                    sum += peer.getRMSLevel (ch, pos, juce::jmin (512, loop - pos));
            benchmark::DoNotOptimize (sum);
        });
}
BENCHMARK (BM_LoopRecordHelperFourBars)->Unit (benchmark::kMicrosecond);
} // namespace
