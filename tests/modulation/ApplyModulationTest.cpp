/*
 * Checks how the outputs of a modulator list reach the linked parameters. Each test fills a
 * ListFixture with modulators and states, runs applyModulationToParams once or more and reads the
 * target's value object. modSum gathers the last output times the link amount, while master
 * parameters also get every sample of the block added to modBuffer. The tint is checked as well,
 * since a link that is applied also colours its target.
 */
#include "ModulationTestSupport.h"

#include "support/AllocationCounter.h"

#include <limits>

using ql::test::GainTarget;
using ql::test::stateEndingIn;
using ql::test::stateWithOutput;

namespace
{
constexpr int blockSize = 64;

// One modulator list with its states, applied the way the control-rate pass does.
struct ListFixture
{
    // Modulators and states are matched by index, so both lists grow together. The returned
    // pointer stays valid while the list holds the modulator.
    AutoMod* add (int code, bool enabled, float amount, MidiParam* target, AutoMod::ModState::Ptr state)
    {
        AutoMod::Ptr m (new AutoMod());
        m->setModType (code);
        m->enabled = enabled;
        m->addLink (target, 0.0f);
        m->links.getReference (m->links.size() - 1).amount = amount; // raw, as a stored session may hold it
        m->editLinks ([] {});
        modulators.add (m);
        states.add (state);
        return m.get();
    }

    // By default short outputs are grown to the block, per-sample writing is on and no parameter
    // is filtered out.
    void apply (bool ensureSize = true, bool perSample = true, ParameterValueObject* filter = nullptr)
    {
        applyModulationToParams (modulators, states, extra, blockSize, ensureSize, perSample, filter);
    }

    AutoMod::ModList modulators;
    AutoMod::StateList states, extra;
};

// Divides by the block size and not by n, so a ramp of 32 ends at 31/64. With n = 0 the output is
// empty.
AutoMod::ModState::Ptr rampState (int n)
{
    AutoMod::ModState::Ptr s (new AutoMod::ModState());
    for (int k = 0; k < n; ++k)
        s->output.add ((float)k / (float)blockSize);
    return s;
}
} // namespace

TEST (ApplyModulation, OppositeContributionsCancelExactly)
{
    GainTarget target;
    ListFixture list;
    // 0.5 * 0.4 and 1.0 * -0.2 have the same size in float too, so the sum can be compared with an
    // exact zero.
    list.add (modTypeAdsr, true, 0.5f, target.gain, stateEndingIn (0.4f));
    list.add (modTypeAdsr, true, 1.0f, target.gain, stateEndingIn (-0.2f));
    list.apply();
    EXPECT_EQ (target.gain->getValueObject()->modSum, 0.0f);
}

TEST (ApplyModulation, MetaModulatorsApply)
{
    GainTarget target;
    ListFixture list;
    list.add (modTypeMeta, true, 1.0f, target.gain, stateEndingIn (0.3f));
    list.apply();
    EXPECT_FLOAT_EQ (target.gain->getValueObject()->modSum, 0.3f);
}

TEST (ApplyModulation, SkippedModulatorsAndLinksTouchNothing)
{
    struct Case
    {
        int code;
        bool enabled;
        float amount;
    };
    // Each row has just one reason to be skipped: no type, the audio type, switched off, a zero
    // amount, or an amount that is not finite. A single NaN or infinity let into modSum would
    // spoil the whole sum.
    const Case cases[] = {{modTypeNone, true, 1.0f},
                          {modTypeAudio, true, 1.0f},
                          {modTypeAdsr, false, 1.0f},
                          {modTypeAdsr, true, 0.0f},
                          {modTypeAdsr, true, std::numeric_limits<float>::quiet_NaN()},
                          {modTypeAdsr, true, std::numeric_limits<float>::infinity()}};

    for (const auto& c : cases)
    {
        GainTarget target;
        target.gain->tint = juce::Colours::white;
        ListFixture list;
        list.add (c.code, c.enabled, c.amount, target.gain, stateEndingIn (0.3f));
        list.apply();
        EXPECT_EQ (target.gain->getValueObject()->modSum, 0.0f) << c.code << " " << c.amount;
        EXPECT_EQ (target.gain->tint, juce::Colours::white) << c.code << " " << c.amount;
    }
}

