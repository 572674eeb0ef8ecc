/*
 * Checks how a MidiParam converts, stores and reports its value, and how it reacts to hosts,
 * mirrors, gestures and keys. The value tests push a number in through one setter and read it back
 * as a plain, normalised or saved value, so the conversions are tested against each other. Tests
 * that need an owning processor use PlainProcessor, and GestureListener counts what reaches a
 * listener. The two gesture tests depend on the static flag gesturesImmediate, which the whole
 * test program shares, so a test that changes it has to put it back.
 */
#include "framework/MidiParam.h"
#include "framework/InternalPlugin.h"
#include "support/TestProcessor.h"
#include "framework/MySharedData.h"
#include "ui/DisplayWindow.h"

#include <gtest/gtest.h>

namespace
{
// Blocks for about ms milliseconds while delivering queued messages, so posted calls and timers
// can run in the middle of a test. It has to be called on the message thread.
void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Counts gesture starts and ends separately, so a missing call and a doubled one both show up.
struct GestureListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override
    {
        (starting ? starts : ends)++;
        // Once one call arrives on another thread this stays false, so a single check at the end
        // covers the whole run.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        if (!starting)
            endTime = juce::Time::getMillisecondCounter();
    }
    int starts = 0, ends = 0;
    bool onMessageThread = true;
    juce::uint32 endTime = 0;
};
} // namespace

// The raw conversion gives 0.015625 + 0.5 * 3.984375 = 2.0078, which beat mode snaps to 2. The
// normalised value is then worked out again from the snapped one: (2 - 0.015625) / 3.984375 =
// 0.49804, not the 0.5 that was passed in.
TEST (MidiParam, BeatModeStoresTheQuantisedValue)
{
    MidiParam p ("Rate", {0.0f, 1.0f});
    p.setModeRange (ParameterValueObject::BEAT, {0.015625f, 4.0f});
    p.setSyncType (3);
    p.setNormalisedValue (0.5f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 2.0f);
    EXPECT_NEAR (p.getValue(), 0.4980392f, 1.0e-6f);
}

TEST (MidiParam, InversionIsAppliedBeforeConversionAndSurvivesState)
{
    MidiParam p ("Depth", {0.0f, 10.0f});
    p.setInverted (true);
    // Inverting turns 0.25 into 0.75, which is 7.5 on the 0 to 10 range, while getValue() still
    // reports the 0.25 that was set.
    p.setNormalisedValue (0.25f, true, 0.0);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 7.5f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);

    juce::ValueTree tree ("session");
    p.saveState (tree);
    // The state holds the value before inversion, 0.25 * 10 = 2.5. Loading applies the inversion
    // again, so q needs the same inverted flag to arrive at 7.5.
    EXPECT_DOUBLE_EQ ((double)tree.getChildWithName ("Depth").getProperty ("value"), 2.5);

    MidiParam q ("Depth", {0.0f, 10.0f});
    q.setInverted (true);
    q.loadState (tree);
    EXPECT_FLOAT_EQ (q.getPlainValue(), 7.5f);
}

TEST (MidiParam, StepsAndDiscreteness)
{
    // With sync type 6 the step count is the span in whole units plus one: 0 to 1 gives 2 steps,
    // which makes it boolean, and 0 to 10 gives 11.
    MidiParam toggle ("Toggle", {0.0f, 1.0f});
    toggle.setSyncType (6);
    EXPECT_EQ (toggle.getNumSteps(), 2);
    EXPECT_TRUE (toggle.isBoolean());

    MidiParam stepped ("Steps", {0.0f, 10.0f});
    stepped.setSyncType (6);
    EXPECT_EQ (stepped.getNumSteps(), 11);
    EXPECT_FALSE (stepped.isBoolean());

    MidiParam beat ("Beat", {0.0f, 1.0f});
    beat.setSyncType (3);
    EXPECT_EQ (beat.getNumSteps(), 32767);
    EXPECT_TRUE (beat.isDiscrete());

    MidiParam pitch ("Pitch", {0.0f, 1.0f});
    pitch.setPitchQuantisation (4095);
    EXPECT_EQ (pitch.getNumSteps(), 32767);
    EXPECT_TRUE (pitch.isDiscrete());

    MidiParam plain ("Plain", {0.0f, 1.0f});
    EXPECT_EQ (plain.getNumSteps(), 0x7fffffff);
    EXPECT_FALSE (plain.isDiscrete());
}

