#pragma once

#include "support/NullGraphicsContext.h"
#include "PeerComparison.h"

#include "ui/EdgeFadeFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

// One frame of a component painted into an image against a peer doing the same drawing, in the same run; reports
// our allocations per frame after the first as "allocs_per_frame", the peer's as "peer_allocs_per_frame", and
// those of our frame painted through a context that draws nothing as "own_allocs_per_frame" (what the view's
// code allocates apart from the software renderer's own allocations; an edge-faded picture is painted straight
// into that context, since its layer would bring the software renderer back). `beforeEachFrame` feeds what a
// frame shows (timed with our frame, its allocations not counted), also before the frames through that context.
template <typename Peer, typename Feed>
inline void compareFrames (benchmark::State& state, juce::Component& ours, juce::Image& image, Peer&& peer,
                           Feed&& beforeEachFrame)
{
    {
        juce::Graphics g (image);
        ours.paintEntireComponent (g, true);
    }
    std::size_t allocations = 0, peerAllocations = 0, frames = 0;
    compareWithPeer (
        state,
        [&]
        {
            beforeEachFrame();
            ql::test::AllocationCounter counter;
            {
                juce::Graphics g (image);
                ours.paintEntireComponent (g, true);
            }
            allocations += counter.allocations();
            ++frames;
        },
        [&]
        {
            ql::test::AllocationCounter counter;
            peer();
            peerAllocations += counter.allocations();
        });
    state.counters["allocs_per_frame"] = frames > 0 ? (double) allocations / (double) frames : 0.0;
    state.counters["peer_allocs_per_frame"] = frames > 0 ? (double) peerAllocations / (double) frames : 0.0;

    NullGraphicsContext nothing (image.getBounds());
    const EdgeFadeFilter::ScopedStraightPainting straight;
    beforeEachFrame();
    {
        juce::Graphics g (nothing);
        ours.paintEntireComponent (g, true);
    }
    // Averaged over a few frames, as a view may draw only every other frame of what is fed.
    constexpr int ownFrames = 4;
    std::size_t ownAllocations = 0;
    for (int f = 0; f < ownFrames; ++f)
    {
        beforeEachFrame();
        ql::test::AllocationCounter counter;
        {
            juce::Graphics g (nothing);
            ours.paintEntireComponent (g, true);
        }
        ownAllocations += counter.allocations();
    }
    state.counters["own_allocs_per_frame"] = (double) ownAllocations / ownFrames;
}

template <typename Peer>
inline void compareFrames (benchmark::State& state, juce::Component& ours, juce::Image& image, Peer&& peer)
{
    compareFrames (state, ours, image, std::forward<Peer> (peer), [] {});
}
