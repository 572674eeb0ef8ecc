// The player's effects host (its panels, rack rows and mirror parameters) and the adaptor that turns changes of
// the player's parameters into transport actions.
#include "deck/LoopRoller.h"
#include "deck/TurntableEffectsHost.h"
#include "deck/ttControlRowUI.h"
#include "framework/AudioCallbackScope.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "modulation/ADSR_ControlUI.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsRack.h"
#include "sampler/CueControlUI.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "sampler/SamplePlayerUI.h"
#include "sampler/SimpleHolder.h"
#include "sampler/SyncControl.h"
#include "ui/AudioNodeUI.h"

#include "framework/SharedDataTestSupport.h"
#include "PlayerTestSupport.h"
#include "../rack/HostViewsTestSupport.h"

#include <gtest/gtest.h>

using ql::test::PlayerRig;
using ql::test::pumpUntil;
using SP = SamplePlayer;

namespace
{
// 96000 frames last two seconds at 48000 Hz, the length for which the loading tests expect a guess
// of one bar.
constexpr int bar = 96000;

// Reports a host of another type with EXPECT_NE, because the ASSERT macros return without a value
// and cannot be used in a function that returns a reference.
SamplePlayerEffectsHost& hostOf (SamplePlayer& p)
{
    auto* host = dynamic_cast<SamplePlayerEffectsHost*> (p.getEffectsHost());
    EXPECT_NE (host, nullptr);
    return *host;
}

// Replaces the rig's input by a constant level on channels 0 and 1, so a block needs at least two
// channels. The value is captured by copy because the lambda stays in the rig after this function
// has returned.
void feedConstant (PlayerRig& rig, float value)
{
    rig.input = [value] (juce::AudioBuffer<float>& block, juce::int64)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, block.getNumSamples());
    };
}

// Empties a parameter's names, as no parameter of the player's own table does.
struct NameEraser : public MidiParam
{
    // Takes the member's address through the derived class, which is how an inherited protected
    // member can be named. The pointer then applies to any MidiParam, so no NameEraser object is
    // ever made and no cast is needed.
    static void erase (MidiParam& param)
    {
        const auto setNames = &NameEraser::setNamesDirectly;
        (param.*setNames) ({}, {});
    }
};

// A host's automation write: the parameter's listeners hear it even when the value does not change.
void hostWrite (SamplePlayer& p, int index, float value)
{
    // The value is the normalised one from 0 to 1, not the plain value that setPlainValue takes.
    p.getParam (index).setValueNotifyingHost (value);
}
} // namespace

