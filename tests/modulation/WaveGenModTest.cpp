/*
 * Runs an LFO modulator block by block and compares its output, its stored phase and the values it
 * publishes on its generator with figures worked out by hand or recomputed sample by sample. Most
 * tests build an LFO, give it a state that carries the block size and running phase, and call
 * processMod, which fills the state's output and moves the phase on. A shared sample rate has to
 * be in place before processMod, because at rate zero the block is left untouched. The last tests
 * cover saving and loading, and a whole processor pass that must not allocate.
 */
#include "ModulationTestSupport.h"

#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenModUI.h"
#include "support/AllocationCounter.h"
#include "support/SharedWavetable.h"
#include "support/TransportForTests.h"

#include <cmath>

using ql::test::pumpMessages;
using ql::test::ScopedSharedRate;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Full amplitude with the range at 1 centres the output on zero, so a sine comes out as half its
// value, between -0.5 and 0.5. Expected values below that multiply a sine by 0.5 rely on this.
juce::ReferenceCountedObjectPtr<WaveGenMod> makeLfo (float hz = 1.0f, float amp = 100.0f)
{
    juce::ReferenceCountedObjectPtr<WaveGenMod> m (new WaveGenMod());
    m->freqParam.setPlainValue (hz);
    m->ampParam.setPlainValue (amp);
    m->rangeParam.setNormalisedValue (1.0f, true, 0.0);
    return m;
}

// Sets nothing but the block size; the output array is left for processMod to size.
AutoMod::ModState::Ptr stateOf (int blockSize)
{
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    state->blockSize = blockSize;
    return state;
}
} // namespace

TEST (WaveGenMod, ParametersAfterConstruction)
{
    WaveGenMod m;
    EXPECT_EQ (m.getModType(), modTypeLfo);
    EXPECT_NEAR (m.freqParam.getPlainValue(), 1.0f, 1e-5);
    EXPECT_EQ (m.freqParam.getUnits(), "Hz");
    EXPECT_NEAR (m.ampParam.getPlainValue(), 50.0f, 1e-4);
    EXPECT_NEAR (m.phaseParam.getPlainValue(), 0.0f, 1e-4);
    EXPECT_NEAR (m.skewParam.getPlainValue(), 0.0f, 1e-4);
    // The LFO's own editor, on this LFO.
    AutoMod::Ptr held (new WaveGenMod());
    // The editor is declared after the LFO it refers to, so it is destroyed first.
    std::unique_ptr<juce::Component> editor (held->createModUI());
    auto* lfoEditor = dynamic_cast<WaveGenModUI*> (editor.get());
    ASSERT_NE (lfoEditor, nullptr);
    EXPECT_EQ (lfoEditor->mod.get(), held.get());
}

// 1 Hz at 48 kHz: after 48000 samples the phase is back where it started.
TEST (WaveGenMod, FreeRunningPhaseCompletesWholeCycles)
{
    ScopedSharedRate rate (48000.0f);
    auto m = makeLfo (1.0f);
    auto state = stateOf (480);
    // A start away from zero would expose a phase that is reset instead of carried on.
    state->phase = 1.0f;
    m->processMod (state.get());
    // One block advances the phase by 480 * 2 pi / 48000, about 0.063, to 1.063.
    EXPECT_NEAR (state->phase, 1.0f + 480 * twoPi / 48000.0, 1e-5);
    // Counting starts at 1 because one block has already run: 100 blocks of 480 samples make the
    // 48000.
    for (int b = 1; b < 100; ++b)
        m->processMod (state.get());
    // The tolerance is wider than for one block because the phase is stored as a float and rounded
    // after each of the 100 blocks.
    EXPECT_NEAR (state->phase, 1.0f, 0.01f);
    EXPECT_EQ (state->sampleClock, 48000u);
    EXPECT_NEAR (m->generator->phaseIncrement.load(), twoPi / 48000.0, 1e-9);
}

