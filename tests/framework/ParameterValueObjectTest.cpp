/*
 * Checks a parameter's value object on a single thread: how timed pushes become a curve of
 * samples, how values snap to pitch and beat grids, and how modes, units, defaults, listeners and
 * audio modulation behave. The timed tests push values stamped with a sample position, render a
 * block with getValueBuffer and read the returned samples. The others set a range, mode or
 * quantisation first and then read back the value, the unit or the number of notifications.
 */
#include "framework/ParameterValueObject.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
ParameterValueObject::Ptr makeTimed()
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->timedQueue = true;
    return vo;
}

struct CountingListener : ParameterValueObject::Listener
{
    void valueObjectChanged (ParameterValueObject&) override { ++calls; }
    int calls = 0;
};
} // namespace

TEST (ParameterValueObject, RampFromZeroToOneLastsHalfAMillisecond)
{
    struct Case
    {
        int sampleRate, rampLength;
    };
    // Half a millisecond in whole samples, rounded down: 44100 gives 22.05, so 22; 48000 gives 24;
    // 1000 gives 0.5, so 0 and the value jumps at once.
    for (auto c : {Case{44100, 22}, Case{48000, 24}, Case{1000, 0}})
    {
        auto vo = makeTimed();
        vo->pushTimedValue (1.0f, 0.0f);
        const auto* out = vo->getValueBuffer (64, c.sampleRate);

        // The first sample has already moved one step, so sample k holds (k + 1) / rampLength.
        // With 22 steps, out[0] is 1/22 and out[21] is the first to hold exactly 1.
        for (int k = 0; k < c.rampLength - 1; ++k)
            EXPECT_NEAR (out[k], (float)(k + 1) / (float)c.rampLength, 1.0e-6f) << c.sampleRate << " " << k;
        // jmax keeps the index from starting at -1 when the ramp length is 0.
        for (int k = juce::jmax (0, c.rampLength - 1); k < 64; ++k)
            EXPECT_EQ (out[k], 1.0f) << c.sampleRate << " " << k;
    }
}

TEST (ParameterValueObject, EntryInsideTheBlockStartsAtItsSample)
{
    auto vo = makeTimed();
    vo->pushTimedValue (1.0f, 40.0f);
    const auto* out = vo->getValueBuffer (256, 44100);
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ (out[k], 0.0f);
    // The first step falls on the entry's own sample, so the 22-step ramp covers samples 40 to 61.
    EXPECT_NEAR (out[40], 1.0f / 22.0f, 1.0e-6f);
    EXPECT_EQ (out[61], 1.0f);
}

TEST (ParameterValueObject, EntriesBeyondTheBlockOrBeforeItAreDropped)
{
    {
        auto vo = makeTimed();
        vo->pushTimedValue (1.0f, 300.0f);
        vo->getValueBuffer (256, 44100);
        // This block is long enough to contain sample 300, so an entry kept from the first block
        // would show up here.
        const auto* out = vo->getValueBuffer (512, 44100);
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (out[k], 0.0f);
    }
    {
        auto vo = makeTimed();
        vo->pushTimedValue (1.0f, -5.0f);
        const auto* out = vo->getValueBuffer (256, 44100);
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ (out[k], 0.0f);
    }
    {
        // An entry stamped exactly at the block length counts as beyond it and does not linger.
        auto vo = makeTimed();
        vo->pushTimedValue (1.0f, 256.0f);
        vo->getValueBuffer (256, 44100);
        vo->pushTimedValue (0.3f, 10.0f);
        // The value follows the latest time in the queue, so a leftover entry at 256 would win
        // over the one at 10 and give 1.0 here.
        EXPECT_FLOAT_EQ (vo->getValue(), 0.3f);
    }
}

// Two events for one time (a quick tap, two controllers on one parameter) both play, in the order they came:
// the first at its sample, the second at the next one. The latest pushed in time order is the value.
TEST (ParameterValueObject, QueueKeepsEveryValueForATimeInOrderAndTakesTheLatestAsValue)
{
    auto vo = makeTimed();
    vo->pushTimedValue (0.5f, 7.0f);
    vo->pushTimedValue (0.9f, 7.0f);
    vo->pushTimedValue (0.1f, 7.0f);
    EXPECT_EQ (vo->getQueue().size(), 3);
    EXPECT_FLOAT_EQ (vo->getValue(), 0.1f);
    // At 1000 Hz the ramp has no length, so each entry shows as a clean step on its own sample.
    const auto* out = vo->getValueBuffer (64, 1000);
    EXPECT_EQ (out[6], 0.0f);
    EXPECT_EQ (out[7], 0.5f);
    EXPECT_EQ (out[8], 0.9f);
    EXPECT_EQ (out[9], 0.1f);
    EXPECT_EQ (out[63], 0.1f);

    auto other = makeTimed();
    other->pushTimedValue (0.8f, 100.0f);
    other->pushTimedValue (0.2f, 50.0f);
    // Time decides, not the order of the calls: 0.8 at 100 stays the value although 0.2 at 50 was
    // pushed after it.
    EXPECT_FLOAT_EQ (other->getValue(), 0.8f);
}

