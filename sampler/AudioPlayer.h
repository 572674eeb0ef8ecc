#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

// The preview player of the browser and the pads, owned by the shared state. It prepares its buffers, but no
// clip can be loaded into it yet, so it adds nothing to the audio it is asked for.
class AudioPlayer : public juce::AudioSource, public juce::ChangeBroadcaster
{
public:
    AudioPlayer();
    ~AudioPlayer() override;

    // Stores the rate and sizes the buffers for three seconds of audio at it.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBufferLength() const noexcept { return buffer.getNumSamples(); }

private:
    double sampleRate = 0;
    juce::AudioBuffer<float> buffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
