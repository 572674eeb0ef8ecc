#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The instrument's main processor. For now a stereo pass-through that carries the published
// identity and buses; the deck, the sample players and the framework base come with later work.
class QuillonProcessor : public juce::AudioProcessor
{
public:
    QuillonProcessor();
    ~QuillonProcessor() override = default;

    const juce::String getName() const override { return "Quillon"; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getInputChannelName (int channelIndex) const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    juce::ValueTree state { "state" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillonProcessor)
};

// The processor factory shared by the standalone program and the plug-in wrappers.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