TEST (WaveGenMod, RangeAndAmpSetTheSpan)
{
    ScopedSharedRate rate (48000.0f);
    // Range 1 spreads the wave evenly about zero, range 0 lifts it to start at zero, and the
    // amplitude scales the result. For amp 50 and range 0, a sample s becomes (s + 1) * 0.5 * 0.5,
    // which runs from 0 to 0.5.
    const struct
    {
        float amp, range, lo, hi;
    } rows[] = {{100.0f, 1.0f, -0.5f, 0.5f}, {100.0f, 0.0f, 0.0f, 1.0f}, {50.0f, 0.0f, 0.0f, 0.5f}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.amp) + " " + juce::String (r.range));
        auto m = makeLfo (1.0f, r.amp);
        m->rangeParam.setNormalisedValue (r.range, true, 0.0);
        auto state = stateOf (4800);
        float lo = 10.0f, hi = -10.0f;
        // Ten blocks of 4800 samples are one full second, so the 1 Hz wave passes through both its
        // extremes.
        for (int b = 0; b < 10; ++b)
        {
            m->processMod (state.get());
            ASSERT_EQ (state->output.size(), 4800);
            for (auto v : state->output)
            {
                lo = juce::jmin (lo, v);
                hi = juce::jmax (hi, v);
            }
        }
        EXPECT_NEAR (lo, r.lo, 1e-3);
        EXPECT_NEAR (hi, r.hi, 1e-3);
    }
}

// Every value of a block is the sample-by-sample read of the generator's table, bit for bit, and the stored
// phase is the one the sample-by-sample remainders give: at skew 0 (the block read) and with a skew.
TEST (WaveGenMod, BlocksEqualTheSampleBySampleReadExactly)
{
    ScopedSharedRate rate (48000.0f);
    // Waits for the shared triangle table first, so that the blocks are read from the finished
    // table.
    ASSERT_TRUE (ql::test::waitForSharedWavetable (WaveGenerator::Triangle)->ready);
    for (float skew : {0.0f, 30.0f})
    {
        auto m = makeLfo (3.7f, 70.0f);
        m->generator->waveType = WaveGenerator::Triangle;
        m->skewParam.setPlainValue (skew);
        m->phaseParam.setPlainValue (45.0f);
        m->rangeParam.setNormalisedValue (0.0f, true, 0.0);
        // At 3.7 Hz a block of 333 samples moves the phase by about 0.161. Starting from 5.9, the
        // stored phase therefore passes 2 pi during the third block, and the wrap is covered as
        // well.
        auto state = stateOf (333);
        state->phase = 5.9f;
        for (int b = 0; b < 30; ++b)
        {
            // The phase runs in double precision within a block but is kept as a float between
            // blocks, so each block has to restart from the stored value to match exactly.
            double t = state->phase;
            m->processMod (state.get());
            const auto& table = m->generator->getWavetable();
            ASSERT_TRUE (table->ready);
            // The order of the operations matters here: another grouping could round differently
            // and break the exact comparison.
            const auto g = m->getRateHz() / 48000.0 * twoPi;
            const auto o = (double) m->phaseParam.getPlainValue() / 180.0 * juce::MathConstants<double>::pi;
            const auto a = m->ampParam.getPlainValue() / 100.0f;
            for (int i = 0; i < 333; ++i)
            {
                // Adding a full turn before the remainder keeps the angle from going negative for
                // offsets down to minus one turn. The sum stays in double and is narrowed to float
                // last.
                const auto s = m->generator->getSample (table, (float) std::fmod (t + o + twoPi, twoPi), 1.0f);
                ASSERT_EQ (state->output[i], (s + 1.0f) * 0.5f * a) << skew << " block " << b << " sample " << i;
                t = std::fmod (t + g, twoPi);
            }
            // The stored phase leaves out the 45 degree offset, which enters the read angle alone.
            ASSERT_EQ (state->phase, (float) t) << skew << " block " << b;
        }
    }
}

// "Phase" 90 reads a quarter cycle ahead; the stored phase is that of a run without offset.
TEST (WaveGenMod, PhaseOffsetShiftsTheReadNotTheState)
{
    ScopedSharedRate rate (48000.0f);
    auto plain = makeLfo (1.0f), shifted = makeLfo (1.0f);
    shifted->phaseParam.setPlainValue (90.0f);
    auto a = stateOf (480), b = stateOf (480);
    a->phase = b->phase = 0.3f;
    plain->processMod (a.get());
    shifted->processMod (b.get());
    // sin (0.3 + pi / 2) * 0.5 is about 0.478, against about 0.148 for the LFO without offset.
    EXPECT_NEAR (b->output[0], std::sin (0.3 + juce::MathConstants<double>::halfPi) * 0.5, 1e-3);
    EXPECT_NEAR (a->output[0], std::sin (0.3) * 0.5, 1e-3);
    EXPECT_EQ (b->phase, a->phase);
    EXPECT_NEAR (shifted->generator->phaseAngleTarget.load(), juce::MathConstants<float>::halfPi, 1e-6);
}

