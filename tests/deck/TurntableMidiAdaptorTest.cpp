// The MIDI platter adaptor: position, velocity and T7 tracking, release drift, learn, the control filter,
// settings and the device pass, driven through a prepared deck.
#include "DeckTestSupport.h"

#include "support/AllocationCounter.h"
#include "ui/DisplayWindow.h"

#include <gtest/gtest.h>

#include <cmath>

using ql::test::DeckRig;
using T = Turntable;

namespace
{
// Timers and posted calls run only while the message loop is dispatched, so a test has to give
// them time here before it looks for their effect.
void runMessages (int ms = 80)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The adaptor's messages reach the display on a message-thread timer: wait for the text, bounded.
bool displayShows (const juce::String& text)
{
    // Looks before each wait of 20 ms, so a text that is already there costs nothing, and gives up
    // after about 10 s. The last look covers a text that arrived during the final wait.
    for (int waited = 0; waited < 10000; waited += 20)
    {
        if (getShownDisplayMessages().contains (text))
            return true;
        runMessages (20);
    }
    return getShownDisplayMessages().contains (text);
}

juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// Compares channel and controller number and leaves the value out, since a mapping is found by the
// first two.
bool isController (const juce::MidiMessage& m, int channel, int number)
{
    return m.isController() && m.getChannel() == channel && m.getControllerNumber() == number;
}

// Records what the adaptor would send to the controller.
struct RecordingSink : public MidiFeedbackSink
{
    struct Sent
    {
        juce::MidiMessage message;
        int position;
    };
    explicit RecordingSink (std::vector<Sent>& s) : sent (s) {}
    void send (const juce::MidiMessage& m, int position) override { sent.push_back ({ m, position }); }
    std::vector<Sent>& sent;
};

// A deck alone at the rate, with its adaptor in the mode, "useControl" off, "Sensitivity" at 0.5 and "Touch" held.
struct MidiRig
{
    explicit MidiRig (int mode = TurntableMidiAdaptor::modePosition, double rate = 44100.0, bool useControl = false)
        : rig (0, rate, 512), deck (*rig.deck), adaptor (deck.getMidiAdaptor())
    {
        adaptor.mode = mode;
        adaptor.useControlFilter = useControl;
        deck.getParam (T::sensitivityParam).setNormalisedValue (0.5f, true, 0.0);
        // Position mode gets its touch here. The other modes start without it, and a test that
        // needs it there sets it itself.
        if (mode == TurntableMidiAdaptor::modePosition)
            deck.setMidiTouch (true);
        audio.clear();
        // Reserved in advance, since clearing a MidiBuffer keeps its storage: block() can then
        // copy events in without allocating, which the allocation counts in the learn test rely
        // on.
        work.ensureSize (4096);
    }

    // Both directions share controller 20 and differ in the value, on either side of 64: 65 is one
    // step forward, 63 one step back. The distance from 64 is the number of steps, so 68 is four
    // forward.
    void mapTicks()
    {
        deck.getParam (T::tickForwardParam).addMidiMapEntry (MidiMapEntry (cc (1, 20, 65), {}));
        deck.getParam (T::tickBackParam).addMidiMapEntry (MidiMapEntry (cc (1, 20, 63), {}));
    }

    void block (const juce::MidiBuffer& midi = {})
    {
        work.clear();
        // The deck may alter the buffer it is given, so it gets a copy of the caller's events. A
        // length of -1 takes all of them.
        work.addEvents (midi, 0, -1, 0);
        audio.clear();
        deck.processBlock (audio, work);
    }

    void blockWith (std::initializer_list<std::pair<juce::MidiMessage, int>> messages)
    {
        juce::MidiBuffer midi;
        for (auto& [m, t] : messages)
            midi.addEvent (m, t);
        block (midi);
    }

    // The adaptor's buffer holds the difference from the deck's base speed, so the base is added
    // to get the speed of the platter.
    float speedAt (int i) { return adaptor.getSpeedBuffer()[i] + deck.getBaseSpeed(); }
    float endSpeed() { return speedAt (adaptor.getSpeedBuffer().size() - 1); }

