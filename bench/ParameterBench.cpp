/*
 * Measures what parameters cost per audio block: turning queued timed changes into a value buffer,
 * doing so while a second thread keeps pushing, offering controller events to 100 parameters, and
 * rendering per-sample values from a modulation buffer. Objects are built before the timed loop,
 * and results go through DoNotOptimize so that the work cannot be dropped. The value buffer and
 * the per-sample render have their peer in a separate benchmark, so their figures are compared
 * across two results. The controller test runs both sides in one loop through compareWithPeer and
 * gets its ratio there.
 */
#include "PeerComparison.h"

#include "framework/MidiParam.h"

#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int sampleRate = 48000;

// Spreads count changes evenly over one block, alternating 0 and 1, while round flips which value
// comes first. With count 8 the spacing is 512 / 8 = 64, so the changes fall at 0, 64, .. 448;
// round 0 queues 0, 1, 0, .. and round 1 queues 1, 0, 1, ... A count of 0 queues nothing.
void queueChanges (ParameterValueObject& vo, int count, int round)
{
    for (int k = 0; k < count; ++k)
        vo.pushTimedValue ((float)((k + round) % 2), (float)(k * (blockSize / juce::jmax (1, count))));
}
} // namespace

static void BM_ValueBuffer (benchmark::State& state)
{
    const auto changes = (int)state.range (0);
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->timedQueue = true;
    int round = 0;

    for (auto _ : state)
    {
        // Queueing is part of the timed work, as setting the targets is in the peer's loop.
        queueChanges (*vo, changes, round++);
        benchmark::DoNotOptimize (vo->getValueBuffer (blockSize, sampleRate));
    }
    // Items are samples, so the reported rate is samples per second and can be set beside the
    // peer's directly.
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ValueBuffer)->Arg (0)->Arg (8);

// Peer: JUCE's linear smoother making the same 24-sample ramps.
static void BM_ValueBufferPeerSmoothedValue (benchmark::State& state)
{
    const auto changes = (int)state.range (0);
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    // 0.0005 s at 48000 Hz is 24 samples. With changes 64 samples apart, each ramp is finished
    // before the next one starts.
    smoother.reset (sampleRate, 0.0005);
    std::vector<float> out ((size_t)blockSize);
    int round = 0;

    for (auto _ : state)
    {
        int next = 0;
        // jmax keeps the division valid when there are no changes; next < changes is then false
        // for the whole block and the smoother only holds its value.
        const int spacing = blockSize / juce::jmax (1, changes);
        for (int i = 0; i < blockSize; ++i)
        {
            // Follows the positions and values of queueChanges. The target is set before the
            // sample is read, so a ramp begins on the very sample of its change, and the
            // post-increment moves on to the next change exactly once.
            if (next < changes && i == next * spacing)
                smoother.setTargetValue ((float)((next++ + round) % 2));
            out[(size_t)i] = smoother.getNextValue();
        }
        ++round;
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ValueBufferPeerSmoothedValue)->Arg (0)->Arg (8);

// The worst block time while a second thread pushes continuously.
static void BM_ValueBufferUnderContention (benchmark::State& state)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->timedQueue = true;
    std::atomic<bool> running{true};
    // The thread uses vo and running by reference, so it has to be joined before either goes out
    // of scope.
    std::thread pusher (
        [&]
        {
            juce::Random random (3);
            while (running.load())
                vo->pushTimedValue (random.nextFloat(), (float)random.nextInt (blockSize));
        });

    double worstMicroseconds = 0.0;
    for (auto _ : state)
    {
        // Only the call itself lies between the two clock reads. The maximum over all iterations
        // is kept, so one slow block decides the result, and a longer run has more chances to meet
        // one.
        const auto start = juce::Time::getHighResolutionTicks();
        benchmark::DoNotOptimize (vo->getValueBuffer (blockSize, sampleRate));
        const auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        worstMicroseconds = juce::jmax (worstMicroseconds, elapsed * 1.0e6);
    }

    // The flag must be cleared before the join, or the pusher would loop on and the join would
    // never return.
    running = false;
    pusher.join();
    state.counters["worst_block_us"] = worstMicroseconds;
}
BENCHMARK (BM_ValueBufferUnderContention);