TEST (MidiParam, VeryFirstSetAlwaysRuns)
{
    MidiParam p ("First", {0.0f, 10.0f});
    int changes = 0;
    p.onValueChange = [&changes] { ++changes; };

    // Moves the value object alone, behind the parameter's back. The first normalised set of 0
    // must still run and bring the 5 back to 0, although 0 is also where the parameter began.
    p.getValueObject()->setValueAtTime (5.0f, false);
    p.setNormalisedValue (0.0f, true, 0.0);
    EXPECT_EQ (p.getPlainValue(), 0.0f);
    EXPECT_EQ (changes, 1);

    // The same steps again: 0 now repeats the last normalised value, so the set is dropped, the 5
    // stays and no second change is reported.
    p.getValueObject()->setValueAtTime (5.0f, false);
    p.setNormalisedValue (0.0f, true, 0.0);
    EXPECT_EQ (p.getPlainValue(), 5.0f);
    EXPECT_EQ (changes, 1);
}

TEST (MidiParam, HostValuesAreIgnoredDuringOwnGestureAndNonFiniteValuesAlways)
{
    MidiParam p ("Gain", {0.0f, 1.0f});
    // While the parameter's own gesture is open, a value from the host must not move it; the 0.7
    // is discarded and not kept for later.
    p.beginChangeGesture();
    p.setValue (0.7f);
    EXPECT_EQ (p.getPlainValue(), 0.0f);
    p.endChangeGesture();

    p.setNormalisedValue (0.4f, true, 0.0);
    // NaN and both infinities are tried through three different setters, and the 0.4 set before
    // them has to survive each one.
    p.setNormalisedValue (std::numeric_limits<float>::quiet_NaN(), true, 0.0);
    p.setValue (std::numeric_limits<float>::infinity());
    p.setPlainValue (-std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.4f);
}

TEST (MidiParam, MirrorConstructorSharesTheValue)
{
    MidiParam launch ("Launch", {0.0f, 1.0f});
    launch.settingsMode = 2;
    // The mirror has its own name, ID and learn ID (the name without its space), but takes the
    // parameter name and settings mode from its source and shares its value.
    MidiParam play ("Play 1", launch);

    EXPECT_EQ (play.getName (100), "Play 1");
    EXPECT_EQ (play.getLearnId(), "Play1");
    EXPECT_EQ (play.getParamName(), "Launch");
    EXPECT_EQ (play.settingsMode, 2);
    EXPECT_EQ (play.getParameterID(), "Play 1");

    play.setNormalisedValue (0.6f, true, 0.0);
    EXPECT_FLOAT_EQ (launch.getPlainValue(), 0.6f);
}

TEST (MidiParam, RangesAndSkew)
{
    MidiParam centred ("Centred", {-100.0f, 24.0f});
    // The skew puts 0 at the middle of the travel: log(0.5) / log(100 / 124) = 3.222.
    centred.setSkewForCentre (0.0);
    EXPECT_NEAR (centred.getMaxRange().skew, 3.22227f, 1.0e-4f);

    MidiParam widened ("Widened", {0.0f, 1.0f});
    // A current range that goes past the maximum range widens the maximum with it, while a
    // narrower one leaves the maximum alone.
    widened.setCurrentRange (0.0f, 5.0f);
    EXPECT_EQ (widened.getMaxRange().end, 5.0f);
    EXPECT_EQ (widened.getCurrentRange().end, 5.0f);

    MidiParam narrowed ("Narrowed", {0.0f, 10.0f});
    narrowed.setCurrentRange (2.0f, 8.0f);
    EXPECT_EQ (narrowed.getMaxRange().end, 10.0f);
    EXPECT_EQ (narrowed.getCurrentRange().start, 2.0f);
    // The starting value 0 lies below the new range, so it is pulled up to the lower limit, 2.
    EXPECT_EQ (narrowed.getPlainValue(), 2.0f);

    narrowed.setCurrentRange (5.0f, 5.0f); // empty: ignored
    EXPECT_EQ (narrowed.getCurrentRange().start, 2.0f);
}

TEST (MidiParam, ParameterOfARegisteredMasterBecomesTheMirrorSource)
{
    ql::test::PlainProcessor master;
    auto* p = master.getParam (0);
    master.setAsMasterProcessor (true);
    EXPECT_TRUE (p->isMasterParam);

    MidiParam m ("Mirror", {0.0f, 1.0f});
    m.wrapHostParameter (p, true);
    EXPECT_EQ (m.getMirrorSource(), p);

    // The entry is added through the mirror but stored in the source's map, and the mirror still
    // counts as mapped.
    m.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 64), {}));
    EXPECT_EQ (p->getMidiMap().size(), 1u);
    EXPECT_TRUE (m.isMapped());
}

