// The mixing strip, a player's tempo and sync row and its deck link: layouts, reset values, what the choosers
// set and what the toggles announce.
#include "DeckViewTestSupport.h"

#include "deck/ttControlRowUI.h"
#include "sampler/SyncControl.h"
#include "ui/AudioNodeUI.h"
#include "ui/StyleSheet.h"

using namespace ql::test;

namespace
{
// A reset value is kept as a linear position in the parameter's full range.
float resetPlain (MidiParam& p)
{
    // The default is a share from 0 to 1, so it is stretched over the range: from -12 to 12, a
    // default of 0.5 gives -12 + 0.5 * 24 = 0.
    const auto range = p.getMaxRange();
    return range.start + p.getDefaultValue() * (range.end - range.start);
}

// A ChangeBroadcaster delivers on the message thread and merges messages that are still pending,
// so two changes sent without a pump between them count as one here.
struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST (AudioNodeUI, StaysOneHundredWideAndLaysOutItsStrip)
{
    EditorShowing showing;
    ChannelStrip strip ("out");
    AudioNodeUI node (strip, "Deck Fx");
    EXPECT_EQ (node.getTooltip(), "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more");
    EXPECT_EQ (node.levelIndicator.getName(), "");
    EXPECT_FALSE (node.levelIndicator.getWantsKeyboardFocus());
    EXPECT_EQ (node.muteButton.squareStyle, 0);

    node.setSize (100, 100);
    EXPECT_EQ (node.levelIndicator.getBounds(), juce::Rectangle<int> (5, 20, 40, 76));
    // c = 45, d = 51, e = 100 - 76.5 - 4.
    EXPECT_EQ (node.muteButton.getBounds(), juce::Rectangle<int> (59, 19, 25, 25));
    // The knob ends at 47 + 51 = 98 across and 48 + 51 = 99 down, just inside the 100 x 100 node.
    EXPECT_EQ (node.panSlider.getBounds(), juce::Rectangle<int> (47, 48, 51, 51));

    // The width asked for still counts: the node ends up 100 wide again, but the level indicator
    // goes from 40 to 96 pixels wide.
    node.setSize (60, 100);
    EXPECT_EQ (node.getWidth(), 100);
    EXPECT_EQ (node.levelIndicator.getBounds(), juce::Rectangle<int> (2, 30, 96, 100));

    // "Pan" resets to the centre.
    auto& pan = strip.getPan();
    // Pan is first moved away from its default, so a reset value that followed the current
    // position would fail the check below.
    pan.setPlainValue (pan.getMaxRange().end);
    EXPECT_NEAR (resetPlain (pan), 0.0f, 1.0e-5f);

    // The title box; the text colour is the look and feel's, darkened, from the start: a shown node has nothing
    // left to change.
    OnScreen screen (node, { 0, 0, 100, 100 });
    EXPECT_EQ (node.findColour (StyleSheet::textColourId), node.getLookAndFeel().findColour (StyleSheet::textColourId).darker (0.4f));
    const auto image = render (node);
    const auto box = image.getPixelAt (12, 2), tag = node.findColour (StyleSheet::tagFillColourId);
    // Image pixels hold colours premultiplied by alpha in eight bits, so reading back a
    // translucent colour rounds red and blue more than alpha. Hence the wider tolerance for the
    // colours.
    EXPECT_NEAR (box.getAlpha(), tag.getAlpha(), 4);
    EXPECT_NEAR (box.getRed(), tag.getRed(), 8);
    EXPECT_NEAR (box.getBlue(), tag.getBlue(), 8);
}

TEST (SyncControl, LaysOutAndSetsTheBarLengthAndKey)
{
    EditorShowing showing;
    DeckRig rig (1);
    auto& player = *rig.players[0];
    // Held by pointer because the test later replaces the panel to see what a freshly built one
    // shows.
    auto panel = std::make_unique<SyncControl> (&player);
    EXPECT_EQ (panel->getName(), "Tempo & Key");
    EXPECT_EQ (panel->getLocalBounds(), juce::Rectangle<int> (0, 0, 180, 150));

    // Three columns of 60 fill the width of 180. The sliders end at 22 + 88 = 110, and the
    // choosers run from 130 to the bottom edge at 150.
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { &panel->tempoSlider, { 0, 22, 60, 88 } },   { &panel->lengthChooser, { 0, 130, 60, 20 } },
        { &panel->pitchSlider, { 60, 22, 60, 88 } },  { &panel->keyChooser, { 60, 130, 60, 20 } },
        { &panel->speedSlider, { 120, 22, 60, 88 } },
    };
    for (const auto& [control, bounds] : table)
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();
    EXPECT_EQ (panel->speedSlider.getName(), "Freq");
    EXPECT_EQ (panel->pitchSlider.getName(), "Pitch");