//==============================================================================
TEST (SamplePlayerEffectsHost, PanelsByIndex)
{
    // The player has no deck here: the panels the deck draws come from the maker every deck hands over.
    SamplePlayerEffectsHost::setDeckPanelMaker (&TurntableEffectsHost::createPlayerPanel);
    PlayerRig rig;
    auto& p = *rig.player;
    auto& host = hostOf (p);
    // The order matters: the name at an index belongs to the check at the same index in the list
    // below, eight of each.
    const juce::StringArray names { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Turntable", "Effects Rack", "ADSR" };
    EXPECT_EQ (host.getPanelNames(), names);

    // Each check looks at the type first and then at what the panel is bound to, so a panel of the
    // right class that shows another player or host fails too. The loop roller must also report
    // that it has no deck.
    ql::test::expectPanels (
        host,
        { [&] (juce::Component* c) { auto* a = dynamic_cast<AudioNodeUI*> (c); return a != nullptr && &a->getStrip() == &p.getOutputStrip() && a->getTitle() == host.displayName; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<SamplePlayerUI*> (c); return a != nullptr && &a->getPlayer() == &p; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<SyncControl*> (c); return a != nullptr && a->getSampler() == &p; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<CueControlUI*> (c); return a != nullptr && a->getSampler() == &p; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<LoopRoller*> (c); return a != nullptr && a->getSampler() == &p && a->getDeck() == nullptr; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<ttControlRowUI*> (c); return a != nullptr && a->getSampler() == &p; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<EffectsRack*> (c); return a != nullptr && a->getHost() == &host; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<ADSR_ControlUI*> (c); return a != nullptr && &a->getEnvelope() == &p.getEnvelope(); } },
        p);
    ql::test::expectPanelsPaintOnScreen (host);
}

TEST (SamplePlayerEffectsHost, RowsHoldTheStripAndTransportThenControlsThenOneRowPerSlot)
{
    PlayerRig rig;
    auto& host = hostOf (*rig.player);
    // Asking for slot 2 brings the slots up to that index into being, so the host then has three:
    // 0, 1 and 2. The loop below uses getExistingSlot, which is meant for slots that are already
    // there.
    host.getSlot (2);
    ASSERT_EQ (host.getNumSlots(), 3);

    // The rows belong to this object; the reference on the next line is good only as long as it
    // lives.
    const auto owned = ql::test::makeRows (host);
    const auto& rows = *owned;
    // With three slots this makes six rows: the strip, the transport, the controls, then slot i at
    // row 3 + i.
    ASSERT_EQ (rows.size(), 3 + host.getNumSlots());
    auto* strip = dynamic_cast<SimpleHolder*> (rows[0]);
    auto* transport = dynamic_cast<SimpleHolder*> (rows[1]);
    // Both pointers are followed in the next two checks, so a failed cast has to end the test
    // here.
    ASSERT_TRUE (strip != nullptr && transport != nullptr);
    EXPECT_NE (dynamic_cast<AudioNodeUI*> (strip->getChild()), nullptr);
    EXPECT_NE (dynamic_cast<SamplePlayerUI*> (transport->getChild()), nullptr);
    EXPECT_EQ (dynamic_cast<ControlsContainer*> (rows[2])->getHost(), &host);
    for (int i = 0; i < host.getNumSlots(); ++i)
        EXPECT_EQ (dynamic_cast<EffectRowUI*> (rows[3 + i])->getSlot(), host.getExistingSlot (i).get());

    SimpleHolder holder (new juce::Component());
    holder.setSize (200, 100);
    // The child sits 4 pixels in from each side: 200 - 2 * 4 = 192 wide and 100 - 2 * 4 = 92 high.
    EXPECT_EQ (holder.getChild()->getBounds(), juce::Rectangle<int> (4, 4, 192, 92));
}

TEST (SamplePlayerEffectsHost, MirrorsEveryPlayerParameter)
{
    PlayerRig rig;
    auto& p = *rig.player;
    auto& host = hostOf (p);
    // Checked before the loop, which indexes the host's parameters up to numParams.
    ASSERT_EQ (host.params.size(), SP::numParams);
    for (int i = 0; i < SP::numParams; ++i)
    {
        EXPECT_EQ (host.params[i]->getName (100), p.getParam (i).getName (100)) << i;
        EXPECT_EQ (host.params[i]->getValueObject(), p.getParam (i).getValueObject()) << i;
    }

    // Writes through the mirror and reads from the player, so the two are linked and not merely
    // equal at the start. The tolerance allows for rounding on the way through the normalised
    // value.
    host.params[SP::speedParam]->setPlainValue (7.0f);
    EXPECT_NEAR (p.getParam (SP::speedParam).getPlainValue(), 7.0f, 1e-4f);

    // A player whose parameter lost its name is mirrored under "invalid".
    NameEraser::erase (p.getParam (SP::sliceOffsetParam));
    // A second host is needed: the first was built while the parameter still had its name.
    SamplePlayerEffectsHost other (&p);
    EXPECT_EQ (other.params[SP::sliceOffsetParam]->getName (100), "invalid");
}

//==============================================================================
TEST (SamplePlayerMidiAdaptor, ClearCueEmptiesItsCueOnlyAtFullValue)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setCue (2, 0.5f);
    // The clear parameters run parallel to the cues, so the offset 2 addresses the cue set above.
    // Half value must leave it alone; only the write of 1.0 empties it, which reads back as -1.
    hostWrite (p, SP::firstClearCueParam + 2, 0.5f);
    EXPECT_EQ (p.getCueControl().getCue (2), 0.5f);
    hostWrite (p, SP::firstClearCueParam + 2, 1.0f);
    EXPECT_EQ (p.getCueControl().getCue (2), -1.0f);
}

TEST (SamplePlayerMidiAdaptor, RecordStartsEndsAndStacks)
{
    struct Row
    {
        int mode;
        bool stillRecording;
        int state;
    };
    // The second press on record differs by mode. In mode 0 the player goes on recording and its
    // state is armed; in mode 1 the take ends within the next run and the state is idle.
    for (const auto& row : { Row { 0, true, SP::armed }, Row { 1, false, SP::idle } })
    {
        SCOPED_TRACE (row.mode);
        PlayerRig rig (512);
        auto& p = *rig.player;
        p.setPlayMode (row.mode);
        p.serviceRequestsForTesting();
        feedConstant (rig, 0.5f);

        hostWrite (p, SP::recordParam, 1.0f);
        // The write only asks for a recording. It begins when audio is next processed, which is
        // why the same check succeeds after the run that follows.
        EXPECT_FALSE (p.isLiveRecording());
        rig.run();
        ASSERT_TRUE (p.isLiveRecording());
        rig.run (9);

        hostWrite (p, SP::recordParam, 1.0f);
        // Read after the second press but before the next run. The finished take has to be exactly
        // this long, so it holds the input from the first run on and nothing from the run that
        // ends it.
        const auto fed = rig.fed;
        rig.run();
        EXPECT_EQ (p.isLiveRecording(), row.stillRecording);
        EXPECT_EQ (p.getTransportState(), row.state);
        // Only mode 1 has a finished clip to measure; in mode 0 the recording is still going on.
        if (row.mode == 1)
            EXPECT_EQ (p.getClip().buffer.getNumSamples(), fed);
    }
}

