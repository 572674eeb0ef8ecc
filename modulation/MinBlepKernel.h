#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Minimum-phase band-limited step residual: the difference between a band-limited unit step and an ideal one,
// starting at 1 and decaying towards 0. One master residual (161 points) is computed per process; each kernel
// resamples it to its own bandwidth.
class MinBlepKernel
{
public:
    MinBlepKernel();

    // cutoff is clamped to [0.001, 1]; the kernel is resampled at once.
    void setCutoff (float newCutoff);
    void resample();

    const juce::AudioBuffer<float>& getKernel() const noexcept { return kernel; }
    int getLength() const noexcept { return kernel.getNumSamples(); }

    // The shared master residual (filled by the first constructor).
    static const std::vector<float>& getMasterResidual();

    float oversampleFactor = 8.0f;
    int zeroCrossings = 10;
    float cutoff = 0.5f;

private:
    static void buildMasterResidual (int zeroCrossings, float oversampleFactor);

    juce::AudioBuffer<float> kernel;
};
