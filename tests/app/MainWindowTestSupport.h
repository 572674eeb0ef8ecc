/*
 * Builds a prepared processor already playing a test tone, measures its output level, and puts its
 * editor in a desktop window that can be clicked. The Instrument must outlive the EditorOnScreen,
 * whose editor belongs to its processor. Blocks are rendered inside levelDb on the calling thread,
 * so a test clicks first and then measures.
 */
#pragma once

// The instrument as the stand-alone program runs it, with its main window on the desktop: a 1 kHz sine at
// -12 dBFS looping on player 1, the deck playing, blocks rendered through the main processor's own callback.
#include "deck/QuillonEditor.h"
#include "deck/Turntable.h"
#include "framework/QuillonProcessor.h"
#include "rack/RackTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "deck/DeckTestSupport.h"
#include "deck/DeckViewTestSupport.h"

#include <cmath>

namespace ql::test
{
inline juce::AudioBuffer<float> sineClip (double rate, double seconds, float dBFS)
{
    const float amplitude = juce::Decibels::decibelsToGain (dBFS);
    juce::AudioBuffer<float> clip (2, (int)(rate * seconds));
    // Both channels hold the same sine, 48 samples per cycle at 48 kHz. 60 s is 2,880,000 samples,
    // exactly 60,000 cycles, so the end of the clip joins its start without a jump.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    return clip;
}

struct Instrument
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    Instrument() : processor (ql::test::rack::makeStandaloneMaster())
    {
        // prepareToPlay does not itself store the values that getSampleRate and getBlockSize
        // return, so they are set first.
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        pumpUntil ([this] { return !processor->isBusy(); });
        auto& deck = processor->getDeck();
        deck.getParam (Turntable::syncTriggerParam).setPlainValue (0.0f);
        deck.getParam (Turntable::slipModeParam).setPlainValue (0.0f);
        deck.getParam (Turntable::playSpeedParam).setPlainValue (0.0f);
        deck.getParam (Turntable::playParam).setPlainValue (1.0f);
        processor->getDeckManager().getCrossfaderParam().setPlainValue (0.5f);
        auto& player = processor->getSamplePlayer (0);
        player.setClipForTesting (sineClip (rate, 60.0, -12.0f));
        player.startForTesting (rate * 2.0);
        buffer.setSize (2, block);
        midi.ensureSize (1024);
    }

    // The RMS of the last 8 of 40 blocks, in dB; the message loop runs between blocks.
    float levelDb()
    {
        juce::AudioBuffer<float> out (2, 8 * block);
        for (int b = 0; b < 40; ++b)
        {
            // processBlock works in place: without clearing, the previous block's output would
            // come back as input.
            buffer.clear();
            midi.clear();
            processor->processBlock (buffer, midi);
            head.advance (block, rate);
            // Blocks 0 to 31, about 0.34 s, give recent parameter changes time to settle; block 32
            // lands at sample 0 and block 39 at 3584.
            if (b >= 32)
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, (b - 32) * block, buffer, ch, 0, block);
            pump (1);
        }
        // The level is that of channel 0 alone; silence gives -200 instead of minus infinity.
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, 0, out.getNumSamples()), -200.0f);
    }

    TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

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
    void click (juce::Component& c, juce::Point<int> local) { clickAt (c, local.toFloat()); }
    void click (juce::Component& c) { click (c, c.getLocalBounds().getCentre()); }

    // Members are built in this order, and mouse binds to the created editor, so editor must stay
    // declared above it.
    EditorShowing showing;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    QuillonEditor* content = nullptr;
    PeerMouse mouse{ *editor };
};
} // namespace ql::test
