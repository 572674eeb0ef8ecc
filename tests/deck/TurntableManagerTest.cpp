// The crossfader: curve and offset against the formula, sample-accurate cuts, and the manager's state and
// settings.
#include "DeckTestSupport.h"

#include "rack/EffectsHost.h"

#include <gtest/gtest.h>

#include <cmath>

using T = Turntable;

namespace
{
// A manager prepared at 48 kHz with blocks of 512, and no audio device. The sample positions in
// the tests depend on these two numbers: at 48 kHz the crossfader's half-millisecond ramp is 24
// samples long.
struct ManagerRig
{
    explicit ManagerRig (int decks = 2)
    {
        // The shared device setup gets the same rate and block size as prepareToPlay below, and
        // gets them before the decks are created, so both sources agree from the start.
        auto shared = MySharedData::getInstance();
        shared->deviceSetup.sampleRate = 48000.0;
        shared->deviceSetup.bufferSize = 512;
        manager.createTurntables (decks);
        manager.prepareToPlay (48000.0, 512);
    }

    // Runs one block of the crossfader and returns its position per sample, 512 values. Timed
    // events pushed beforehand are placed by their sample within this block.
    const float* block()
    {
        manager.updateCrossfader (buffer);
        return manager.getCrossfaderBuffer();
    }

    // Lets the ramp towards a newly set value finish, so that a later gain or position is the
    // resting one. The ramp takes 24 samples and three blocks are 1536.
    void settle (int blocks = 3)
    {
        for (int b = 0; b < blocks; ++b)
            block();
    }

    // Reads the deck's gain buffer from the latest block. The default sample 511 is the last one
    // of the block, the furthest along any ramp.
    float gain (int deck, int sample = 511) { return manager.getTurntable (deck)->getGainBuffer()[sample]; }

    TurntableManager manager;
    juce::AudioBuffer<float> buffer{ 2, 512 };
};

void expectClose (float actual, double expected, const char* what)
{
    // The tolerance is 0.1 % of the expected gain but at least 1e-5, so an expected 0 still has
    // some room. For 0.601214 it is about 0.0006, for 3.16e-5 it is the floor of 1e-5.
    EXPECT_NEAR (actual, expected, std::max (1e-5, std::abs (expected) * 1e-3)) << what;
}

// A cut button moved the way learned MIDI moves it: value and timed entry at the event's sample.
void press (MidiParam& cut, float value, double time)
{
    cut.setNormalisedValue (value, true, time);
}
} // namespace

TEST (TurntableManager, CrossfaderCurveAndOffsetGiveTheDeckGains)
{
    struct Case
    {
        float x;
        double deck0, deck1, deck0Linear, deck1Linear;
    };
    // The figures fit gain = 10^(-5 t^curve), where t runs from 0 at the start of the fade to 1 at
    // the far end. With the default curve of 4.5 deck 0 fits t = (x - 0.6) / 0.4: at x = 0.8, t is
    // 0.5, 0.5^4.5 is 0.0442 and the gain 0.6012. With offset 0 and curve 1, t is x itself: at 0.2
    // the gain is 10^-1 = 0.1. Deck 1 is the mirror image, using 1 - x. At the ends the silent
    // deck is exactly 0, and 0.0005 already counts as the end.
    const Case cases[] = {
        { 0.0f, 1, 0, 1, 0 },
        { 0.0005f, 1, 0, 1, 0 },
        { 0.2f, 1, 0.601214, 0.1, 0.0001 },
        { 0.5f, 1, 1, 0.00316228, 0.00316228 },
        { 0.7f, 0.977765, 1, 0.000316228, 0.0316228 },
        { 0.8f, 0.601214, 1, 0.0001, 0.1 },
        { 0.9f, 0.0426502, 1, 3.16228e-5, 0.316228 },
        { 0.95f, 0.00181295, 1, 1.77828e-5, 0.562341 },
        { 1.0f, 0, 1, 0, 1 },
    };
    ManagerRig defaults, linear;
    linear.manager.getOffsetParam().setPlainValue (0.0f);
    linear.manager.getCurveParam().setPlainValue (1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        for (auto* rig : { &defaults, &linear })
        {
            rig->manager.getCrossfaderParam().setPlainValue (c.x);
            rig->settle();
        }
        expectClose (defaults.gain (0), c.deck0, "deck 0");
        expectClose (defaults.gain (1), c.deck1, "deck 1");
        expectClose (linear.gain (0), c.deck0Linear, "deck 0, offset 0, curve 1");
        expectClose (linear.gain (1), c.deck1Linear, "deck 1, offset 0, curve 1");
    }

    // Offset 1 leaves no range to fade over: deck 0 keeps its full gain at 0.999 and drops to 0 at
    // 1. This is also the case where a fade range of 1 - offset would be zero.
    ManagerRig full;
    full.manager.getOffsetParam().setPlainValue (1.0f);
    full.manager.getCrossfaderParam().setPlainValue (0.999f);
    full.settle();
    expectClose (full.gain (0), 1.0, "offset 1 at 0.999");
    full.manager.getCrossfaderParam().setPlainValue (1.0f);
    full.settle();
    expectClose (full.gain (0), 0.0, "offset 1 at 1");

    // The deck's strip volume is part of the same gain buffer. The crossfader rests at its middle,
    // where the default curve gives 1, so what remains is 10^(-6/20) = 0.501187.
    ManagerRig quieter;
    quieter.manager.getTurntable (0)->getOutputStrip().getVolume().setPlainValue (-6.0f);
    quieter.settle();
    expectClose (quieter.gain (0), 0.501187, "volume -6 dB");
}

