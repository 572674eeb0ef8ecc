#pragma once

#include <algorithm>
#include <cmath>

// One second-order topology-preserving state-variable section with left and right integrator states. The
// crossovers use its high-pass and low-pass outputs; `gain` is kept for owners that shape levels with it.
struct SvfSection
{
    struct Outputs
    {
        float hp, bp, lp;
    };

    double sampleRate = 44100.0;
    float g = 0.0f;       // frequency warp tan(pi f / fs)
    float r = 0.7071f;    // damping; the feedback factor is 2r
    float gain = 1.0f;    // linear
    float s1Left = 0.0f, s1Right = 0.0f, s2Left = 0.0f, s2Right = 0.0f;

    // Frequency limited to 20 .. max(0.45 fs, 20) Hz, quality to at least 0.05.
    void setCoefficients (float frequency, float quality, float gainDb) noexcept
    {
        const auto rate = (float) sampleRate;
        const auto top = std::max (0.45f * rate, 20.0f);
        const auto f = std::clamp (frequency, 20.0f, top);
        g = std::tan (3.14159265358979f * f / rate);
        r = 1.0f / (2.0f * std::max (quality, 0.05f));
        gain = std::pow (10.0f, gainDb / 20.0f);
    }

    void resetStates() noexcept { s1Left = s1Right = s2Left = s2Right = 0.0f; }

    static Outputs step (float x, float gw, float k, float& s1, float& s2) noexcept
    {
        const auto hp = (x - (gw + k) * s1 - s2) / (1.0f + gw * k + gw * gw);
        const auto bp = gw * hp + s1;
        const auto lp = gw * bp + s2;
        s1 = bp + gw * hp;
        s2 = lp + gw * bp;
        return { hp, bp, lp };
    }

    Outputs processLeft (float x) noexcept { return step (x, g, 2.0f * r, s1Left, s2Left); }
    Outputs processRight (float x) noexcept { return step (x, g, 2.0f * r, s1Right, s2Right); }
    Outputs process (int channel, float x) noexcept { return channel == 0 ? processLeft (x) : processRight (x); }
};
