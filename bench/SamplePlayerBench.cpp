// The sample player's render against plain JUCE reads of the same clip, the whole instrument with five
// playing players against the same instrument with empty players plus the reads they would make, and the
// deck's mix of the players' processed blocks against the mix of their clip renders alone.
#include "InstrumentBenchSupport.h"
#include "PeerComparison.h"

#include "deck/Turntable.h"
#include "effects/dynamics/GainProcessor.h"
#include "framework/MySharedData.h"
#include "app/QuillonProcessor.h"
#include "rack/EffectsHost.h"
#include "rack/PluginReferencer.h"
#include "sampler/SamplePlayer.h"

#include "deck/DeckTestSupport.h"
#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace
{
using ql::bench::keepInside;
using ql::bench::PeerReads;

constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int clipLength = 10 * 48000;

// One player reading a 10 s stereo clip, the deck's speed held (range 0 = speed x 10).
void BM_SamplePlayer_BlockVsJuceLagrange (benchmark::State& state)
{
    const auto speed = (float)state.range (0) / 10.0f;
    ql::test::DeckRig rig (1, benchRate, benchBlock);
    auto& player = rig.play (0, clipLength, 0.5 * clipLength);
    rig.holdSpeed (speed);
    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;

    const auto clip = ql::test::makeNoiseClip (clipLength, 0.25f, 1);
    PeerReads peer (clip, benchRate, benchBlock, std::abs (speed) > 1.0f);

    compareWithPeer (
        state,
        [&]
        {
            keepInside (player, clipLength);
            player.processBlock (buffer, midi);
            benchmark::DoNotOptimize (player.getRenderBuffer().getReadPointer (0));
        },
        [&] { peer.read (std::abs (speed)); });
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_SamplePlayer_BlockVsJuceLagrange)->Arg (10)->Arg (-10)->Arg (25)->Arg (80);

// The whole instrument at (48000, 512) with five players playing 10 s clips. The reference is the same
// instrument with empty players plus the ten Lagrange reads the five players make at the internal rate.
void BM_SamplePlayer_WholeDeckFivePlayers (benchmark::State& state)
{
    ql::test::TestPlayHead head, peerHead;
    auto playing = ql::bench::makeInstrument (head, benchRate, benchBlock);
    auto empty = ql::bench::makeInstrument (peerHead, benchRate, benchBlock);

    const auto internalRate = playing->getSamplePlayer (0).getSampleRate();
    const auto internalClipLength = (int)(10.0 * internalRate);
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
    {
        auto& player = playing->getSamplePlayer (p);
        player.setClipForTesting (ql::test::makeNoiseClip (internalClipLength, 0.1f, (juce::uint32)(p + 1)));
        player.startForTesting (0.5 * internalClipLength);
    }

    const auto internalBlock = (int)std::lround (benchBlock * internalRate / benchRate);
    const auto peerClip = ql::test::makeNoiseClip (internalClipLength, 0.1f, 9);
    std::vector<std::unique_ptr<PeerReads>> reads;
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        reads.push_back (std::make_unique<PeerReads> (peerClip, internalRate, internalBlock, false));

    juce::AudioBuffer<float> buffer (2, benchBlock), peerBuffer (2, benchBlock);
    juce::MidiBuffer midi;
    std::size_t allocations = 0, blocks = 0;

    auto run = [&] (QuillonProcessor& processor, juce::AudioBuffer<float>& b, ql::test::TestPlayHead& h)
    {
        b.clear();
        processor.processBlock (b, midi);
        h.advance (benchBlock, benchRate);
        benchmark::DoNotOptimize (b.getReadPointer (0));
    };

    // Past the start-up fades and the platter's run-up.
    for (int b = 0; b < (int)(0.5 * benchRate / benchBlock) + 1; ++b)
    {
        run (*playing, buffer, head);
        run (*empty, peerBuffer, peerHead);
    }

    compareWithPeer (
        state,
        [&]
        {
            for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
                keepInside (playing->getSamplePlayer (p), internalClipLength);
            ql::test::AllocationCounter counter;
            run (*playing, buffer, head);
            allocations += counter.allocations();
            ++blocks;
        },
        [&]
        {
            run (*empty, peerBuffer, peerHead);
            for (auto& r : reads)
                r->read (1.0);
        });

    if (state.iterations() > 0)
    {
        state.counters["block_fraction"] = state.counters["ours_ns"] / (1.0e9 * benchBlock / benchRate);
        state.counters["allocs_per_block"] = blocks > 0 ? (double)allocations / (double)blocks : 0.0;
    }
}
BENCHMARK (BM_SamplePlayer_WholeDeckFivePlayers);

// A Gain effect in the first slot of the player's chain, loaded through the real path.
bool addGainEffect (SamplePlayer& player)
{
    for (const auto& type : MySharedData::getInstance()->knownPlugins.getTypes())
        if (type.category == "Native" && type.uniqueId == GainProcessor::typeId)
            player.addEffect (std::make_unique<juce::PluginDescription> (type));
    auto* host = player.getEffectsHost();
    for (int i = 0; i < 1000; ++i)
    {
        if (auto slot = host->getExistingSlot (0); slot != nullptr && slot->isLoaded() && !player.isBusy())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return false;
}

// The whole instrument at (48000, 512) with five playing players, each with a Gain effect in its chain: the
// deck mixing what each player's callback returns, against the same instrument whose deck mixes each player's
// clip render alone (the road before the players' stages were heard).
void BM_SamplePlayer_WholeDeckProcessedVsRawRoad (benchmark::State& state)
{
    ql::test::TestPlayHead head, peerHead;
    auto processed = ql::bench::makeInstrument (head, benchRate, benchBlock);
    auto raw = ql::bench::makeInstrument (peerHead, benchRate, benchBlock);
    raw->getDeck().setRawPlayerRoadForBenchmark (true);

    const auto internalRate = processed->getSamplePlayer (0).getSampleRate();
    const auto internalClipLength = (int)(10.0 * internalRate);
    for (auto* instrument : { processed.get(), raw.get() })
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        {
            auto& player = instrument->getSamplePlayer (p);
            if (!addGainEffect (player))
            {
                state.SkipWithError ("the Gain effect did not load");
                return;
            }
            player.setClipForTesting (ql::test::makeNoiseClip (internalClipLength, 0.1f, (juce::uint32)(p + 1)));
            player.startForTesting (0.5 * internalClipLength);
        }

    juce::AudioBuffer<float> buffer (2, benchBlock), peerBuffer (2, benchBlock);
    juce::MidiBuffer midi;
    std::size_t allocations = 0, blocks = 0;
    auto run = [&] (QuillonProcessor& processor, juce::AudioBuffer<float>& b, ql::test::TestPlayHead& h)
    {
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            keepInside (processor.getSamplePlayer (p), internalClipLength);
        b.clear();
        processor.processBlock (b, midi);
        h.advance (benchBlock, benchRate);
        benchmark::DoNotOptimize (b.getReadPointer (0));
    };

    for (int b = 0; b < (int)(0.5 * benchRate / benchBlock) + 1; ++b)
    {
        run (*processed, buffer, head);
        run (*raw, peerBuffer, peerHead);
    }

    compareWithPeer (
        state,
        [&]
        {
            ql::test::AllocationCounter counter;
            run (*processed, buffer, head);
            allocations += counter.allocations();
            ++blocks;
        },
        [&] { run (*raw, peerBuffer, peerHead); });

    if (state.iterations() > 0)
    {
        state.counters["block_fraction"] = state.counters["ours_ns"] / (1.0e9 * benchBlock / benchRate);
        state.counters["allocs_per_block"] = blocks > 0 ? (double)allocations / (double)blocks : 0.0;
    }
}
BENCHMARK (BM_SamplePlayer_WholeDeckProcessedVsRawRoad);
} // namespace