// The crossfader view's queue gets the deck's crossfader gain, as (2 g - 1) 0.9, whenever the reported gain changes
// and at every 100th sample: a block of 512 held still gives six equal values, a moving one a value per changed
// sample on top.
TEST (TurntableManager, CrossfaderDisplayGetsTheGainOnChangesAndEveryHundredSamples)
{
    ManagerRig rig;
    rig.manager.getCrossfaderParam().setPlainValue (0.8f);
    rig.settle (20);
    auto& queue = rig.manager.getTurntable (0)->getCrossfadeDisplayQueue();
    float values[1000];
    // Empties the queue of what the settling blocks left in it, so that the next read counts the
    // values of a single block.
    queue.read (values, 1000);

    rig.block();
    ASSERT_EQ (queue.read (values, 1000), 6);
    // The comparison is exact, so the formula has to stay in float as written. At 0.8 the gain is
    // 0.6012 and the displayed value (1.2024 - 1) * 0.9 = 0.182.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (values[i], (2.0f * rig.gain (0) - 1.0f) * 0.9f) << i;

    rig.manager.getCrossfaderParam().setPlainValue (0.9f);
    rig.block();
    const auto moving = queue.read (values, 1000);
    EXPECT_GT (moving, 6 + 10); // the crossfader's half-millisecond ramp changes the gain at 24 samples
    // One value per sample is the ceiling: a sample that both changes the gain and is a hundredth
    // one must not be queued twice.
    EXPECT_LE (moving, 512);
    // Once the ramp is over and the queue drained, a block is back to six values, now for the new
    // gain.
    rig.settle (20);
    queue.read (values, 1000);
    rig.block();
    ASSERT_EQ (queue.read (values, 1000), 6);
    EXPECT_EQ (values[5], (2.0f * rig.gain (0) - 1.0f) * 0.9f);
}

TEST (TurntableManager, CutWithinOneBlockIsSampleAccurateAndDropsAutomation)
{
    for (bool inverted : { false, true })
    {
        SCOPED_TRACE (inverted);
        ManagerRig rig (1);
        auto& crossfade = rig.manager.getCrossfaderParam();
        crossfade.setPlainValue (0.3f);
        rig.settle();
        // Inverting must leave the plain value at 0.3, as the assert below checks. The expected
        // samples are then the same in both passes, so neither the timed values nor the cut may be
        // flipped.
        crossfade.setInverted (inverted);
        ASSERT_NEAR (crossfade.getPlainValue(), 0.3f, 1e-6f);

        // Button 2 cuts to position 1 at sample 100 and lets go at 300. The timed 0.9 at 200 falls
        // while it is held and must be dropped, whereas the 0.1 at 400 comes after the release and
        // must be followed.
        press (rig.manager.getCutParam (2), 1.0f, 100.0);
        press (rig.manager.getCutParam (2), 0.0f, 300.0);
        crossfade.getValueObject()->pushTimedValue (0.9f, 200.0f);
        crossfade.getValueObject()->pushTimedValue (0.1f, 400.0f);
        const auto* x = rig.block();

        EXPECT_NEAR (x[99], 0.3f, 1e-6f);
        // The first ramp step lands on the event's own sample: 0.3 + 0.7 / 24 = 0.329167. The 24th
        // step, at sample 123, is the target itself.
        EXPECT_NEAR (x[100], 0.329167f, 1e-5f);
        for (int i = 123; i < 300; ++i)
            ASSERT_EQ (x[i], 1.0f) << i;
        // The way back starts from 1 towards the position held before the press: 1 - 0.7 / 24 =
        // 0.970833. Had the timed 0.9 been kept, the ramp would aim there instead of 0.3.
        EXPECT_NEAR (x[300], 0.970833f, 1e-5f);
        for (int i = 323; i < 400; ++i)
            ASSERT_NEAR (x[i], 0.3f, 1e-6f) << i;
        // Automation ramps as well: 0.3 - 0.2 / 24 = 0.291667, arriving at 0.1 on sample 423.
        EXPECT_NEAR (x[400], 0.291667f, 1e-5f);
        for (int i = 423; i < 512; ++i)
            ASSERT_NEAR (x[i], 0.1f, 1e-6f) << i;
        // With no button held any more, -1 is expected in place of a saved position.
        EXPECT_EQ (rig.manager.getSavedCrossfade(), -1.0);
    }
}

