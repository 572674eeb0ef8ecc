/*
 * Drives a DelayProcessor with impulses, constants and noise and checks where its echoes land, how
 * loud they are and when its delay lines are emptied. The fixture sets the shared rate and the
 * transport before it prepares the processor, so an expected position is simply a fraction of a
 * 96000-sample measure counted from the impulse. Some changes arrive through the message loop,
 * which is why it is pumped between steps. The shared rate and the style sheet's seed outlive a
 * test, so they are put back.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/DelayProcessor.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/TransportForTests.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <optional>

using namespace colourtest;
using D = DelayProcessor;

namespace
{
constexpr int impulseAt = 1024;
constexpr int block = 512;

// Delivers what has been posted to the message thread, such as the filters' relabelling, before a
// step that relies on it.
void runMessages (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// 48 kHz prepared and shared rate, 120 bpm 4/4: a measure is 96000 samples.
struct Delay : ServiceOff
{
    Delay()
    {
        // Transport and rate are in place before prepare runs, and the old rate is read before it
        // is overwritten because the destructor stores it back.
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
        runMessages();
        prepare (delay);
    }
    ~Delay() override { shared->sampleRate.store (savedRate); }

    void setTransport (const juce::AudioPlayHead::PositionInfo& position)
    {
        host.position = position;
        transport.apply (host);
    }

    void setPlain (int index, float value) { delay.param (index).setPlainValue (value); }
    void setTap (int tap, int offset, float value) { delay.tapParam (tap, offset).setPlainValue (value); }

    // Both filters open: low-pass at 20 kHz, no feedback.
    void open()
    {
        for (int t = 0; t < 2; ++t)
        {
            delay.getTap (t).filter.setFilterMode (FilterModes::lowPass);
            setTap (t, D::sweepOffset, 20000.0f);
            setTap (t, D::feedbackOffset, 0.0f);
        }
        runMessages();
    }

    juce::AudioBuffer<float> renderImpulse (int numBlocks, const std::function<void (int)>& beforeBlock = {})
    {
        return render (delay, [] (int, int i) { return i == impulseAt ? 1.0f : 0.0f; }, numBlocks, 2, block, beforeBlock);
    }

    // Compares with exact zero, so even a very faint tap counts as sound: a test that wants one
    // tap alone must have the other skipped, not just turned down. Returns -1 if both channels
    // stay silent to the end.
    static int firstNonZeroFrom (const juce::AudioBuffer<float>& out, int from)
    {
        for (int i = from; i < out.getNumSamples(); ++i)
            if (out.getSample (0, i) != 0.0f || out.getSample (1, i) != 0.0f)
                return i;
        return -1;
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    float savedRate = 0.0f;
    D delay;
};
} // namespace

// The fixture has pumped messages by now, so the filter parameters carry the knob names, from
// "Cutoff 1" to "Slope 2". Before that they read "Freq 1" and so on, as the next test shows.
TEST_F (Delay, IdentityAndTheTapParametersNamedAfterTheFilterKnobs)
{
    EXPECT_EQ (delay.getName(), "Delay");
    EXPECT_EQ (delay.effectTypeId, 4);
    EXPECT_EQ (delay.getTailLengthSeconds(), 10.0);

    const char* knobs[] = { "Cutoff", "Res", "Spread", "Slope" };
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (delay.tapParam (t, D::sweepOffset + k).getParamName(),
                       juce::String (knobs[k]) + " " + juce::String (t + 1));
}

TEST_F (Delay, ParameterIdentity)
{
    D fresh; // before the filters' relabelling reaches it
    // Host name, display name, and for mirrors the filter parameter shared (-1: none; -2: the own enable).
    const struct
    {
        const char* host;
        const char* shown;
        int filterIndex;
    } own[] = { { "intPlugEnabled", "On", -2 }, { "Wet", "Wet", -1 }, { "Dry", "Dry", -1 } },
      tap[] = { { "Gain", "Mix", -1 },          { "Feedback", "Feedback", -1 }, { "Time", "Time", -1 },
                { "Offset", "Offset", -1 },     { "Pan", "Pan", -1 },           { "Sweep", "Freq", 2 },
                { "Res", "Res", 3 },            { "Filter Gain", "Gain", 4 },   { "Filter Shape", "Shape", 5 } };

    ASSERT_EQ (fresh.params.size(), 21);
    for (int i = 0; i < 21; ++i)
    {
        SCOPED_TRACE (i);
        // Splits the index into tap and row: i = 12 gives t = 1 and row 0, so host name "Gain 2"
        // and shown name "Mix 2". The first three parameters belong to no tap and get no number.
        const auto t = (i - 3) / 9;
        const auto& row = i < 3 ? own[i] : tap[(i - 3) % 9];
        const auto suffix = i < 3 ? juce::String() : " " + juce::String (t + 1);
        auto& p = fresh.param (i);
        EXPECT_EQ (p.getName (100), row.host + suffix);
        EXPECT_EQ (p.getParamName(), row.shown + suffix);
        // A mirror shares its value object with the parameter it stands for. Comparing the
        // pointers proves this, where equal values would not.
        if (row.filterIndex == -2)
            EXPECT_EQ (p.getValueObject(), fresh.getEnabledParam().getValueObject());
        else if (row.filterIndex >= 0)
            EXPECT_EQ (p.getValueObject(), fresh.getTap (t).filter.param (row.filterIndex).getValueObject());
    }
}

TEST_F (Delay, BuiltInSweepLfosLinkTwiceToTheirSweep)
{
    auto& list = delay.getModulatorHost().getModulators();
    for (int t = 0; t < 2; ++t)
    {
        SCOPED_TRACE (t);
        auto* sweepObject = delay.tapParam (t, D::sweepOffset).getValueObject();
        AutoMod* lfo = nullptr;
        // Finds the LFO by what its first link drives, not by its place in the list, which may
        // hold null entries.
        for (auto* m : list)
            if (m != nullptr && m->getModType() == modTypeLfo && m->getNumLinks() > 0
                && m->getLink (0).target->getValueObject() == sweepObject)
                lfo = m;
        ASSERT_NE (lfo, nullptr);
        EXPECT_TRUE (lfo->isBuiltIn);
        ASSERT_EQ (lfo->getNumLinks(), 2);
        EXPECT_EQ (lfo->getLink (0).amount, 1.0f);
        EXPECT_EQ (lfo->getLink (1).amount, 0.5f);
        EXPECT_EQ (lfo->getLink (1).target->getValueObject(), sweepObject);
    }
    EXPECT_NEAR (delay.tapParam (0, D::sweepOffset).getPlainValue(), 3000.0f, 1.0f);
    EXPECT_NEAR (delay.tapParam (1, D::sweepOffset).getPlainValue(), 18000.0f, 1.0f);
}

TEST_F (Delay, DefaultsPlaceTheEchoesAtTheirMeasures)
{
    const auto out = renderImpulse (100);
    EXPECT_EQ (out.getSample (0, impulseAt), 1.0f);
    EXPECT_EQ (firstNonZeroFrom (out, impulseAt + 1), impulseAt + 24000); // tap 2, a quarter measure

    // A second processor, as the first one's lines still hold the impulse. At -80 dB alone tap 2
    // would leave a faint echo that counts as non-zero; with Wet at -50 as well it is skipped.
    D tapOneOnly;
    prepare (tapOneOnly);
    tapOneOnly.tapParam (1, D::gainOffset).setPlainValue (-80.0f);
    tapOneOnly.param (D::wetIndex).setPlainValue (-50.0f);
    const auto one = render (tapOneOnly, [] (int, int i) { return i == impulseAt ? 1.0f : 0.0f; }, 100);
    EXPECT_EQ (firstNonZeroFrom (one, impulseAt + 1), impulseAt + 48000); // tap 1, half a measure
}

TEST_F (Delay, DelayTimesFollowTempoSignatureAndUnits)
{
    // A value passed as nullopt is left unset in the position. A tempo that is unset or 0 must
    // fall back to 120 bpm, an unset signature to 4/4.
    const auto positionWith = [] (std::optional<double> bpm, std::optional<int> numerator) {
        juce::AudioPlayHead::PositionInfo p;
        p.setIsPlaying (true);
        if (bpm)
            p.setBpm (*bpm);
        if (numerator)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature{ *numerator, 4 });
        return p;
    };
    // Samples follow from 48 kHz: a quarter of a 3/4 measure at 60 bpm is 0.25 * 3 * 48000 =
    // 36000, and 0.5 Hz has a period of 2 s, or 96000. 0.5 ms would be 24 samples, less than the
    // smallest delay of one block.
    const struct
    {
        juce::AudioPlayHead::PositionInfo position;
        const char* units;
        float value;
        double samples;
    } cases[] = {
        { positionWith (0.0, 4), "meas", 0.25f, 24000.0 },
        { positionWith (std::nullopt, 4), "meas", 0.25f, 24000.0 },
        { positionWith (120.0, std::nullopt), "meas", 0.25f, 24000.0 },
        { positionWith (60.0, 3), "meas", 0.25f, 36000.0 },
        { positionWith (120.0, 4), "Hz", 0.5f, 96000.0 },
        { positionWith (120.0, 4), "sec", 0.1f, 4800.0 },
        { positionWith (120.0, 4), "ms", 0.5f, 512.0 }, // raised to the block
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.units) + " " + juce::String (c.value) + " " + juce::String (c.samples));
        setTransport (c.position);
        auto& time = delay.tapParam (0, D::timeOffset);
        // The loop never switches syncing back on, so the rows in measures have to stay ahead of
        // the free ones.
        if (juce::String (c.units) != "meas")
            time.setSyncType (0); // free values, read in the units shown
        time.setUnits (c.units);
        time.setPlainValue (0.9f); // a value whose normalised position differs: the mode change kept the old one
        time.setPlainValue (c.value);
        EXPECT_EQ (time.getUnits(), c.units);
        render (delay, sineOf (100.0), 2); // a set value reaches the block after it was set
        EXPECT_NEAR (delay.getTap (0).delaySamples, c.samples, 0.01);
    }
}

TEST_F (Delay, AnOffsetAddsToTheFirstEcho)
{
    // 0.125 + 0.25 of a measure is 0.375 * 96000 = 36000 samples. Tap 2 goes to a whole measure,
    // past the 40960 samples rendered, so it cannot be the first echo.
    setTap (0, D::offsetOffset, 0.125f);
    setTap (0, D::timeOffset, 0.25f);
    setTap (1, D::timeOffset, 1.0f);
    const auto out = renderImpulse (80);
    EXPECT_EQ (firstNonZeroFrom (out, impulseAt + 1), impulseAt + 36000);
}

TEST_F (Delay, PanPlacesTheMonoSumOfATapAtGainWetSquaredTimesTapGain)
{
    open();
    setPlain (D::wetIndex, 0.0f);
    setTap (0, D::gainOffset, -10.0f);
    setTap (1, D::gainOffset, -80.0f);
    const struct
    {
        float pan, left, right;
    } cases[] = { { 0.0f, 1.0f, 0.0f }, { 0.25f, 1.0f, 0.5f }, { 0.5f, 1.0f, 1.0f }, { 0.75f, 0.5f, 1.0f }, { 1.0f, 0.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        delay.tapParam (0, D::panOffset).setNormalisedValue (c.pan, false, 0.0);
        // 110 blocks (56320 samples) outlast tap 1's 48000, so the last sample holds the input
        // plus both taps. The factor 2 is left plus right, 0.316228 is -10 dB and 0.0001 is tap 2
        // at -80 dB. At pan 0.25 the right side ends at 1 + 2 * (0.158114 + 0.0001) = 1.316428.
        const auto out = render (delay, [] (int, int) { return 1.0f; }, 110);
        const auto last = out.getNumSamples() - 1;
        EXPECT_NEAR (out.getSample (0, last), 1.0f + 2.0f * (0.316228f * c.left + 0.0001f), 1e-4f);
        EXPECT_NEAR (out.getSample (1, last), 1.0f + 2.0f * (0.316228f * c.right + 0.0001f), 1e-4f);
    }
}

TEST_F (Delay, ATimeChangeCrossFadesTheReadsOverOneBlock)
{
    open();
    setTap (0, D::timeOffset, 0.25f);
    // With a constant in the line the old and the new read give the same value, so a fade whose
    // weights add up to one leaves the output flat. The change waits for block 100, when 51200
    // samples are written and a read 48000 back finds signal, not the silence before the start.
    const auto out = render (delay, [] (int, int) { return 1.0f; }, 120, 2, block, [&] (int b) {
        if (b == 100)
            setTap (0, D::timeOffset, 0.5f);
    });
    const auto steady = out.getSample (0, 99 * block);
    for (int i = 99 * block; i < 102 * block; ++i)
        ASSERT_NEAR (out.getSample (0, i), steady, 1e-4f) << i;
}

TEST_F (Delay, FeedbackRecirculatesUnfiltered)
{
    setTap (0, D::feedbackOffset, 97.0f);
    setTap (1, D::feedbackOffset, 0.0f);
    setTap (1, D::gainOffset, -80.0f);
    setPlain (D::wetIndex, -50.0f); // tap 2 skipped, tap 1 heard
    const auto out = renderImpulse (420);
    // Energy is used instead of a peak because the tap's filter can spread an echo over time. The
    // window of 20000 samples ends well before the next echo, 48000 later.
    const auto energyOfEcho = [&] (int k) {
        double e = 0.0;
        const auto start = impulseAt + k * 48000;
        for (int i = start; i < start + 20000; ++i)
            e += (double) out.getSample (0, i) * out.getSample (0, i);
        return e;
    };
    for (int k = 1; k <= 3; ++k)
    {
        SCOPED_TRACE (k);
        // Feedback of 97 % scales the amplitude by 0.97 per round and the energy by 0.9409. A
        // filter inside the loop would shape the echo again each time and pull the ratio away from
        // that.
        EXPECT_NEAR (energyOfEcho (k + 1) / energyOfEcho (k), 0.97 * 0.97, 0.97 * 0.97 * 0.01);
    }
}

// A pause is measured on the clock: a machine slow over blocks that follow on from each other on a playing
// transport keeps its echoes, a jump of the transport without a pause keeps them too.
TEST_F (Delay, APauseClearsTheLines)
{
    struct Case
    {
        const char* name;
        bool playing;
        double skippedQuarters; // 600 ms at 120 bpm is 1.2
        // Taken off the processor's own time of its last block, which fakes a pause without
        // sleeping.
        juce::int64 clockMs;
        bool cleared;
    };
    const Case cases[] = {
        { "clock 600 ms, transport skipped 600 ms", true, 1.2, 600, true },
        { "clock 600 ms, transport stopped", false, 0.0, 600, true },
        { "clock 600 ms, transport jumped back", true, -4.0, 600, true },
        { "clock 600 ms, transport went on by the block", true, 0.0, 600, false },
        { "transport skipped 600 ms without a pause", true, 1.2, 0, false },
        { "transport jumped back without a pause", true, -4.0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto position = host.position;
        position.setIsPlaying (c.playing);
        position.setPpqPosition (0.0);
        setTransport (position);
        // The impulse enters in block 2 and the jump comes before block 3, so the echo is still in
        // the line when the pause is noticed. The position runs on at two quarters a second: block
        // 3 sits at 0.064, or at 1.264 with 1.2 quarters skipped.
        const auto out = renderImpulse (100, [&] (int b) {
            if (c.playing)
                position.setPpqPosition ((double) b * block / 48000.0 * 2.0 + (b >= 3 ? c.skippedQuarters : 0.0));
            setTransport (position);
            if (b == 3)
                delay.lastProcessTime -= c.clockMs;
        });
        EXPECT_EQ (firstNonZeroFrom (out, impulseAt + 1) == -1, c.cleared);
    }
}

TEST_F (Delay, AQuietTapIsSkippedAndKeepsItsWritePosition)
{
    setPlain (D::wetIndex, -50.0f);
    setTap (1, D::gainOffset, -80.0f);
    // One block lets the settings take effect before the position is read. It ends at sample 512,
    // ahead of the impulse, so only silence goes in.
    renderImpulse (1);
    const auto before = delay.getTap (1).writePosition;
    const auto out = renderImpulse (100);
    EXPECT_EQ (delay.getTap (1).writePosition, before);
    EXPECT_EQ (firstNonZeroFrom (out, impulseAt + 1), impulseAt + 48000);
}

TEST_F (Delay, DelayAndOffsetBeyondTheLineAreKeptWithinIt)
{
    // At 40 bpm a 4/4 measure is 6 s or 288000 samples, so time plus offset ask for 576000. The
    // echo comes at 479488 instead, which is ten seconds less one block, and 960 blocks (491520
    // samples) are enough to reach it.
    juce::AudioPlayHead::PositionInfo slow;
    slow.setIsPlaying (true);
    slow.setBpm (40.0);
    slow.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
    setTransport (slow);
    setTap (0, D::timeOffset, 1.0f);
    setTap (0, D::offsetOffset, 1.0f);
    setTap (1, D::gainOffset, -80.0f);
    setPlain (D::wetIndex, -50.0f);
    const auto out = renderImpulse (960);
    EXPECT_EQ (firstNonZeroFrom (out, impulseAt + 1), impulseAt + 479488);
}

TEST_F (Delay, ALegacyMixChildBecomesWetAndTheSweepsKeepTheirCutoffs)
{
    delay.tapParam (0, D::sweepOffset).setPlainValue (5133.0f);
    delay.getMixParam().setPlainValue (70.0f);
    juce::ValueTree tree ("Delay");
    juce::ValueTree mix ("Mix");
    // The old child holds the mix in percent: 50 becomes a Wet position of 0.5, which is -16.504
    // on Wet's own scale. The Mix parameter itself must stay at 70.
    mix.setProperty ("value", 50, nullptr);
    tree.appendChild (mix, nullptr);
    delay.loadStateExtras (tree);
    runMessages();

    EXPECT_NEAR (delay.param (D::wetIndex).getNormalisedValue(), 0.5f, 1e-6f);
    EXPECT_NEAR (delay.param (D::wetIndex).getPlainValue(), -16.504f, 0.001f);
    EXPECT_NEAR ((float) tree.getChildWithName ("wet")["value"], -16.504f, 0.001f);
    EXPECT_NEAR (delay.tapParam (0, D::sweepOffset).getPlainValue(), 5133.0f, 0.5f);
    EXPECT_NEAR (delay.tapParam (1, D::sweepOffset).getPlainValue(), 18000.0f, 0.5f);
    EXPECT_NEAR (delay.getMixParam().getPlainValue(), 70.0f, 1.0e-3f);
}

TEST_F (Delay, FiltersTravelInTheirOwnChildren)
{
    delay.getTap (0).filter.setTopology (5);
    delay.getTap (1).filter.setFilterMode (FilterModes::lowPass);
    juce::ValueTree tree ("Delay");
    delay.saveStateExtras (tree);
    ASSERT_TRUE (tree.getChildWithName ("filter0").isValid());
    ASSERT_TRUE (tree.getChildWithName ("filter1").isValid());

    D copy;
    // The copy's own start-up messages run before the state goes in, so they cannot arrive
    // afterwards and disturb it.
    runMessages();
    copyState (delay, copy);
    EXPECT_EQ (copy.getTap (0).filter.getTopology(), 5);
    EXPECT_EQ (copy.getTap (1).filter.getFilterMode(), FilterModes::lowPass);
}

TEST_F (Delay, ProcessingAllocatesNothing)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = noise();
    std::size_t allocations = 0;
    bool finite = true;
    for (int b = 0; b < 80; ++b)
    {
        if (b == 40)
            setTap (0, D::timeOffset, 0.125f);
        if (b == 50)
            setTap (1, D::feedbackOffset, 90.0f);
        runMessages (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, signal (c, b * block + i));
        // Only processBlock is counted, as filling the buffer and pumping messages may allocate.
        // The first four blocks are left out as warm-up.
        const auto counted = ql::test::countAllocations ([&] { delay.processBlock (buffer, midi); });
        if (b >= 4)
            allocations += counted;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (finite);
}

TEST_F (Delay, TheEditorSeedsGreenTowardsBrownAndShowsTheAutomationTools)
{
    MySharedData::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (delay.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (sheet->getPalette().seed,
               juce::Colour (0xff008000).interpolatedWith (juce::Colour (0xffa52a2a), 0.33f).withBrightness (0.05f));
    EXPECT_TRUE (frame->getLayout().getAutomationButton().getToggleState());
    std::unique_ptr<ColorShiftingComponent> panel (delay.createUI());
    EXPECT_EQ (panel->getWidth(), 880);
    EXPECT_EQ (panel->getHeight(), 400);
    // The editor goes before the seed is reset. The sheet is the default look-and-feel, so the
    // delay's colour would otherwise stay for later tests.
    editor.reset();
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}
