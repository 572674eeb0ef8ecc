#pragma once

// The instrument as a user meets it: the master playing a sine clip through the deck, and its window on the desktop
// driven through the window's peer.
#include "deck/DeckTestSupport.h"
#include "deck/QuillonEditor.h"
#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "app/QuillonProcessor.h"
#include "rack/RackTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "ui/ControlTestSupport.h"

#include <cmath>
#include <memory>

namespace ql::test
{
inline juce::AudioBuffer<float> sineClip (double rate, double seconds, float dBFS, double hz = 1000.0)
{
    const float amplitude = juce::Decibels::decibelsToGain (dBFS);
    juce::AudioBuffer<float> clip (2, (int)(rate * seconds));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return clip;
}

// The deck playing at its own speed with the crossfader in the middle, and a minute of the tone looping on the
// first sample player from two seconds in.
inline void playToneOnDeck (QuillonProcessor& processor, double rate, float dBFS, double hz = 1000.0)
{
    auto& deck = processor.getDeck();
    deck.getParam (Turntable::syncTriggerParam).setPlainValue (0.0f);
    deck.getParam (Turntable::slipModeParam).setPlainValue (0.0f);
    deck.getParam (Turntable::playSpeedParam).setPlainValue (0.0f);
    deck.getParam (Turntable::playParam).setPlainValue (1.0f);
    processor.getDeckManager().getCrossfaderParam().setPlainValue (0.5f);
    auto& player = processor.getSamplePlayer (0);
    player.setClipForTesting (sineClip (rate, 60.0, dBFS, hz));
    player.startForTesting (rate * 2.0);
}

// The master at 48 kHz in 512-sample blocks, its deck playing and player 0 looping a sine clip (1 kHz at -12 dBFS
// unless given). Every processBlock is counted for allocations; the message loop runs between blocks.
struct Instrument
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    explicit Instrument (double hz = 1000.0, float dBFS = -12.0f) : processor (ql::test::rack::makeStandaloneMaster())
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        pumpUntil ([this] { return !processor->isBusy(); });
        playToneOnDeck (*processor, rate, dBFS, hz);
        buffer.setSize (2, block);
        midi.ensureSize (1024);
    }

    // Runs the blocks and returns the output of the last `measured` of them.
    juce::AudioBuffer<float> run (int blocks, int measured)
    {
        juce::AudioBuffer<float> out (2, measured * block);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            allocations += countAllocations ([this] { processor->processBlock (buffer, midi); });
            head.advance (block, rate);
            if (const int k = b - (blocks - measured); k >= 0)
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, k * block, buffer, ch, 0, block);
            pump (1);
        }
        return out;
    }

    // The RMS of the last 8 of 40 blocks, in dB.
    float levelDb()
    {
        const auto out = run (40, 8);
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, 0, out.getNumSamples()), -200.0f);
    }

    TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
};

// The master's window on the desktop; clicks go through its peer.
struct EditorOnScreen
{
    explicit EditorOnScreen (QuillonProcessor& processor) : editor (processor.createEditor())
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        content = findChild<QuillonEditor> (*editor);
        pump (100);
    }
    ~EditorOnScreen()
    {
        editor->removeFromDesktop();
        editor.reset();
    }

    void clickAt (juce::Component& c, juce::Point<float> local)
    {
        const auto at = editor->getLocalPoint (&c, local);
        mouse.click (at.x, at.y);
    }
    // A press at one point of the component, ten drag steps to another, and the release there.
    void dragAt (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        const auto start = editor->getLocalPoint (&c, from), end = editor->getLocalPoint (&c, to);
        mouse.press (start.x, start.y);
        for (int step = 1; step <= 10; ++step)
        {
            const auto at = start + (end - start) * ((float) step / 10.0f);
            mouse.drag (at.x, at.y);
        }
        mouse.release (end.x, end.y);
    }
    void click (juce::Component& c, juce::Point<int> local) { clickAt (c, local.toFloat()); }
    void click (juce::Component& c) { click (c, c.getLocalBounds().getCentre()); }

    EditorShowing showing;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    QuillonEditor* content = nullptr;
    PeerMouse mouse{ *editor };
};
} // namespace ql::test