TEST (TurntableManager, CutHeldAcrossBlocks)
{
    ManagerRig rig (1);
    auto& crossfade = rig.manager.getCrossfaderParam();
    crossfade.setPlainValue (0.3f);
    rig.settle();

    press (rig.manager.getCutParam (2), 1.0f, 100.0);
    // This value comes in the block of the press, after it, and is dropped: the block still ends
    // at 1.
    crossfade.getValueObject()->pushTimedValue (0.8f, 400.0f);
    auto* x = rig.block();
    EXPECT_EQ (x[511], 1.0f);

    // In a later block with the button still down, a timed value does move the crossfader, from
    // sample 200 on.
    crossfade.getValueObject()->pushTimedValue (0.6f, 200.0f);
    x = rig.block();
    EXPECT_EQ (x[199], 1.0f);
    EXPECT_NEAR (x[300], 0.6f, 1e-6f);

    // The release goes back to the 0.3 saved at the press, not to the 0.6 automated since. A ramp
    // begun at sample 50 arrives at 50 + 23 = 73, so sample 72 must still differ.
    press (rig.manager.getCutParam (2), 0.0f, 50.0);
    x = rig.block();
    EXPECT_NEAR (x[73], 0.3f, 1e-6f);
    EXPECT_NE (x[72], 0.3f);
}

TEST (TurntableManager, StackedCutsFollowTheLowestHeldButton)
{
    ManagerRig rig (1);
    rig.manager.getCrossfaderParam().setPlainValue (0.3f);
    rig.settle();

    // Buttons 0, 1 and 2 stand for the positions 0, 0.5 and 1. From 0.3 the ramp that starts at
    // sample 10 reaches 0 at 33.
    press (rig.manager.getCutParam (0), 1.0f, 10.0);
    auto* x = rig.block();
    EXPECT_EQ (x[33], 0.0f);
    EXPECT_GT (x[32], 0.0f);

    // Pressed while button 0 is still down, button 1 moves the position on to 0.5.
    press (rig.manager.getCutParam (1), 1.0f, 20.0);
    x = rig.block();
    EXPECT_EQ (x[511], 0.5f);

    // Letting go of button 0 with button 1 still held must not disturb a single sample, hence the
    // exact check over the whole block.
    press (rig.manager.getCutParam (0), 0.0f, 30.0);
    x = rig.block();
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (x[i], 0.5f) << i;

    // The last release returns to 0.3, the position before the first press. The second press must
    // therefore not have overwritten the saved position with 0.
    press (rig.manager.getCutParam (1), 0.0f, 40.0);
    x = rig.block();
    EXPECT_NEAR (x[63], 0.3f, 1e-6f);
    EXPECT_NE (x[62], x[63]);
}

