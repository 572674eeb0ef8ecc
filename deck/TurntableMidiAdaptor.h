#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

class Turntable;

// MIDI-platter control of one deck. The platter decoding and the controller profiles are not here yet: the
// adaptor keeps a per-sample speed buffer (which the deck adds while MIDI touch is set) and reads no MIDI.
class TurntableMidiAdaptor
{
public:
    explicit TurntableMidiAdaptor (Turntable& deck) : deck (deck) {}

    void prepare (int sampleRate);
    // Audio thread; reads nothing yet.
    void process (juce::MidiBuffer& midi, int numSamples);

    // The speed added to the deck's speed per sample; its length must be the block's for the deck to use it.
    juce::Array<float>& getSpeedBuffer() noexcept { return speedBuffer; }

    void saveSettings (juce::ValueTree) {}
    void loadSettings (juce::ValueTree) {}

    Turntable& getDeck() noexcept { return deck; }

private:
    Turntable& deck;
    juce::Array<float> speedBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableMidiAdaptor)
};