TEST (MidiParam, GesturesImmediate)
{
    ql::test::PlainProcessor host;
    auto* p = new MidiParam ("Gesture", {0.0f, 1.0f});
    // The cast picks juce::AudioProcessor's own addParameter, which takes ownership of p, so the
    // host deletes it and the test must not.
    static_cast<juce::AudioProcessor&> (host).addParameter (p);
    GestureListener listener;
    p->addListener (&listener);

    p->beginChangeGesture();
    EXPECT_EQ (listener.starts, 1);
    p->endChangeGesture();
    EXPECT_EQ (listener.ends, 1);
    // The listener is destroyed before the host that owns p, so it has to be unregistered first.
    p->removeListener (&listener);

    MidiParam loose ("Loose", {0.0f, 1.0f});
    // A parameter that belongs to no processor still keeps track of its gesture.
    loose.beginChangeGesture();
    EXPECT_TRUE (loose.isInGesture());
    loose.endChangeGesture();
}

TEST (MidiParam, DeferredGesturesRunOnTheMessageThread)
{
    MidiParam::gesturesImmediate = false;
    {
        ql::test::PlainProcessor host;
        auto* p = new MidiParam ("Deferred", {0.0f, 1.0f});
        static_cast<juce::AudioProcessor&> (host).addParameter (p);
        GestureListener listener;
        p->addListener (&listener);

        p->beginChangeGesture();
        juce::uint32 lastChange = 0;
        for (int i = 0; i < 15; ++i)
        {
            pump (20);
            // Taken just before the change, so the gap measured below cannot come out shorter than
            // the real one.
            lastChange = juce::Time::getMillisecondCounter();
            p->setNormalisedValue ((float)(i + 1) / 20.0f, true, 0.0);
        }
        p->endChangeGesture();

        // Waits up to about 600 ms for the end. The further 100 ms gives a wrong second end time
        // to arrive and be counted.
        for (int i = 0; i < 30 && listener.ends == 0; ++i)
            pump (20);
        pump (100);

        EXPECT_EQ (listener.starts, 1);
        EXPECT_EQ (listener.ends, 1);
        EXPECT_TRUE (listener.onMessageThread);
        EXPECT_GE (listener.endTime - lastChange, 100u);
        p->removeListener (&listener);
    }
    {
        // A parameter deleted while its posted call is pending causes nothing.
        auto host = std::make_unique<ql::test::PlainProcessor>();
        auto* p = new MidiParam ("Gone", {0.0f, 1.0f});
        static_cast<juce::AudioProcessor&> (*host).addParameter (p);
        p->valueChanged (p->getValueObject()->gestureOpen); // posts the deferred gesture call
        // Deletes the parameter before the message loop has run, so the posted call finds it gone
        // when pump() delivers it.
        host.reset();
        pump (50);
    }
    // Restores the shared flag for the tests that run after this one.
    MidiParam::gesturesImmediate = true;
}

TEST (MidiParam, KeyboardTriggers)
{
    clearShownDisplayMessages();
    MidiParam p ("Key", {0.0f, 1.0f});
    p.setMappedKey (juce::KeyPress ('a'));
    // A key mapped without modifiers also answers when shift is held; key down gives the maximum
    // and key up the minimum.
    EXPECT_TRUE (p.handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 0), true));
    EXPECT_EQ (p.getPlainValue(), 1.0f);
    EXPECT_TRUE (p.handleKeyPress (juce::KeyPress ('a'), false));
    EXPECT_EQ (p.getPlainValue(), 0.0f);

    MidiParam ctrl ("Ctrl", {0.0f, 1.0f});
    ctrl.setMappedKey (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    // A mapping with ctrl does need the modifier: the plain key is not handled and the value
    // stays.
    EXPECT_FALSE (ctrl.handleKeyPress (juce::KeyPress ('a'), true));
    EXPECT_EQ (ctrl.getPlainValue(), 0.0f);

    MidiParam learn ("Learn", {0.0f, 1.0f});
    // While learning, the next key pressed becomes the mapping, is written to the settings under
    // the parameter's name and is announced in a display message.
    learn.setLearning (true);
    EXPECT_TRUE (learn.handleKeyPress (juce::KeyPress (juce::KeyPress::F5Key), true));
    EXPECT_EQ (learn.getMappedKey(), juce::KeyPress (juce::KeyPress::F5Key));
    EXPECT_EQ (learn.getSettings().getChildWithName ("Learn").getProperty ("mappedKey").toString(), "F5");
    EXPECT_TRUE (getShownDisplayMessages().contains ("Mapped Key: F5"));
}
