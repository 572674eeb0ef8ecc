// The deck's effects host: its panels and rack rows.
#include "deck/DeckControl.h"
#include "deck/LoopRoller.h"
#include "deck/TurntableEffectsHost.h"
#include "deck/tt_ScratchControl.h"
#include "deck/tt_Slicer.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsRack.h"
#include "sampler/CueControlUI.h"
#include "ui/AudioNodeUI.h"

#include "DeckTestSupport.h"
#include "../rack/HostViewsTestSupport.h"

#include <gtest/gtest.h>

using ql::test::DeckRig;

namespace
{
// The deck hands out its host through a more general type, so the cast to the concrete host is
// checked here, once for all the tests above the manager's.
TurntableEffectsHost& hostOf (Turntable& deck)
{
    auto* host = dynamic_cast<TurntableEffectsHost*> (deck.getEffectsHost());
    EXPECT_NE (host, nullptr);
    return *host;
}
} // namespace

TEST (TurntableEffectsHost, PanelsByIndex)
{
    DeckRig rig (1);
    auto& deck = *rig.deck;
    auto& host = hostOf (deck);
    const juce::StringArray names { "Deck Control", "Loop Roll", "Effects Rack", "Cues", "Scratching", "Slicer" };
    EXPECT_EQ (host.getPanelNames(), names);

    // One predicate per panel index, in the order of the names above. Each checks the concrete
    // type and that the panel points back at this deck, host or player, so a panel built for
    // another object fails even with the right type.
    ql::test::expectPanels (
        host,
        { [&] (juce::Component* c) { auto* a = dynamic_cast<DeckControl*> (c); return a != nullptr && a->deck == &deck; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<LoopRoller*> (c); return a != nullptr && a->getDeck() == &deck; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<EffectsRack*> (c); return a != nullptr && a->getHost() == &host; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<CueControlUI*> (c); return a != nullptr && a->getSampler() == deck.getCurrentPlayer(); },
          [&] (juce::Component* c) { auto* a = dynamic_cast<tt_ScratchControl*> (c); return a != nullptr && a->getDeck() == &deck; },
          [&] (juce::Component* c) { auto* a = dynamic_cast<tt_Slicer*> (c); return a != nullptr && a->getDeck() == &deck; } },
        deck);
    ql::test::expectPanelsPaintOnScreen (host);
}

TEST (TurntableEffectsHost, CuesWithoutACurrentPlayerShowNoPlayer)
{
    DeckRig rig (0);
    ASSERT_EQ (rig.deck->getCurrentPlayer(), nullptr);
    // Index 3 is "Cues" in the panel name list. The unique_ptr owns the panel, which has to build
    // even though there is no player to show.
    std::unique_ptr<juce::Component> panel (hostOf (*rig.deck).createPanel (3));
    auto* cues = dynamic_cast<CueControlUI*> (panel.get());
    ASSERT_NE (cues, nullptr);
    EXPECT_EQ (cues->getSampler(), nullptr);
}

TEST (TurntableEffectsHost, ThreeSlotsGiveFiveRows)
{
    DeckRig rig (1);
    auto& host = hostOf (*rig.deck);
    // Asking for slot 2 brings the lower ones with it, so the host ends up with slots 0, 1 and 2.
    host.getSlot (2);
    ASSERT_EQ (host.getNumSlots(), 3);

    const auto owned = ql::test::makeRows (host);
    const auto& rows = *owned;
    // One output strip row, one controls row and a row per slot: 1 + 1 + 3 = 5. The assert stops
    // the test before the indexing below could run past the end.
    ASSERT_EQ (rows.size(), 5);
    auto* strip = dynamic_cast<AudioNodeUI*> (rows[0]);
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (&strip->getStrip(), &rig.deck->getOutputStrip());
    EXPECT_EQ (strip->getTitle(), host.displayName);
    EXPECT_EQ (dynamic_cast<ControlsContainer*> (rows[1])->getHost(), &host);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (dynamic_cast<EffectRowUI*> (rows[2 + i])->getSlot(), host.getExistingSlot (i).get());
}