    // The order matters: members are initialised as declared, and both references are taken from
    // the rig's deck.
    DeckRig rig;
    Turntable& deck;
    TurntableMidiAdaptor& adaptor;
    juce::AudioBuffer<float> audio{ 2, 512 };
    juce::MidiBuffer work;
};
} // namespace

TEST (TurntableMidiAdaptor, PositionTicksGiveTimedSpeeds)
{
    // A step counts as speed 1 when it follows the previous one by 0.5 * 250 + 10 = 135 samples,
    // 0.5 being the sensitivity. The first tick, at sample 100, is measured over 100 + 513 samples
    // and gives 135 / 613, about 0.22.
    const float firstTickSpeed = (0.5f * 250.0f + 10.0f) / (100.0f + 513.0f);
    struct Case
    {
        const char* what;
        int first, firstTime, second, secondTime;
        float expected;
    };
    // From 100 to 235 is 135 samples, so a single step gives 1 and four steps give 4 or -4. Two
    // ticks at one sample have no interval to divide by, and the speed of the first must stand.
    const Case cases[] = {
        { "two single forward ticks", 65, 100, 65, 235, 1.0f },
        { "a four-step forward tick", 65, 100, 68, 235, 4.0f },
        { "a four-step back tick", 63, 100, 60, 235, -4.0f },
        { "two ticks at one sample", 65, 100, 65, 100, firstTickSpeed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiRig r;
        r.mapTicks();
        r.blockWith ({ { cc (1, 20, c.first), c.firstTime }, { cc (1, 20, c.second), c.secondTime } });
        EXPECT_NEAR (r.endSpeed(), c.expected, 1.0e-5);
        for (auto& e : r.adaptor.getPendingEvents())
            EXPECT_LT (e.time, 0.0) << "every event of the block is due";
    }
}

TEST (TurntableMidiAdaptor, SteadyTicksThroughTheControlFilterReachExactlyOneAtEveryRate)
{
    for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        MidiRig r (TurntableMidiAdaptor::modePosition, rate, true);
        r.mapTicks();
        const int blocks = (int)std::ceil (rate / 512.0);
        // An absolute sample position, carried over the block borders. Ticks fall at 100, 235, 370
        // and 505, then at 640, which is offset 128 in the second block. The spacing is in
        // samples, not in time, so the speed is 1 at each rate.
        int nextTick = 100;
        float worst = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            for (; nextTick < (b + 1) * 512; nextTick += 135)
                midi.addEvent (cc (1, 20, 65), nextTick - b * 512);
            r.block (midi);
            // The first half second is left to the control filter to settle. At 44.1 kHz the check
            // starts with block 44, whose first sample is 22528.
            if ((double)b * 512 >= rate * 0.5)
                for (int i = 0; i < 512; ++i)
                    worst = std::max (worst, std::abs (r.speedAt (i) - 1.0f));
        }
        EXPECT_LE (worst, 1.0e-6f);
    }
}

