#pragma once

#include "../support/FakeAudioDevice.h"
#include "../ui/ControlTestSupport.h"
#include "../ui/UiTestSupport.h"
#include "DeckTestSupport.h"

#include "deck/QuillonEditor.h"
#include "deck/Turntable.h"
#include "deck/TurntableMidiAdaptor.h"
#include "deck/VinylAdaptor.h"
#include "app/QuillonProcessor.h"
#include "ui/AP_Editor.h"
#include "sampler/SamplePlayer.h"

#include <gtest/gtest.h>

namespace ql::test
{
// Keys through a desktop window's peer, to whichever component has the keyboard focus.
inline void pressKeys (juce::Component& window, const juce::KeyPress& key, int times)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    for (int i = 0; i < times; ++i)
        peer->handleKeyPress (key);
}

// Gives a component the keyboard focus; other processes on the same X server may take it for a moment, so it
// asks until the focus is there.
inline bool focusOn (juce::Component& c)
{
    return pumpUntil ([&c]
    {
        c.grabKeyboardFocus();
        return juce::Component::getCurrentlyFocusedComponent() == &c;
    });
}

// Opens a fake sound card on the shared device manager with the given inputs, all enabled except the inactive
// ones; an empty list closes the device. Returns the manager. The caller holds the shared data meanwhile (an
// EditorShowing or a processor), or the manager goes with it.
inline juce::AudioDeviceManager& openSharedFakeDevice (const juce::StringArray& inputs, juce::BigInteger inactive = {})
{
    auto& manager = *MySharedData::getInstance()->getAudioDeviceManager();
    manager.closeAudioDevice();
    if (inputs.isEmpty())
        return manager;

    FakeAudioDeviceType* type = nullptr;
    for (auto* t : manager.getAvailableDeviceTypes())
        if (auto* fake = dynamic_cast<FakeAudioDeviceType*> (t))
            type = fake;
    if (type == nullptr)
    {
        auto owned = std::make_unique<FakeAudioDeviceType> (juce::StringArray { "Fake Inputs" }, false);
        type = owned.get();
        manager.addAudioDeviceType (std::move (owned));
    }
    type->inputNames = inputs;
    type->inactiveInputs = inactive;
    manager.setCurrentAudioDeviceType ("Fake", true);

    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "Fake Inputs";
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, inputs.size(), true);
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    EXPECT_EQ (manager.setAudioDeviceSetup (setup, false), juce::String());
    return manager;
}

// Where a component's centre lies in its top-level window, whatever transforms lie between.
inline juce::Point<float> centreInWindow (juce::Component& c)
{
    return c.getTopLevelComponent()->getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat());
}

// The instrument at 96000 Hz in blocks of 480 (5 ms) on a test play head, its deck playing at speed 1 without
// sync or slip, "Sensitivity" 100, the crossfader centred and player 0 playing a long noise clip.
struct ScratchRig
{
    static constexpr double rate = 96000.0;
    static constexpr int block = 480;

    ScratchRig()
    {
        processor = makePluginProcessor();
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);

        // The deck's settings as on a fresh install: what earlier instruments of this process saved in the shared
        // settings (a timecode record, a MIDI tracking mode) would steer the platter besides the mouse.
        processor->getDeckManager().loadSettings (juce::ValueTree ("settings"));
        set (Turntable::syncTriggerParam, 0.0f);
        set (Turntable::slipModeParam, 0.0f);
        set (Turntable::playSpeedParam, 0.0f);
        set (Turntable::playParam, 1.0f);
        set (Turntable::sensitivityParam, 100.0f);
        set (Turntable::frictionParam, 0.5f);
        // Only the hand moves the record: no timecode, no MIDI platter (whatever earlier instruments left in the
        // settings).
        deck().getVinylAdaptor().setVinylType (0);
        deck().getMidiAdaptor().mode.store (TurntableMidiAdaptor::modeNone);
        deck().setMidiTouch (false);
        processor->getDeckManager().getCrossfaderParam().setPlainValue (0.5f);

        auto& player = processor->getSamplePlayer (0);
        player.setClipForTesting (makeNoiseClip ((int) rate * 20, 0.25f));
        player.startForTesting (rate * 2.0);