    // Reset values: "Pitch" to 0 semitones, "Tempo" to 1.
    auto& pitch = player.getParam (SamplePlayer::pitchParam);
    auto& tempo = player.getParam (SamplePlayer::tempoParam);
    EXPECT_NEAR (resetPlain (pitch), 0.0f, 1.0e-4f);
    EXPECT_NEAR (resetPlain (tempo), 1.0f, 1.0e-4f);

    // The key chooser: 25 transpositions, +12 first.
    auto& key = panel->keyChooser;
    ASSERT_EQ (key.getNumItems(), 25);
    for (int i = 0; i < 25; ++i)
    {
        // Ids fall as the index rises: index 0 has id 25 and reads " +12", index 12 has id 13 and
        // reads " 0", index 24 has id 1 and reads " -12". No id is 0, which a ComboBox keeps for
        // "nothing selected".
        const int id = 25 - i;
        EXPECT_EQ (key.getItemId (i), id);
        const auto expected = id > 13 ? " +" + juce::String (id - 13) : " " + juce::String (id - 13);
        EXPECT_EQ (key.getItemText (i), expected);
    }
    EXPECT_EQ (key.getItemText (12), " 0");
    // The lock is off before a key is chosen, so the pitch expected below holds for an unlocked
    // player.
    player.getParam (SamplePlayer::syncLockParam).setPlainValue (0.0f);
    // Id 10 stands for 10 - 13 = -3 semitones. The synchronous notification runs the chooser's
    // handler before returning, so the pitch can be read without a pump.
    key.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (pitch.getPlainValue(), -3.0f);

    // "16" bars through the length chooser; a new panel shows it while nothing is selected.
    ASSERT_EQ (panel->lengthChooser.getNumItems(), 8);
    EXPECT_EQ (panel->lengthChooser.getItemText (7), "16");
    // The argument is the item's id, which here equals the number of bars, and not its index 7.
    panel->lengthChooser.setSelectedId (16, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (player.getParam (SamplePlayer::measureLengthParam).getPlainValue(), 16.0f);
    // The new panel is built before the assignment deletes the old one, so for a moment both are
    // attached to the same player.
    panel = std::make_unique<SyncControl> (&player);
    // Id 0 means no item is selected: the new panel shows the stored length through the
    // placeholder text instead of selecting the matching item.
    EXPECT_EQ (panel->lengthChooser.getSelectedId(), 0);
    EXPECT_EQ (panel->lengthChooser.getTextWhenNothingSelected(),
               player.getParam (SamplePlayer::measureLengthParam).getCurrentValueAsText());
    EXPECT_TRUE (panel->lengthChooser.getTextWhenNothingSelected().contains ("16"));
}

TEST (ttControlRowUI, LaysOutShowsTheLinkAndTogglesOnlyAnnounce)
{
    EditorShowing showing;
    DeckRig rig (1);
    auto& player = *rig.players[0];
    ttControlRowUI row (&player);
    EXPECT_EQ (row.getName(), "Turntable Link");
    EXPECT_EQ (row.getTooltip(), "Turntable \nLink this item to a turntable and scratch it");
    EXPECT_EQ (row.getLocalBounds(), juce::Rectangle<int> (0, 0, 130, 100));

    // The platter takes half of the 130 pixels. Two columns of 28 follow, 69 to 97 and 97 to 125,
    // with each toggle under a slider.
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { &row.platter, { 0, 0, 65, 100 } },     { &row.freqSlider, { 69, 0, 28, 50 } },
        { &row.scratchSlider, { 97, 0, 28, 50 } }, { &row.toggle1, { 69, 76, 28, 22 } },
        { &row.toggle2, { 97, 76, 28, 22 } },
    };
    for (const auto& [control, bounds] : table)
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();
    EXPECT_FALSE (row.freqSlider.isEnabled());
    EXPECT_FALSE (row.scratchSlider.isEnabled());
    EXPECT_EQ (row.toggle1.getButtonText(), "I ");
    EXPECT_EQ (row.toggle2.getButtonText(), "II");

