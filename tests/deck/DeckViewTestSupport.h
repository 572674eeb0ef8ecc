#pragma once

#include "../ui/ControlTestSupport.h"
#include "DeckTestSupport.h"

#include "deck/Turntable.h"
#include "framework/QuillonProcessor.h"
#include "sampler/SamplePlayer.h"

#include <gtest/gtest.h>

namespace ql::test
{
// Mouse input through a desktop window's peer, so JUCE finds the component under the pointer itself. Positions
// are in the window's own coordinates; every event gets its own, later time.
struct PeerMouse
{
    explicit PeerMouse (juce::Component& window) : window (window) {}

    void send (juce::Point<float> at, juce::ModifierKeys mods)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }
    void move (float x, float y) { send ({ x, y }, juce::ModifierKeys()); }
    void press (float x, float y)
    {
        move (x, y);
        send ({ x, y }, juce::ModifierKeys::leftButtonModifier);
    }
    void drag (float x, float y) { send ({ x, y }, juce::ModifierKeys::leftButtonModifier); }
    void release (float x, float y) { send ({ x, y }, juce::ModifierKeys()); }
    void click (float x, float y)
    {
        press (x, y);
        release (x, y);
    }

    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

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

        set (Turntable::syncTriggerParam, 0.0f);
        set (Turntable::slipModeParam, 0.0f);
        set (Turntable::playSpeedParam, 0.0f);
        set (Turntable::playParam, 1.0f);
        set (Turntable::sensitivityParam, 100.0f);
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
} // namespace ql::test