        buffer.setSize (2, block);
        midi.ensureSize (1024);
        for (int i = 0; i < 100; ++i)
            run();
    }

    Turntable& deck() { return processor->getDeck(); }
    void set (int index, float plain) { deck().getParam (index).setPlainValue (plain); }
    float param (int index) { return deck().getParam (index).getPlainValue(); }
    double position() { return processor->getSamplePlayer (0).getPlayPosition(); }

    // One block of the instrument, without the message loop.
    void run()
    {
        buffer.clear();
        midi.clear();
        processor->processBlock (buffer, midi);
        head.advance (block, rate);
    }

    TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
// Where the editor content puts its children, at its natural 1100 x 370.
inline void expectContentLayout (QuillonEditor& e)
{
    EXPECT_EQ (e.getName(), "Container");
    EXPECT_EQ (e.getLocalBounds(), juce::Rectangle<int> (0, 0, 1100, 370));

    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
        { &e.waveform, { 0, 0, 1100, 185 } },       { &e.speedBar, { 275, 2, 550, 20 } },
        { &e.outputMeter, { 1071, 141, 10, 40 } },  { &e.playSpeed.getReadout(), { 1071, 4, 25, 14 } },
        { &e.playSpeed, { 1071, 18, 25, 118 } },
        { &e.curveGraph, { 921, 141, 145, 40 } },   { e.cutButtons[0], { 916, 130, 10, 10 } },
        { e.cutButtons[1], { 988, 130, 10, 10 } },  { e.cutButtons[2], { 1061, 130, 10, 10 } },
        { &e.crossfader, { 921, 154, 145, 26 } },   { &e.detailRow, { 0, 185, 1100, 185 } },
    };
    for (const auto& [child, bounds] : layout)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
        EXPECT_EQ (child->getParentComponent(), &e) << child->getName();
    }
    EXPECT_EQ (e.outputMeter.getName(), "output");
    EXPECT_FALSE (e.detailRow.isResizeCornerVisible());
    // The graph lies under the crossfader, the detail row over everything.
    EXPECT_LT (e.getIndexOfChildComponent (&e.curveGraph), e.getIndexOfChildComponent (&e.crossfader));
    EXPECT_EQ (e.getIndexOfChildComponent (&e.detailRow), e.getNumChildComponents() - 1);
}

// The editor frame as a deliverable shows it: the content at (4, 25) in the 1108 x 399 top bar, laid out as
// above, and the header row of the bar, "DAW" last and only in the plug-ins.
inline void expectFrameLayout (AP_Editor& frame, bool withDawButton)
{
    auto* content = dynamic_cast<QuillonEditor*> (frame.getPanel());
    ASSERT_NE (content, nullptr);
    auto& bar = frame.getLayout();
    EXPECT_EQ (bar.getLocalBounds(), juce::Rectangle<int> (0, 0, 1108, 399));
    EXPECT_EQ (content->getParentComponent(), &bar);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (4, 25, 1100, 370));
    expectContentLayout (*content);

    const std::pair<juce::Component*, juce::Rectangle<int>> header[] = {
        { &content->syncButton, { 91, 2, 50, 21 } },   { &content->slipButton, { 141, 2, 20, 21 } },
        { &content->controlLabel, { 161, 2, 100, 21 } }, { &content->vinylButton, { 261, 2, 60, 21 } },
        { &content->vinylMeter, { 321, 2, 5, 21 } },   { &content->midiButton, { 326, 2, 60, 21 } },
        { &content->midiMeter, { 386, 2, 5, 21 } },
    };
    for (const auto& [control, bounds] : header)
    {
        EXPECT_EQ (control->getParentComponent(), &bar) << control->getName();
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();
        EXPECT_TRUE (control->isVisible()) << control->getName();
    }
    if (withDawButton)
    {
        EXPECT_EQ (content->dawButton.getParentComponent(), &bar);
        EXPECT_EQ (content->dawButton.getBounds(), juce::Rectangle<int> (391, 2, 50, 21));
    }
    else
    {
        EXPECT_EQ (content->dawButton.getParentComponent(), nullptr);
    }
}
} // namespace ql::test
