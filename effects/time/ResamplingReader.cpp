#include "effects/time/ResamplingReader.h"

#include <cmath>

namespace
{
constexpr double fastPathRate = 1.0001;

float lerp (float a, float b, double t) noexcept { return std::lerp (a, b, (float) t); }

int wrapIndex (int index, int length) noexcept
{
    if (index >= 0 && index < length) // already in range: its own remainder
        return index;
    index %= length;
    return index < 0 ? index + length : index;
}

double sanitiseRate (float rate) noexcept { return std::isfinite (rate) ? (double) rate : 0.0; }
} // namespace

ResamplingReader::ResamplingReader()
{
    // Prepared here rather than at the first tuning: preparing allocates.
    for (auto& f : lowpass)
    {
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        f.prepare ({ filterRate, 1024, 1 });
    }
}

ResamplingReader::IndexPair ResamplingReader::indexPair (double x, int length, bool wrap) noexcept
{
    const auto base = std::floor (x);
    // Positions far outside the array behave like its ends (clamp) or like their remainder (wrap).
    const auto limited = juce::jlimit (-1.0e9, 1.0e9, base);
    auto i0 = (int) limited;
    auto i1 = i0 + 1;

    if (wrap)
        return { wrapIndex (i0, length), wrapIndex (i1, length) };

    return { juce::jlimit (0, length - 1, i0), juce::jlimit (0, length - 1, i1) };
}

void ResamplingReader::retune (double absRate) noexcept
{
    if (! antiAlias)
        return;

    const auto m = juce::jmax (absRate, 0.001);
    if (std::abs (designedRate - m) < juce::jmin (0.01, 0.05 * (designedRate + m) / 2.0))
        return;

    designedRate = m;

    double c;
    if (absRate < 0.0001)
    {
        c = 5.0e-5;
    }
    else
    {
        const auto a = juce::jmin (absRate, 10000.0);
        c = a > 1.0 ? 0.5 / a : 0.5 * a;
    }
    c = juce::jlimit (0.025, 0.45, c);

    for (auto& f : lowpass)
        f.setCutoffFrequency ((float) (c * filterRate));
}

float ResamplingReader::filter (float value) noexcept
{
    return lowpass[1].processSample (0, lowpass[0].processSample (0, value));
}

void ResamplingReader::seed (const float* source, IndexPair pair) noexcept
{
    heldIndexA = pair.i0;
    heldA = source[pair.i0];
    heldIndexB = pair.i1;
    heldB = source[pair.i1];
}

void ResamplingReader::refresh (const float* source, IndexPair pair) noexcept
{
    if (heldIndexA != pair.i0)
    {
        heldIndexA = pair.i0;
        heldA = source[pair.i0];
    }
    if (heldIndexB != pair.i1)
    {
        heldIndexB = pair.i1;
        heldB = source[pair.i1];
    }
}

float ResamplingReader::interpolate (IndexPair pair, double x, int length) const noexcept
{
    if (pair.i0 >= 0 && pair.i1 < length)
        return lerp (heldA, heldB, x - std::floor (x));
    return heldA;
}

double ResamplingReader::step (double x, double rate, int length, bool wrap) noexcept
{
    x += rate;
    // The remainder is exact, and a position already within the array is its own.
    return wrap && ! (x >= 0.0 && x < (double) length) ? std::fmod (x, (double) length) : x;
}

void ResamplingReader::advanceTo (int target, const float* source, int length, bool forward, bool wrap) noexcept
{
    if (! antiAlias)
        return;

    if (wrap)
        target = wrapIndex (target, length);

    while (lastIndex != target)
    {
        lastIndex += forward ? 1 : -1;
        if (wrap)
            lastIndex = wrapIndex (lastIndex, length);
        if (lastIndex < 0 || lastIndex >= length)
            break;

        heldIndexA = heldIndexB;
        heldA = heldB;
        heldIndexB = lastIndex;
        heldB = filter (source[lastIndex]);
    }
}

