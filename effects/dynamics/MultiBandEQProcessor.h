#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "effects/dynamics/SvfSection.h"
#include "framework/InternalPlugin.h"
#include "framework/LinearRamp.h"

#include <array>

// The four-band crossover equaliser "MultiBand EQ". Fourth-order Linkwitz-Riley splits (two cascaded
// Butterworth state-variable sections each) at the centre sqrt(lo * hi), then at "Freq Lo" below it and at
// "Freq Hi" above it, give the bands low, low-mid, high-mid and high; each is scaled by its gain and the four
// are summed. Gains and frequencies glide over 20 ms and the sections follow the gliding frequencies sample by
// sample. The analyser sees the output.
class MultiBandEQProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 5;
    static constexpr float butterworthQ = 0.70710677f;

    enum ParameterIndex
    {
        mixIndex = 0,
        lowIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        freqLoIndex,
        freqHiIndex
    };

    struct Crossovers
    {
        float lo, hi, centre;
    };

    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;

    // lo = a within 20 .. 18000; hi = b, at least lo + 10 and at most 20000; centre = sqrt(lo * hi).
    static Crossovers computeCrossovers (float a, float b) noexcept;

    FFTProcessor analyser;
    std::array<SvfSection, 9> sections;
    LinearRamp lowGainSmoother, midGainSmoother, midHiGainSmoother, hiGainSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> freqLoSmoother, freqHiSmoother;

private:
    float gainOf (int parameterIndex) const noexcept;
    void setSectionCoefficients (const Crossovers& crossovers) noexcept;
    void updateSectionsFrom (float a, float b) noexcept;

    float lastLo = -1.0f, lastHi = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