    OnScreen screen (row, { 0, 0, 130, 100 });
    // Messages still pending from building and showing the row are delivered now, before the
    // counter listens, so its count starts from the clicks alone.
    pump (50);
    ChangeCounter counter;
    player.addChangeListener (&counter);
    std::vector<float> before;
    for (int i = 0; i < SamplePlayer::numParams; ++i)
        before.push_back (player.getParam (i).getPlainValue());

    PeerMouse mouse (row);
    int expected = 0;
    for (auto* toggle : { &row.toggle1, &row.toggle2 })
    {
        // A child's bounds are in its parent's coordinates, which are the ones the row's mouse
        // expects.
        const auto at = toggle->getBounds().getCentre().toFloat();
        mouse.click (at.x, at.y);
        ++expected;
        // The change arrives asynchronously. Waiting for it before the next click keeps the two
        // announcements from merging into one.
        EXPECT_TRUE (pumpUntil ([&] { return counter.count >= expected; }));
        // The toggles keep showing the link: the player rides the first deck.
        EXPECT_TRUE (row.toggle1.getToggleState());
        EXPECT_FALSE (row.toggle2.getToggleState());
    }
    // The waits above stop as soon as the count is reached, so this extra time lets a surplus
    // announcement arrive and break the exact count of 2.
    pump (50);
    EXPECT_EQ (counter.count, 2);
    for (int i = 0; i < SamplePlayer::numParams; ++i)
        EXPECT_EQ (player.getParam (i).getPlainValue(), before[(size_t) i]) << i;
    // The counter is declared after the rig and is destroyed before it, so it must leave the
    // player's listener list first.
    player.removeChangeListener (&counter);
}

// A fresh instrument's five players all ride its deck, and each one's "Turntable Link" row lights "I"; a player
// on no deck lights neither.
TEST (ttControlRowUI, AFreshInstrumentsPlayersShowTheyRideItsDeck)
{
    EditorShowing showing;
    auto processor = makePluginProcessor();
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
    {
        auto& player = processor->getSamplePlayer (i);
        EXPECT_EQ (player.getLinkedTurntable(), &processor->getDeck()) << i;
        // A new row is built for each player, so the toggles must be right from construction,
        // without a click or a pump.
        ttControlRowUI row (&player);
        EXPECT_TRUE (row.toggle1.getToggleState()) << i;
        EXPECT_FALSE (row.toggle2.getToggleState()) << i;
    }
    auto& loose = processor->getSamplePlayer (4);
    // The link is removed before the row is built, so the row meets a player without a deck from
    // the start.
    loose.setLinkedTurntable (nullptr);
    ttControlRowUI row (&loose);
    EXPECT_FALSE (row.toggle1.getToggleState());
    EXPECT_FALSE (row.toggle2.getToggleState());
    loose.setLinkedTurntable (&processor->getDeck());
}

TEST (SyncControl, TempoSliderFollowsSyncLock)
{
    EditorShowing showing;
    DeckRig rig (1);
    auto& player = *rig.players[0];
    auto& lock = player.getParam (SamplePlayer::syncLockParam);
    // The lock is set before the panel exists, which gives the first check a known starting state.
    lock.setPlainValue (0.0f);
    SyncControl panel (&player);
    OnScreen screen (panel, { 0, 0, 180, 150 });
    EXPECT_TRUE (panel.tempoSlider.isEnabled());

    // The knob's own paints must not undo the state the lock gives it.
    for (const bool locked : { true, false, true })
    {
        SCOPED_TRACE (locked);
        lock.setPlainValue (locked ? 1.0f : 0.0f);
        EXPECT_TRUE (pumpUntil ([&] { return panel.tempoSlider.isEnabled() == ! locked; }));
        // The wait above ends at the first moment the state is right. Painting and pumping
        // afterwards gives a late change the chance to show, and the state is then checked again.
        render (panel);
        pump (50);
        EXPECT_EQ (panel.tempoSlider.isEnabled(), ! locked);
    }
}
