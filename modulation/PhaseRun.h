#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

// A phase that steps by a constant increment and wraps at 2 pi, as the LFOs run it one sample after another:
//     p = p + step; if (p >= 2 pi) p = p - 2 pi   (the remainder of 2 pi, exact there)
// computed without waiting on the previous sample, yet giving the same values bit for bit.
//
// Why it can: while p stays inside one binade [2^e, 2^(e+1)) and below 2 pi, p is a whole multiple of that
// binade's spacing u, so each rounded sum p + step lands on p + G, where G is step rounded to a multiple of u.
// Every phase of such a stretch is then p + k G, which is exact. The steps that leave a binade, wrap, start
// from below one step, or meet a rounding tie (step exactly halfway between two multiples of u) are taken one
// at a time, as the serial loop takes them.
namespace PhaseRun
{
template <typename T>
constexpr T twoPi = juce::MathConstants<T>::twoPi;

// The binade [2^e, 2^(e+1)) of a positive value, read from its bits: its top 2^(e+1) and the spacing of its
// values. of() is false for values too small for the spacing to be a normal number.
template <typename T>
struct Binade
{
    using Bits = std::conditional_t<sizeof (T) == 8, std::uint64_t, std::uint32_t>;
    static constexpr int fractionBits = std::numeric_limits<T>::digits - 1;

    T top = 0, spacing = 0;

    bool of (T value) noexcept
    {
        Bits bits;
        std::memcpy (&bits, &value, sizeof (T));
        const auto field = bits >> fractionBits; // value is positive: no sign bit
        if (field <= (Bits) fractionBits)
            return false;
        const auto topBits = (field + 1) << fractionBits;
        const auto spacingBits = (field - (Bits) fractionBits) << fractionBits;
        std::memcpy (&top, &topBits, sizeof (T));
        std::memcpy (&spacing, &spacingBits, sizeof (T));
        return true;
    }
};

// Whether run handles this start and step: both finite, 0 <= start < 2 pi, 0 <= step < 2 pi.
template <typename T>
bool handles (T start, T step) noexcept
{
    return start >= T (0) && start < twoPi<T> && step >= T (0) && step < twoPi<T>;
}

// One step of the serial loop.
template <typename T>
T step (T phase, T increment) noexcept
{
    const auto next = phase + increment;
    return next >= twoPi<T> ? next - twoPi<T> : next;
}

// Steps n times from start (see handles), writes the phase after each step to after[0..n-1] (after may be null
// when only the end is wanted) and returns the phase after the last step.
template <typename T>
T run (T start, T increment, T* after, int n) noexcept
{
    jassert (handles (start, increment));
    auto p = start;
    int i = 0;
    while (i < n)
    {
        // A stretch inside p's binade: from at least one step up, with no rounding tie.
        int stretch = 0;
        T spacing = 0;
        Binade<T> binade;
        if (p >= increment && binade.of (p))
        {
            const auto top = std::min (binade.top, twoPi<T>);
            const auto q = increment / binade.spacing; // exact: a power of two apart, below 2^digits
            const auto whole = (T) (std::int64_t) q;
            const auto fraction = q - whole;
            if (fraction != T (0.5))
            {
                spacing = (fraction < T (0.5) ? whole : whole + T (1)) * binade.spacing;
                const auto left = n - i;
                const auto estimate = spacing == T (0) ? (double) left : (double) ((top - p) / spacing);
                // The most steps k with p + k G < top; each p + k G is exact while below top.
                auto k = estimate >= (double) left ? left : (int) estimate;
                if (spacing != T (0))
                {
                    while (k > 0 && p + (T) k * spacing >= top)
                        --k;
                    while (k < left && p + (T) (k + 1) * spacing < top)
                        ++k;
                }
                stretch = k;
            }
        }

        if (stretch > 0)
        {
            if (after != nullptr)
                for (int k = 0; k < stretch; ++k)
                    after[i + k] = p + (T) (k + 1) * spacing;
            p = p + (T) stretch * spacing;
            i += stretch;
            continue;
        }

        p = step (p, increment);
        if (after != nullptr)
            after[i] = p;
        ++i;
    }
    return p;
}

// The angle each phase gives with an offset: out[i] = (float) wrap ((offset + phase[i]) + 2 pi), with the wrap
// of WaveGenerator::wrapTwoPi, bit for bit, for phases in [0, 8) (run gives them below 2 pi). phases and out
// may be the same array (float phases).
template <typename P>
void anglesWithOffset (const P* phases, double offset, float* out, int n) noexcept
{
    constexpr auto tau = juce::MathConstants<double>::twoPi;
    // Rounding keeps order, so every sum lies between those of the ends of [0, 8]. Inside [0, 18) the
    // remainder of 2 pi is y, y - 2 pi or y - 4 pi, each exact; any other offset takes the remainder one by one.
    const auto lowest = (offset + 0.0) + tau;
    const auto highest = (offset + 8.0) + tau;
    if (lowest >= 0.0 && highest < 18.0)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto y = (offset + (double) phases[i]) + tau;
            const auto turns = (y >= tau ? 1.0 : 0.0) + (y >= 2.0 * tau ? 1.0 : 0.0);
            out[i] = (float) (y - turns * tau);
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto y = (offset + (double) phases[i]) + tau;
        out[i] = (float) (y >= 0.0 && y < tau ? y : y >= tau && y < 2.0 * tau ? y - tau : std::fmod (y, tau));
    }
}
} // namespace PhaseRun
