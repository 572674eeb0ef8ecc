#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// A low-pass biquad in double precision for control signals (speeds): at cut-offs of a few hertz single
// precision cannot even pass a constant. Coefficients are juce's {b0, b1, b2, a0, a1, a2}.
class BiquadLowPass
{
public:
    using Coefficients = std::array<double, 6>;

    static Coefficients make (double sampleRate, double cutoff, double q)
    {
        return juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, cutoff, q);
    }

    void setCoefficients (const Coefficients& c) noexcept
    {
        b0 = c[0] / c[3];
        b1 = c[1] / c[3];
        b2 = c[2] / c[3];
        a1 = c[4] / c[3];
        a2 = c[5] / c[3];
        ready = true;
    }

    bool isReady() const noexcept { return ready; }
    void reset() noexcept { s1 = s2 = 0.0; }

    double processSample (double in) noexcept
    {
        const double out = b0 * in + s1;
        s1 = snap (b1 * in - a1 * out + s2);
        s2 = snap (b2 * in - a2 * out);
        return out;
    }

private:
    // Tiny states (and any non-number) become 0, so the output can reach exactly 0.
    static double snap (double x) noexcept { return (x < -1.0e-8 || x > 1.0e-8) ? x : 0.0; }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;
    bool ready = false;
};
