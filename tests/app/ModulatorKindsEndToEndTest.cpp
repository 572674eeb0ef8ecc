// The modulator kinds' editors in the running standalone master's editor, reached as a user reaches them: the
// rack row from the top bar, "+", and the new slot's kind button, each clicked through the window's peer.
#include "deck/Turntable.h"
#include "modulation/ADSRMod.h"
#include "modulation/ADSRModUI.h"
#include "modulation/CurveMod.h"
#include "modulation/CurveModUI.h"
#include "modulation/EnvFollMod.h"
#include "modulation/EnvFollModUI.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenModUI.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ModulationByMouse.h"
#include "RunningMaster.h"

#include <gtest/gtest.h>

using namespace ql::test;


TEST (ModulatorKindsEndToEnd, TheLfoFollowerAndCurveEditorsAreReachedByMouseAndEditTheirModulators)
{
    EditorShowing showing;
    RunningMaster master;
    auto& processor = *master.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    OnScreen screen (*frame, {0, 0, frame->getWidth(), frame->getHeight()});
    auto& row = dynamic_cast<ModRow&> (frame->getLayout().getModRow());
    clickThroughPeer (*frame, frame->getLayout().getAutomationButton());
    ASSERT_TRUE (row.isShowing());
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumSlots() == 1 && rowAtRest (row); }));
    PeerMouse mouse (*frame);

    // "lfo": its editor's graph dragged across and up moves "Freq" and "Amp".
    {
        auto lfo = addModulatorByMouse (*frame, row, modTypeLfo);
        ASSERT_NE (lfo, nullptr);
        auto& mod = dynamic_cast<WaveGenMod&> (*lfo);
        auto* ui = dynamic_cast<WaveGenModUI*> (slotOf (row, lfo.get())->getEditor());
        ASSERT_NE (ui, nullptr);
        ASSERT_TRUE (ui->graph.isShowing());
        scrollIntoView (row, ui->graph);
        const auto freq = mod.freqParam.getNormalisedValue(), amp = mod.ampParam.getNormalisedValue();
        const auto w = (float) ui->graph.getWidth(), h = (float) ui->graph.getHeight();
        dragThroughPeer (mouse, ui->graph, {0.25f * w, 0.25f * h}, {0.75f * w, 0.2f * h});
        EXPECT_NE (mod.freqParam.getNormalisedValue(), freq);
        EXPECT_NEAR (mod.freqParam.getNormalisedValue(), 0.75f, 0.01f);
        EXPECT_NE (mod.ampParam.getNormalisedValue(), amp);
        EXPECT_NEAR (mod.ampParam.getNormalisedValue(), 0.8f, 0.02f);
    }

    // "env fol": its range control's upper thumb dragged to the top opens the follower's window to 0 dB.
    {
        auto follower = addModulatorByMouse (*frame, row, modTypeEnv);
        ASSERT_NE (follower, nullptr);
        auto& mod = dynamic_cast<EnvFollMod&> (*follower);
        auto* ui = dynamic_cast<EnvFollModUI*> (slotOf (row, follower.get())->getEditor());
        ASSERT_NE (ui, nullptr);
        auto& range = ui->rangeTrigger;
        ASSERT_TRUE (range.isShowing());
        scrollIntoView (row, range);
        EXPECT_EQ (range.getMaxValue(), (double) mod.envRangeMax.load());
        mod.envRangeMax = -10.0f;
        range.setMaxValue (-10.0, juce::dontSendNotification);
        const auto x = (float) range.getWidth() * 0.5f;
        dragThroughPeer (mouse, range, {x, range.getPositionOfValue (-10.0)}, {x, -5.0f});
        EXPECT_EQ (mod.envRangeMax.load(), 0.0f);
    }

    // "Curve": a double-click on its curve editor adds a point there.
    {
        auto curveMod = addModulatorByMouse (*frame, row, modTypeCurve);
        ASSERT_NE (curveMod, nullptr);
        auto& curve = dynamic_cast<CurveMod&> (*curveMod).curve;
        auto* ui = dynamic_cast<CurveModUI*> (slotOf (row, curveMod.get())->getEditor());
        ASSERT_NE (ui, nullptr);
        auto& curveEditor = ui->curveEditor;
        ASSERT_TRUE (curveEditor.isShowing());
        scrollIntoView (row, curveEditor);
        const auto pointsBefore = curve.points.size();
        const auto at = frame->getLocalPoint (&curveEditor, juce::Point<float> (0.25f * (float) curveEditor.getWidth(),
                                                                              0.25f * (float) curveEditor.getHeight()));
        mouse.click (at.x, at.y);
        mouse.click (at.x, at.y);
        pump (10);
        ASSERT_EQ (curve.points.size(), pointsBefore + 1);
        const juce::ScopedLock lock (curve.getLock());
        bool added = false;
        for (auto* p : curve.points)
            added = added || (std::abs (p->x - 0.25f) < 0.01f && std::abs (p->y - 0.75f) < 0.02f);
        EXPECT_TRUE (added);
    }

    master.run (4, 1);
    EXPECT_EQ (master.allocations, 0u);
}