TEST (TurntableMidiAdaptor, HeldStillPlatterStopsAndReleaseDriftsBackAtFriction)
{
    MidiRig r;
    r.mapTicks();
    r.rig.set (T::playParam, 1.0f);
    r.blockWith ({ { cc (1, 20, 65), 100 }, { cc (1, 20, 65), 235 } });
    ASSERT_NEAR (r.endSpeed(), 1.0f, 1.0e-5);

    // No ticks: within 70 ms the platter is held at 0.
    int blocksToZero = 0;
    while (r.adaptor.getSmootherTarget() != 0.0f && blocksToZero < 20)
    {
        r.block();
        ++blocksToZero;
    }
    // The target is 0 by now, and this further block lets the smoothed speed arrive there. It is
    // counted in the limit: 70 ms are about 3087 samples, room for six blocks of 512.
    r.block();
    EXPECT_LE ((blocksToZero + 1) * 512, (int)(44100 * 0.07));
    EXPECT_EQ (r.endSpeed(), 0.0f);
    // A platter that stands still is still held, so the lack of ticks must not end the touch.
    EXPECT_TRUE (r.deck.isMidiTouch());

    // Let go: each block moves the target half way back to the base speed.
    r.deck.getParam (T::frictionParam).setNormalisedValue (0.5f, true, 0.0);
    r.deck.getParam (T::touchParam).setPlainValue (0.0f);
    float expected = 0.0f;
    for (int b = 0; b < 4; ++b)
    {
        r.block();
        // From 0 towards a base speed of 1 with friction 0.5 the targets are 0.5, 0.75, 0.875 and
        // 0.9375.
        expected = (1.0f - expected) * 0.5f + expected;
        EXPECT_FLOAT_EQ (r.adaptor.getSmootherTarget(), expected);
    }
    // Releasing the Touch parameter does not end the deck's MIDI touch at once. It lasts until the
    // drift has come close to the base speed, and the loop is bounded in case it never does.
    for (int b = 0; b < 200 && r.deck.isMidiTouch(); ++b)
        r.block();
    EXPECT_FALSE (r.deck.isMidiTouch());
    EXPECT_NEAR (r.deck.getLastSpeed(), 1.0f, 0.05f);
}

TEST (TurntableMidiAdaptor, VelocityCounterStepsAndWraps)
{
    {
        MidiRig r (TurntableMidiAdaptor::modeVelocity);
        r.deck.getParam (T::touchParam).addMidiMapEntry (MidiMapEntry (cc (1, 30, 0), {}));
        // Here a step after 500 samples is speed 1. The steps fall at 100, 600 and 1100 counted
        // over all blocks, so the intervals 100, 500 and 500 give 5, 1 and 1. The interval must
        // therefore carry over from one block to the next.
        const float expected[] = { 5.0f, 1.0f, 1.0f };
        const int times[] = { 100, 600 - 512, 1100 - 1024 };
        for (int b = 0; b < 3; ++b)
        {
            r.blockWith ({ { cc (1, 30, b + 1), times[b] } });
            EXPECT_NEAR (r.endSpeed(), expected[b], 1.0e-5) << b;
        }
    }
    struct Case
    {
        const char* what;
        int from, to;
        float sign; // 0: no step
    };
    // The counter runs from 0 to 127 and wraps, so 127 and 0 are neighbours. A change that is not
    // one step either way says nothing about direction and gives no speed.
    const Case cases[] = {
        { "127 to 0 is a step forward", 127, 0, 1.0f },
        { "0 to 127 is a step back", 0, 127, -1.0f },
        { "a jump of two is no step", 5, 7, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiRig r (TurntableMidiAdaptor::modeVelocity);
        r.deck.getParam (T::touchParam).addMidiMapEntry (MidiMapEntry (cc (1, 30, 0), {}));
        // Puts the counter at its starting value directly, so the message below is the first step
        // seen.
        r.adaptor.lastControllerValue = (float)c.from;
        r.blockWith ({ { cc (1, 30, c.to), 250 } });
        // The step comes after 250 samples: 500 / 250 = 2, with the sign of its direction.
        EXPECT_NEAR (r.adaptor.getSmootherTarget(), c.sign * 2.0f, 1.0e-5);
        EXPECT_EQ (r.adaptor.lastControllerValue.load(), (float)c.to);
        // The skipped value was remembered all the same. From 5 to 7 is no step, but 8 is then one
        // step on from 7. Without the update the counter would stay out of step after a single
        // lost message.
        if (c.sign == 0.0f)
        {
            r.blockWith ({ { cc (1, 30, c.to + 1), 250 } });
            EXPECT_GT (r.adaptor.getSmootherTarget(), 0.0f) << "the next value is a step";
        }
    }
    {
        SCOPED_TRACE ("steps at one sample and at sample 0");
        MidiRig r (TurntableMidiAdaptor::modeVelocity);
        r.deck.getParam (T::touchParam).addMidiMapEntry (MidiMapEntry (cc (1, 30, 0), {}));
        // A step at sample 0 has no time behind it and must leave the target at 0 instead of
        // dividing by zero.
        r.blockWith ({ { cc (1, 30, 1), 0 } });
        EXPECT_EQ (r.adaptor.getSmootherTarget(), 0.0f);
        r.blockWith ({ { cc (1, 30, 2), 10 }, { cc (1, 30, 3), 10 } });
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (r.speedAt (i)));
        // The interval runs from sample 0 of the last block to sample 10 of this one, 522 samples,
        // giving 500 / 522, about 0.958. The second step at the same sample adds no interval and
        // must not change that.
        EXPECT_NEAR (r.adaptor.getSmootherTarget(), 500.0f / 522.0f, 1.0e-4);
    }
}