// 100 parameters, 8 of them learnt to controllers 1 .. 8, each offered a block of 64 controller events, against
// the same job done with JUCE's float parameters: 100 of them, each scanning the same block for its controller
// (none for the 92 unlearnt ones) and told the values of the events that match.
static void BM_HandleIncomingMidi (benchmark::State& state)
{
    constexpr int numParams = 100;
    std::vector<std::unique_ptr<MidiParam>> params;
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> peers;
    std::vector<int> peerController;
    for (int i = 0; i < numParams; ++i)
    {
        params.push_back (
            std::make_unique<MidiParam> ("P" + juce::String (i), juce::NormalisableRange<float>{0.0f, 1.0f}));
        peers.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"F" + juce::String (i), 1},
                                                                      "F", 0.0f, 1.0f, 0.0f));
        // Picks i = 0, 12, .. 84 and gives them controllers i / 12 + 1 = 1 .. 8. i = 96 is also a
        // multiple of 12, but 96 / 12 = 8 fails the second test.
        const bool learnt = i % 12 == 0 && i / 12 < 8;
        if (learnt)
            params.back()->addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, i / 12 + 1, 0), {}));
        // -1 is no valid controller number, so an unlearnt peer scans the whole block without a
        // match.
        peerController.push_back (learnt ? i / 12 + 1 : -1);
    }

    juce::MidiBuffer buffer;
    // One event per sample position 0 .. 63, eight for each controller. Two events in a row for
    // the same controller are 8 steps apart, so their values differ by 40 modulo 128 and every one
    // brings a new value.
    for (int i = 0; i < 64; ++i)
        buffer.addEvent (juce::MidiMessage::controllerEvent (1, i % 8 + 1, (i * 5) % 128), i);

    compareWithPeer (
        state,
        [&]
        {
            for (auto& p : params)
                benchmark::DoNotOptimize (p->handleIncomingMidi (buffer, "", -1.0f));
        },
        [&]
        {
            // The block is walked afresh for each parameter, 100 x 64 = 6400 messages per call, of
            // which 8 x 8 = 64 match and set a value.
            for (size_t p = 0; p < peers.size(); ++p)
            {
                bool changed = false;
                for (const auto metadata : buffer)
                {
                    const auto message = metadata.getMessage();
                    if (message.isController() && message.getControllerNumber() == peerController[p])
                    {
                        peers[p]->setValueNotifyingHost ((float) message.getControllerValue() / 127.0f);
                        changed = true;
                    }
                }
                benchmark::DoNotOptimize (changed);
            }
        });
}
BENCHMARK (BM_HandleIncomingMidi);

static void BM_RenderPerSampleValues (benchmark::State& state)
{
    ParameterValueObject vo;
    // A skew other than 1 makes each conversion a power function instead of a plain scale, which
    // is the costly part of the render. The peer uses the same range.
    vo.setModeRange (ParameterValueObject::FREE, {20.0f, 20000.0f, 0.0f, 0.3f});
    vo.setValueAtTime (1000.0f, false);
    vo.acceptsAudioMod = true;

    for (auto _ : state)
    {
        // The buffer is prepared and filled again in every iteration, so these 512 writes are
        // inside the measured time; the peer fills its own once, before its loop.
        vo.prepareAudioModBuffer (blockSize);
        auto* mod = vo.getAudioModBuffer();
        for (int i = 0; i < blockSize; ++i)
            mod[i] = 0.001f * (float)i;
        vo.renderPerSampleValues (blockSize);
        benchmark::DoNotOptimize (vo.getPerSampleValues());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_RenderPerSampleValues);

// Peer: the plain range conversion loop over the same data.
static void BM_RenderPerSampleValuesPeer (benchmark::State& state)
{
    juce::NormalisableRange<float> range{20.0f, 20000.0f, 0.0f, 0.3f};
    std::vector<float> mod ((size_t)blockSize), out ((size_t)blockSize);
    for (int i = 0; i < blockSize; ++i)
        mod[(size_t)i] = 0.001f * (float)i;

    for (auto _ : state)
    {
        // 1000 maps to (980 / 19980) ^ 0.3, about 0.405. The modulation climbs to 0.511, so the
        // sum ends near 0.916 and the limit to 0 .. 1 is computed but never takes effect.
        const auto u = range.convertTo0to1 (1000.0f);
        for (int i = 0; i < blockSize; ++i)
            out[(size_t)i] = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, u + mod[(size_t)i]));
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_RenderPerSampleValuesPeer);