double ResamplingReader::readAtRates (float* output, const float* source, int sourceLength, float startPosition,
                                      const juce::Array<float>& rates, bool wrap)
{
    const auto numSamples = rates.size();
    double distance = 0.0;
    for (auto r : rates)
        distance += sanitiseRate (r);

    if (sourceLength <= 0 || ! std::isfinite (startPosition))
    {
        juce::FloatVectorOperations::clear (output, numSamples);
        return distance;
    }

    double x = startPosition;
    const auto start = indexPair (x, sourceLength, wrap);
    seed (source, start);
    lastIndex = start.i1;

    double lastAbsRate = 0.0;
    bool forward = true;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto r = sanitiseRate (rates.getUnchecked (k));
        forward = r >= 0.0;
        const auto a = std::abs (r);
        lastAbsRate = a;
        const auto pair = indexPair (x, sourceLength, wrap);
        retune (a);

        if (antiAlias && a > fastPathRate)
        {
            if (forward != lastDirection)
            {
                seed (source, pair);
                lastIndex = pair.i1;
            }
            advanceTo (pair.i1, source, sourceLength, forward, wrap);
        }
        else
        {
            lastIndex = pair.i1;
            if (forward != lastDirection)
            {
                seed (source, pair);
            }
            else
            {
                refresh (source, pair);
            }
        }

        const auto v = interpolate (pair, x, sourceLength);
        x = step (x, r, sourceLength, wrap);

        output[k] = a <= fastPathRate && antiAlias ? filter (v) : v;
        lastDirection = forward;
    }

    if (antiAlias && lastAbsRate > fastPathRate)
    {
        auto end = (int) juce::jlimit (-1.0e9, 1.0e9, std::floor (x)) + 1;
        if (wrap)
            end = wrapIndex (end, sourceLength);
        if (lastIndex != end)
            advanceTo (end, source, sourceLength, forward, wrap);
    }

    for (auto& f : lowpass)
        f.snapToZero();

    return distance;
}

double ResamplingReader::readAtConstantRate (float* output, const float* source, int sourceLength,
                                             float startPosition, int numSamples, float rate, bool wrap)
{
    numSamples = juce::jmax (0, numSamples);
    const auto r = sanitiseRate (rate);
    const auto distance = r * numSamples;

    if (sourceLength <= 0 || ! std::isfinite (startPosition))
    {
        juce::FloatVectorOperations::clear (output, numSamples);
        return distance;
    }

    const auto forward = r >= 0.0;
    const auto a = std::abs (r);
    const auto fast = antiAlias && a > fastPathRate;
    const auto filterOutput = antiAlias && ! fast;
    retune (a);

    double x = startPosition;
    const auto start = indexPair (x, sourceLength, wrap);
    seed (source, start);
    lastIndex = start.i1;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto pair = indexPair (x, sourceLength, wrap);

        if (fast)
        {
            advanceTo (pair.i1, source, sourceLength, forward, wrap);
        }
        else
        {
            lastIndex = pair.i1;
            refresh (source, pair);
        }

        const auto v = interpolate (pair, x, sourceLength);
        x = step (x, r, sourceLength, wrap);

        output[k] = filterOutput ? filter (v) : v;
    }

    if (fast)
    {
        const auto end = wrapIndex ((int) juce::jlimit (-1.0e9, 1.0e9, std::floor (x)) + 1, sourceLength);
        if (lastIndex != end)
            advanceTo (end, source, sourceLength, forward, wrap);
    }

    for (auto& f : lowpass)
        f.snapToZero();

    return distance;
}

void ResamplingReader::reset (float value)
{
    heldIndexA = 0;
    heldIndexB = 0;
    heldA = value;
    heldB = value;
    lastIndex = 0;
    for (auto& f : lowpass)
        f.reset (value);
}