TEST (ParameterValueObject, AtMostOneEntryPerSample)
{
    auto vo = makeTimed();
    vo->pushTimedValue (0.25f, 9.5f);
    vo->pushTimedValue (0.75f, 10.0f);
    // The entry at 9.5 sounds from sample 10, not 9. That sample is then taken, so the entry
    // stamped 10 moves on to sample 11.
    const auto* out = vo->getValueBuffer (32, 1000);
    EXPECT_EQ (out[9], 0.0f);
    EXPECT_EQ (out[10], 0.25f);
    EXPECT_EQ (out[11], 0.75f);
}

TEST (ParameterValueObject, FullQueueDropsPushesWithoutGrowing)
{
    auto vo = makeTimed();
    // Ten pushes more than fit; the size has to stop at the capacity.
    for (int i = 0; i < ParameterValueObject::TimedQueue::capacity + 10; ++i)
        vo->pushTimedValue ((float)i, (float)i);
    EXPECT_EQ (vo->getQueue().size(), ParameterValueObject::TimedQueue::capacity);
}

TEST (ParameterValueObject, SetValueAtTimeSnapsTinyValuesToZero)
{
    ParameterValueObject vo;
    vo.setValueAtTime (3.0f, false);
    // The value is 3 before this call, so the exact 0 below comes from the snap and not from the
    // initial state.
    vo.setValueAtTime (5.0e-9f, false);
    EXPECT_EQ (vo.getValue(), 0.0f);
}

TEST (ParameterValueObject, PitchQuantisation)
{
    struct Case
    {
        int mask, baseKey;
        float x, expected;
    };
    // The results fit dropping the fraction towards zero and then stepping up to the next semitone
    // the mask allows, with bit n standing for n semitones above the base key. So 11.9 gives 11
    // although 12 is nearer, -0.5 gives 0, and with base key 3 the input 4.5 becomes 4, one above
    // the base, and moves up to 5. Mask 1 leaves the value unquantised.
    const Case cases[] = {
        {2741, 0, 1.3f, 2.0f}, {2741, 0, -0.5f, 0.0f}, {2741, 0, 11.9f, 11.0f}, {2741, 0, -13.2f, -13.0f},
        {2741, 3, 4.5f, 5.0f}, {1453, 0, 6.2f, 7.0f},  {1453, 0, 11.5f, 12.0f}, {1, 0, 1.3f, 1.3f},
    };
    for (const auto& c : cases)
    {
        ParameterValueObject vo;
        vo.setModeRange (ParameterValueObject::PITCH, {-48.0f, 48.0f});
        vo.setPitchQuantisation (c.mask);
        vo.setBaseKey (c.baseKey);
        EXPECT_FLOAT_EQ (vo.quantise (c.x), c.expected) << c.mask << " " << c.baseKey << " " << c.x;
    }
}