// Synced to the transport at quarter note 6, 120 bpm, 0.75 Hz: 2.25 cycles, a quarter cycle into the sine.
TEST (WaveGenMod, SyncedLfosReadTheTransportPhase)
{
    ScopedSharedRate rate (48000.0f);
    ql::test::ScriptedPlayHead host;
    host.position.setPpqPosition (6.0);
    ql::test::SharedTransport transport;
    transport.apply (host);

    auto first = makeLfo (0.75f), second = makeLfo (0.75f);
    auto a = stateOf (256), b = stateOf (256);
    // The two stored phases differ on purpose: when synced, the transport decides the position, so
    // both outputs must still agree.
    a->phase = 0.0f;
    b->phase = 2.0f;
    for (auto m : {first, second})
        m->syncParam.setNormalisedValue (1.0f, true, 0.0);
    first->processMod (a.get());
    second->processMod (b.get());
    // Six quarter notes at two per second are 3 s, and 3 * 0.75 gives 2.25 cycles. The sine is at
    // its peak of 1 there, halved by the centred range.
    EXPECT_NEAR (a->output[0], 0.5f, 1e-4);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (a->output[i], b->output[i]) << i;
}

// A quarter measure at 120 bpm in 4/4 is 2 Hz.
TEST (WaveGenMod, MeasuresGiveTheTempoRate)
{
    ScopedSharedRate rate (48000.0f);
    ql::test::ScriptedPlayHead host;
    ql::test::SharedTransport transport;
    transport.apply (host);
    auto m = makeLfo();
    // Unit and range are changed before the value, so that 0.25 is set as a number of measures
    // within the new limits.
    m->freqParam.setUnits ("meas");
    m->freqParam.setCurrentRange (1.0f / 64.0f, 2.0f);
    m->freqParam.setPlainValue (0.25f);
    auto state = stateOf (480);
    m->processMod (state.get());
    // A 4/4 measure at 120 bpm lasts 2 s, so a quarter of it lasts 0.5 s, which is 2 Hz.
    EXPECT_NEAR (m->generator->phaseIncrement.load(), twoPi * 2.0 / 48000.0, 1e-8);
    EXPECT_NEAR (state->phase, 480 * twoPi * 2.0 / 48000.0, 1e-5);
}

TEST (WaveGenMod, AnotherUnitIsSetBackToHertz)
{
    ScopedSharedRate rate (48000.0f);
    auto m = makeLfo (2.0f);
    m->freqParam.setUnits ("ms");
    // The number is taken as hertz straight away; the unit text is checked after the message loop
    // has run.
    m->updateRate();
    EXPECT_NEAR (m->getRateHz(), 2.0, 1e-4);
    pumpMessages (200);
    EXPECT_EQ (m->freqParam.getUnits(), "Hz");
    EXPECT_NEAR (m->freqParam.getPlainValue(), 2.0f, 1e-4);
}

TEST (WaveGenMod, WithoutASharedRateNothingIsWrittenOrPublished)
{
    ScopedSharedRate rate (0.0f);
    auto m = makeLfo();
    // Two values against a block size of 64 show that the output is not even resized when there is
    // no rate.
    auto state = ql::test::stateWithOutput ({0.25f, 0.75f});
    state->blockSize = 64;
    m->registerModState (state.get());
    m->ampParam.setPlainValue (30.0f);
    m->processMod (state.get());
    ASSERT_EQ (state->output.size(), 2);
    EXPECT_EQ (state->output[1], 0.75f);
    EXPECT_EQ (m->getValueQueue().getNumReady(), 0);
    // The settings the graph shows still follow.
    EXPECT_NEAR (m->generator->volume.load(), 0.3f, 1e-6);
    m->unregisterModState (state.get());
}

