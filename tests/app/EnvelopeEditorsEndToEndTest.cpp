// The envelope views in the running standalone master: a sample player's "ADSR" panel opened from the details
// row's Control row draws and edits the player's envelope.
#include "deck/QuillonEditor.h"
#include "modulation/ADSRMod.h"
#include "modulation/ADSR_ControlUI.h"
#include "rack/ControlsContainer.h"
#include "rack/PadDetailsRow.h"
#include "sampler/PadsContainer.h"
#include "sampler/SamplePlayer.h"
#include "ui/ControlTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ModulationByMouse.h"
#include "RunningMaster.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// Where a point of a component lies in its window.
juce::Point<float> inWindow (juce::Component& c, juce::Point<float> local)
{
    return c.getTopLevelComponent()->getLocalPoint (&c, local);
}
} // namespace

TEST (EnvelopeEditorsEndToEnd, ThePlayersAdsrPanelDrawsAndDragsThePlayersEnvelope)
{
    EditorShowing showing;
    RunningMaster master;
    auto& processor = *master.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    OnScreen screen (*editor, {40, 40, editor->getWidth(), editor->getHeight()});
    PeerMouse mouse (*editor);

    // A press outside pad 0's launch area focuses its player; the details row follows it.
    auto* pads = findChild<PadsContainer> (*editor);
    ASSERT_NE (pads, nullptr);
    auto& pad0 = *pads->getPad (0);
    auto& player = processor.getSamplePlayer (0);
    const auto corner = inWindow (pad0, {0.75f * (float) pad0.getWidth(), 0.75f * (float) pad0.getHeight()});
    mouse.click (corner.x, corner.y);
    auto* content = findChild<QuillonEditor> (*editor);
    ASSERT_NE (content, nullptr);
    auto& details = content->detailRow;
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowSampler0"; }));

    // The Control row's "ADSR" button opens the player's envelope strip.
    ControlsContainer* control = nullptr;
    for (int r = 0; r < details.getStrip().getNumRows() && control == nullptr; ++r)
        control = dynamic_cast<ControlsContainer*> (details.getStrip().getRow (r));
    ASSERT_NE (control, nullptr);
    juce::TextButton* adsrButton = nullptr;
    for (int i = 0; i < control->getNumPanelButtons(); ++i)
        if (control->getPanelButton (i)->getButtonText() == "ADSR")
            adsrButton = control->getPanelButton (i);
    ASSERT_NE (adsrButton, nullptr);
    const auto buttonAt = inWindow (*adsrButton, adsrButton->getLocalBounds().getCentre().toFloat());
    mouse.click (buttonAt.x, buttonAt.y);
    ADSR_ControlUI* strip = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (strip = dynamic_cast<ADSR_ControlUI*> (control->getOpenPanel())) != nullptr && strip->isShowing(); }));
    auto& envelope = player.getEnvelope();
    EXPECT_EQ (&strip->getEnvelope(), &envelope);
    auto& graph = strip->getGraph();
    ASSERT_EQ (graph.envelope, &envelope);
    ASSERT_GT (graph.getHeight(), 20);
    ASSERT_GT (graph.getWidth(), 20);

    // Its graph paints the envelope's curve.
    EXPECT_FALSE (fullyTransparent (render (graph)));
    EXPECT_GT (graph.totalMs, 0.0f);

    // 50 px up over the sustain stage raise the player's "Sustain" by half its range.
    envelope.sustainParam.setNormalisedValue (0.3f, true, 0.0);
    pump (20);
    const auto at = overSustain (mouse, graph);
    EXPECT_EQ (graph.dragStage, 3);
    dragThroughPeer (mouse, graph, at, at - juce::Point<float> (0.0f, 50.0f));
    EXPECT_NEAR (envelope.sustainParam.getNormalisedValue(), 0.8f, 1e-5f);
    EXPECT_EQ (master.allocations, 0u);
}