TEST (TurntableMidiAdaptor, HerculesJogScalesAndDecays)
{
    MidiRig r (TurntableMidiAdaptor::modeHerculesT7);
    juce::MidiBuffer midi;
    midi.addEvent (cc (3, 9, 3), 10);
    midi.addEvent (juce::MidiMessage::pitchWheel (3, 100), 20);
    juce::MidiBuffer copy (midi);
    r.adaptor.process (copy, 512);
    // process renders and drops the due events; look at the first sample's target instead.
    EXPECT_NEAR (r.adaptor.getSmootherTarget(), (100.0 + 2.0 * 2109.0) / 2109.0 / 3.0, 1.0e-6);

    int decays = 0, firstDecayBlock = -1;
    float last = r.adaptor.getSmootherTarget();
    // The direct process call above counts as block 0. Without further messages the target holds
    // for seven blocks and first shrinks in block 8.
    for (int b = 1; b < 60 && last != 0.0f; ++b)
    {
        r.block();
        const auto now = r.adaptor.getSmootherTarget();
        if (now != last)
        {
            if (firstDecayBlock < 0)
                firstDecayBlock = b;
            ++decays;
            if (now != 0.0f)
                EXPECT_FLOAT_EQ (now, last * 0.75f);
        }
        last = now;
    }
    EXPECT_EQ (firstDecayBlock, 8);
    // 22 decays by a quarter bring 0.6825 down to about 0.0012. The 23rd would give about 0.0009
    // and goes to 0 instead, so the jog comes to a real stop and does not creep on.
    EXPECT_EQ (decays, 23);
    EXPECT_EQ (last, 0.0f);
}

TEST (TurntableMidiAdaptor, HerculesModeButtonsLightTheirDeck)
{
    for (int channel : { 2, 3 })
    {
        SCOPED_TRACE (channel);
        MidiRig r (TurntableMidiAdaptor::modeHerculesT7);
        std::vector<RecordingSink::Sent> sent;
        r.adaptor.setFeedbackSink (std::make_unique<RecordingSink> (sent));
        // The button toggles: the first press switches the light on, the second off.
        for (int press = 0; press < 2; ++press)
            r.blockWith ({ { juce::MidiMessage::noteOn (channel, 7, (juce::uint8)127), 5 } });
        // The messages reach the sink in this call. Until then the presses have only been noted
        // while the audio was processed.
        r.adaptor.handOverToMessageThread();
        ASSERT_EQ (sent.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            // Each press sends two messages, note 7 at position 2 and note 127 at position 4, on
            // the channel the press came from. Off is a note-on with velocity 0, which JUCE counts
            // as a note-on only when asked to, hence the true.
            const auto& m = sent[i].message;
            EXPECT_TRUE (m.isNoteOn (true));
            EXPECT_EQ (m.getChannel(), channel);
            EXPECT_EQ (m.getNoteNumber(), i % 2 == 0 ? 7 : 127);
            EXPECT_EQ (m.getVelocity(), i < 2 ? 127 : 0);
            EXPECT_EQ (sent[i].position, i % 2 == 0 ? 2 : 4);
        }
    }
}