// The envelope modulator linked to the deck's gain knob: its input is the master's held notes, gated by the trigger
// threshold set on its meter; while it runs the deck's "Volume" follows its output and the sound follows "Volume".
TEST (ModulatorKindsEndToEnd, AnEnvelopeLinkedToTheDeckVolumeMovesItAndTheSound)
{
    EditorShowing showing;
    RunningMaster master;
    master.amplitude = juce::Decibels::decibelsToGain (-20.0f);
    auto& processor = *master.processor;
    // Sound through the deck.
    ASSERT_NO_FATAL_FAILURE (master.playTone());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    OnScreen screen (*frame, {0, 0, frame->getWidth(), frame->getHeight()});
    // The deck's gain knob: the "Volume" of the deck's output strip, which the deck's sound passes.
    auto* volume = &processor.getDeck().getOutputStrip().getVolume();
    auto* gainKnob = sliderOf (*frame, *volume);
    ASSERT_NE (gainKnob, nullptr);
    ASSERT_TRUE (gainKnob->isShowing());
    auto& range = volume->getValueObject()->getMaxRange();
    const auto volumeNow = [&] { return range.convertTo0to1 (volume->getValueObject()->getValue()); };

    // Below full volume, so that the envelope has room to raise it.
    volume->setNormalisedValue (0.5f, true, 0.0);
    const auto base = volume->getNormalisedValue();
    const auto baseDb = volume->getValueObject()->getValue();

    auto& row = dynamic_cast<ModRow&> (frame->getLayout().getModRow());
    clickThroughPeer (*frame, frame->getLayout().getAutomationButton());
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumSlots() == 1 && rowAtRest (row); }));
    PeerMouse mouse (*frame);
    auto held = addModulatorByMouse (*frame, row, modTypeAdsr);
    ASSERT_NE (held, nullptr);
    auto& adsr = dynamic_cast<ADSRMod&> (*held);
    auto* slot = slotOf (row, held.get());
    auto* ui = dynamic_cast<ADSRModUI*> (slot->getEditor());
    ASSERT_NE (ui, nullptr);

    // Its link button, shown while the pointer is over the slot, then a press on the gain knob.
    ASSERT_TRUE (showSlotButtons (*frame, row, *slot)) << slot->getBounds().toString() << " expanded " << slot->isExpanded();
    clickThroughPeer (*frame, slot->linkButton);
    ASSERT_TRUE (showing.shared->linkMode);
    clickThroughPeer (*frame, *gainKnob);
    EXPECT_FALSE (showing.shared->linkMode);
    ASSERT_EQ (adsr.getNumLinks(), 1);
    EXPECT_EQ (adsr.getLink (0).target.get(), volume);
    EXPECT_EQ (adsr.getLink (0).amount, 0.5f);

    const auto levelAtBase = master.blockLevelDb (master.run (8, 1));
    ASSERT_GT (levelAtBase, -60.0f) << "the input is heard at the output";

    // The master is an instrument: its modulators hear its held notes, at full level while one is down.
    master.nextMidi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    // The threshold at the top of the meter (0 dB), which a full level does not pass: the envelope stays idle.
    auto& meter = ui->triggerLevel;
    dragThroughPeer (mouse, meter, {6.0f, 1.0f}, {6.0f, -10.0f});
    ASSERT_NEAR (adsr.triggerLevel.load(), 1.0f, 1e-6f);
    const auto quiet = master.run (20, 1);
    EXPECT_EQ (adsr.getCurrentState()->stage, ADSRMod::idle);
    EXPECT_NEAR (volumeNow(), base, 1e-4f);
    EXPECT_NEAR (master.blockLevelDb (quiet), levelAtBase, 0.05f);

    // At the bottom (-60 dB) the held note passes it: the envelope starts at the next block, "Volume" reads the
    // base plus half its output after each block, and the sound follows from the block after.
    dragThroughPeer (mouse, meter, {6.0f, (float) meter.getHeight() - 1.0f}, {6.0f, (float) meter.getHeight() + 3.0f});
    ASSERT_NEAR (adsr.triggerLevel.load(), 0.001f, 1e-6f);
    master.run (1, 1);
    ASSERT_NE (adsr.getCurrentState()->stage, ADSRMod::idle);
    auto expectedDb = volume->getValueObject()->getValue();
    int followed = 0;
    for (int block = 0; block < 40; ++block)
    {
        const auto out = master.run (1, 1);
        EXPECT_NEAR (master.blockLevelDb (out) - levelAtBase, expectedDb - baseDb, 0.1f) << block;
        const auto output = adsr.getCurrentState()->getLastOutput();
        EXPECT_NEAR (volumeNow(), juce::jlimit (0.0f, 1.0f, base + 0.5f * output), 1e-3f) << block;
        expectedDb = volume->getValueObject()->getValue();
        followed += expectedDb > baseDb + 0.1f ? 1 : 0;
    }
    EXPECT_GT (followed, 10) << "the envelope raised the volume";

    // Sustain raised by half its range with a 50-px drag up over the graph's sustain stage; once the envelope sits
    // in sustain, "Volume" reads the base plus half the new level.
    adsr.sustainParam.setNormalisedValue (0.3f, true, 0.0);
    pump (20);
    const auto at = overSustain (mouse, ui->graph);
    ASSERT_EQ (ui->graph.dragStage, 3);
    dragThroughPeer (mouse, ui->graph, at, at - juce::Point<float> (0.0f, 50.0f));
    EXPECT_NEAR (adsr.sustainParam.getNormalisedValue(), 0.8f, 1e-5f);
    for (int block = 0; block < 2000 && adsr.getCurrentState()->stage != ADSRMod::sustain; ++block)
        master.run (1, 1);
    ASSERT_EQ (adsr.getCurrentState()->stage, ADSRMod::sustain);
    master.run (2, 1);
    const auto level = adsr.getCurrentLevel();
    EXPECT_NEAR (level, adsr.sustainLevel.load(), 1e-3f);
    EXPECT_NEAR (volumeNow(), juce::jlimit (0.0f, 1.0f, base + 0.5f * level), 1e-3f);
    const auto sustained = master.run (2, 1);
    EXPECT_NEAR (master.blockLevelDb (sustained) - levelAtBase, volume->getValueObject()->getValue() - baseDb, 0.1f);

    master.nextMidi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    master.run (2, 1);
    EXPECT_EQ (master.allocations, 0u);
}
