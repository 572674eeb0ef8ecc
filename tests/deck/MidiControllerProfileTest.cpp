// Controller profiles: the flag transforms, buttons, name matching, the jump filter, feedback and shift.
#include "DeckTestSupport.h"

#include <gtest/gtest.h>

using ql::test::DeckRig;
using T = Turntable;

namespace
{
// The time the profile sees. It is a global so that the clock lambda can read it without a
// capture, and ProfileRig sets it back to 0 so no test inherits another's time.
double testNow = 0.0;

// The adaptor takes ownership of the sink, so the messages go into a vector held by the test,
// which can read them without reaching the sink again.
struct RecordingSink : public MidiFeedbackSink
{
    explicit RecordingSink (std::vector<juce::MidiMessage>& s) : sent (s) {}
    void send (const juce::MidiMessage& m, int) override { sent.push_back (m); }
    std::vector<juce::MidiMessage>& sent;
};

// Call order matters: fill def through map() or directly, then install(), then send(). Installing
// moves def away and leaves it null, so map() must not be called afterwards.
struct ProfileRig
{
    ProfileRig() : rig (0, 44100.0, 512), adaptor (rig.deck->getMidiAdaptor()), profile (adaptor.getProfile())
    {
        profile.clock = [] { return testNow; };
        testNow = 0.0;
    }

    // The returned reference is valid until the next map(), whose push_back may move the inputs to
    // new storage.
    MidiProfileInput& map (juce::uint8 status, juce::uint8 number, juce::uint16 flags, const char* target,
                           bool shifted = false)
    {
        MidiProfileInput input;
        input.status = status;
        input.number = number;
        input.flags = flags;
        input.target = target;
        input.shifted = shifted;
        def->inputs.push_back (input);
        return def->inputs.back();
    }

    void install() { profile.install (std::move (def)); }

    // Each message travels in a buffer of its own, so a list acts as consecutive blocks and a
    // later message meets the state left by the earlier ones.
    void send (std::initializer_list<juce::MidiMessage> messages)
    {
        for (auto& m : messages)
        {
            juce::MidiBuffer midi;
            midi.addEvent (m, 0);
            profile.processMidi (midi);
        }
    }

    // The parameter's value in its own units, unlike getTargetValue(), which gives the stored
    // controller value on the 0 to 127 scale.
    float param (int index) { return rig.deck->getParam (index).getPlainValue(); }

    DeckRig rig;
    TurntableMidiAdaptor& adaptor;
    MidiControllerProfile& profile;
    std::unique_ptr<MidiProfileDefinition> def = std::make_unique<MidiProfileDefinition>();
};

juce::MidiMessage cc (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}
} // namespace

TEST (MidiControllerProfile, RelativeAround64StepsItsStoredValue)
{
    ProfileRig p;
    p.map (0xB0, 20, MidiProfileInput::relativeAround64, "Friction");
    p.install();
    // The steps build on each other: 65 adds 0.0625 to 0, 63 takes it off again, 70 adds 5, 60
    // takes off 3 and 64 adds 1.
    const int inputs[] = { 65, 63, 70, 60, 64 };
    const float stored[] = { 0.0625f, 0.0f, 5.0f, 2.0f, 3.0f };
    // The stored value scaled to the range 0.01 to 1: for 5 that is 0.01 + 0.99 * 5 / 127 =
    // 0.048976.
    const float friction[] = { 0.010487f, 0.010000f, 0.048976f, 0.025591f, 0.033386f };
    for (int i = 0; i < 5; ++i)
    {
        p.send ({ cc (20, inputs[i]) });
        EXPECT_FLOAT_EQ (p.profile.getTargetValue ("Friction"), stored[i]) << inputs[i];
        EXPECT_NEAR (p.param (T::frictionParam), friction[i], 2.0e-6) << inputs[i];
    }
}

TEST (MidiControllerProfile, FlagTransformsAndButtons)
{
    {
        SCOPED_TRACE ("toggle");
        ProfileRig p;
        p.map (0x90, 60, MidiProfileInput::toggle, "Play");
        p.install();
        p.rig.set (T::playParam, 0.0f);
        const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8)100);
        const auto off = juce::MidiMessage::noteOff (1, 60);
        p.send ({ on });
        EXPECT_EQ (p.param (T::playParam), 1.0f);
        p.send ({ off });
        EXPECT_EQ (p.param (T::playParam), 1.0f) << "releases do nothing";
        p.send ({ on });
        EXPECT_EQ (p.param (T::playParam), 0.0f);
    }
    {
        SCOPED_TRACE ("two's complement and invert");
        ProfileRig p;
        p.map (0xB0, 21, MidiProfileInput::relativeTwosComplement, "Friction");
        p.map (0xB0, 22, MidiProfileInput::invert, "Sensitivit");
        p.install();
        p.send ({ cc (21, 3) });
        EXPECT_EQ (p.profile.getTargetValue ("Friction"), 3.0f);
        // In seven-bit two's complement 125 stands for 125 - 128 = -3, which undoes the 3 before
        // it.
        p.send ({ cc (21, 125) });
        EXPECT_EQ (p.profile.getTargetValue ("Friction"), 0.0f);
        // Inversion stores 127 - 27 = 100.
        p.send ({ cc (22, 27) });
        EXPECT_EQ (p.profile.getTargetValue ("Sensitivit"), 100.0f);
        const auto range = p.rig.deck->getParam (T::sensitivityParam).getCurrentRange();
        EXPECT_NEAR (p.param (T::sensitivityParam), range.start + (range.end - range.start) * 100.0f / 127.0f, 1.0e-3)
            << "a name cut to 10 characters finds the parameter";
    }
    {
        SCOPED_TRACE ("a target longer than 10 characters never matches");
        ProfileRig p;
        p.map (0xB0, 22, 0, "Sensitivity");
        p.install();
        const auto before = p.param (T::sensitivityParam);
        // Both ends of the controller range are sent, so a mapping that did match would move the
        // parameter from wherever it started.
        p.send ({ cc (22, 0), cc (22, 127) });
        EXPECT_EQ (p.param (T::sensitivityParam), before);
    }
}

