#pragma once

#include "filters/FilterMath.h"
#include "support/ProcessorTestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <complex>
#include <functional>

// Steady-sine measurements and analytic filter responses shared by the equaliser tests.
namespace eqtest
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;
constexpr float minus20dBFS = 0.1f;

inline double dbOf (Complex h) { return 20.0 * std::log10 (std::abs (h)); }
inline double degreesOf (Complex h) { return std::arg (h) * 180.0 / pi; }

// Difference of two angles in degrees, wrapped to (-180, 180].
inline double angleDifference (double a, double b) { return std::remainder (a - b, 360.0); }

struct Measured
{
    double dB = 0.0;
    double degrees = 0.0;
};

// Output over input of a sine at -20 dBFS, on every channel of the block, after 0.25 s; the processor is prepared
// first unless told not to.
inline Measured measure (const std::function<void (juce::AudioBuffer<float>&)>& process, double frequency,
                         double sampleRate = 48000.0, int channel = 0, int numChannels = 2)
{
    ql::test::RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = 512;
    settings.numChannels = numChannels;
    settings.numBlocks = (int) std::ceil (0.6 * sampleRate / 512.0);
    const auto input = ql::test::sine (frequency, sampleRate, minus20dBFS);
    const auto out = ql::test::renderOffline (process, input, settings);

    juce::AudioBuffer<float> in (1, out.getNumSamples());
    for (int i = 0; i < in.getNumSamples(); ++i)
        in.setSample (0, i, input (0, i));

    const int start = (int) (0.25 * sampleRate);
    const auto o = ql::test::measureTone (out.getReadPointer (channel), out.getNumSamples(), frequency, sampleRate, start);
    const auto x = ql::test::measureTone (in.getReadPointer (0), in.getNumSamples(), frequency, sampleRate, start);
    return { 20.0 * std::log10 (o.magnitude / x.magnitude), std::remainder ((o.phase - x.phase) * 180.0 / pi, 360.0) };
}

inline Measured measure (juce::AudioProcessor& processor, double frequency, double sampleRate = 48000.0, int channel = 0)
{
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);
    juce::MidiBuffer midi;
    return measure ([&] (juce::AudioBuffer<float>& block) {
        midi.clear();
        processor.processBlock (block, midi);
    }, frequency, sampleRate, channel);
}

// The bilinear frequency variable of a section at fc: j tan(pi f / fs) / tan(pi fc / fs).
inline Complex bilinearS (double f, double fc, double fs)
{
    return Complex (0.0, std::tan (pi * f / fs) / std::tan (pi * fc / fs));
}

// One band in mode "Peak" of model 13: boost in dB at fc with the boost-dependent quality.
inline Complex peakBand (double f, double fc, double boostDb, double fs)
{
    const auto s = Complex (0.0, std::tan (pi * f / fs) / (double) tanApprox ((float) (fc / fs)));
    const auto a = std::pow (10.0, boostDb / 20.0);
    auto q = 0.70699947 * std::pow (10.0, 0.025 * std::abs (boostDb));
    if (boostDb < 0.0)
        q = 0.70699947 / std::pow (10.0, 0.025 * std::abs (boostDb));
    const auto r = 0.5 / q;
    return (s * s + 2.0 * r * a * s + 1.0) / (s * s + 2.0 * r * s + 1.0);
}
} // namespace eqtest
