#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/time/ConvolutionProcessor.h"
#include "effects/time/PreDelayLine.h"
#include "framework/InternalPlugin.h"

#include <atomic>

// The convolution reverb "EchoThief". Its impulse response is the audio asset of its preset (the collection's
// recorded spaces) or a file the user picks. The wet path is the impulse tester's engine, a pre-delay, a
// three-band equaliser and a compressor; the processor mixes dry and wet itself by "Mix" and applies the output
// volume.
class EchoThiefProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 39;
    static constexpr juce::int64 maxUploadBytes = 200000000;

    enum ParameterIndex
    {
        mixIndex = 0,
        preGainIndex,
        preDelayIndex,
        hiIndex,
        midHiIndex,
        midIndex,
        lowIndex,
        volumeIndex
    };

    EchoThiefProcessor();
    ~EchoThiefProcessor() override;

    const juce::String getName() const override { return "EchoThief"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;
    // Uploads the current impulse response as a clip of the collection, when it is an audio file of an allowed
    // kind and size; blocks while it waits for the reply.
    void uploadAsset (bool waitForReply) override;

    // A file the user picked: false (and nothing changes) for the empty file, a missing one or a bad one.
    bool loadImpulseResponseFile (const juce::File& file);

    MultiBandEQProcessor eq;
    CompressorProcessor compressor;
    ConvolutionProcessor convolution;

    juce::AudioBuffer<float> workBuffer{2, 0};
    PreDelayLine preDelay;
    // Set by the editor's feedback alert; while set, every block is silence.
    std::atomic<bool> feedbackDetected{false};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchoThiefProcessor)
};