// The controller's output opens only for developer accounts, and only the device whose name is exactly the T7's.
TEST (TurntableMidiAdaptor, FeedbackOpensOnlyTheT7OutputForDevelopers)
{
    struct Outputs : public MidiOutputSource
    {
        juce::Array<juce::MidiDeviceInfo> getDevices() override
        {
            juce::Array<juce::MidiDeviceInfo> devices;
            // A longer name that contains the device's and the same name in lower case must both
            // be passed over.
            devices.add (juce::MidiDeviceInfo ("DJControl Inpulse T7 MIDI 1", "a"));
            devices.add (juce::MidiDeviceInfo ("djcontrol inpulse t7", "b"));
            devices.add (juce::MidiDeviceInfo (TurntableMidiAdaptor::t7DeviceName, "c"));
            return devices;
        }
        std::unique_ptr<MidiFeedbackSink> open (const juce::MidiDeviceInfo& device) override
        {
            opened.add (device.identifier);
            return std::make_unique<RecordingSink> (sent);
        }
        juce::StringArray opened;
        std::vector<RecordingSink::Sent> sent;
    };

    auto shared = MySharedData::getInstance();
    for (bool developer : { false, true })
    {
        SCOPED_TRACE (developer);
        // The current user becomes a developer by having their own address in the list. The list
        // is set before the output is opened, where it decides whether anything opens at all.
        shared->setDeveloperAccounts (developer ? juce::StringArray (shared->getUserEmail()) : juce::StringArray());
        MidiRig r (TurntableMidiAdaptor::modeHerculesT7);
        Outputs outputs;
        r.adaptor.openFeedbackOutput (outputs);
        EXPECT_EQ (outputs.opened, developer ? juce::StringArray ("c") : juce::StringArray());

        r.blockWith ({ { juce::MidiMessage::noteOn (2, 7, (juce::uint8)127), 5 } });
        r.adaptor.handOverToMessageThread();
        // One press makes two messages. Without an open output the press must still be processed,
        // with nothing sent.
        EXPECT_EQ (outputs.sent.size(), developer ? 2u : 0u);
        // The sink writes into outputs, which is destroyed before r because it was declared after
        // it, so the adaptor has to let go of the sink first.
        r.adaptor.setFeedbackSink (nullptr);
    }
    // The shared data outlives this test, so the list is emptied for the ones that follow.
    shared->setDeveloperAccounts ({});
}

TEST (TurntableMidiAdaptor, LearnsTickMessagesWithoutAllocating)
{
    struct Case
    {
        const char* what;
        bool forward;
        int value;
        int learned; // -1: nothing mapped
    };
    // A learned value is reduced to a single step in its direction, for both ways of sending
    // ticks: around 64 (70 becomes 65, 55 becomes 63) and around 0 (5 becomes 1, 120 becomes 127).
    // The last two fit neither way for their direction and are ignored.
    const Case cases[] = {
        { "back 120", false, 120, 127 }, { "back 55", false, 55, 63 },  { "forward 70", true, 70, 65 },
        { "forward 5", true, 5, 1 },     { "back 100", false, 100, -1 }, { "forward 40", true, 40, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiRig r;
        // Gets the first block and its messages out of the way, so that the text found later
        // belongs to this learning.
        r.block();
        runMessages();
        clearShownDisplayMessages();
        auto& param = r.deck.getParam (c.forward ? T::tickForwardParam : T::tickBackParam);
        (c.forward ? r.adaptor.learningForward : r.adaptor.learningBack) = true;
        // Learning times out 5 s after this moment, so it has to be set along with the flag.
        r.adaptor.learnStart = juce::Time::getMillisecondCounter();

        juce::MidiBuffer midi;
        midi.addEvent (cc (1, 20, c.value), 3);
        // The event list is built outside the count, so what is measured is the block as the audio
        // thread would run it.
        const auto allocations = ql::test::countAllocations ([&] { r.block (midi); });
        EXPECT_EQ (allocations, 0u);
        // The mapping reaches the parameter on the adaptor's message-thread timer: wait for it, bounded.
        for (int waited = 0; c.learned >= 0 && !param.isMapped() && waited < 3000; waited += 20)
            runMessages (20);
        // When nothing is to be learned the loop above does not wait at all. This gives a wrong
        // mapping time to show up.
        runMessages();

        if (c.learned < 0)
        {
            EXPECT_FALSE (param.isMapped());
            // An unsuitable value does not end the learning: it goes on waiting for a usable tick.
            EXPECT_TRUE (r.adaptor.learningForward || r.adaptor.learningBack);
            continue;
        }
        EXPECT_FALSE (r.adaptor.learningForward || r.adaptor.learningBack);
        const auto map = param.getMidiMap();
        ASSERT_EQ (map.size(), 1u);
        EXPECT_TRUE (map[0].message.isController());
        EXPECT_EQ (map[0].message.getControllerNumber(), 20);
        EXPECT_EQ (map[0].message.getControllerValue(), c.learned);
        EXPECT_TRUE (displayShows ("Success, mapped Controller 20: " + juce::String (c.learned) + " Channel 1"));
    }

    {
        SCOPED_TRACE ("notes and the Touch message are not learned; 5 s without a tick time out");
        MidiRig r;
        r.deck.getParam (T::touchParam).addMidiMapEntry (MidiMapEntry (cc (1, 21, 0), {}));
        r.block();
        runMessages();
        clearShownDisplayMessages();
        r.adaptor.learningBack = true;
        r.adaptor.learnStart = juce::Time::getMillisecondCounter();
        // Controller 21 already belongs to Touch. Its value 60 is on the back side of 64, as a
        // back tick's would be, so it has to be the mapping that rules it out.
        r.blockWith ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0 }, { cc (1, 21, 60), 1 } });
        runMessages();
        EXPECT_TRUE (r.adaptor.learningBack);
        EXPECT_FALSE (r.deck.getParam (T::tickBackParam).isMapped());

        // Moves the start back by just over 5 s, so the timeout is due in the next block without a
        // real wait.
        r.adaptor.learnStart = juce::Time::getMillisecondCounter() - 5001;
        const auto allocations = ql::test::countAllocations ([&] { r.block(); });
        EXPECT_EQ (allocations, 0u);
        EXPECT_FALSE (r.adaptor.learningBack);
        EXPECT_TRUE (displayShows ("No Messages Recieved - Try Again"));
    }
}