// A shorter block after a longer one ends in the new block's last value.
TEST (WaveGenMod, OutputIsSizedToEachBlock)
{
    ScopedSharedRate rate (48000.0f);
    auto m = makeLfo();
    auto state = stateOf (512);
    m->processMod (state.get());
    state->blockSize = 100;
    m->processMod (state.get());
    ASSERT_EQ (state->output.size(), 100);
    // The stored phase belongs to the sample after the block, so the last value lies one increment
    // earlier.
    EXPECT_NEAR (state->output.getLast(), std::sin (state->phase - twoPi / 48000.0) * 0.5, 1e-3);
}

TEST (WaveGenMod, SavesParametersThenGeneratorAndLoadsFromTheEffectChild)
{
    auto m = makeLfo (3.0f, 70.0f);
    m->phaseParam.setPlainValue (45.0f);
    m->skewParam.setPlainValue (-20.0f);
    m->offsetParam.setPlainValue (0.4f);
    m->generator->waveType.store (2);
    juce::ValueTree tree ("mod0");
    m->saveToTree (tree);

    juce::StringArray order;
    for (const auto& child : tree)
        order.add (child.getType().toString());
    EXPECT_EQ (order.joinIntoString (","), "Freq,Amp,Skew,Phase,Offset,Range,Sync");
    for (const auto* key : {"waveType", "volume", "pan", "skew", "blepOvertoneDepth", "phaseAngleTarget", "stereo",
                            "hardSync", "toneOffset"})
        EXPECT_TRUE (tree.hasProperty (key)) << key;

    auto loaded = makeLfo();
    auto* target = new MidiParam ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    std::unique_ptr<MidiParam> owner (target);
    // The link exists so that loading can be seen to remove it. It must be gone before the end of
    // the test, where the target is destroyed ahead of the LFO.
    loaded->addLink (target, 0.5f);
    loaded->loadFromTree (tree);
    EXPECT_EQ (loaded->getNumLinks(), 0);
    EXPECT_NEAR (loaded->freqParam.getPlainValue(), 3.0f, 1e-3);
    EXPECT_NEAR (loaded->ampParam.getPlainValue(), 70.0f, 1e-3);
    EXPECT_NEAR (loaded->phaseParam.getPlainValue(), 45.0f, 1e-3);
    EXPECT_NEAR (loaded->skewParam.getPlainValue(), -20.0f, 1e-3);
    EXPECT_NEAR (loaded->offsetParam.getPlainValue(), 0.4f, 1e-3);
    EXPECT_EQ (loaded->generator->waveType.load(), 2);

    // The child's wave type 4 must win over the 2 held by the tree itself.
    juce::ValueTree effectChild ("WaveGenProcessor");
    effectChild.setProperty ("waveType", 4, nullptr);
    tree.appendChild (effectChild, nullptr);
    loaded->loadFromTree (tree);
    EXPECT_EQ (loaded->generator->waveType.load(), 4);
}

// Eight LFOs in a master's list, their settings moving between blocks: the pass allocates nothing.
TEST (WaveGenMod, ControlRatePassAllocatesNothingWhileSettingsMove)
{
    ScopedSharedRate rate (96000.0f);
    ql::test::GainTarget processor (true);
    processor.prepareToPlay (96000.0, 480);
    juce::Array<WaveGenMod*> lfos;
    for (int i = 0; i < 8; ++i)
    {
        auto m = processor.createModulator (modTypeLfo);
        m->addLink (processor.gain, 0.05f);
        lfos.add (dynamic_cast<WaveGenMod*> (m.get()));
        ASSERT_NE (lfos.getLast(), nullptr);
    }
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    auto block = [&] {
        buffer.clear();
        midi.clear();
        processor.processBlock (buffer, midi);
    };
    // Two blocks run before counting, so that one-time allocations of the first passes are not
    // included.
    block();
    block();
    const auto allocations = ql::test::countAllocations ([&] {
        for (int b = 0; b < 12; ++b)
        {
            // The setters run inside the counted section, so changing a parameter must not
            // allocate either. Over the 12 blocks skew goes from -50 to 60, amp from 0 to 55 and
            // frequency from 0.5 to 6.
            for (auto* m : lfos)
            {
                m->skewParam.setPlainValue ((float) (b * 10 - 50));
                m->ampParam.setPlainValue ((float) (b * 5));
                m->freqParam.setPlainValue (0.5f + (float) b * 0.5f);
            }
            block();
        }
    });
    pumpMessages();
    EXPECT_EQ (allocations, 0u);
}