TEST (ApplyModulation, MasterParametersGetThePerSampleBlock)
{
    GainTarget target (true);
    ASSERT_TRUE (target.gain->isMasterParam);
    auto* vo = target.gain->getValueObject();
    // Starting from ones shows that contributions are added to what the buffer holds instead of
    // replacing it.
    vo->modBuffer.fill (1.0f);

    ListFixture list;
    list.add (modTypeAdsr, true, 0.5f, target.gain, rampState (blockSize));
    list.apply();

    for (int k = 0; k < blockSize; ++k)
        EXPECT_FLOAT_EQ (vo->modBuffer[(size_t)k], 1.0f + 0.5f * (float)k / blockSize) << k;
    // The first value after the block must stay untouched.
    EXPECT_EQ (vo->modBuffer[blockSize], 1.0f);
    // The sum takes the last sample of the ramp: 0.5 * 63/64.
    EXPECT_EQ (vo->modSum, 0.4921875f);
}

TEST (ApplyModulation, AShortOutputIsNotWrittenPerSample)
{
    GainTarget target (true);
    auto* vo = target.gain->getValueObject();

    ListFixture list;
    list.add (modTypeAdsr, true, 0.5f, target.gain, rampState (32));
    // Without growing, 32 values can't fill a block of 64, so nothing is written per sample. The
    // sum still counts the last value there is, 0.5 * 31/64.
    list.apply (false);

    for (int k = 0; k < blockSize; ++k)
        EXPECT_EQ (vo->modBuffer[(size_t)k], 0.0f);
    EXPECT_EQ (vo->modSum, 0.5f * 31.0f / blockSize);
}

TEST (ApplyModulation, AnEmptyOutputIsGrownToTheBlock)
{
    GainTarget target;
    ListFixture list;
    auto state = stateWithOutput ({});
    list.add (modTypeAdsr, true, 1.0f, target.gain, state);
    list.apply (true);
    ASSERT_EQ (state->output.size(), blockSize);
    for (auto v : state->output)
        EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (target.gain->getValueObject()->modSum, 0.0f);
}

TEST (ApplyModulation, StatesBeyondTheListComeFromTheExtraList)
{
    GainTarget target;
    ListFixture list;
    list.add (modTypeAdsr, true, 1.0f, target.gain, stateEndingIn (0.25f));
    list.add (modTypeAdsr, true, 1.0f, target.gain, stateEndingIn (100.0f));
    list.add (modTypeAdsr, true, 1.0f, target.gain, stateEndingIn (1000.0f));
    // Leaves a state for entry 0 only, so entries 1 and 2 have to look in the extra list under
    // their own index.
    list.states.removeRange (1, 2);

    // Entry 1 uses extra[1] (not extra[0]); entry 2 has no state anywhere and is skipped.
    list.extra.add (stateEndingIn (-50.0f));
    list.extra.add (stateEndingIn (0.5f));
    list.apply();
    // 0.25 from entry 0 plus 0.5 from extra[1]; taking extra[0] would bring in -50.
    EXPECT_FLOAT_EQ (target.gain->getValueObject()->modSum, 0.75f);
}

TEST (ApplyModulation, TintMovesTowardTheModulatorColour)
{
    GainTarget target;
    target.gain->tint = juce::Colours::white;
    ListFixture list;
    // The output is negative, yet the tint still moves toward the modulator's colour.
    auto* m = list.add (modTypeAdsr, true, 1.0f, target.gain, stateEndingIn (-0.5f));
    m->colour = juce::Colour (0xff3366cc);
    list.apply();
    EXPECT_EQ (target.gain->tint, juce::Colours::white.interpolatedWith (juce::Colour (0xff3366cc), 0.2f));
}

TEST (ApplyModulation, TheFilterKeepsOtherParametersOut)
{
    GainTarget a, b;
    ListFixture list;
    list.add (modTypeAdsr, true, 1.0f, a.gain, stateEndingIn (0.5f));
    list.add (modTypeAdsr, true, 1.0f, b.gain, stateEndingIn (0.5f));
    // The filter is compared with the value object, not with the parameter that owns it.
    list.apply (true, true, b.gain->getValueObject());
    EXPECT_EQ (a.gain->getValueObject()->modSum, 0.0f);
    EXPECT_EQ (b.gain->getValueObject()->modSum, 0.5f);
}

TEST (ApplyModulation, AllocatesNothingOnceTheStatesAreReserved)
{
    GainTarget target (true);
    ListFixture list;
    for (int i = 0; i < 4; ++i)
        list.add (modTypeAdsr, true, 0.25f, target.gain, rampState (0));
    // Grows the empty outputs to 64 values before the counting starts.
    list.apply();

    EXPECT_EQ (ql::test::countAllocations ([&] { list.apply(); }), 0u);
    // Growing the outputs from 64 to 8192 must fit into room the states already hold.
    EXPECT_EQ (ql::test::countAllocations (
                   [&] { applyModulationToParams (list.modulators, list.states, list.extra, 8192, true, true); }),
               0u);
}
