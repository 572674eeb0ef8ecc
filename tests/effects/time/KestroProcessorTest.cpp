/*
 * Tests a filter effect whose model and mode can change at run time, from its parameter names and
 * saved state to its frequency response, drawn curve and editor. The Kestro fixture owns the
 * processor and a scripted 120 bpm transport, and sets the process-wide sample rate to 48 kHz for
 * the length of a test. Change messages arrive through the message loop, so tests that count them
 * have to run it before they look. Audio tests call prepare() first and then render blocks of 512
 * samples.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/KestroProcessor.h"
#include "framework/CommonConstants.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TransportForTests.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <optional>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace kestro_processor_test
{

using namespace colourtest;
using K = KestroProcessor;

namespace
{
// Change messages are delivered asynchronously, so nothing queued reaches its listener until this
// has run the loop. It must be called on the message thread.
void runMessages (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Counts delivered callbacks, not sent messages: several sends before the loop runs arrive as one
// callback. The broadcaster has to outlive the counter, whose destructor unregisters from it.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

// A processor that reports a save in progress.
struct SavingKestro : KestroProcessor
{
    bool isSaving() override { return true; }
};

// 48 kHz prepared and shared rate, 120 bpm 4/4.
struct Kestro : ServiceOff
{
    Kestro()
    {
        // The members, kestro among them, are already constructed when this body runs, so the
        // shared rate is in place for a later prepare() but was not yet set during kestro's
        // construction. Running the loop last delivers what the construction queued, so a
        // ChangeCounter made in a test starts with nothing pending.
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
        runMessages();
    }
    // MySharedData is a singleton, so a rate left behind would reach the tests that run
    // afterwards.
    ~Kestro() override { shared->sampleRate.store (savedRate); }

    float plain (int index) const { return kestro.param (index).getPlainValue(); }

    // Sets a knob the way a host does, as a normalised value with notification. The conversion to
    // 0..1 and back can round, so compare the result with a tolerance.
    void setPlain (int index, float value)
    {
        auto& p = kestro.param (index);
        p.setValueNotifyingHost (p.getNormalisableRange().convertTo0to1 (value));
    }

    // Declared before kestro and therefore destroyed after it; the destructor above also needs it
    // to put the rate back.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    float savedRate = 0.0f;
    K kestro;
};

// Searches the engine's table for a model whose knob at index 2, the third, has a label other than
// the given one. Models without a label there are passed over, and so is linearSVF, the model a
// new processor starts with. Returns -1 if there is none, which the caller has to check.
int firstModelWhoseThirdKnobIsNot (const CreativeFilter& engine, const juce::String& name)
{
    for (int type = 0; type < numFilterTypes; ++type)
    {
        const auto knob = engine.getKnobInfoForType (2, type, FilterModes::lowPass);
        if (type != FilterTypeIds::linearSVF && knob.name.isNotEmpty() && knob.name != name)
            return type;
    }
    return -1;
}
} // namespace

TEST_F (Kestro, IdentityKnobsAndItsOwnLfo)
{
    EXPECT_EQ (kestro.getName(), "Kestro");
    EXPECT_EQ (kestro.effectTypeId, 2);
    EXPECT_EQ (kestro.getTailLengthSeconds(), 1.0);
    ASSERT_EQ (kestro.params.size(), K::numParameters);

    // A knob has two names: the fixed one the host sees and the one shown in the panel, which
    // follows the filter model. That is why the host's "Drive" is shown as "Spread" here.
    const struct
    {
        int index;
        const char* host;
        const char* shown;
        float value;
    } knobs[] = { { 2, "Freq", "Cutoff", 1000.0f }, { 3, "Res", "Res", 1.0f }, { 4, "Drive", "Spread", 0.0f },
                  { 5, "Slope", "Slope", 24.0f } };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.host);
        EXPECT_EQ (kestro.param (k.index).getName (100), k.host);
        EXPECT_EQ (kestro.param (k.index).getParamName(), k.shown);
        EXPECT_NEAR (plain (k.index), k.value, 0.05f);
        EXPECT_TRUE (kestro.param (k.index).getValueObject()->acceptsAudioMod);
    }
    EXPECT_EQ (kestro.getFilterMode(), FilterModes::lowPass);
    EXPECT_EQ (kestro.getTopology(), FilterTypeIds::linearSVF);

    // Slot 0 holds the built-in LFO, enabled but linked to nothing, so a new processor modulates
    // no knob. Slot 1 is an empty place of type modTypeNone.
    auto& list = kestro.getModulatorHost().getModulators();
    ASSERT_EQ (list.size(), 2);
    auto* lfo = dynamic_cast<WaveGenMod*> (list[0].get());
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->isBuiltIn);
    EXPECT_TRUE (lfo->enabled.load());
    EXPECT_EQ (lfo->getNumLinks(), 0);
    EXPECT_GE (lfo->getNumRegisteredStates(), 1);
    EXPECT_EQ (list[1]->getModType(), modTypeNone);
    EXPECT_EQ (kestro.param (2).getValueObject()->modLinkCount, 0);
}

TEST_F (Kestro, ParameterIdentity)
{
    const char* shown[] = { "On",             "Mix",  "Cutoff",   "Res",      "Spread",   "Slope",
                            "Mode",           "LFO Freq", "LFO %", "LFO Skew", "LFO Phase" };
    for (int i = 0; i < K::numParameters; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (kestro.param (i).getName (100), K::parameterNames[i]);
        EXPECT_EQ (kestro.param (i).getParamName(), shown[i]);
    }
    EXPECT_EQ (kestro.param (0).getValueObject(), kestro.getEnabledParam().getValueObject());
    EXPECT_EQ (kestro.param (1).getValueObject(), kestro.getMixParam().getValueObject());

    // Parameters 7 to 10 share the values of the LFO in slot 0.
    auto* lfo = dynamic_cast<WaveGenMod*> (kestro.getModulatorHost().getModulators()[0].get());
    ASSERT_NE (lfo, nullptr);
    // The order of this array has to match the parameter order from lfoFreqIndex on, because the
    // loop pairs them by offset.
    const MidiParam* sources[] = { &lfo->freqParam, &lfo->ampParam, &lfo->skewParam, &lfo->phaseParam };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (kestro.param (K::lfoFreqIndex + i).getValueObject(), sources[i]->getValueObject()) << i;
    EXPECT_FLOAT_EQ (kestro.param (K::lfoWarpIndex).getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (kestro.param (K::lfoPhaseIndex).getDefaultValue(), 0.5f);
    // Written through the processor's parameter and read back through the LFO's own, which works
    // because both hold the same value object.
    kestro.param (K::lfoAmpIndex).setPlainValue (25.0f);
    EXPECT_FLOAT_EQ (lfo->ampParam.getPlainValue(), 25.0f);
}

TEST_F (Kestro, SameModelOrModeChangesNothing)
{
    ChangeCounter changes (kestro);
    kestro.setTopology (FilterTypeIds::linearSVF);
    kestro.setFilterMode (FilterModes::lowPass);
    // Neither 19 nor -1 is accepted as a model: the current one stays and no change message goes
    // out.
    kestro.setTopology (19);
    kestro.setTopology (-1);
    // Without running the loop the count would be 0 even if a message had been sent.
    runMessages();
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (kestro.getTopology(), FilterTypeIds::linearSVF);
    EXPECT_NEAR (plain (2), 1000.0f, 0.05f);
}

TEST_F (Kestro, AModeChangeKeepsTheUsersKnobs)
{
    setPlain (2, 3000.0f);
    setPlain (4, 40.0f);
    ChangeCounter changes (kestro);
    kestro.setFilterMode (2);
    runMessages();
    EXPECT_EQ (kestro.getFilterMode(), 2);
    // At least one rather than exactly one, since the test does not fix how many callbacks a mode
    // change causes.
    EXPECT_GE (changes.count, 1);
    EXPECT_NEAR (plain (2), 3000.0f, 0.5f);
    EXPECT_NEAR (plain (4), 40.0f, 0.01f);
}

// When the third knob takes on another meaning, its old value no longer fits. A normal switch
// therefore gives it the new label and the new default, while a processor that reports a save in
// progress takes the label but keeps the value. The host's name stays "Drive" in both cases.
TEST_F (Kestro, AModelWithAnotherThirdKnobRenamesAndResetsItUnlessSaving)
{
    const auto type = firstModelWhoseThirdKnobIsNot (kestro.engine, "Spread");
    ASSERT_GE (type, 0);
    const auto knob = kestro.engine.getKnobInfoForType (2, type, FilterModes::lowPass);

    setPlain (4, 40.0f);
    kestro.setTopology (type);
    EXPECT_EQ (kestro.getTopology(), type);
    EXPECT_EQ (kestro.param (4).getParamName(), knob.name);
    EXPECT_EQ (kestro.param (4).getName (100), "Drive");
    // The expected default is limited to the knob's own range, so a table entry whose default lies
    // outside it still gives a reachable value.
    EXPECT_NEAR (plain (4), juce::jlimit (knob.minValue, knob.maxValue, knob.defaultValue), 1e-3f);

    SavingKestro saving;
    runMessages();
    saving.param (4).setValueNotifyingHost (saving.param (4).getNormalisableRange().convertTo0to1 (40.0f));
    const auto before = saving.param (4).getValue();
    saving.setTopology (type);
    EXPECT_EQ (saving.param (4).getParamName(), knob.name);
    // Compared exactly, in normalised form: while saving, the switch must not touch the value at
    // all.
    EXPECT_EQ (saving.param (4).getValue(), before);
}

TEST_F (Kestro, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    // An empty optional leaves the side-chain bus out of the layout, whereas Set::disabled() adds
    // a bus without channels. Both are accepted.
    const auto layout = [] (Set in, Set out, std::optional<Set> side) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        if (side)
            l.inputBuses.add (*side);
        l.outputBuses.add (out);
        return l;
    };
    // Input and output have to be the same set, mono or stereo, and a side-chain that is present
    // has to be stereo or disabled. A stereo side-chain is fine next to a mono main bus.
    const struct
    {
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    } cases[] = {
        { layout (Set::mono(), Set::mono(), Set::stereo()), true },
        { layout (Set::stereo(), Set::stereo(), Set::disabled()), true },
        { layout (Set::stereo(), Set::stereo(), Set::stereo()), true },
        { layout (Set::stereo(), Set::stereo(), std::nullopt), true },
        { layout (Set::mono(), Set::stereo(), Set::stereo()), false },
        { layout (Set::quadraphonic(), Set::quadraphonic(), Set::disabled()), false },
        { layout (Set::stereo(), Set::stereo(), Set::quadraphonic()), false },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (kestro.isBusesLayoutSupported (cases[i].layout), cases[i].accepted);
    }
}

TEST_F (Kestro, ALowPassMeetsItsCutoffAndTheLimiterStaysIdleOutsideTheMaster)
{
    prepare (kestro);
    // 1 kHz low-pass, 24 dB/oct: unity in the passband, 24 dB more per octave well above the cutoff.
    const auto gainDbAt = [&] (double hz) { return ql::test::measureSineResponse (kestro, hz, 48000.0).gainDb; };
    EXPECT_NEAR (gainDbAt (100.0), 0.0, 0.2);
    // The bilinear transform maps f to the analogue tan (pi f / fs) fs / pi, which steepens the top octaves.
    const auto warped = [] (double hz) { return std::tan (juce::MathConstants<double>::pi * hz / 48000.0); };
    // At 48 kHz the two angles are pi/6 and pi/12, with tangents 0.5774 and 0.2679. The expected
    // fall is 24 * log2 (2.155) = 26.6 dB, not the 24 dB of an unwarped octave.
    EXPECT_NEAR (gainDbAt (8000.0) - gainDbAt (4000.0), -24.0 * std::log2 (warped (8000.0) / warped (4000.0)), 0.5);

    // With the cutoff at 20 kHz the 1 kHz tone passes. At +12 dB its amplitude is about 3.98, so a
    // working limiter would show as a peak of 1 or less. Only the last 10 of the 20 blocks are
    // measured, after the filter has settled.
    setPlain (2, 20000.0f);
    const auto loud = render (kestro, sineOf (1000.0, juce::Decibels::decibelsToGain (12.0f)), 20);
    EXPECT_GT (loud.getMagnitude (0, 10 * 512, 10 * 512), 1.0f);
}

TEST_F (Kestro, StoredTopologyAndModeAndTheLegacyOrder)
{
    // A void entry stands for a property missing from the tree. Stored models 0, 13 and 25 and a
    // missing one all end at linearSVF, while 5 is kept. A missing mode becomes 1. The legacy
    // order sets the slope knob: 3 gives 12, 48 gives 48, and none leaves 24.
    const struct
    {
        juce::var topology, filterType, order;
        int model, mode;
        float slope;
    } cases[] = {
        { 0, 1, {}, FilterTypeIds::linearSVF, 1, 24.0f },
        { {}, {}, {}, FilterTypeIds::linearSVF, 1, 24.0f },
        { 25, 2, {}, FilterTypeIds::linearSVF, 2, 24.0f },
        { 5, 3, 3.0f, 5, 3, 12.0f },
        { 13, 1, 48.0f, FilterTypeIds::linearSVF, 1, 48.0f },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        SavingKestro k; // as during a load: relabelling keeps the values
        // Starting from mode 4, which no case expects, shows that a missing filterType resets the
        // mode instead of leaving the old one.
        k.setTopology (7);
        k.setFilterMode (4);
        juce::ValueTree tree ("Kestro");
        if (! cases[i].topology.isVoid())
            tree.setProperty ("topology", cases[i].topology, nullptr);
        if (! cases[i].filterType.isVoid())
            tree.setProperty ("filterType", cases[i].filterType, nullptr);
        if (! cases[i].order.isVoid())
            tree.setProperty ("order", cases[i].order, nullptr);
        k.loadStateExtras (tree);
        EXPECT_EQ (k.getTopology(), cases[i].model);
        EXPECT_EQ (k.getFilterMode(), cases[i].mode);
        EXPECT_NEAR (k.param (5).getPlainValue(), cases[i].slope, 1e-3f);
    }
}

TEST_F (Kestro, StateRoundTripKeepsModelModeAndKnobsAndWritesNoOrder)
{
    kestro.setTopology (5);
    kestro.setFilterMode (2);
    setPlain (3, 2.5f);

    juce::ValueTree saved ("saved");
    kestro.saveStateExtras (saved);
    EXPECT_EQ ((int) saved["topology"], 5);
    EXPECT_EQ ((int) saved["filterType"], 2);
    // The slope is kept by parameter 5; "order" is only read, for older states.
    EXPECT_FALSE (saved.hasProperty ("order"));

    K copy;
    // Messages queued by the construction run now, so they cannot arrive after the state has been
    // copied in.
    runMessages();
    copyState (kestro, copy);
    EXPECT_EQ (copy.getTopology(), 5);
    EXPECT_EQ (copy.getFilterMode(), 2);
    EXPECT_NEAR (copy.param (3).getPlainValue(), 2.5f, 1e-3f);
}

TEST_F (Kestro, ResponseCurve)
{
    prepare (kestro);
    setPlain (5, 96.0f);
    // Called directly, so that the new slope takes effect without waiting for the message loop.
    kestro.handleAsyncUpdate();
    auto& curve = kestro.engine.responseCurve;

    // A width of 3 gives no curve at all, and a width of 600 is cut to maxResponsePoints.
    kestro.refreshResponseCurve (3);
    EXPECT_TRUE (curve.isEmpty());

    kestro.refreshResponseCurve (600);
    ASSERT_EQ (curve.size(), K::maxResponsePoints);
    EXPECT_NEAR (curve[499], 23.9994, 0.001); // 20 kHz, at the floor
    EXPECT_LT (std::abs (curve[0]), 0.01);
    // An octave below the cutoff the passband; an octave above, 96 dB/oct reach the floor.
    const auto pointAt = [] (float hz) { return juce::roundToInt (melFrequencyRange.convertTo0to1 (hz) * 500.0f) - 1; };
    EXPECT_LT (curve[pointAt (500.0f)], 1.0);
    EXPECT_NEAR (curve[pointAt (2000.0f)], 23.9994, 0.001);

    // Nothing changed: the next call computes nothing, so a poked value survives.
    curve.set (10, 123.0);
    kestro.refreshResponseCurve (500);
    EXPECT_EQ (curve[10], 123.0);

    // A cutoff ramp still running, as the audio thread leaves it within its 5 ms.
    kestro.param (2).setPlainValueUnqueued (5000.0f);
    kestro.handleAsyncUpdate();
    kestro.engine.smoothedCutoff.setTargetValue (5000.0f);
    ASSERT_TRUE (kestro.engine.isSmoothing());
    // While the cutoff ramps, the curve is computed anew on each call. The second pass matters: no
    // knob has changed since the first, yet the poked value must be overwritten again. No audio
    // runs in between, so the ramp cannot end.
    for (int pass = 0; pass < 2; ++pass)
    {
        curve.set (10, 123.0);
        kestro.refreshResponseCurve (500);
        EXPECT_NE (curve[10], 123.0);
    }
}

TEST_F (Kestro, ProcessingAllocatesNothingThroughModelSwapsAndAutomation)
{
    prepare (kestro);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto signal = noise();
    // The block is refilled each time because processing overwrites it; the offset b * 512 keeps
    // the noise continuous from block to block.
    const auto block = [&] (int b) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, signal (c, b * 512 + i));
        kestro.processBlock (buffer, midi);
    };
    // Four blocks run uncounted first, so one-time work at the start is not held against the
    // steady state.
    for (int b = 0; b < 4; ++b)
        block (b);

    std::size_t allocations = 0;
    bool finite = true;
    for (int b = 4; b < 60; ++b)
    {
        // The swaps, the message loop and the curve refresh stay outside the counted part. Only
        // the cutoff automation and processBlock() must not allocate, including in the block that
        // first meets the new model or mode.
        if (b == 10)
            kestro.setTopology (3);
        if (b == 30)
            kestro.setFilterMode (3);
        runMessages (1);
        kestro.refreshResponseCurve (200);
        allocations += ql::test::countAllocations ([&] {
            kestro.param (2).setValueNotifyingHost ((float) (b % 10) / 10.0f);
            block (b);
        });
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (finite);
}

TEST_F (Kestro, TheEditorSeedsTealAndShowsTheAutomationTools)
{
    // The style sheet has to exist before the default look-and-feel can be cast to it.
    MySharedData::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (kestro.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (sheet->getPalette().seed, juce::Colours::teal.withSaturation (0.05f).withBrightness (0.05f));
    EXPECT_TRUE (frame->getLayout().getAutomationButton().getToggleState());
    std::unique_ptr<ColorShiftingComponent> panel (kestro.createUI());
    EXPECT_EQ (panel->getWidth(), 720);
    EXPECT_EQ (panel->getHeight(), 400);
    // The editor goes first, then the seed is put back: the look-and-feel is shared by the whole
    // process, and later tests expect the default colour.
    editor.reset();
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}
} // namespace kestro_processor_test
