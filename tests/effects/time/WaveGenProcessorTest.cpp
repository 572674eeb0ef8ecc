/*
 * Checks the wave generator both through its rendered output and through its internal state: phase
 * increment, master phase, step events and scope queue. The fixture supplies a playing transport
 * at 120 bpm in 4/4 and a shared rate of 48 kHz, so a measure lasts 2 s and expected rates can be
 * worked out by hand. Rendering uses silent input, so what comes out is the generator's own
 * signal. Step events are the link between hard sync and smoothing: a master wrap with a jump
 * queues one, and later samples play its correction.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/WaveGenProcessor.h"
#include "framework/MySharedData.h"
#include "modulation/BlepTable.h"
#include "modulation/TransportTiming.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TransportForTests.h"

#include <cmath>

using namespace colourtest;
using W = WaveGenProcessor;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
// The base's 50 ms fade-in after prepare (2400 samples at 48 kHz) ends with the block that reaches it.
constexpr int fadeSamples = 3072;

// 48 kHz for the processor and the shared state, 120 bpm 4/4 and playing.
struct Lfo : ServiceOff
{
    Lfo()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
    }
    ~Lfo() override { shared->sampleRate.store (savedRate); }

    MidiParam& param (int index) { return *lfo.params[index]; }

    // The unit and the range are set before the value, so that the value is placed within the
    // range it is meant for.
    void setHz (float hz)
    {
        param (W::freqIndex).setUnits ("Hz");
        param (W::freqIndex).setCurrentRange (0.1f, 10.0f);
        param (W::freqIndex).setPlainValue (hz);
    }

    // The optional callback is handed on to the renderer and receives the block index, so a test
    // can act or look between blocks.
    juce::AudioBuffer<float> run (int numBlocks, int block = 512, const std::function<void (int)>& before = {})
    {
        return render (lfo, [] (int, int) { return 0.0f; }, numBlocks, 2, block, before);
    }

    ql::test::ScriptedPlayHead host;
    ql::test::SharedTransport transport;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = 0.0f;
    W lfo;
};

// Radians per sample, the unit of the processor's own increment: 2 Hz at 48 kHz gives about
// 0.000262.
float incrementFor (double hz, double rate = 48000.0)
{
    return (float) (hz / rate * twoPi);
}
} // namespace

TEST (MeasuresToHz, TempoAndBeatsWithTheirFallbacks)
{
    // The rate is beats per second divided by the beats in the given length: a quarter measure at
    // 120 bpm in 4/4 is one beat, so 2 Hz. Zero tempo and zero beats count as 120 and 4. A length
    // below 1/256 is not converted but gives 1/256 Hz.
    const struct
    {
        double measures, tempo, beats, hz;
    } rows[] = {
        {0.25, 120, 4, 2.0}, {0.25, 0, 0, 2.0}, {1, 60, 3, 1.0 / 3.0}, {1.0 / 256.0, 120, 4, 128.0}, {0.003, 120, 4, 1.0 / 256.0},
    };
    for (const auto& r : rows)
        EXPECT_NEAR (measuresToHz (r.measures, r.tempo, r.beats), r.hz, 1e-4) << r.measures << " " << r.tempo;
}

TEST_F (Lfo, RateUpdateByUnit)
{
    lfo.setRateAndBufferSizeDetails (48000.0, 512);
    // The range decides how semitones are read. From -24 to 24 they count from middle C, so 9 is
    // 440 Hz; from 0 to 127 they are MIDI notes, so 69 is 440 Hz. Rates in hertz are limited to
    // between 0.001 and 20000.
    const struct
    {
        const char* units;
        float start, end, value;
        double hz;
    } rows[] = {
        {"semis", -24.0f, 24.0f, 9.0f, 440.0},      {"semis", -24.0f, 24.0f, -12.0f, 130.8128},
        {"semis", 0.0f, 127.0f, 69.0f, 440.0},      {"Hz", 0.0001f, 30000.0f, 30000.0f, 20000.0},
        {"Hz", 0.0001f, 30000.0f, 0.0001f, 0.001}, {"meas", 1.0f / 64.0f, 1.0f, 0.25f, 2.0},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.units) + " " + juce::String (r.value));
        auto& freq = param (W::freqIndex);
        freq.setUnits (r.units);
        freq.setCurrentRange (r.start, r.end);
        freq.setPlainValue (r.value);
        lfo.updateRate();
        // The smoothed increment is checked by its target, because its current value may still be
        // on the way there.
        EXPECT_NEAR (lfo.increment.getTargetValue(), incrementFor (r.hz), incrementFor (r.hz) * 1e-4);
        EXPECT_NEAR (lfo.generator->phaseIncrement.load(), incrementFor (r.hz), incrementFor (r.hz) * 1e-4);
    }

    // A transport without a tempo counts as 120 bpm.
    host.position.setBpm ({});
    transport.apply (host);
    lfo.updateRate();
    // The last row has left the frequency at a quarter measure, which is 2 Hz only at 120 bpm.
    EXPECT_NEAR (lfo.increment.getTargetValue(), incrementFor (2.0), 1e-7);

    // No shared rate yet: nothing changes.
    shared->sampleRate.store (0.0f);
    // Half a measure would be 1 Hz, so an unchanged 2 Hz shows that the update was skipped.
    param (W::freqIndex).setPlainValue (0.5f);
    lfo.updateRate();
    EXPECT_NEAR (lfo.increment.getTargetValue(), incrementFor (2.0), 1e-7);
}

TEST_F (Lfo, AnUnknownUnitRunsAtHalfAMeasureAndIsResetOnTheMessageThread)
{
    lfo.setRateAndBufferSizeDetails (48000.0, 512);
    param (W::freqIndex).setUnits ("ms");
    // The update itself only falls back to a usable rate, 1 Hz for half of a 2 s measure. The unit
    // is corrected later, once the message loop runs.
    lfo.updateRate();
    EXPECT_NEAR (lfo.increment.getTargetValue(), incrementFor (1.0), 1e-7);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (param (W::freqIndex).getUnits(), "meas");
    EXPECT_NEAR (param (W::freqIndex).getNormalisedValue(), 0.5f, 1e-4);
}

// One measure at 120 bpm in 4/4 is 0.5 Hz; both channels carry it at the amplitude of "Amp"'s position.
TEST_F (Lfo, SineAtTheTempoRateWithTheAmplitudeOfAmp)
{
    param (W::freqIndex).setPlainValue (1.0f);
    for (const float amp : {100.0f, 50.0f})
    {
        SCOPED_TRACE (amp);
        param (W::ampIndex).setPlainValue (amp);
        prepare (lfo);
        // 200 blocks are 102400 samples. Without the fade-in a little more than one full cycle of
        // 96000 remains to be measured.
        const auto out = run (200);
        for (int c = 0; c < 2; ++c)
        {
            const auto tone = ql::test::measureTone (out.getReadPointer (c), out.getNumSamples(), 0.5, 48000.0, fadeSamples);
            EXPECT_NEAR (tone.magnitude, param (W::ampIndex).getNormalisedValue(), 1e-3);
        }
    }
}

TEST_F (Lfo, AmpToZeroRampsOver50Milliseconds)
{
    param (W::freqIndex).setPlainValue (1.0f);
    prepare (lfo);
    // Brings the fade-in to its end first, so that only the amplitude ramp shapes the output that
    // follows.
    run (10);
    param (W::ampIndex).setPlainValue (0.0f);
    const auto out = run (6);
    for (int i = 0; i < 6 * 512; ++i)
    {
        // The sine never exceeds 1, so the falling ramp is an upper bound for the output: 0.5 at
        // sample 1199 and exactly zero from sample 2399 on.
        const auto bound = i >= 2399 ? 0.0f : 1.0f - (float) (i + 1) / 2400.0f + 1e-6f;
        ASSERT_LE (std::abs (out.getSample (0, i)), bound) << i;
        if (i >= 2399)
            ASSERT_EQ (out.getSample (1, i), 0.0f) << i;
    }
}

// The transport starting at 1.5 s in measures mode puts the 0.5 Hz phase at 0.75 of a cycle.
TEST_F (Lfo, TransportStartLocksThePhaseToTheTransportTime)
{
    param (W::freqIndex).setPlainValue (1.0f);
    host.position.setIsPlaying (false);
    host.position.setTimeInSeconds (1.5);
    transport.apply (host);
    prepare (lfo);
    // Seven blocks with the transport stopped are 3584 samples, enough to finish the fade-in
    // before the first sample is compared at full level.
    run (7);
    host.position.setIsPlaying (true);
    transport.apply (host);
    const auto out = run (1);
    // 1.5 s at 0.5 Hz is three quarters of a cycle, where the sine is -1.
    EXPECT_NEAR (out.getSample (0, 0), -1.0f, 1e-3);
    // The block has already moved the phase on by 512 increments, from about 4.712 to 4.746.
    EXPECT_NEAR (lfo.masterPhase, (float) (twoPi * 0.75) + 512 * incrementFor (0.5), 1e-3);
}

TEST_F (Lfo, ScopeTakesOneNegatedValuePerMillisecondFromEachBlockStart)
{
    for (const double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE (rate);
        prepare (lfo, rate);
        run (8);
        float drained[1024];
        // Empties the queue of the warm-up blocks, at most 12 values for each of the 8, so that
        // the counts below belong to a single block.
        lfo.scopeQueue->read (drained, lfo.scopeQueue->getNumReady());
        for (int b = 0; b < 2; ++b)
        {
            const auto out = run (1);
            // The step is cut to whole samples: 48 at 48 kHz gives 11 values for a block of 512,
            // and 44 at 44.1 kHz gives 12.
            const auto step = (int) (rate * 0.001);
            const auto expected = (511 / step) + 1;
            ASSERT_EQ (lfo.scopeQueue->getNumReady(), expected);
            for (int k = 0; k < expected; ++k)
            {
                float v = 0.0f;
                lfo.scopeQueue->read (&v, 1);
                EXPECT_EQ (v, -out.getSample (0, k * step)) << k;
            }
        }
    }
}

TEST_F (Lfo, TearZeroNeverAddsAStep)
{
    setHz (5.0f);
    prepare (lfo);
    // 940 blocks are about 10 s, or 50 master cycles. The callback runs before each block and so
    // sees the events left by the one before.
    run (940, 512, [&] (int) {
        for (const auto& e : lfo.stepEvents)
            ASSERT_TRUE (e.isFree());
    });
}

TEST_F (Lfo, StepEventSlots)
{
    using E = W::StepEvent;
    const auto slot = [] (double delay, double position) {
        E e;
        e.delay = delay;
        e.position = position;
        e.stepLeft = e.stepRight = 1.0f;
        e.level = 2.0f;
        return e;
    };
    // A free slot is taken first, and an event at practically the same time is merged. When both
    // slots are in use, one that is already playing (position set) gives way before one still
    // waiting (delay set); if both are in the same state, the rows expect slot 0 to be replaced.
    const struct
    {
        E before0, before1;
        double at;
        int filled; // the slot that takes the event
        bool merged;
    } rows[] = {
        {E(), E(), 10.0, 0, false},
        {slot (10, -1), E(), 10.0005, 0, true},
        {slot (10, -1), E(), 20.0, 1, false},
        {slot (10, -1), slot (20, -1), 5.0, 0, false},
        {slot (10, -1), slot (-1, 3.5), 5.0, 1, false},
        {slot (-1, 2.0), slot (-1, 3.5), 5.0, 0, false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.at);
        lfo.stepEvents = {r.before0, r.before1};
        lfo.addStepEvent (r.at, 0.5f, 0.25f, 0.0f, 0.0f, 3.0f);
        const auto& e = lfo.stepEvents[(size_t) r.filled];
        const auto& other = lfo.stepEvents[(size_t) (1 - r.filled)];
        const auto& untouched = r.filled == 0 ? r.before1 : r.before0;
        if (r.merged)
        {
            // Merging adds the steps, 1 + 0.5 and 1 + 0.25, but keeps the time and level of the
            // event that was there first.
            EXPECT_EQ (e.delay, 10.0);
            EXPECT_EQ (e.stepLeft, 1.5f);
            EXPECT_EQ (e.stepRight, 1.25f);
            EXPECT_EQ (e.level, 2.0f);
        }
        else
        {
            EXPECT_EQ (e.delay, r.at);
            // A new event starts out waiting, so its position must be -1 even if the slot it took
            // over was playing.
            EXPECT_EQ (e.position, -1.0);
            EXPECT_EQ (e.stepLeft, 0.5f);
            EXPECT_EQ (e.level, 3.0f);
        }
        EXPECT_EQ (other.delay, untouched.delay);
        EXPECT_EQ (other.position, untouched.position);
    }
}

// Hard sync at ratio 2^(5/12): each master wrap jumps from sin(2 pi frac r) to 0. At "Tone Depth" 0 the jump is
// left as it is (the kernel of level 6 is too long to render); at 100 it is smoothed over 178 samples.
TEST_F (Lfo, HardSyncJumpsAtMasterWrapsAndSmoothsThemAtFullToneDepth)
{
    // Fetched up front, so that the table exists before the first block is rendered.
    BlepTable::get();
    const auto ratio = std::pow (2.0, 5.0 / 12.0);
    const auto jump = (float) std::sin (twoPi * (ratio - 1.0));
    ASSERT_NEAR (jump, 0.8613f, 1e-4);

    juce::AudioBuffer<float> outputs[2];
    for (int run = 0; run < 2; ++run)
    {
        // A new processor for each run starts from the same phase, which lets the two outputs be
        // compared sample by sample.
        W fresh;
        fresh.params[W::freqIndex]->setUnits ("Hz");
        fresh.params[W::freqIndex]->setCurrentRange (0.1f, 10.0f);
        fresh.params[W::freqIndex]->setPlainValue (5.0f);
        fresh.params[W::toneIndex]->setPlainValue (5.0f);
        fresh.params[W::toneDepthIndex]->setPlainValue (run == 0 ? 0.0f : 100.0f);
        prepare (fresh);
        outputs[run] = render (fresh, [] (int, int) { return 0.0f; }, 100);
        EXPECT_NEAR (fresh.kernelRate, 0.5, 1e-6);
    }

    // The wraps: where the unsmoothed output falls by the jump within one sample.
    juce::Array<int> wraps;
    // Between wraps the sine moves by less than 0.001 per sample, so a fall of half the jump can
    // only be a wrap.
    for (int i = fadeSamples + 1; i < outputs[0].getNumSamples(); ++i)
        if (outputs[0].getSample (0, i) - outputs[0].getSample (0, i - 1) < -0.5f * jump)
            wraps.add (i);
    ASSERT_GE (wraps.size(), 4);
    // 5 Hz at 48 kHz wraps every 9600 samples. One sample of play is needed because a wrap can
    // fall between two samples.
    for (int k = 1; k < wraps.size(); ++k)
        EXPECT_NEAR (wraps[k] - wraps[k - 1], 9600, 1);

    for (const auto w : wraps)
    {
        EXPECT_NEAR (outputs[0].getSample (0, w) - outputs[0].getSample (0, w - 1), -jump, 0.01f);
        // On the wrap sample the smoothed output must still be held up by at least half the jump.
        EXPECT_GE (outputs[1].getSample (0, w) - outputs[0].getSample (0, w), 0.5f * jump);
    }

    // The smoothing may only act within 178 samples from a wrap. Everywhere else both outputs have
    // to agree.
    for (int i = fadeSamples; i < outputs[0].getNumSamples(); ++i)
    {
        const auto differs = std::abs (outputs[1].getSample (0, i) - outputs[0].getSample (0, i)) > 0.01f;
        const auto nearWrap = std::any_of (wraps.begin(), wraps.end(), [i] (int w) { return i >= w && i < w + 178; });
        if (differs)
            ASSERT_TRUE (nearWrap) << i;
    }
}

// "Pitch Offset" adds to "Tear" for the display ratio; the saved "toneOffset" is the sum.
TEST_F (Lfo, PitchOffsetFollowsTearPlusItsOwnValue)
{
    // Moving up in single steps shows that the offset replaces its previous value: adding up would
    // give 78 semitones, not the 12 that double the ratio. The callback is called directly, so no
    // message loop is needed.
    for (int v = 1; v <= 12; ++v)
    {
        param (W::pitchOffsetIndex).setPlainValue ((float) v);
        lfo.changeListenerCallback (&param (W::pitchOffsetIndex));
    }
    EXPECT_NEAR (lfo.generator->toneRatio.load(), 2.0f, 1e-5);

    param (W::pitchOffsetIndex).setPlainValue (0.0f);
    param (W::toneIndex).setPlainValue (5.0f);
    lfo.changeListenerCallback (&param (W::toneIndex));
    param (W::pitchOffsetIndex).setPlainValue (7.0f);
    lfo.changeListenerCallback (&param (W::pitchOffsetIndex));
    // 5 from "Tear" and 7 from "Pitch Offset" make 12 semitones, again a ratio of 2.
    EXPECT_NEAR (lfo.generator->toneRatio.load(), 2.0f, 1e-5);

    juce::ValueTree tree ("state");
    lfo.saveStateExtras (tree);
    EXPECT_NEAR ((float) tree.getChildWithName ("WaveGenProcessor").getProperty ("toneOffset"), 12.0f, 1e-4);
}

TEST_F (Lfo, StateRoundTripKeepsParametersAndGenerator)
{
    param (W::ampIndex).setPlainValue (40.0f);
    param (W::phaseIndex).setPlainValue (90.0f);
    param (W::warpIndex).setPlainValue (25.0f);
    lfo.changeListenerCallback (&param (W::warpIndex));
    lfo.generator->waveType.store (3);
    W other;
    copyState (lfo, other);
    EXPECT_NEAR (other.params[W::ampIndex]->getPlainValue(), 40.0f, 1e-3);
    EXPECT_NEAR (other.params[W::phaseIndex]->getPlainValue(), 90.0f, 1e-3);
    EXPECT_EQ (other.generator->waveType.load(), 3);
    EXPECT_NEAR (other.params[W::warpIndex]->getPlainValue(), 25.0f, 1e-3);
    EXPECT_FALSE (other.hasEditor());
}

TEST_F (Lfo, BlocksAllocateNothingFreeOrSyncedWithStepsRunning)
{
    // Fetching the table here keeps its construction out of the counted blocks.
    BlepTable::get();
    setHz (5.0f);
    for (const bool synced : {false, true})
    {
        SCOPED_TRACE (synced);
        param (W::toneIndex).setPlainValue (synced ? 5.0f : 0.0f);
        param (W::toneDepthIndex).setPlainValue (100.0f);
        prepare (lfo, 48000.0, 512);
        run (2);
        const int sizes[] = {512, 256, 100, 512, 37};
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int eventsSeen = 0;
        for (int b = 0; b < 150; ++b)
        {
            // The view refers to the existing buffer's channels without copying them, and it is
            // made outside the counted call.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, sizes[b % 5]);
            ASSERT_EQ (ql::test::countAllocations ([&] { lfo.processBlock (view, midi); }), 0u) << b;
            eventsSeen += lfo.stepEvents[0].isFree() && lfo.stepEvents[1].isFree() ? 0 : 1;
        }
        // Proves that the synced run really had steps in progress while allocations were counted.
        // Without "Tear" there are none to expect.
        if (synced)
            EXPECT_GT (eventsSeen, 0);
    }
}
