#pragma once

#include "PeerComparison.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One frame of a component painted into an image against a peer doing the same drawing, in the same run; reports
// our allocations per frame after the first as "allocs_per_frame".
template <typename Peer>
inline void compareFrames (benchmark::State& state, juce::Component& ours, juce::Image& image, Peer&& peer)
{
    {
        juce::Graphics g (image);
        ours.paintEntireComponent (g, true);
    }
    std::size_t allocations = 0, frames = 0;
    compareWithPeer (
        state,
        [&]
        {
            ql::test::AllocationCounter counter;
            {
                juce::Graphics g (image);
                ours.paintEntireComponent (g, true);
            }
            allocations += counter.allocations();
            ++frames;
        },
        peer);
    state.counters["allocs_per_frame"] = frames > 0 ? (double) allocations / (double) frames : 0.0;
}
