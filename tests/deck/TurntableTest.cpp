// The deck's parameter reactions, its timer, display levels, output, state and settings.
#include "DeckTestSupport.h"

#include "framework/BarClock.h"
#include "rack/EffectsHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ql::test::DeckRig;
using T = Turntable;

namespace
{
// JUCE delivers change messages later, on the message thread, and may merge several into one. The
// count therefore moves only while the message loop runs.
struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Runs the dispatch loop for a limited time so that pending asynchronous messages arrive before a
// check.
void runMessageLoop (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

TEST (Turntable, ParametersInTableOrderWithTheirSetUp)
{
    DeckRig rig (0);
    auto& deck = *rig.deck;
    ASSERT_EQ (deck.getParameters().size(), T::numDeckParams);
    // Tests and deck address parameters by fixed index, so a parameter inserted in the middle
    // would shift all those after it.
    for (int i = 0; i < T::numDeckParams; ++i)
        EXPECT_EQ (deck.getParameters()[i]->getParameterIndex(), i);

    struct Row
    {
        int index;
        const char* name;
        float value;
    };
    // The names here are parameter IDs, which can differ from the displayed name: "syncTrigger" is
    // shown as "Sync" and "freqTarget" as "Scratch".
    const Row rows[] = { { 0, "Play", 1.0f },         { 2, "syncTrigger", 0.0f }, { 3, "slipMode", 1.0f },
                         { 6, "Play Speed", 0.0f },   { 8, "freqTarget", 1.0f },  { 9, "Use Ticks", 1.0f },
                         { 12, "Tempo Shift", 1.0f }, { 14, "Cue1", 0.0f },       { 29, "Clear Cue8", 0.0f },
                         { 31, "Slice Length", 0.015625f }, { 33, "Slice 1", 0.0f }, { 41, "Sensitivity", 100.0f } };
    for (const auto& row : rows)
    {
        EXPECT_EQ (deck.getParam (row.index).getParameterID(), row.name) << row.index;
        EXPECT_NEAR (deck.getParam (row.index).getPlainValue(), row.value, 1e-4f) << row.name;
    }
    EXPECT_EQ (deck.getParam (T::syncTriggerParam).getParamName(), "Sync");
    EXPECT_EQ (deck.getParam (T::freqTargetParam).getParamName(), "Scratch");
    EXPECT_NEAR (deck.getParam (T::frictionParam).getPlainValue(), 0.1955f, 5e-4f);

    for (int i = 0; i < T::numCues; ++i)
    {
        // Each cue is a twelfth of the colour circle on from the last. Its clear button keeps the
        // hue but is dimmed.
        const auto cue = juce::Colours::lime.withRotatedHue ((float)i / 12.0f);
        EXPECT_EQ (deck.getParam (T::firstCueParam + i).getValueObject()->getColour(), cue) << i;
        EXPECT_EQ (deck.getParam (T::firstClearCueParam + i).getValueObject()->getColour(),
                   cue.withSaturation (0.2f).withBrightness (0.2f))
            << i;
    }
    EXPECT_EQ (deck.getInputStrip().getName(), "turntable");
    EXPECT_EQ (deck.getOutputStrip().getMute().triggerMode, 2);
    EXPECT_TRUE (deck.getOutputStrip().getVolume().getValueObject()->timedQueue);
    EXPECT_EQ (deck.getEffectsHost()->getHostName(), "Turntable 1");

    // A settings file without a value resets "Play Speed" to its default: 0 semitones, normal speed.
    deck.getParam (T::playSpeedParam).loadState (juce::ValueTree ("settings"));
    EXPECT_EQ (deck.getParam (T::playSpeedParam).getPlainValue(), 0.0f);
    EXPECT_EQ (deck.getBaseSpeed(), 1.0f);
}

TEST (Turntable, StopSchedulesOneStopPerPlayingPlayerAndReturnsToZero)
{
    DeckRig rig (5);
    for (int p : { 0, 2, 4 })
        rig.play (p, 48000, 100.0);
    rig.set (T::stopParam, 1.0f);
    // Players 1 and 3 are idle and must get no event. For the others, offset 0 puts the stop at
    // the very start of the block.
    for (int p = 0; p < 5; ++p)
    {
        const auto expected = p % 2 == 0 ? 1 : 0;
        ASSERT_EQ (rig.players[(size_t)p]->getNumPendingEvents(), expected) << p;
        if (expected == 1)
        {
            EXPECT_TRUE (rig.players[(size_t)p]->getPendingEvent (0).stop);
            EXPECT_EQ (rig.players[(size_t)p]->getPendingEvent (0).offset, 0.0f);
        }
    }
    // The button resets itself, so the next press is a change of value again.
    EXPECT_EQ (rig.param (T::stopParam), 0.0f);
}

TEST (Turntable, SlicePressLoopsTheBarAndReleaseResyncs)
{
    DeckRig rig (3);
    rig.runSpeed (1);
    rig.play (0, 48000, 100.0);
    rig.play (1, 48000, 100.0);
    // Play mode 0 loops. Player 0 stays one-shot, so the two playing players differ only in what
    // happens on release.
    rig.players[1]->setPlayMode (0);
    rig.set (T::sliceLengthParam, 0.25f);
    ASSERT_EQ (rig.param (T::sliceLengthParam), 0.25f);

    // Slice starts lie an eighth of a bar apart whatever the slice length is, so index 2 begins at
    // 2 / 8 = 0.25. Steps of the slice length would give 0.5.
    rig.deck->getParam (T::firstSliceParam + 2).setNormalisedValue (1.0f, true, 0.0);
    for (int p : { 0, 1 })
    {
        ASSERT_EQ (rig.players[(size_t)p]->getNumSyncJumpPoints(), 1) << p;
        EXPECT_EQ (rig.players[(size_t)p]->getSyncJumpPoint (0), 0.25);
    }
    EXPECT_EQ (rig.players[2]->getNumSyncJumpPoints(), 0);
    EXPECT_EQ (rig.deck->getBarPhase(), 0.25f);
    EXPECT_EQ (rig.param (T::sliceOffsetParam), 0.25f);
    EXPECT_EQ (rig.param (T::sliceTriggerParam), 1.0f);
    // The press moves the deck away from the host's position, so sync can't stay on.
    EXPECT_EQ (rig.param (T::syncTriggerParam), 0.0f);
    // A quarter of the 96000-sample bar.
    EXPECT_EQ (rig.deck->getLoopLength(), 24000.0);
    EXPECT_EQ (rig.deck->getLoopPosition(), 0.0);

    // Counted from here because the player may have been synced before; only the release is of
    // interest.
    const auto syncsBefore = rig.players[1]->getSyncToTempoCount();
    rig.deck->getParam (T::firstSliceParam + 2).setNormalisedValue (0.0f, true, 0.0);
    EXPECT_EQ (rig.deck->getLoopLength(), 0.0);
    EXPECT_GT (rig.players[1]->getSyncToTempoCount(), syncsBefore);
    EXPECT_EQ (rig.players[0]->getSyncToTempoCount(), 0); // one-shot players are not synced
    EXPECT_FLOAT_EQ (rig.deck->getBarPhase(), (float)getBarPhase (rig.head.getPosition()));
    EXPECT_EQ (rig.param (T::sliceTriggerParam), 0.0f);
}

TEST (Turntable, CuesActOnlyOnAFullPressOfTheCurrentPlayer)
{
    DeckRig rig (2);
    auto& player = rig.play (0, 48000, 12000.0);
    auto& cues = player.getCueControl();
    // A negative cue value means empty.
    cues.clearCue (3);

    rig.deck->getParam (T::firstCueParam + 3).setNormalisedValue (0.5f, true, 0.0);
    EXPECT_LT (cues.getCue (3), 0.0f);

    // A full press on an empty cue stores the current position (a quarter of the clip).
    rig.deck->getParam (T::firstCueParam + 3).setNormalisedValue (0.0f, true, 0.0);
    // The button went back to 0 first, so this is a complete new press and not the rest of the
    // half press.
    rig.deck->getParam (T::firstCueParam + 3).setNormalisedValue (1.0f, true, 0.0);
    EXPECT_FLOAT_EQ (cues.getCue (3), 0.25f);

    cues.setCue (5, 0.6f);
    rig.deck->getParam (T::firstClearCueParam + 5).setNormalisedValue (1.0f, true, 0.0);
    EXPECT_LT (cues.getCue (5), 0.0f);

    // A current player without a clip length: nothing.
    DeckRig empty (2);
    // The cue is emptied first, so that a position stored by mistake would show.
    empty.players[0]->getCueControl().clearCue (0);
    empty.deck->getParam (T::firstCueParam).setNormalisedValue (1.0f, true, 0.0);
    EXPECT_LT (empty.players[0]->getCueControl().getCue (0), 0.0f);
}

TEST (Turntable, PlaySpeedDropsSyncAndSyncRealignsTheDeck)
{
    DeckRig rig (0);
    rig.set (T::slipModeParam, 0.0f);
    rig.runSpeed (1);
    rig.set (T::syncTriggerParam, 1.0f);
    // With the phase away from the host's, sync can't come straight back on and hide that the play
    // speed dropped it.
    rig.deck->setBarPhase (0.3f);
    rig.set (T::playSpeedParam, 3.0f);
    EXPECT_EQ (rig.param (T::syncTriggerParam), 0.0f);

    // Tempo shift, mute and play speed are all off their defaults now, so the checks below see
    // sync reset each of them.
    rig.set (T::tempoShiftParam, 1.5f);
    rig.deck->getOutputStrip().getMute().setPlainValue (1.0f);
    // In 4/4, quarter note 5 is one beat into the second bar: (5 mod 4) / 4 = 0.25.
    rig.head.info.setPpqPosition (5.0);
    rig.set (T::syncTriggerParam, 1.0f);

    EXPECT_EQ (rig.deck->getSpeedCurrent(), 1.0f);
    EXPECT_EQ (rig.deck->getSpeedTarget(), 1.0f);
    EXPECT_EQ (rig.deck->getOutputStrip().getMute().getPlainValue(), 0.0f);
    EXPECT_EQ (rig.param (T::pitchShiftParam), 1.0f);
    EXPECT_EQ (rig.param (T::tempoShiftParam), 1.0f);
    EXPECT_EQ (rig.param (T::playSpeedParam), 0.0f);
    EXPECT_EQ (rig.param (T::sliceTriggerParam), 0.0f);
    EXPECT_EQ (rig.deck->getBarPhase(), 0.25f);
    // Sync itself puts the play speed back to 0, and a change of play speed normally drops sync.
    // It must survive its own reset.
    EXPECT_EQ (rig.param (T::syncTriggerParam), 1.0f);
}

TEST (Turntable, TimerFollowsTheFocusedPlayerOfThisDeck)
{
    DeckRig rig (3);
    DeckRig other (1);
    ChangeCounter counter;
    rig.deck->addChangeListener (&counter);

    // The focused sampler is shared by all decks, so a deck has to ignore one that belongs to
    // another.
    other.players[0]->makeFocusedSampler();
    rig.deck->timerCallback();
    // Without running the loop the count would stay 0 even if a message had been sent.
    runMessageLoop();
    EXPECT_EQ (rig.deck->getCurrentPlayer(), rig.players[0].get());
    EXPECT_EQ (counter.count, 0);

    rig.players[2]->makeFocusedSampler();
    rig.deck->timerCallback();
    runMessageLoop();
    EXPECT_EQ (rig.deck->getCurrentPlayer(), rig.players[2].get());
    EXPECT_EQ (counter.count, 1);
    // The counter is destroyed before the deck, which must not keep a pointer to it.
    rig.deck->removeChangeListener (&counter);
}

TEST (Turntable, DisplayLevelsAroundThePlayPositions)
{
    struct Case
    {
        const char* what;
        int players, mode;
        bool playHead;
        double sharedRate;
        float first, last;
        int firstLit;
    };
    // The levels fit (dB + 48) / 51: 0.1 is -20 dB and gives 28 / 51 = 0.549. Two players add up
    // to 0.2, about -13.98 dB, which gives 0.667. The one-shot limit fits points 5760 samples
    // apart with the play position at point 50: point 49 is at 10000 - 5760 = 4240, point 48 at
    // -1520, before the clip starts. In loop mode such points wrap round and stay lit.
    const Case cases[] = {
        { "loop mode", 1, 0, true, 48000.0, 0.549020f, 0.549020f, 0 },
        { "one-shot", 1, 1, true, 48000.0, 0.0f, 0.549020f, 49 },
        { "two players", 2, 0, true, 48000.0, 0.667071f, 0.667071f, 0 },
        { "no play head", 1, 0, false, 48000.0, 0.0f, 0.0f, 100 },
        { "shared rate 0", 1, 0, true, 0.0, 0.0f, 0.0f, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig rig (2);
        for (int p = 0; p < c.players; ++p)
        {
            rig.play (p, 600000, 10000.0).setWaveformLevelForTesting (0.1f);
            rig.players[(size_t)p]->setPlayMode (c.mode);
        }
        if (!c.playHead)
            rig.deck->setPlayHead (nullptr);
        // Set after the rig is built, as only the display should see this rate.
        MySharedData::getInstance()->deviceSetup.sampleRate = c.sharedRate;

        const auto& levels = rig.deck->getDisplayLevels (100, 6.0f);
        ASSERT_EQ (levels.size(), 100u);
        for (int j = 0; j < 100; ++j)
            EXPECT_NEAR (levels[(size_t)j], j < c.firstLit ? 0.0f : c.last, 1e-5f) << j;
    }
    // The shared data outlives the test, so the rate is put back for the tests that follow.
    MySharedData::getInstance()->deviceSetup.sampleRate = 48000.0;
}

TEST (Turntable, OutputIsThePlayersMixAndLeavesOtherChannels)
{
    DeckRig rig (0);
    juce::AudioBuffer<float> block (4, 512);
    // A fixed seed gives the same noise on every run.
    juce::Random random (3);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, random.nextFloat() - 0.5f);
    juce::AudioBuffer<float> original (block);
    juce::MidiBuffer midi;
    // With no players the mix is silence. It must replace the noise in the first two channels, not
    // be added to it, and leave the others bit for bit.
    rig.deck->processHook (block, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (ch, i), 0.0f);
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (ch, i), original.getSample (ch, i));
}

TEST (Turntable, BadHostPositionsGivePhaseZero)
{
    // Run under UBSan: no host value reaches an int conversion unchecked.
    DeckRig rig (0);
    rig.set (T::slipModeParam, 1.0f);
    rig.head.info.setPpqPosition (std::numeric_limits<double>::quiet_NaN());
    // A numerator of 0 makes a bar of zero length, which would otherwise end up as a divisor.
    rig.head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 0, 4 });
    rig.runSpeed (3);
    EXPECT_EQ (getBarPhase (rig.head.getPosition()), 0.0);
    rig.deck->getParam (T::syncTriggerParam).setPlainValue (1.0f);
    EXPECT_EQ (rig.deck->getBarPhase(), 0.0f);

    // Finite but extreme: the position is beyond any integer type, and a beat lasts about 2.9e306
    // samples, which overflows a float.
    rig.head.info.setPpqPosition (1.0e300);
    rig.head.info.setBpm (1.0e-300);
    rig.runSpeed (3);
    // The slice trigger brings the loop calculation in, so the extreme tempo reaches the loop
    // position too.
    rig.deck->getParam (T::sliceTriggerParam).setPlainValue (1.0f);
    rig.runSpeed (3);
    EXPECT_TRUE (std::isfinite (rig.deck->getBarPhase()));
    EXPECT_TRUE (std::isfinite (rig.deck->getLoopPosition()));
}

TEST (Turntable, VinylAdaptorChangesReachTheDecksListeners)
{
    DeckRig rig (1);
    ChangeCounter counter;
    // Messages left over from building the rig are delivered before the counter is attached, so
    // they aren't counted.
    runMessageLoop();
    rig.deck->addChangeListener (&counter);
    rig.deck->getVinylAdaptor().sendChangeMessage();
    // The deck passes the adaptor's message on, and each delivery is asynchronous. The loop waits
    // up to 500 * 10 ms = 5 s but ends with the first message.
    for (int i = 0; i < 500 && counter.count == 0; ++i)
        runMessageLoop (10);
    EXPECT_GT (counter.count, 0);
    rig.deck->removeChangeListener (&counter);
}