TEST (TurntableMidiAdaptor, ControlFilterFollowsFreqAndBandwidth)
{
    {
        Turntable bare;
        EXPECT_EQ (bare.getMidiAdaptor().getControlCutoff(), 0.0) << "nothing is built before prepare";
    }
    MidiRig r;
    auto& a = r.adaptor;
    // The Q values follow 0.7071 * (1 - 0.8 * bandwidth / 100): 75 leaves 0.4 of it, 0.2828, and
    // 100 leaves 0.2, 0.1414. Q stays above 0 over the whole range.
    for (auto [bw, q] : { std::pair{ 0.0f, 0.7071068 }, { 75.0f, 0.2828427 }, { 100.0f, 0.1414214 } })
    {
        a.getBandwidthParam().setPlainValue (bw);
        a.updateControlFilter();
        EXPECT_NEAR (a.getControlQ(), q, 1.0e-6) << bw;
    }
    a.getFreqParam().setPlainValue (25.0f);
    a.updateControlFilter();
    EXPECT_DOUBLE_EQ (a.getControlCutoff(), 25.0);
    // At a rate of 40 the cutoff of 25 would lie above half the rate, so it is held at 20. The
    // parameter itself is not touched by this.
    a.prepare (40, 512);
    EXPECT_DOUBLE_EQ (a.getControlCutoff(), 20.0) << "at most half the rate";
}

