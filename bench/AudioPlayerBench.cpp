/*
 * Measures what one block of preview playback costs in time and heap allocations. The benchmark
 * writes a tone to a temporary file, lets an AudioPlayer play it from there while the peer adds
 * the same samples from memory, and deletes the file at the end. Both sides start over when the
 * audio runs out, so the run can last as long as it needs.
 */
#include "PeerComparison.h"

#include "library/AudioPlayer.h"
#include "support/AllocationCounter.h"

namespace
{
// A three-second stereo preview at 48000 mixed into a 512-sample stereo block, against adding the same samples
// with the buffer's own addFrom.
void BM_AudioPlayerMixPreview (benchmark::State& state)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("quillon-bench-preview-" + juce::Uuid().toString() + ".wav");
    juce::AudioBuffer<float> audio (2, 144000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i + (float) ch));
    {
        // The writer must be destroyed before the player opens the file, since the WAV header gets
        // its final length then.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    AudioPlayer player;
    player.prepareToPlay (512, 48000.0);
    player.playOrStop (file.getFullPathName());

    juce::AudioBuffer<float> block (2, 512), peerBlock (2, 512);
    block.clear();
    peerBlock.clear();
    int peerPosition = 0;
    std::size_t allocations = 0, blocks = 0;

    compareWithPeer (
        state,
        [&] {
            if (! player.isPlaying())
                player.playOrStop (file.getFullPathName());
            // Counting starts after the restart above, so allocations made by playOrStop stay out
            // of the figure, though its time does not.
            ql::test::AllocationCounter counter;
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
            allocations += counter.allocations();
            ++blocks;
            benchmark::DoNotOptimize (block.getReadPointer (0));
        },
        [&] {
            // 144,000 samples hold 281 whole blocks; the 282nd would end at 144,384, so the peer
            // goes back to the start.
            if (peerPosition + 512 > audio.getNumSamples())
                peerPosition = 0;
            for (int ch = 0; ch < 2; ++ch)
                peerBlock.addFrom (ch, 0, audio, ch, peerPosition, 512);
            peerPosition += 512;
            benchmark::DoNotOptimize (peerBlock.getReadPointer (0));
        });

    state.counters["allocs_per_block"] = blocks > 0 ? (double) allocations / (double) blocks : 0.0;
    file.deleteFile();
}
BENCHMARK (BM_AudioPlayerMixPreview);
} // namespace
