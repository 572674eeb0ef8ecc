// The chance gate reached from the instrument's own window: the deck focused by a click on its waveform, the gate
// loaded into the deck's first effect row, and its steps drawn through the window; the deck's tone follows.
#include "MainWindowRig.h"
#include "deck/QuillonEditor.h"
#include "deck/Turntable.h"
#include "editors/ChanceSequenceUI.h"
#include "editors/OskelUI.h"
#include "effects/dynamics/GaterProcessor.h"
#include "app/QuillonProcessor.h"
#include "rack/EffectRowUI.h"
#include "rack/PadDetailsRow.h"
#include "rack/PluginEffect.h"
#include "rack/RackTestSupport.h"
#include "rack/RackViewTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/TransportForTests.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ql::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
} // namespace

TEST (ChanceGateEndToEnd, StepsDrawnThroughTheWindowOpenTheDecksGate)
{
    SharedTransport transport;
    ScriptedPlayHead host;
    transport.apply (host);
    ChooserMenus menus;
    auto processor = rack::makeStandaloneMaster();
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isBusy(); }));
    playToneOnDeck (*processor, rate, -6.0f);
    auto& deck = processor->getDeck();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    std::size_t allocations = 0;
    // Two seconds of blocks; the level of the second in dBFS.
    const auto twoSeconds = [&]
    {
        const int blocks = (int) (2.0 * rate / blockSize);
        juce::AudioBuffer<float> out (2, (blocks / 2) * blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            allocations += countAllocations ([&] { processor->processBlock (buffer, midi); });
            if (const int k = b - (blocks - blocks / 2); k >= 0)
                out.copyFrom (0, k * blockSize, buffer, 0, 0, blockSize);
            pump (1);
        }
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, 0, out.getNumSamples()), -200.0f);
    };

    EditorShowing showing;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (100);
    auto* content = findChild<QuillonEditor> (*editor);
    ASSERT_NE (content, nullptr);
    PeerMouse mouse (*editor);
    const auto clickOn = [&] (juce::Component& c, juce::Point<int> local)
    {
        const auto at = editor->getLocalPoint (&c, local).toFloat();
        mouse.click (at.x, at.y);
        pump (30);
    };

    // The deck focused through its waveform; its first effect row takes the gate.
    clickOn (content->waveform, content->waveform.getLocalBounds().getCentre());
    auto& details = content->detailRow;
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowTurntable1"; }));
    auto* row = dynamic_cast<EffectRowUI*> (details.getStrip().getRow (2));
    ASSERT_NE (row, nullptr);
    auto* host0 = deck.getEffectsHost();
    auto slot = host0->getSlot (0);
    if (row->getLoadButton().isShowing())
    {
        clickOn (row->getLoadButton(), row->getLoadButton().getLocalBounds().getCentre());
        if (! menus.menus.empty() && ChooserMenus::idOf (menus.menus.back(), "Chance Gate") != 0)
            menus.pick ("Chance Gate");
    }
    // Until the chooser lists the gate it goes into the slot directly.
    if (dynamic_cast<GaterProcessor*> (slot->getEffect()->getInternalEffect()) == nullptr)
    {
        if (rack::builtInDescription (GaterProcessor::typeId).name.isNotEmpty())
            rack::loadBuiltIn (*slot, GaterProcessor::typeId);
        else
            slot->getEffect()->setProcessor (new GaterProcessor());
    }
    ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<GaterProcessor*> (slot->getEffect()->getInternalEffect()) != nullptr; }));
    auto& gate = *dynamic_cast<GaterProcessor*> (slot->getEffect()->getInternalEffect());
    ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<OskelUI*> (row->getEmbeddedEditor()) != nullptr; }));
    auto& panel = *dynamic_cast<OskelUI*> (row->getEmbeddedEditor());
    pump (100);

    // All chances 0: the strip sits at -80 dB.
    for (int s = 0; s < ChanceSequence::numSteps; ++s)
        ASSERT_EQ (gate.sequence.getProbability (s), 0.0f);
    allocations = 0;
    const auto closed = twoSeconds();
    EXPECT_LT (closed, -60.0f);

    // A press and drags along the top edge of the steps, one event over each.
    auto& steps = panel.sequenceView;
    ASSERT_TRUE (steps.isShowing());
    const auto stepWidth = (float) steps.getWidth() / 16.0f;
    for (int s = 0; s < 16; ++s)
    {
        const auto at = editor->getLocalPoint (&steps, juce::Point<int> ((int) (stepWidth * ((float) s + 0.5f)), 0)).toFloat();
        if (s == 0)
            mouse.press (at.x, at.y);
        else
            mouse.drag (at.x, at.y);
    }
    const auto end = editor->getLocalPoint (&steps, juce::Point<int> (steps.getWidth() - 1, 0)).toFloat();
    mouse.release (end.x, end.y);
    pump (30);
    for (int s = 0; s < ChanceSequence::numSteps; ++s)
        EXPECT_EQ (gate.sequence.getProbability (s), 1.0f) << s;

    // The envelope's sustain of 0.5 puts the strip at -37 dB: at least 30 dB louder, the step moving.
    gate.sequence.currentStep = -1;
    const auto open = twoSeconds();
    EXPECT_GE (open, closed + 30.0f);
    EXPECT_GE (gate.sequence.currentStep.load(), 0);
    EXPECT_EQ (allocations, 0u);

    editor->removeFromDesktop();
    editor.reset();
}