TEST (TurntableManager, StateRoundTripRestoresTheDeckAndResetsItsTransport)
{
    // The saving rig is destroyed before the loading one exists, so what comes back can have come
    // through the tree alone.
    juce::ValueTree session ("session");
    {
        ManagerRig rig (1);
        auto& deck = *rig.manager.getTurntable (0);
        deck.getParam (T::sliceLengthParam).setPlainValue (0.25f);
        deck.getParam (T::tempoShiftParam).setPlainValue (1.5f);
        deck.getParam (T::playSpeedParam).setPlainValue (5.0f);
        deck.getParam (T::touchParam).setPlainValue (1.0f);
        deck.getEnabledParam().setPlainValue (0.0f);
        rig.manager.saveState (session);
    }
    EXPECT_TRUE (session.getChildWithName ("turntableManager").getChildWithName ("Turntable0").isValid());

    ManagerRig fresh (1);
    fresh.manager.loadState (session);
    auto& deck = *fresh.manager.getTurntable (0);
    EXPECT_EQ (deck.getParam (T::sliceLengthParam).getPlainValue(), 0.25f);
    EXPECT_NEAR (deck.getParam (T::tempoShiftParam).getPlainValue(), 1.5f, 1e-5f);
    // Slice length and tempo shift are restored, but the transport starts afresh: the saved speed
    // 5, touch 1 and enabled 0 come back as 0, 0 and 1, with the sync trigger on.
    EXPECT_EQ (deck.getParam (T::syncTriggerParam).getPlainValue(), 1.0f);
    EXPECT_EQ (deck.getParam (T::sliceTriggerParam).getPlainValue(), 0.0f);
    EXPECT_EQ (deck.getParam (T::playSpeedParam).getPlainValue(), 0.0f);
    EXPECT_EQ (deck.getParam (T::touchParam).getPlainValue(), 0.0f);
    EXPECT_EQ (deck.getEnabledParam().getPlainValue(), 1.0f);
}

TEST (TurntableManager, SettingsRoundTripAndLayout)
{
    juce::ValueTree settings ("settings");
    {
        ManagerRig rig (1);
        auto& deck = *rig.manager.getTurntable (0);
        rig.manager.getCurveParam().setPlainValue (2.0f);
        rig.manager.getOffsetParam().setPlainValue (0.3f);
        rig.manager.getCrossfaderParam().setPlainValue (0.8f);
        deck.getParam (T::frictionParam).setPlainValue (0.5f);
        deck.getParam (T::sensitivityParam).setPlainValue (150.0f);
        deck.getParam (T::playParam).setPlainValue (0.0f);
        rig.manager.saveSettings (settings);
    }
    const auto tt = settings.getChildWithName ("ttManager");
    ASSERT_TRUE (tt.isValid());
    // Names in a ValueTree are case sensitive. Settings use "ttManager" and "turntable0", the
    // session state "turntableManager" and "Turntable0". Friction is a deck parameter, yet its
    // node sits directly under the manager's.
    EXPECT_TRUE (tt.getChildWithName ("turntable0").isValid());
    EXPECT_TRUE (tt.getChildWithName ("Friction").isValid());
    EXPECT_TRUE (tt.getChildWithName ("CrossfadeCurve").isValid());

    ManagerRig fresh (1);
    fresh.manager.loadSettings (settings);
    auto& deck = *fresh.manager.getTurntable (0);
    EXPECT_NEAR (fresh.manager.getCurveParam().getPlainValue(), 2.0f, 1e-5f);
    EXPECT_NEAR (fresh.manager.getOffsetParam().getPlainValue(), 0.3f, 1e-5f);
    // The crossfader position is not a setting: 0.8 was set before saving, and the fresh manager
    // stays in the middle.
    EXPECT_EQ (fresh.manager.getCrossfaderParam().getPlainValue(), 0.5f);
    EXPECT_NEAR (deck.getParam (T::frictionParam).getPlainValue(), 0.5f, 1e-4f);
    EXPECT_NEAR (deck.getParam (T::sensitivityParam).getPlainValue(), 150.0f, 1e-3f);
    EXPECT_EQ (deck.getParam (T::playParam).getPlainValue(), 0.0f);

    EXPECT_EQ (deck.getParam (T::playParam).getValueObject()->getColour(), juce::Colours::green);
    EXPECT_EQ (deck.getParam (T::stopParam).getValueObject()->getColour(), juce::Colours::blue);
    EXPECT_EQ (deck.getParam (T::fastForwardParam).getValueObject()->getColour(), juce::Colours::yellowgreen);
    EXPECT_EQ (deck.getParam (T::rewindParam).getValueObject()->getColour(), juce::Colours::yellowgreen);
    EXPECT_EQ (deck.getParam (T::syncTriggerParam).getValueObject()->getColour(), juce::Colours::goldenrod);
}

