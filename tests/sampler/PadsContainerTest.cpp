// The pads row: its square pads laid out in rows as wide as the row allows (never under 25 px), growing the row
// when the last pad does not fit, and staying alive in the deck strip's tool view when Delete is pressed there.
#include "SamplerViewTestSupport.h"

#include "deck/TT_LinearWaveDisplay.h"
#include "sampler/PadsContainer.h"

#include <gtest/gtest.h>

using namespace ql::test;

TEST (PadsContainer, PadsFillTheWidthNeverUnder25AndTheRowGrowsToHoldThem)
{
    EditorShowing showing;
    DeckRig rig (5);
    PadsContainer pads (rig.deck->getSamplePlayers(), 1);
    EXPECT_EQ (pads.getName(), "Samplers");
    ASSERT_EQ (pads.getNumPads(), 5);
    EXPECT_FALSE (pads.getResizer().isVisible());

    struct Row
    {
        int width, height;
        int size;
        juce::Rectangle<int> grown;
    };
    const Row rows[] = { { 510, 50, 100, { 0, 0, 510, 120 } }, { 230, 76, 44, { 0, 0, 230, 76 } }, { 100, 40, 25, { 0, 0, 135, 45 } } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.width);
        pads.setSize (row.width, row.height);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (pads.getPad (i)->getBounds(), juce::Rectangle<int> (5 + i * row.size, 15, row.size, row.size)) << i;
            EXPECT_EQ (pads.getPad (i)->getPlayer(), rig.players[(size_t)i].get());
        }
        EXPECT_EQ (pads.getLocalBounds(), row.grown);
    }

    // Two rows of two (the fifth pad starts a third row).
    PadsContainer twoRows (rig.deck->getSamplePlayers(), 2);
    twoRows.setSize (210, 330);
    EXPECT_EQ (twoRows.getPad (1)->getBounds(), juce::Rectangle<int> (105, 15, 100, 100));
    EXPECT_EQ (twoRows.getPad (2)->getBounds(), juce::Rectangle<int> (5, 115, 100, 100));
    EXPECT_EQ (twoRows.getPad (4)->getBounds(), juce::Rectangle<int> (5, 215, 100, 100));
}

TEST (PadsContainer, PaintsItsBackgroundOnlyWhenTallerThan100AndNothingForARecordingWithoutLength)
{
    EditorShowing showing;
    DeckRig rig (5);
    PadsContainer pads (rig.deck->getSamplePlayers(), 1);
    // 300 wide: pads of 58 px that fit in 100 px, so the row keeps its height.
    pads.setSize (300, 100);
    ASSERT_EQ (pads.getHeight(), 100);
    for (int i = 0; i < 5; ++i)
        pads.getPad (i)->setVisible (false);
    EXPECT_TRUE (fullyTransparent (render (pads)));
    pads.setSize (300, 120);
    const auto image = render (pads);
    EXPECT_GT (image.getPixelAt (150, 100).getAlpha(), 0);
}

TEST (PadsContainer, DeleteInTheDeckStripLeavesThePadsInPlace)
{
    EditorShowing showing;
    DeckRig rig (5);
    TT_LinearWaveDisplay strip (rig.deck.get());
    OnScreen screen (strip, { 50, 50, 1100, 185 });
    auto* pads = dynamic_cast<PadsContainer*> (strip.getToolStrip().getView (0));
    ASSERT_NE (pads, nullptr);
    juce::Component::SafePointer<PadsContainer> alive (pads);
    auto* parent = pads->getParentComponent();
    ASSERT_TRUE (pads->isShowing());
    EXPECT_EQ (pads->getPad (0)->getWidth(), 44);
    pads->grabKeyboardFocus();
    for (const auto key : { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
    {
        pads->keyPressed (juce::KeyPress (key), pads);
        pump (50);
        ASSERT_NE (alive.getComponent(), nullptr);
        EXPECT_EQ (alive->getParentComponent(), parent);
        EXPECT_TRUE (alive->isVisible());
    }
}