TEST (MidiControllerProfile, JumpFilterDropsFarJumpsAfterRest)
{
    ProfileRig p;
    p.map (0xB0, 23, MidiProfileInput::jumpFilter, "Friction");
    // The last number is the largest step allowed after a rest: from 62, a jump to 100 is 38 away
    // and dropped, while 65 is 3 away and passes.
    p.def->limiters.push_back ({ "Friction", -1.0, 0.0, 10.0 });
    p.install();
    const auto applied = [&p] (int v) { return 0.01f + 0.99f * (float)v / 127.0f; };

    p.send ({ cc (23, 60) });
    EXPECT_NEAR (p.param (T::frictionParam), applied (60), 1.0e-5);
    testNow = 0.02;
    p.send ({ cc (23, 62) });
    EXPECT_NEAR (p.param (T::frictionParam), applied (62), 1.0e-5);
    // The clock now stands 0.06 past the last applied message, which counts as rest.
    testNow = 0.08;
    p.send ({ cc (23, 100) });
    EXPECT_NEAR (p.param (T::frictionParam), applied (62), 1.0e-5) << "dropped";
    EXPECT_EQ (p.profile.getDefinition()->getLimiter (0).lastValue, 62.0) << "not recorded";
    // Shows why a dropped value must not be recorded: measured from 100, this 65 would be 35 away
    // and be dropped too.
    p.send ({ cc (23, 65) });
    EXPECT_NEAR (p.param (T::frictionParam), applied (65), 1.0e-5);

    // One limiter exists, so index 5 is out of range and yields a default entry instead of
    // failing.
    const auto beyond = p.profile.getDefinition()->getLimiter (5);
    EXPECT_EQ (beyond.target, "");
    EXPECT_EQ (beyond.lastTime, -1.0);
    EXPECT_EQ (beyond.threshold, 0.0234375);
}

TEST (MidiControllerProfile, FeedbackFollowsThresholds)
{
    ProfileRig p;
    std::vector<juce::MidiMessage> sent;
    p.adaptor.setFeedbackSink (std::make_unique<RecordingSink> (sent));
    p.map (0x90, 60, MidiProfileInput::toggle, "Play");
    // A second, plain mapping to the same target, used below to set a value between the two
    // thresholds, which the toggle cannot do.
    p.map (0xB0, 24, 0, "Play");
    MidiProfileOutput out;
    out.target = "Play";
    out.status = 0x90;
    out.number = 60;
    out.onValue = 127;
    out.offValue = 0;
    out.onThreshold = 0.5;
    out.offThreshold = 0.2;
    p.def->outputs.push_back (out);
    p.install();
    p.rig.set (T::playParam, 0.0f);

    const auto press = juce::MidiMessage::noteOn (1, 60, (juce::uint8)127);
    // The presses toggle Play to 1 and back to 0. The first is above 0.5 and sends the on value
    // 7f, the second is below 0.2 and sends 00.
    p.send ({ press, press });
    // The test performs the hand-over itself, so the sink has its messages before the count is
    // checked.
    p.adaptor.handOverToMessageThread();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (juce::String::toHexString (sent[0].getRawData(), 3), "90 3c 7f");
    EXPECT_EQ (juce::String::toHexString (sent[1].getRawData(), 3), "90 3c 00");

    p.send ({ cc (24, 38) }); // x = 0.299: between the thresholds
    p.adaptor.handOverToMessageThread();
    EXPECT_EQ (sent.size(), 2u);
}

TEST (MidiControllerProfile, ShiftPicksTheShiftedMapping)
{
    ProfileRig p;
    p.def->hasShiftButton = true;
    p.def->shiftStatus = 0xB0;
    p.def->shiftNumber = 64;
    p.map (0xB0, 20, 0, "Friction", false);
    // Shares status and number with the mapping above; the shifted flag alone tells them apart.
    p.map (0xB0, 20, 0, "Play Speed", true);
    p.map (0xB0, 25, 0, "Sensitivit", false);
    p.install();
    const auto friction = p.param (T::frictionParam);

    // Shift goes down first, so CC 20 reaches Play Speed and leaves Friction alone.
    p.send ({ cc (64, 127), cc (20, 70) });
    EXPECT_EQ (p.param (T::frictionParam), friction);
    EXPECT_EQ (p.profile.getTargetValue ("Play Speed"), 70.0f);

    p.send ({ cc (25, 127) });
    EXPECT_EQ (p.profile.getTargetValue ("Sensitivit"), 127.0f) << "shift falls back to the unshifted mapping";
    // A shift value of 0 releases it, and the same CC 20 message now moves Friction.
    p.send ({ cc (64, 0), cc (20, 70) });
    EXPECT_NE (p.param (T::frictionParam), friction);
}
