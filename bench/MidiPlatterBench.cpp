// The MIDI platter adaptor's block against plain JUCE peers, and the controller profile per message.
#include "PeerComparison.h"

#include "deck/Turntable.h"
#include "framework/MidiParam.h"

#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
void BM_MidiPlatterPosition (benchmark::State& state)
{
    constexpr double rate = 88200.0;
    constexpr int n = 1024;
    Turntable deck;
    deck.prepareToPlay (rate, n);
    auto& adaptor = deck.getMidiAdaptor();
    adaptor.mode = TurntableMidiAdaptor::modePosition;
    adaptor.useControlFilter = true;
    deck.getParam (Turntable::tickForwardParam)
        .addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 65), {}));
    deck.setMidiTouch (true);

    juce::MidiBuffer midi;
    // The 32 messages sit at offsets 0, 32 and so on up to 992, all inside the block of 1024.
    for (int i = 0; i < 32; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 65), i * 32);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    // 88200 * 0.005 gives a ramp of 441 steps, so it ends within the block and the other 583
    // samples hold the target.
    smoother.reset ((int)std::floor (rate * 0.005));
    juce::dsp::IIR::Filter<double> lowPass;
    lowPass.coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (rate, 25.0, 0.2828427);
    std::vector<float> buffer ((size_t)n);
    float target = 1.0f;

    // Blocks are counted where our side runs, so the average holds however often compareWithPeer
    // calls it.
    std::size_t allocations = 0, blocks = 0;
    compareWithPeer (
        state,
        [&]
        {
            // The counter lives for one call and is read straight after it, which keeps the peer's
            // allocations out of the sum.
            ql::test::AllocationCounter counter;
            adaptor.process (midi, n);
            allocations += counter.allocations();
            ++blocks;
        },
        [&]
        {
            int controllers = 0;
            for (const auto event : midi)
                controllers += event.getMessage().isController() ? 1 : 0;
            // Flipping the target starts a new ramp in each block; an unchanged one would leave
            // the smoother idle.
            target = target == 1.0f ? 0.999f : 1.0f;
            // The count of 32 is multiplied by zero, so it leaves the target as it is while the
            // loop over the messages still has a use.
            smoother.setTargetValue (target + (float)controllers * 0.0f);
            for (int i = 0; i < n; ++i)
                buffer[(size_t)i] = (float)lowPass.processSample ((double)smoother.getNextValue());
            benchmark::DoNotOptimize (buffer.data());
        });
    state.counters["allocs_per_block"] = blocks > 0 ? (double)allocations / (double)blocks : 0.0;
}
BENCHMARK (BM_MidiPlatterPosition);

void BM_MidiProfileMessages (benchmark::State& state)
{
    Turntable deck;
    deck.prepareToPlay (44100.0, 512);
    // The definition is filled in first, because install() takes over its ownership.
    auto def = std::make_unique<MidiProfileDefinition>();
    MidiProfileInput input;
    // 0xB0 is a control change on channel 1, which together with number 20 matches the messages
    // built below.
    input.status = 0xB0;
    input.number = 20;
    input.flags = MidiProfileInput::relativeAround64;
    input.target = "Friction";
    def->inputs.push_back (input);
    auto& profile = deck.getMidiAdaptor().getProfile();
    profile.install (std::move (def));

    juce::MidiBuffer midi;
    // The values alternate one above and one below 64, so the 32 steps up and 32 down cancel out
    // over a block.
    for (int i = 0; i < 64; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, i % 2 == 0 ? 65 : 63), i * 8);

    std::size_t allocations = 0;
    // There is no peer here, so the plain benchmark loop is used, and the counter's own cost is
    // part of the measured time.
    for (auto _ : state)
    {
        ql::test::AllocationCounter counter;
        profile.processMidi (midi);
        allocations += counter.allocations();
    }
    state.counters["allocs_per_block"] = state.iterations() > 0 ? (double)allocations / (double)state.iterations() : 0.0;
    // The rate is messages per second, and kInvert turns it into seconds per message: 64000
    // messages in 0.064 s give 1.0e-6.
    state.counters["seconds_per_message"] =
        benchmark::Counter (64.0 * (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_MidiProfileMessages);
} // namespace