TEST (ParameterValueObject, QuantiseLeavesNonFiniteValuesAlone)
{
    ParameterValueObject vo;
    vo.setPitchQuantisation (2741);
    // NaN compares unequal even to itself, so it needs isnan where the infinity below can use a
    // plain comparison.
    EXPECT_TRUE (std::isnan (vo.quantise (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ (vo.quantise (-std::numeric_limits<float>::infinity()), -std::numeric_limits<float>::infinity());
}

TEST (ParameterValueObject, BeatQuantisation)
{
    struct Case
    {
        float x;
        int type;
        float expected;
    };
    // In these cases type 3 gives powers of two, type 2 gives 1.5 times a power of two and type 4
    // a power of two divided by 3: 3.0 becomes 4, 3 and 8/3. Type 5 picks one of those three
    // results, but not always the nearest: 0.7 gives 0.75 although 2/3 is closer. The sign is
    // kept, and 0.003 falls to 0 for all four types.
    const Case cases[] = {
        {3.0f, 2, 3.0f},   {3.0f, 3, 4.0f},   {3.0f, 4, 8.0f / 3.0f}, {3.0f, 5, 3.0f},
        {0.3f, 2, 0.375f}, {0.3f, 3, 0.25f},  {0.3f, 4, 1.0f / 3.0f}, {0.3f, 5, 1.0f / 3.0f},
        {1.2f, 2, 1.5f},   {1.2f, 3, 1.0f},   {1.2f, 4, 4.0f / 3.0f}, {1.2f, 5, 4.0f / 3.0f},
        {0.7f, 2, 0.75f},  {0.7f, 3, 0.5f},   {0.7f, 4, 2.0f / 3.0f}, {0.7f, 5, 0.75f},
        {-3.0f, 3, -4.0f}, {0.003f, 2, 0.0f}, {0.003f, 3, 0.0f},      {0.003f, 4, 0.0f},
        {0.003f, 5, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ParameterValueObject::quantiseToBeat (c.x, c.type), c.expected) << c.x << " type " << c.type;
}

TEST (ParameterValueObject, SetBeatQuantisationSwitchesModesAndClamps)
{
    ParameterValueObject vo;
    CountingListener listener;
    vo.addListener (&listener);

    // Type 6 only turns on whole-number steps: the mode stays free, and neither the value nor the
    // listener is touched.
    vo.setBeatQuantisation (6);
    EXPECT_TRUE (vo.integerSteps);
    EXPECT_EQ (vo.getActiveMode(), ParameterValueObject::FREE);
    EXPECT_EQ (vo.getValue(), 0.0f);
    EXPECT_EQ (listener.calls, 0);

    vo.setBeatQuantisation (3);
    EXPECT_EQ (vo.getActiveMode(), ParameterValueObject::BEAT);
    EXPECT_EQ (vo.getUnits(), "meas");
    // The value was 0 and entering the beat mode raises it to 1/64, with a single notification for
    // the whole switch.
    EXPECT_FLOAT_EQ (vo.getValue(), 0.015625f);
    EXPECT_EQ (listener.calls, 1);

    // Back in the free mode with the free mode's own unit (none here), not the beat mode's.
    vo.setBeatQuantisation (0);
    EXPECT_EQ (vo.getActiveMode(), ParameterValueObject::FREE);
    EXPECT_EQ (vo.getUnits(), "");
    // Locals are destroyed in reverse order, so the listener goes before vo and is taken off while
    // both still exist.
    vo.removeListener (&listener);
}

TEST (ParameterValueObject, DefaultValueFollowsQuantisationStateAndColourIsOpaque)
{
    ParameterValueObject vo;
    vo.setModeRange (ParameterValueObject::FREE, {0.0f, 10.0f});
    vo.setDefaultValue (5.0f, false);
    // The default is passed as a plain value but read back normalised: 5 in the range 0 .. 10 is
    // 0.5. The free mode's record holds the same number.
    EXPECT_FLOAT_EQ (vo.getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (vo.getModeRecord (ParameterValueObject::FREE).defaultValue, 0.5f);

    // The alpha of 0x80 is replaced by 0xff; the colour channels stay as they are.
    vo.setColour (juce::Colour (0x80ff0000), false);
    EXPECT_EQ (vo.getColour(), juce::Colour (0xffff0000));
}

TEST (ParameterValueObject, ListenersAreCalledLastAddedFirst)
{
    struct Recorder : ParameterValueObject::Listener
    {
        Recorder (std::vector<int>& o, int i) : order (o), id (i) {}
        void valueObjectChanged (ParameterValueObject&) override { order.push_back (id); }
        std::vector<int>& order;
        int id;
    };

    ParameterValueObject vo;
    std::vector<int> order;
    Recorder a (order, 1), b (order, 2), c (order, 3);
    vo.addListener (&a);
    vo.addListener (&b);
    vo.addListener (&c);
    // Adding a listener again neither calls it twice nor moves it to the front: a is still called
    // once, and last.
    vo.addListener (&a);
    vo.notifyListeners (true);
    EXPECT_EQ (order, (std::vector<int>{3, 2, 1}));
}

TEST (ParameterValueObject, PerSampleValuesAddAudioModulation)
{
    ParameterValueObject vo;
    vo.setModeRange (ParameterValueObject::FREE, {0.0f, 100.0f});
    vo.setValueAtTime (50.0f, false);
    vo.acceptsAudioMod = true;
    vo.prepareAudioModBuffer (16);
    for (int i = 0; i < 16; ++i)
        vo.getAudioModBuffer()[i] = i < 8 ? 0.1f : -0.8f;
    vo.renderPerSampleValues (16);

    // Modulation is scaled by the width of the range and the sum is limited to it: 50 + 0.1 * 100
    // = 60, while 50 - 0.8 * 100 = -30 ends at 0. The recorded extremes below are the raw
    // modulation, before scaling and limiting.
    EXPECT_FLOAT_EQ (vo.getPerSampleValues()[0], 60.0f);
    EXPECT_FLOAT_EQ (vo.getPerSampleValues()[15], 0.0f);
    EXPECT_FLOAT_EQ (vo.audioModMax.load(), 0.1f);
    EXPECT_FLOAT_EQ (vo.audioModMin.load(), -0.8f);

    // Blocks above the buffer size touch nothing beyond it.
    vo.prepareAudioModBuffer (20000);
    vo.renderPerSampleValues (20000);
}

// The unit kind the audio thread reads follows every change of the units, by setUnits or by a range mode.
TEST (ParameterValueObject, UnitKindFollowsTheUnits)
{
    using Kind = ParameterValueObject::UnitKind;
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    EXPECT_EQ (vo->getUnitKind(), Kind::other);

    struct Case
    {
        const char* units;
        Kind kind;
    };
    // Units match by exact text, so a different case or a trailing space gives the kind other. The
    // final "%" follows an empty unit to show that the kind recovers from other.
    for (const auto& c : { Case { "ms", Kind::milliseconds }, Case { "meas", Kind::measures }, Case { "dB", Kind::decibels },
                           Case { "%", Kind::percent }, Case { "Hz", Kind::hertz }, Case { "semis", Kind::semitones },
                           Case { "sec", Kind::seconds }, Case { "hz", Kind::other }, Case { "MS", Kind::other },
                           Case { "ms ", Kind::other }, Case { "", Kind::other }, Case { "%", Kind::percent } })
    {
        vo->setUnits (c.units);
        EXPECT_EQ (vo->getUnitKind(), c.kind) << c.units;
    }

    vo->setUnits ("ms");
    vo->setBeatQuantisation (2);
    EXPECT_EQ (vo->getUnitKind(), Kind::measures);
    // Goes straight from the beat mode to the pitch mode, without passing through the free mode.
    vo->setPitchQuantisation (3);
    EXPECT_EQ (vo->getUnitKind(), Kind::semitones);
    // Setting a unit inside the pitch mode overrides the one that came with the mode.
    vo->setUnits ("dB");
    EXPECT_EQ (vo->getUnitKind(), Kind::decibels);
}

// Each mode keeps its own unit: switching to the beat or pitch mode and back gives the free mode's unit again,
// and a unit set while in another mode stays with that mode.
TEST (ParameterValueObject, UnitsBelongToTheModeTheyAreSetIn)
{
    using Kind = ParameterValueObject::UnitKind;
    struct Case
    {
        const char* name;
        // leave switches from the free mode to another one, and back returns to it.
        std::function<void (ParameterValueObject&)> leave, back;
        const char* otherUnits;
        Kind otherKind;
    };
    // The two quantisations are switched off by different arguments: 0 for beats, but 1 for pitch.
    const Case cases[] = {
        { "beat", [] (ParameterValueObject& vo) { vo.setBeatQuantisation (5); }, [] (ParameterValueObject& vo) { vo.setBeatQuantisation (0); }, "meas", Kind::measures },
        { "pitch", [] (ParameterValueObject& vo) { vo.setPitchQuantisation (2741); }, [] (ParameterValueObject& vo) { vo.setPitchQuantisation (1); }, "semis", Kind::semitones },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParameterValueObject vo;
        vo.setUnits ("Hz");
        EXPECT_EQ (vo.getUnitKind(), Kind::hertz);
        c.leave (vo);
        EXPECT_EQ (vo.getUnits(), c.otherUnits);
        EXPECT_EQ (vo.getUnitKind(), c.otherKind);
        c.back (vo);
        EXPECT_EQ (vo.getUnits(), "Hz");
        EXPECT_EQ (vo.getUnitKind(), Kind::hertz);

        // A unit set while away stays with the mode it was set in.
        c.leave (vo);
        // Replaces the unit of the mode just entered; the free mode's "Hz" has to survive this and
        // come back below.
        vo.setUnits ("sec");
        EXPECT_EQ (vo.getUnitKind(), Kind::seconds);
        c.back (vo);
        EXPECT_EQ (vo.getUnits(), "Hz");
    }
}
