#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>

// The built-in saturation "Zorvella": a 31-band graphic equaliser, then, with "Limit" on, a normalised tanh
// followed by a cubic soft clipper, then, with "Filter" on, a fixed 8 kHz low-pass. The embedded compressor is
// set up, saved and restored for the transfer curve the editor shows, but never touches the audio.
// The effect is switched by the dry/wet stage of its slot or of the master; the hook itself always processes.
class ZorvellaProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 41;
    static constexpr int numBands = 31;
    static constexpr double lowPassFrequency = 8000.0;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        useLimiterIndex,
        qIndex,
        filterMixIndex,
        firstBandIndex
    };

    ZorvellaProcessor();
    ~ZorvellaProcessor() override;

    const juce::String getName() const override { return "Zorvella"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    // tanh (x) / tanh (1): +-1 maps to +-1; tends to +-1.3130.
    static float normalisedTanh (float x) noexcept;
    // The cubic soft clipper, in place: y = 1.5 (x - x^3 / 3), then clamped to -1..1.
    static void softClip (float* samples, int count) noexcept;

    GraphicEQProcessor graphicEq { numBands };
    CompressorProcessor compressor;
    juce::AudioBuffer<float> workBuffer;
    std::array<juce::IIRFilter, 2> lowPassFilters;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorvellaProcessor)
};
