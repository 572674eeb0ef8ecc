#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "effects/dynamics/FFT_History.h"
#include "framework/InternalPlugin.h"

// A pass-through effect that feeds the spectrum analyser and its spectral history, so that its editor can
// show the signal as an oscilloscope, a spectrum and a spectrogram.
class AudioVisualAP : public InternalPlugin
{
public:
    static constexpr int typeId = 21;

    AudioVisualAP();
    ~AudioVisualAP() override;

    const juce::String getName() const override { return "AudioVisual"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    // Prepares the analyser and, once the instrument has a sample rate, asks the message thread to start the
    // history's thread: the audio thread never starts a thread.
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;

    FFTProcessor analyser;
    FFT_History history{analyser};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualAP)
};
