// A player's recorder per block against plain JUCE buffer work of the same size: the live write (copy and level
// update) against two copies and two RMS reads, and stacking at "Tempo" 1 and 2 against a linear stretch of the
// input followed by a vector gain and mix into the clip.
#include "PeerComparison.h"

#include "sampler/SamplePlayer.h"

#include "deck/DeckTestSupport.h"
#include "support/AllocationCounter.h"

#include <array>

namespace
{
constexpr double benchRate = 48000.0;
// 512 samples at 48000 Hz last about 10.7 ms, the real time available to one block.
constexpr int benchBlock = 512;

// A prepared player on a test play head, its room reserved, fed one block of noise per call.
struct Recorder
{
    // The shared device setup and the play head are put in place before prepareToPlay. The
    // requests are serviced last, so that what the earlier calls asked for is dealt with before
    // any timing starts.
    Recorder()
    {
        auto shared = MySharedData::getInstance();
        shared->deviceSetup.sampleRate = benchRate;
        shared->deviceSetup.bufferSize = benchBlock;
        shared->playHead.followHost (&head);
        player.setPlayHead (&head);
        player.prepareToPlay (benchRate, benchBlock);
        player.setPlayMode (1);
        player.serviceRequestsForTesting();
    }

    // One real block, so that commands given from outside a block are run.
    void block()
    {
        juce::AudioBuffer<float> buffer (2, benchBlock);
        juce::MidiBuffer midi;
        buffer.clear();
        player.processBlock (buffer, midi);
        // The head moves on only after the block, by the same length and rate, so each block is
        // processed at its own start position.
        head.advance (benchBlock, benchRate);
    }

    // Declared before the player because members are destroyed in reverse order: the player, which
    // was given a pointer to the head, goes first.
    ql::test::TestPlayHead head;
    SamplePlayer player;
    const juce::AudioBuffer<float> input = ql::test::makeNoiseClip (benchBlock, 0.5f, 3);
};

void BM_SampleRecording_LiveVsCopyAndRms (benchmark::State& state)
{
    Recorder recorder;
    auto& player = recorder.player;
    player.startLiveRecording();
    // Runs the start command before the loop, so that starting the recording is not part of the
    // measured time.
    recorder.block();
    std::size_t allocations = 0, blocks = 0;

    // Room for 16 s, though the position returns to 0 once past 8 s. The last write starts at
    // 384000 and ends at 384512, well inside the 768000 samples.
    juce::AudioBuffer<float> peerClip (2, 16 * (int)benchRate);
    int peerPosition = 0;
    float level = 0.0f;

    compareWithPeer (
        state,
        [&]
        {
            // Keeps the take from growing with the number of iterations. It happens before the
            // counter exists, so its allocations are left out, although its time is included.
            if (player.getWritePosition() > 8.0 * benchRate)
                player.rewindWriteForTesting();
            ql::test::AllocationCounter counter;
            player.recordInputForTesting (recorder.input, benchBlock);
            allocations += counter.allocations();
            ++blocks;
        },
        [&]
        {
            if (peerPosition > 8 * (int)benchRate)
                peerPosition = 0;
            for (int ch = 0; ch < 2; ++ch)
            {
                peerClip.copyFrom (ch, peerPosition, recorder.input, ch, 0, benchBlock);
                // Summing into level, which is handed to DoNotOptimize, keeps the RMS reads from
                // being dropped as unused.
                level += peerClip.getRMSLevel (ch, peerPosition, benchBlock);
            }
            peerPosition += benchBlock;
            benchmark::DoNotOptimize (level);
        });
    state.counters["allocs_per_block"] = blocks > 0 ? (double)allocations / (double)blocks : 0.0;
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_SampleRecording_LiveVsCopyAndRms);

// Range 0: "Tempo".
void BM_SampleRecording_StackVsStretchAndMix (benchmark::State& state)
{
    const auto tempo = (int)state.range (0);
    constexpr int clipLength = 96000;
    Recorder recorder;
    auto& player = recorder.player;
    player.setClipForTesting (ql::test::makeNoiseClip (clipLength, 0.25f, 5));
    player.serviceRequestsForTesting();
    player.getTempoParam().setPlainValue ((float)tempo);
    player.startForTesting (1000.0);
    // Stacking is switched on once there is a clip and the player has started; the block that
    // follows runs the command before the timing begins.
    player.setStacking (true, true);
    recorder.block();
    std::size_t allocations = 0, blocks = 0;

    // Same length, level and seed as the player's clip, so both sides begin with equal material.
    auto peerClip = ql::test::makeNoiseClip (clipLength, 0.25f, 5);
    juce::AudioBuffer<float> stretched (2, tempo * benchBlock);
    // One per channel, since an interpolator remembers its last input samples and its fraction
    // from block to block.
    std::array<juce::LinearInterpolator, 2> interpolators;
    int peerPosition = 0;
    const auto keep = 0.5f;

    compareWithPeer (
        state,
        [&]
        {
            ql::test::AllocationCounter counter;
            player.recordInputForTesting (recorder.input, benchBlock);
            allocations += counter.allocations();
            ++blocks;
            benchmark::DoNotOptimize (player.getClip().buffer.getReadPointer (0));
        },
        [&]
        {
            const auto count = tempo * benchBlock;
            // Goes back to the start when the next write would not fit whole. At tempo 1, 187
            // blocks end at 95744 and another would reach 96256, past 96000; at tempo 2, 93 writes
            // of 1024 fit.
            if (peerPosition + count > clipLength)
                peerPosition = 0;
            for (int ch = 0; ch < 2; ++ch)
            {
                // The ratio is input samples per output sample, so tempo 2 gives 0.5 and turns 512
                // samples into 1024.
                interpolators[(size_t)ch].process (1.0 / (double)tempo, recorder.input.getReadPointer (ch),
                                                   stretched.getWritePointer (ch), count, benchBlock, 0);
                auto* clip = peerClip.getWritePointer (ch, peerPosition);
                // The old material is scaled before the new is added; the other order would halve
                // the new input too. An old 0.2 and a new 0.3 give 0.4. Halving on each pass also
                // keeps the sum bounded, at no more than twice the input's peak once the old clip
                // has faded.
                juce::FloatVectorOperations::multiply (clip, keep, count);
                juce::FloatVectorOperations::addWithMultiply (clip, stretched.getReadPointer (ch), 1.0f, count);
            }
            peerPosition += count;
            benchmark::DoNotOptimize (peerClip.getReadPointer (0));
        });
    state.counters["allocs_per_block"] = blocks > 0 ? (double)allocations / (double)blocks : 0.0;
    // Counts input samples, so at tempo 2 the rate does not reflect that twice as many are written
    // to the clip.
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_SampleRecording_StackVsStretchAndMix)->Arg (1)->Arg (2);
} // namespace
