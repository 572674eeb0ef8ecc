#pragma once

#include "filters/FilterTopology.h"

#include <array>

// Type 6: a cascade of up to eight identical second-order sections (JUCE's transposed direct-form-II IIR
// sections) in the seven basic modes. The shelf and peak gain is spread evenly over the sections; the low- and
// high-pass modes add a make-up gain limited so that the cascade's resonant peak plus the make-up stays at most
// 24 dB. The fourth value is taken as a section count (1 .. 8, fractional); the sound runs ceil(order) sections
// while the graph blends the magnitudes of k and k + 1 sections by the fraction.
//
// setParameters only stores: the engine may call it every sample. The coefficients are rebuilt in
// processSample, once and only after a change, in place in the one coefficients object all sections share, so
// a sweep allocates nothing.
class BiquadFilter : public FilterTopology
{
public:
    BiquadFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setParameters (float newCutoff, float newQ, float newGainAmount, float newOrder) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;

    // The lowest q the makers receive, the "Q" knob's minimum: a q of 0 or below (an owner that relabels from the
    // shelf set sends its "Boost" value here) would give non-finite or unstable sections.
    static constexpr float minimumQ = 0.01f;
    static constexpr int maxSections = 8;

    double sampleRate = 44100.0;
    juce::dsp::IIR::Filter<double> sections[maxSections];
    float cutoff = 1000.0f;
    float q = 0.707f;
    float gainAmount = 0.0f;
    float order = 1.0f;
    bool coefficientsDirty = true;

private:
    // The one coefficients object every section holds, and the graph's single-precision set (display only).
    juce::dsp::IIR::Coefficients<double>::Ptr sectionCoefficients;
    juce::dsp::IIR::Coefficients<float>::Ptr graphCoefficients;
};