TEST (SamplePlayerMidiAdaptor, RecordOnALoadedPlayerStacksFromThePlayPositionAndStackKeepsTheWritePosition)
{
    {
        PlayerRig rig (512);
        auto& p = *rig.player;
        p.setClipForTesting (ql::test::makeStepClip (bar, bar));
        p.startForTesting (1000.0);
        // With a clip loaded, record does not start a new take. It switches on stacking, raises
        // the stack parameter to match and moves the write position to the play position, so the
        // two still agree after a block.
        hostWrite (p, SP::recordParam, 1.0f);
        rig.runBlock (512);
        EXPECT_TRUE (p.isStacking());
        EXPECT_EQ (p.getParam (SP::stackParam).getValue(), 1.0f);
        EXPECT_DOUBLE_EQ (p.getWritePosition(), p.getPlayPosition());
    }
    {
        PlayerRig rig (512);
        auto& p = *rig.player;
        p.setClipForTesting (ql::test::makeStepClip (bar, bar));
        p.startForTesting (1000.0);
        // Taken before the stack parameter is written. One block of 512 frames moves the write
        // position on by 512, so taking 512 off again must give this value if stacking began where
        // the position already was.
        const auto before = p.getWritePosition();
        hostWrite (p, SP::stackParam, 1.0f);
        rig.runBlock (512);
        EXPECT_TRUE (p.isStacking());
        EXPECT_DOUBLE_EQ (p.getWritePosition() - 512.0, before);
    }
}

TEST (SamplePlayerMidiAdaptor, ClearStopAndSyncLock)
{
    PlayerRig rig (512);
    auto& p = *rig.player;
    p.setClipForTesting (ql::test::makeStepClip (bar, bar));

    // Zero does nothing, while 0.3 is already enough to clear, unlike the clear-cue parameters,
    // which need the full value. After clearing, the parameter falls back to 0, so it acts like a
    // push button.
    hostWrite (p, SP::clearParam, 0.0f);
    EXPECT_EQ (p.getClipLength(), bar);
    hostWrite (p, SP::clearParam, 0.3f);
    EXPECT_EQ (p.getParam (SP::clearParam).getValue(), 0.0f);
    EXPECT_EQ (p.getClipLength(), 0);

    // The clear above emptied the player, so the stop needs a new clip.
    p.setClipForTesting (ql::test::makeStepClip (bar, bar));
    hostWrite (p, SP::stopParam, 1.0f);
    // No block has been run since the write, so the stop is still waiting as an event at offset 0.
    // The count is asserted because event 0 is read next.
    ASSERT_EQ (p.getNumPendingEvents(), 1);
    EXPECT_TRUE (p.getPendingEvent (0).stop);
    EXPECT_EQ (p.getPendingEvent (0).offset, 0.0f);

    p.setPlayMode (0);
    // Starts from off, so the write of 1.0 is a real switch-on. The count is read after this
    // write, so a sync it might cause is not taken for one from the second.
    hostWrite (p, SP::syncLockParam, 0.0f);
    const auto syncs = p.getSyncToTempoCount();
    hostWrite (p, SP::syncLockParam, 1.0f);
    EXPECT_GT (p.getSyncToTempoCount(), syncs);
}

TEST (SamplePlayerMidiAdaptor, ChangesFromTheAudioThreadWaitForTheTimer)
{
    PlayerRig rig (512);
    auto& p = *rig.player;
    p.setClipForTesting (ql::test::makeStepClip (bar, bar));
    p.setCue (3, 0.5f);
    {
        // Marks the writes in this block as coming from an audio callback. The scope ends at the
        // brace, so the checks and the servicing below run as ordinary message-thread work.
        const AudioCallbackScope scope;
        hostWrite (p, SP::clearParam, 1.0f);
        hostWrite (p, SP::firstClearCueParam + 3, 1.0f);
    }
    // Neither write has taken effect yet: the clip and cue 3 are as before. One service call then
    // carries out both and also returns the clear parameter to 0.
    EXPECT_EQ (p.getClipLength(), bar);
    EXPECT_EQ (p.getCueControl().getCue (3), 0.5f);
    p.serviceRequestsForTesting();
    EXPECT_EQ (p.getClipLength(), 0);
    EXPECT_EQ (p.getCueControl().getCue (3), -1.0f);
    EXPECT_EQ (p.getParam (SP::clearParam).getValue(), 0.0f);
}
