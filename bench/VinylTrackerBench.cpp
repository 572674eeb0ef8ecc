// The timecode tracker on 1200 Hz quadrature timecode at 88.2 kHz in 1024-sample blocks, noise and control
// filters on, against its noise band-pass alone (four juce::IIRFilter passes: low-pass and high-pass on each
// channel) over the same blocks. Reports ours_ns, peer_ns and ratio (ours / peer) per block and the times
// per sample. (That the tracker allocates nothing per block is proven by the deck tests.)
#include "PeerComparison.h"

#include "deck/VinylTracker.h"

#include <cmath>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace vinyl_tracker_bench
{

namespace
{
constexpr double benchRate = 88200.0;
constexpr int benchBlock = 1024;
constexpr int blocksInLoop = 16; // timecode blocks cycled through (whole periods are not needed)
} // namespace

static void BM_VinylTracker_ProcessVsBandPass (benchmark::State& state)
{
    // Source blocks of timecode; each pass works on a copy, as the tracker filters in place.
    std::vector<juce::AudioBuffer<float>> sources;
    for (int b = 0; b < blocksInLoop; ++b)
    {
        juce::AudioBuffer<float> block (2, benchBlock);
        for (int i = 0; i < benchBlock; ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * 1200.0 * (double)(b * benchBlock + i) / benchRate;
            block.setSample (0, i, 0.5f * (float)std::sin (phase));
            block.setSample (1, i, 0.5f * (float)std::cos (phase));
        }
        sources.push_back (std::move (block));
    }

    VinylTracker tracker;
    tracker.prepare (benchRate, benchBlock);
    tracker.setType (1);
    tracker.setThresholdDb (-50.0f);
    tracker.setUseNoiseFilter (true);
    tracker.setUseControlFilter (true);

    const auto edges = VinylTracker::bandEdgesFor ((int)benchRate, 1200.0f, 0.5f);
    juce::IIRFilter filters[4];
    for (int c = 0; c < 2; ++c)
    {
        filters[c * 2].setCoefficients (juce::IIRCoefficients::makeLowPass (benchRate, edges.lowPass, std::sqrt (2.0)));
        filters[c * 2 + 1].setCoefficients (juce::IIRCoefficients::makeHighPass (benchRate, edges.highPass, std::sqrt (2.0)));
    }

    juce::AudioBuffer<float> ours (2, benchBlock), peer (2, benchBlock);
    int next = 0;
    // The first block applies the type and sets the filters up.
    ours.makeCopyOf (sources[0], true);
    tracker.process (ours.getArrayOfWritePointers(), benchBlock);

    compareWithPeer (
        state,
        [&] {
            ours.makeCopyOf (sources[(size_t)next], true);
            tracker.process (ours.getArrayOfWritePointers(), benchBlock);
            benchmark::DoNotOptimize (tracker.getSpeedBuffer().data());
        },
        [&] {
            peer.makeCopyOf (sources[(size_t)next], true);
            for (int c = 0; c < 2; ++c)
            {
                filters[c * 2].processSamples (peer.getWritePointer (c), benchBlock);
                filters[c * 2 + 1].processSamples (peer.getWritePointer (c), benchBlock);
            }
            benchmark::DoNotOptimize (peer.getReadPointer (0));
            next = (next + 1) % blocksInLoop;
        });

    state.counters["ours_ns_per_sample"] = state.counters["ours_ns"] / benchBlock;
    state.counters["peer_ns_per_sample"] = state.counters["peer_ns"] / benchBlock;
    state.counters["last_speed"] = tracker.getSpeedBuffer().back();
}
BENCHMARK (BM_VinylTracker_ProcessVsBandPass);
} // namespace vinyl_tracker_bench
