/*
 * Turns linearly spaced transform bins into display points by weighting them with overlapping
 * triangles. Each point first gets its edge frequencies, then the bin range between them, then its
 * sums. Points are filled in ascending order because an empty one copies its predecessor.
 */
#include "effects/dynamics/SpectrumBands.h"

#include "framework/CommonConstants.h"

#include <cmath>

void mapSpectrumToBands (const std::complex<float>* spectrum, int numBins, float* out, int numPoints, float sampleRate,
                         float* phases, bool logScale) noexcept
{
    if (numPoints <= 0 || out == nullptr)
        return;

    const int halfBins = numBins / 2;
    const float nyquist = sampleRate / 2.0f;
    auto centreOf = [numPoints] (int j) { return convertSpectrumFullRange_Mel ((float)j / (float)numPoints); };

    for (int j = 0; j < numPoints; ++j)
    {
        const float c = centreOf (j);
        float a = 0.0f, b = 0.0f;
        if (numPoints == 1)
        {
            // No neighbour on either side: the one point covers the whole axis.
            a = convertSpectrumFullRange_Mel (0.0f);
            // The centre equals the lower edge here, so only the falling side contributes.
            b = convertSpectrumFullRange_Mel (1.0f);
        }
        else if (j == 0)
        {
            b = centreOf (j + 1);
            a = c - (b - c);
        }
        else if (j == numPoints - 1)
        {
            a = centreOf (j - 1);
            b = c + (c - a);
        }
        else
        {
            a = centreOf (j - 1);
            b = centreOf (j + 1);
        }

        const int first = nyquist > 0.0f ? (int)std::ceil (a / nyquist * (float)halfBins) : 1;
        const int last = nyquist > 0.0f ? (int)std::floor (b / nyquist * (float)halfBins) : 0;
        // At 48 kHz and 2048 bins the spacing is about 23.4 Hz, so a band from 100 to 110 Hz gives
        // first 5 and last 4 and is empty.
        if (last < first)
        {
            out[j] = j > 0 ? out[j - 1] : 0.0f;
            continue;
        }

        float sum = 0.0f, re = 0.0f, im = 0.0f;
        // A mirrored lower edge can fall below 0 Hz. A band wholly above Nyquist runs no step and
        // ends with a sum of 0.
        for (int k = std::max (first, 0); k <= last && k < halfBins; ++k)
        {
            const float f = (float)k / (float)halfBins * nyquist;
            float w = 0.0f;
            if (f <= c)
            {
                if (c - a <= 0.0f)
                    continue;
                w = 1.0f - (c - f) / (c - a);
            }
            else
            {
                w = b - c <= 0.0f ? 0.0f : 1.0f - (f - c) / (b - c);
            }
            if (w <= 0.0f)
                continue;

            const auto bin = k < numBins ? spectrum[k] : std::complex<float>{};
            sum += w * std::hypot (bin.real(), bin.imag());
            // Bins of opposite phase cancel here but not in sum.
            re += w * bin.real();
            im += w * bin.imag();
        }

        if (phases != nullptr)
            phases[j] = std::atan2 (im, re);
        // std::max would let a NaN first argument through to log10.
        if (std::isnan (sum))
            sum = 0.0f;
        out[j] = logScale ? std::log10 (std::max (sum, 1.0e-10f)) : sum;
    }
}
