#pragma once

#include "framework/ChannelStrip.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

class Turntable;

// Timecode-vinyl control of one deck: whether it is on, which timecode its tracker follows, which input
// channel pair it reads, the level source the editor's "vinyl" meter shows and the per-sample speed the deck
// multiplies in while a timecode type is set. The tracker itself is not here yet: process reads nothing and
// the speed buffer holds what it was given.
class VinylAdaptor
{
public:
    explicit VinylAdaptor (Turntable& deck);

    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }
    bool isEnabled() const noexcept { return enabled.load(); }

    // The tracker's timecode type; 0 means none, and the deck then ignores the speed buffer. Any thread.
    void setVinylType (int typeId) noexcept { vinylType.store (typeId); }
    int getVinylType() const noexcept { return vinylType.load(); }

    // The first channel of the selected input pair.
    int getSelectedInputChannel() const noexcept { return selectedInputChannel; }

    // The input level source of the "vinyl" meter.
    ChannelStrip& getInputLevelSource() noexcept { return inputLevel; }

    void prepare (double sampleRate, int blockSize);
    // Audio thread; reads nothing yet.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // The platter speed per sample that the tracker found; the deck uses it only when its length is the block's.
    juce::Array<float>& getSpeedBuffer() noexcept { return speedBuffer; }

    // The adaptor's settings section; nothing is kept yet.
    void saveSettings (juce::ValueTree) {}
    void loadSettings (juce::ValueTree) {}

    Turntable& getDeck() noexcept { return deck; }

private:
    Turntable& deck;
    std::atomic<bool> enabled{false};
    std::atomic<int> vinylType{0};
    int selectedInputChannel = 0;
    ChannelStrip inputLevel{"vinyl"};
    juce::Array<float> speedBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylAdaptor)
};