// As the settings pass and the settings file see them: settings loaded, MIDI learned and a cut button inverted,
// settings saved to a file and read by a fresh instance: the crossfader's and every cut button's mapping and
// inverted flag come back.
TEST (TurntableManager, SettingsKeepTheMidiMappingsOfTheCrossfaderAndTheCutButtons)
{
    // Notes 60, 61 and 62, one per button, so that a mapping restored to the wrong button is
    // noticed.
    const auto noteFor = [] (int i) { return juce::MidiMessage::noteOn (1, 60 + i, 1.0f); };
    juce::MemoryOutputStream file;
    {
        juce::ValueTree settings ("settings");
        ManagerRig rig (1);
        rig.manager.loadSettings (settings);
        rig.manager.getCrossfaderParam().addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::controllerEvent (1, 7, 0)));
        for (int i = 0; i < 3; ++i)
        {
            rig.manager.getCutParam (i).addMidiMapEntry (MidiMapEntry::fromMessage (noteFor (i)));
            // Inverting the middle button alone shows that the flag is kept per button.
            rig.manager.getCutParam (i).setInverted (i == 1);
        }
        rig.manager.saveSettings (settings);
        settings.writeToStream (file);
    }

    ManagerRig fresh (1);
    fresh.manager.loadSettings (juce::ValueTree::readFromData (file.getData(), file.getDataSize()));
    ASSERT_TRUE (fresh.manager.getCrossfaderParam().isMapped());
    for (int i = 0; i < 3; ++i)
    {
        auto& cut = fresh.manager.getCutParam (i);
        const auto map = cut.getMidiMap();
        // Exactly one entry: loading must neither lose the mapping nor add it twice.
        ASSERT_EQ (map.size(), 1u) << i;
        EXPECT_TRUE (map[0].isSameMapping (MidiMapEntry::fromMessage (noteFor (i)))) << i;
        EXPECT_EQ (cut.isInverted(), i == 1) << i;
    }
}

TEST (TurntableManager, BadSettingsLeaveSafeValues)
{
    // JUCE converts the text "abc" to the number 0, below the curve's range of 1 to 6, and 1.0e9
    // lies far above it. Both must end up inside.
    for (juce::var bad : { juce::var ("abc"), juce::var (1.0e9) })
    {
        juce::ValueTree settings ("settings");
        // The value sits one level deeper than the parameter's node, in a child of the same name.
        auto node = settings.getOrCreateChildWithName ("ttManager", nullptr)
                        .getOrCreateChildWithName ("CrossfadeCurve", nullptr)
                        .getOrCreateChildWithName ("CrossfadeCurve", nullptr);
        node.setProperty ("value", bad, nullptr);
        ManagerRig rig (1);
        rig.manager.loadSettings (settings);
        const auto c = rig.manager.getCurveParam().getPlainValue();
        EXPECT_GE (c, 1.0f);
        EXPECT_LE (c, 6.0f);
    }

    // Loading from an empty tree creates the manager's node in it and leaves the curve at its
    // default of 4.5. Loading an empty session likewise creates the deck's node, and still
    // switches the sync trigger on.
    juce::ValueTree empty ("settings");
    ManagerRig rig (1);
    rig.manager.loadSettings (empty);
    EXPECT_TRUE (empty.getChildWithName ("ttManager").isValid());
    EXPECT_NEAR (rig.manager.getCurveParam().getPlainValue(), 4.5f, 1e-5f);

    juce::ValueTree session ("session");
    rig.manager.loadState (session);
    EXPECT_TRUE (session.getChildWithName ("turntableManager").getChildWithName ("Turntable0").isValid());
    EXPECT_EQ (rig.manager.getTurntable (0)->getParam (T::syncTriggerParam).getPlainValue(), 1.0f);
}

TEST (TurntableManager, DecksAreNamedAndTheFocusedItemFollowsTheFirst)
{
    ManagerRig rig (2);
    // Host names count from 1 while deck indices count from 0, so deck 1 is "Turntable 2".
    EXPECT_EQ (rig.manager.getTurntable (1)->getEffectsHost()->getHostName(), "Turntable 2");
    EXPECT_EQ (rig.manager.getFocusedItem().getHost(), rig.manager.getTurntable (0)->getEffectsHost());
    EXPECT_EQ (rig.manager.getFocusedItem().itemName.toString(), "focused item");
    EXPECT_EQ (rig.manager.getTurntable (1)->getDeckIndex(), 1);
}
