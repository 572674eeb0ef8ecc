#pragma once

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cstddef>

// Times our implementation and a peer doing the same work, alternately inside one benchmark loop, and
// reports both times per iteration and their ratio (ours / peer) as counters of the same run, so the ratio
// is measured on the same machine under the same load.
template <typename Ours, typename Peer>
void compareWithPeer (benchmark::State& state, Ours&& ours, Peer&& peer)
{
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::nano> oursTime { 0 }, peerTime { 0 };

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        peer();
        const auto t2 = Clock::now();
        oursTime += t1 - t0;
        peerTime += t2 - t1;
    }

    const auto iterations = (double) state.iterations();
    if (iterations > 0)
    {
        state.counters["ours_ns"] = oursTime.count() / iterations;
        state.counters["peer_ns"] = peerTime.count() / iterations;
        state.counters["ratio"] = peerTime.count() > 0 ? oursTime.count() / peerTime.count() : 0.0;
    }
}

// Times ours against the peer on copies of the same source block, counting our side's allocations per block.
template <typename Ours, typename Peer>
void compareOnBlocks (benchmark::State& state, const juce::AudioBuffer<float>& source, Ours&& ours, Peer&& peer)
{
    auto oursBlock = source, peerBlock = source;
    std::size_t allocations = 0, blocks = 0;
    compareWithPeer (
        state,
        [&] {
            oursBlock.makeCopyOf (source, true);
            ql::test::AllocationCounter counter;
            ours (oursBlock);
            allocations += counter.allocations();
            ++blocks;
            benchmark::DoNotOptimize (oursBlock.getReadPointer (0));
        },
        [&] {
            peerBlock.makeCopyOf (source, true);
            peer (peerBlock);
            benchmark::DoNotOptimize (peerBlock.getReadPointer (0));
        });
    state.counters["allocs_per_block"] = blocks > 0 ? (double) allocations / (double) blocks : 0.0;
}
