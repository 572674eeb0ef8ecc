#pragma once

#include "modulation/AutoMod.h"

#include <array>
#include <atomic>

// The audio follower (code 8). It runs in the processor's audio-rate pass, not in processMod: it follows one
// channel of the processor's audio sample by sample, shapes it (clamp, logarithmic transfer, rectification,
// power-curve skew, tempo-synced sample-and-hold, attack and release smoothing) and adds it, scaled by its
// depth and each link's amount, into the audio-rate buffers of the linked value objects that accept it. Its
// processing state lives in the modulator, not in a ModState.
class AudioMod : public AutoMod
{
public:
    static constexpr int maxSamples = 8192;

    AudioMod();

    // Takes the processor's choices; the selected source is clamped to the last one (0 when there are none).
    void setAudioSourceChoices (const juce::Array<AudioSourceChoice>& choices);
    const juce::Array<AudioSourceChoice>& getAudioSourceChoices() const noexcept { return sourceChoices; }
    int getSourceIndex() const noexcept { return sourceIndex; }
    void setSourceIndex (int index);

    // Audio-rate pass: processes the first (at most maxSamples) samples of the block into the linked value
    // objects' audio-rate buffers. Allocates nothing.
    void processAudioBlock (const juce::AudioBuffer<float>& block, double sampleRate, double tempo);

    juce::Component* createModUI() override;
    juce::Array<MidiParam*> getParams() override;
    void loadFromTree (juce::ValueTree tree) override;
    void saveToTree (juce::ValueTree tree) override;

    // The last block's shaped signal (before depth and link amounts).
    const float* getSamples() const noexcept { return samples.data(); }

    MidiParam depthParam;
    MidiParam skewParam;
    MidiParam shapeParamAudio;
    MidiParam speedParam;
    MidiParam stepParam;
    MidiParam logModeParam;

    // Read by the editor without a lock.
    std::atomic<float> peakLevel{0.0f}, outputLow{0.0f}, outputHigh{0.0f};
    // Set when a block was processed; the audio-rate pass clears it before running.
    std::atomic<bool> hasNewData{false};
    // The smoothing coefficients of the last block.
    float attackCoefficient = 1.0f, releaseCoefficient = 1.0f;

private:
    int sourceIndex = 0;
    // The choices belong to the editing side, which may replace them while a block runs: the block reads only
    // the chosen source's first channel, published here whenever the choices or the selection change.
    juce::Array<AudioSourceChoice> sourceChoices;
    std::atomic<int> sourceChannel{0};
    float envelope = 0.0f;
    std::array<float, maxSamples> samples{};
    float stepCounter = 0.0f;
    float heldValue = 0.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMod)
};