TEST (TurntableMidiAdaptor, SettingsRoundTrip)
{
    juce::ValueTree settings ("turntable0");
    {
        MidiRig r (TurntableMidiAdaptor::modePosition, 44100.0, true);
        r.adaptor.saveSettings (settings);
        auto section = settings.getChildWithName ("TT_MIDIAdaptor");
        ASSERT_TRUE (section.isValid());
        EXPECT_EQ (section["preferredDevice"].toString(), "all");
        // The mode is stored as its number, and position mode is 2. Renumbering the modes would
        // change the meaning of settings already saved.
        EXPECT_EQ ((int)section["midiTouchMode"], 2);
        EXPECT_TRUE ((bool)section["useControl"]);

        r.adaptor.mode = 3;
        r.adaptor.useControlFilter = false;
        r.adaptor.getFreqParam().setInverted (true);
        r.adaptor.saveSettings (settings);
        EXPECT_TRUE (settings.getChildWithName ("Freq").isValid());
        EXPECT_TRUE (settings.getChildWithName ("BW").isValid());
        // The two filter parameters are stored beside the adaptor's section, not inside it.
        EXPECT_FALSE (section.getChildWithName ("Freq").isValid());
    }
    MidiRig restored;
    restored.adaptor.loadSettings (settings);
    // The new rig starts in mode 2, so a 3 can only have come from the settings.
    EXPECT_EQ (restored.adaptor.mode.load(), 3);
    EXPECT_FALSE (restored.adaptor.useControlFilter.load());
    EXPECT_TRUE (restored.adaptor.getFreqParam().isInverted());
    EXPECT_FALSE (restored.adaptor.getBandwidthParam().isInverted());

    // Maps learned on "Freq" and "BW" go into the settings tree the adaptor was loaded from and come back with
    // it, through the tree's XML form.
    juce::ValueTree loaded ("turntable0");
    {
        MidiRig r;
        r.adaptor.loadSettings (loaded);
        r.adaptor.getFreqParam().addMidiMapEntry (MidiMapEntry (cc (1, 21, 0), {}));
        // A different channel and controller from the one on Freq, so that swapped mappings would
        // be noticed.
        r.adaptor.getBandwidthParam().addMidiMapEntry (MidiMapEntry (cc (2, 22, 0), {}));
        r.adaptor.saveSettings (loaded);
    }
    const auto xml = loaded.createXml();
    ASSERT_NE (xml, nullptr);
    MidiRig reread;
    reread.adaptor.loadSettings (juce::ValueTree::fromXml (*xml));
    const auto freqMap = reread.adaptor.getFreqParam().getMidiMap();
    const auto bandwidthMap = reread.adaptor.getBandwidthParam().getMidiMap();
    ASSERT_EQ (freqMap.size(), 1u);
    ASSERT_EQ (bandwidthMap.size(), 1u);
    EXPECT_TRUE (isController (freqMap[0].message, 1, 21));
    EXPECT_TRUE (isController (bandwidthMap[0].message, 2, 22));

    // An unknown mode tracks nothing.
    MidiRig unknown (77);
    unknown.mapTicks();
    // The rig holds the touch only in position mode, so it is set here. The ticks are those that
    // give speed 1 in position mode, which leaves the mode as the one reason for a target of 0.
    unknown.deck.setMidiTouch (true);
    unknown.blockWith ({ { cc (1, 20, 65), 100 }, { cc (1, 20, 65), 235 } });
    EXPECT_EQ (unknown.adaptor.getSmootherTarget(), 0.0f);
}

TEST (TurntableMidiAdaptor, DevicePassOnlyInThePlugins)
{
    // JUCE gives a processor the type set just before its construction, so each call has to come
    // directly before its Turntable. The type is put back afterwards, or later tests would create
    // plugins.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = std::make_unique<Turntable>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto plugin = std::make_unique<Turntable>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    standalone->getMidiAdaptor().listenToDevice ("X");
    plugin->getMidiAdaptor().listenToDevice ("X");
    EXPECT_EQ (standalone->getMidiAdaptor().getPreferredDevice(), "X");
    EXPECT_EQ (plugin->getMidiAdaptor().getPreferredDevice(), "X");

    juce::WeakReference<TurntableMidiAdaptor> weak (&plugin->getMidiAdaptor());
    // The result tells whether the adaptor was still there. The weak reference turns null with the
    // adaptor, so the same call after the reset must return false and touch nothing.
    EXPECT_TRUE (TurntableMidiAdaptor::enableDeviceInputs (weak, "X", nullptr));
    plugin.reset(); // the posted pass runs after the adaptor is gone
    EXPECT_FALSE (TurntableMidiAdaptor::enableDeviceInputs (weak, "X", nullptr));
    runMessages();
}
