// The deck engine's per-block work against plain JUCE peers doing the same arithmetic.
#include "PeerComparison.h"

#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
// Times updateSpeed for one block against a smoothed, low-passed speed ramp summed into a
// position. The first argument is the sample rate, the second the block size.
void BM_DeckSpeed (benchmark::State& state)
{
    const auto rate = (double)state.range (0);
    const auto n = (int)state.range (1);
    Turntable deck;
    deck.prepareToPlay (rate, n);
    deck.getParam (Turntable::slipModeParam).setPlainValue (0.0f);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    // The 5 ms ramp is 480 samples at 96 kHz and 240 at 48 kHz, shorter than the blocks of 1024
    // and 512, so each ramp ends within its block.
    smoother.reset ((int)std::floor (rate * 0.005));
    juce::dsp::IIR::Filter<double> lowPass;
    lowPass.coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (rate, 25.0, 0.35355338);
    std::vector<float> buffer ((size_t)n);
    double position = 0.0;
    float target = 1.0f;

    compareWithPeer (
        state, [&] { deck.updateSpeed (n); },
        [&]
        {
            // Flipping the target starts a new ramp in each call; with an unchanged target the
            // smoother would only return a constant after the first one.
            target = target == 1.0f ? 0.999f : 1.0f;
            smoother.setTargetValue (target);
            for (int i = 0; i < n; ++i)
                buffer[(size_t)i] = (float)lowPass.processSample ((double)smoother.getNextValue());
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                position += buffer[(size_t)i];
                sum += buffer[(size_t)i];
            }
            benchmark::DoNotOptimize (sum);
        });
}
// Both cases cover about 10.7 ms (1024 / 96000 and 512 / 48000), so they differ in samples per
// block, not in time spanned.
BENCHMARK (BM_DeckSpeed)->Args ({ 96000, 1024 })->Args ({ 48000, 512 });

void BM_CrossfaderStill (benchmark::State& state)
{
    TurntableManager manager;
    manager.createTurntables (1);
    manager.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    // Ten calls, 5120 samples or about 107 ms, keep the work of the first blocks out of the
    // timing.
    for (int i = 0; i < 10; ++i)
        manager.updateCrossfader (block);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> peer;
    peer.reset (240);
    std::vector<float> gain (512);
    compareWithPeer (
        state, [&] { manager.updateCrossfader (block); },
        [&]
        {
            // Only the first call ramps, over 240 of its 512 samples; later the target is
            // unchanged and getNextValue returns 0.9 throughout.
            peer.setTargetValue (0.9f);
            for (auto& g : gain)
                g = peer.getNextValue();
            benchmark::DoNotOptimize (gain.data());
        });
}
BENCHMARK (BM_CrossfaderStill);

void BM_CrossfaderMoving (benchmark::State& state)
{
    TurntableManager manager;
    manager.createTurntables (1);
    manager.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    std::vector<float> crossfader (512), gain (512);
    // The positions climb from 0.6 to just under 1.0, so the peer's gain falls from about 0.251 to
    // 0.100.
    for (int i = 0; i < 512; ++i)
        crossfader[(size_t)i] = 0.6f + 0.4f * (float)i / 512.0f;
    auto& deck = *manager.getTurntable (0);

    compareWithPeer (
        state, [&] { deck.computeCrossfadeGain (crossfader.data(), 512); },
        [&]
        {
            for (int i = 0; i < 512; ++i)
                gain[(size_t)i] = std::pow (10.0f, -crossfader[(size_t)i]);
            benchmark::DoNotOptimize (gain.data());
        });
}
BENCHMARK (BM_CrossfaderMoving);
} // namespace
