#pragma once

#include "modulation/AutoMod.h"

// One audio source a processor offers to its audio-rate modulators.
struct AudioSourceChoice
{
    juce::String id;
    juce::String label;
    int firstChannel = 0;
};

// The audio-rate modulator (code 8). It runs in the audio-rate pass, not in processMod. Its signal shaping is
// not built yet: a block writes nothing and leaves the processed-in-block flag clear.
class AudioMod : public AutoMod
{
public:
    AudioMod();

    // Takes the processor's choices; the selected source is clamped to the last one (0 when there are none).
    void setAudioSourceChoices (const juce::Array<AudioSourceChoice>& choices);
    const juce::Array<AudioSourceChoice>& getAudioSourceChoices() const noexcept { return sourceChoices; }
    int getSourceIndex() const noexcept { return sourceIndex; }
    void setSourceIndex (int index);

    // Audio-rate pass: runs the block from the selected source into the linked parameters' audio-rate buffers.
    void processAudioBlock (const juce::AudioBuffer<float>& block, double sampleRate, double tempo);

    // Set when a block was processed; the audio-rate pass clears it before running.
    std::atomic<bool> hasNewData{false};

private:
    int sourceIndex = 0;
    juce::Array<AudioSourceChoice> sourceChoices;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMod)
};
