#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/time/OversamplingWrapper.h"
#include "framework/InternalPlugin.h"
#include "framework/LinearRamp.h"

#include <array>

// The built-in overdrive "Mulgrave": pre-gain, a saturating "Fatten" curve, four harmonic generators (2nd to
// 5th harmonic through Chebyshev polynomials at four times the rate), a 5 Hz DC block, an embedded three-band
// equaliser and compressor, and a post-gain. Every harmonic stage is fed the fattened signal, not the previous
// stage's output. A new one starts switched off, and while "intPlugEnabled" is 0 the audio passes untouched.
class OverdriveProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 18;
    static constexpr int numStages = 4;
    static constexpr float preGainResetPosition = 0.8064516f;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        fattenIndex,
        distBIndex,
        distCIndex,
        distDIndex,
        distEIndex,
        lowIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        thresholdIndex,
        ratioIndex,
        postGainIndex,
        numParameters
    };

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Mulgrave"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    // The fatten curve with k = 12 x the knob's position: slope 1 + k at 0, tending to (1 + k) / k.
    static float fatten (float x, float k) noexcept { return x == 0.0f ? 0.0f : (1.0f + k) * x / (1.0f + k * std::abs (x)); }

    std::array<OversamplingWrapper, numStages> shapers;
    std::array<LinearRamp, numStages> distSmoothers;
    LinearRamp fattenSmoother;
    juce::AudioBuffer<float> stageBuffer, harmonicsBuffer, mainBuffer;
    CompressorProcessor compressor;
    MultiBandEQProcessor equaliser;
    std::array<juce::IIRFilter, 2> dcBlockers;

private:
    void setUpPreGain (MidiParam& preGain);
    void sizeBuffers (int numSamples);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
