/*
 * Drives ReverbProcessor the way a host does, through its parameters and processBlock, and checks
 * its names, settings, sound and saved state. The fixture fixes the shared sample rate and the
 * transport, and restores the rate afterwards. A parameter change takes effect only in a later
 * block, so tests set a value, process, and then read the reverb's settings. Sound tests compare
 * two processors given related signals instead of relying on stored output.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/ReverbProcessor.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationCounter.h"
#include "support/TransportForTests.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <limits>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace reverb_processor_test
{

using namespace colourtest;
using R = ReverbProcessor;

namespace
{
void runMessages (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// 48 kHz prepared and shared rate, 120 bpm 4/4.
struct Reverb : ServiceOff
{
    Reverb()
    {
        // The members, reverb included, are already built when this body runs, so the rate of 48
        // kHz is set after their construction. Running the message loop then lets messages queued
        // so far be handled before the test begins.
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
        runMessages();
    }
    // The shared data outlives the fixture's use of it, so the old rate is put back for other
    // users in the process.
    ~Reverb() override { shared->sampleRate.store (savedRate); }

    // Through the host-visible parameter, as a host or a knob sets it.
    static void setPlain (R& r, int index, float value)
    {
        auto& p = r.param (index);
        // The parameter's own range turns the plain value into the 0 to 1 value that JUCE expects
        // here.
        p.setValueNotifyingHost (p.getNormalisableRange().convertTo0to1 (value));
    }

    static void processOneBlock (R& r)
    {
        // Silence is enough, as the block only serves to let waiting settings through.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        r.processBlock (buffer, midi);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    float savedRate = 0.0f;
    R reverb;
};

void expectSettings (const juce::Reverb::Parameters& p, float room, float damping, float wet, float dry, float width,
                     float freeze)
{
    EXPECT_FLOAT_EQ (p.roomSize, room);
    EXPECT_FLOAT_EQ (p.damping, damping);
    EXPECT_FLOAT_EQ (p.wetLevel, wet);
    EXPECT_FLOAT_EQ (p.dryLevel, dry);
    EXPECT_FLOAT_EQ (p.width, width);
    EXPECT_FLOAT_EQ (p.freezeMode, freeze);
}
} // namespace

TEST_F (Reverb, ABlockBeforePrepareIsLeftUnchanged)
{
    R fresh;
    const auto signal = noise();
    juce::AudioBuffer<float> buffer (2, 512), original (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, signal (c, i));
    original.makeCopyOf (buffer);
    juce::MidiBuffer midi;
    fresh.processBlock (buffer, midi);
    EXPECT_TRUE (sameChannel (buffer, 0, original, 0));
    EXPECT_TRUE (sameChannel (buffer, 1, original, 1));
}

TEST_F (Reverb, NewProcessor)
{
    EXPECT_EQ (reverb.getName(), "Reverb");
    EXPECT_EQ (reverb.effectTypeId, 10);
    EXPECT_EQ (reverb.getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (reverb.usesBaseMix);
    EXPECT_TRUE (reverb.filter.usesBaseMix);
    EXPECT_FALSE (reverb.filter.autoLoadDefaultPreset);

    EXPECT_FLOAT_EQ (reverb.param (R::preDelayIndex).getPlainValue(), 50.0f);
    for (int i : { R::sizeIndex, R::dampingIndex, R::widthIndex })
        EXPECT_FLOAT_EQ (reverb.param (i).getValue(), 0.5f) << i;
    EXPECT_FLOAT_EQ (reverb.param (R::freezeIndex).getPlainValue(), 0.0f);
    EXPECT_EQ (reverb.param (R::lfoAmountIndex).getParamName(), "LFO %");
    EXPECT_FLOAT_EQ (reverb.param (R::lfoAmountIndex).getValue(), 0.0f);
    // These are the defaults of juce::Reverb, not values derived from the parameters: width is 1.0
    // although the Width parameter stands at 0.5. Nothing is written to the reverb until a setting
    // changes.
    expectSettings (reverb.getReverbParameters(), 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f);
}

TEST_F (Reverb, ParameterIdentity)
{
    auto lfo = reverb.getOrCreateModulatorFor (modTypeLfo, &reverb.param (R::filterFreqIndex));
    auto* wave = dynamic_cast<WaveGenMod*> (lfo.get());
    // The casts below go through wave, so the test has to stop here if the modulator has another
    // type.
    ASSERT_NE (wave, nullptr);
    auto& f = reverb.filter;

    // One row per parameter, in index order, and at least R::numParameters of them, because the
    // loop indexes the table directly. The host name and the shown name often differ: the entry
    // the host knows as "Filter Mode" is shown as "LFO %" and holds the LFO's amount.
    const struct
    {
        const char* host;
        const char* shown;
        ParameterValueObject* shared; // null: the reverb's own
    } rows[] = { { "Mix", "Mix", reverb.getMixParam().getValueObject() },
                 { "PreDelay", "PreDelay", nullptr },
                 { "Size", "Size", nullptr },
                 { "Damping", "Damping", nullptr },
                 { "Width", "Width", nullptr },
                 { "Freeze", "Freeze", nullptr },
                 { "Filter intPlugEnabled", "On", f.param (0).getValueObject() },
                 { "Filter Mix", "Mix", f.param (1).getValueObject() },
                 { "Filter Freq", "Freq", f.param (2).getValueObject() },
                 { "Filter Res", "Q", f.param (3).getValueObject() },
                 { "Filter Drive", "Spread", f.param (4).getValueObject() },
                 { "Filter Slope", "LFO F", wave->freqParam.getValueObject() },
                 { "Filter Mode", "LFO %", wave->ampParam.getValueObject() },
                 { "Filter LFO Freq", "LFO Freq", wave->skewParam.getValueObject() },
                 { "Filter LFO Amp", "LFO %", wave->phaseParam.getValueObject() },
                 { "Filter LFO Warp", "LFO Skew", f.param (9).getValueObject() },
                 { "Filter LFO Phase", "LFO Phase", f.param (10).getValueObject() } };

    ASSERT_EQ (reverb.params.size(), R::numParameters);
    for (int i = 0; i < R::numParameters; ++i)
    {
        SCOPED_TRACE (i);
        auto& p = reverb.param (i);
        EXPECT_EQ (p.getName (100), rows[i].host);
        EXPECT_EQ (p.getParamName(), rows[i].shown);
        if (rows[i].shared != nullptr)
            EXPECT_EQ (p.getValueObject(), rows[i].shared);
        // The group covers indices 7 to 14 only. "Filter intPlugEnabled" at 6 and the last two
        // filter entries at 15 and 16 have no group despite their names.
        EXPECT_EQ (reverb.getGroupName (i), i >= 7 && i <= 14 ? "Filter" : "");
    }

    // The rate and amount start at 0, the skew at its centre; the LFO is built in and links twice to "Freq".
    EXPECT_FLOAT_EQ (wave->freqParam.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (wave->ampParam.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (wave->skewParam.getValue(), 0.5f);
    EXPECT_TRUE (lfo->isBuiltIn);
    ASSERT_EQ (lfo->getNumLinks(), 2);
    EXPECT_EQ (lfo->getLink (0).amount, 1.0f);
    EXPECT_EQ (lfo->getLink (1).amount, 0.5f);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (lfo->getLink (i).target->getValueObject(), f.param (2).getValueObject());
}

// Notifications reach the reverb at the next block; Mix and PreDelay never do, every other one writes wet 1
// and dry 0 with the percentage settings divided by 100.
TEST_F (Reverb, SettingsReachTheReverbAtTheNextBlock)
{
    prepare (reverb);
    setPlain (reverb, R::mixIndex, 30.0f);
    setPlain (reverb, R::preDelayIndex, 120.0f);
    processOneBlock (reverb);
    expectSettings (reverb.getReverbParameters(), 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f);

    setPlain (reverb, R::sizeIndex, 100.0f);
    expectSettings (reverb.getReverbParameters(), 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f); // not before the block
    processOneBlock (reverb);
    // Size 100 arrives as 1.0 and brings wet 1 and dry 0 with it. Width keeps its library default,
    // so a change carries its own setting and not those of the other parameters.
    expectSettings (reverb.getReverbParameters(), 1.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f);

    setPlain (reverb, R::dampingIndex, 0.0f);
    processOneBlock (reverb);
    EXPECT_FLOAT_EQ (reverb.getReverbParameters().damping, 0.0f);

    setPlain (reverb, R::freezeIndex, 1.0f);
    processOneBlock (reverb);
    // Freeze is divided by 100 like the percentages, so a plain 1 arrives as 0.01.
    EXPECT_FLOAT_EQ (reverb.getReverbParameters().freezeMode, 0.01f);
}

TEST_F (Reverb, PreDelayShiftsTheReverbBySamplesOfTheSharedRate)
{
    // The impulse comes after the base's start-up fade, so both runs see the same gains.
    constexpr int impulseAt = 12 * 512;
    constexpr int shift = 9600; // 200 ms at 48 kHz
    // A single unit sample on both channels, at index 6144.
    const Signal impulse = [] (int, int i) { return i == impulseAt ? 1.0f : 0.0f; };

    R undelayed, delayed;
    for (auto* r : { &undelayed, &delayed })
    {
        runMessages();
        prepare (*r);
        setPlain (*r, R::preDelayIndex, r == &delayed ? 200.0f : 0.0f);
    }
    const auto a = render (undelayed, impulse, 48);
    const auto b = render (delayed, impulse, 48);

    float energy = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = impulseAt; i + shift < a.getNumSamples(); ++i)
        {
            // The dry impulse is in the output at unit gain, so subtracting it leaves the reverb's
            // part. The delayed run is read 9600 samples later, and the loop ends early enough for
            // that index to stay inside the buffer.
            const auto wetA = a.getSample (c, i) - impulse (c, i);
            const auto wetB = b.getSample (c, i + shift) - impulse (c, i + shift);
            // Where the impulse itself is in the output, the sum with it rounds to the float steps near 1.
            if (i == impulseAt)
                ASSERT_NEAR (wetB, wetA, std::numeric_limits<float>::epsilon()) << c;
            else
                ASSERT_EQ (wetB, wetA) << c << " " << i;
            // Two silent outputs would also match, so the reverb's energy is summed up to show
            // that there was something to compare.
            energy += wetA * wetA;
        }
    EXPECT_GT (energy, 1e-4f); // the reverb was heard
    // Between the dry impulse and the end of the pre-delay the delayed run must be exactly silent.
    // The impulse's own sample is skipped, as it holds the dry signal.
    for (int c = 0; c < 2; ++c)
        for (int i = impulseAt + 1; i < impulseAt + shift; ++i)
            ASSERT_EQ (b.getSample (c, i), 0.0f) << c << " " << i;
}

TEST_F (Reverb, AMonoBlockGetsChannelZeroOfTheStereoResult)
{
    R mono, stereo;
    runMessages();
    prepare (mono);
    prepare (stereo);
    const auto signal = noise();
    const auto monoOut = render (mono, signal, 12, 1);
    // The reference gets the same left signal and a silent right channel, so a mono block must be
    // handled as left input only, not copied to both sides.
    const auto stereoOut = render (stereo, [&] (int c, int i) { return c == 0 ? signal (0, i) : 0.0f; }, 12, 2);
    EXPECT_TRUE (sameChannel (monoOut, 0, stereoOut, 0));
}

TEST_F (Reverb, ProcessingAllocatesNothing)
{
    prepare (reverb);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto signal = noise();
    std::size_t allocations = 0;
    for (int b = 0; b < 40; ++b)
    {
        if (b == 20)
            setPlain (reverb, R::sizeIndex, 80.0f);
        // Messages run outside the counted call, so their allocations do not matter. The Size
        // change at block 20 is picked up inside it and must not allocate.
        runMessages (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, signal (c, b * 512 + i));
        const auto counted = ql::test::countAllocations ([&] { reverb.processBlock (buffer, midi); });
        // The first four blocks may allocate; from the fifth on, none may.
        if (b >= 4)
            allocations += counted;
    }
    EXPECT_EQ (allocations, 0u);
}

TEST_F (Reverb, StateRoundTripKeepsTheFilter)
{
    reverb.filter.setTopology (5);
    setPlain (reverb, R::sizeIndex, 70.0f);
    R copy;
    // Lets messages queued by the changes above and by building the copy be handled before the
    // state is moved.
    runMessages();
    copyState (reverb, copy);
    EXPECT_EQ (copy.filter.getTopology(), 5);
    EXPECT_NEAR (copy.param (R::sizeIndex).getPlainValue(), 70.0f, 1e-3f);
}

TEST_F (Reverb, TheEditorKeepsTheSeedColour)
{
    MySharedData::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    // Starts from a known seed, so that a colour left by earlier code cannot decide the check
    // after the editor is made.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());

    std::unique_ptr<juce::AudioProcessorEditor> editor (reverb.createEditor());
    EXPECT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    EXPECT_EQ (sheet->getPalette().seed, StyleSheet::getDefaultSeed());
    // createUI, like createEditor, hands over a raw pointer that the caller has to delete, hence
    // the unique_ptr.
    std::unique_ptr<ColorShiftingComponent> panel (reverb.createUI());
    EXPECT_EQ (panel->getWidth(), 400);
    EXPECT_EQ (panel->getHeight(), 200);
}
} // namespace reverb_processor_test
