// The parametric equaliser's response curves: per band a magnitude curve on a mel grid, refined where it is
// steep, the combined curve of the stereo bands, and the paths the graph draws (x = point index, y = dB).
#include "effects/dynamics/TandricEQAP.h"

#include "framework/CommonConstants.h"

#include <cmath>

namespace
{
constexpr int minPoints = 250;
constexpr int maxPoints = 1000;
// Neighbouring grid points further apart than this many decibels get a ResponseDetail probed
// between them; smaller steps are drawn as a plain straight line.
constexpr float steepStepDb = 3.0f;
constexpr int probesPerSegment = 10;

double levelDb (double magnitude) noexcept
{
    // Zero never reaches log10, which would put minus infinity into a path. Tiny magnitudes stop
    // at the same floor: 0.000001 would be -120 dB and comes out as -100.
    return magnitude > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (magnitude)) : -100.0;
}

float levelDbFloat (float magnitude) noexcept
{
    return magnitude > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (magnitude)) : -100.0f;
}

float gridPosition (float frequency) noexcept
{
    // Inverse of the mapping that fills responseFrequencies, used to place probed frequencies that
    // lie between grid points. The limit pins frequencies outside the mel range to its edges.
    return juce::jlimit (0.0f, 1.0f, melFrequencyRange.convertTo0to1 (frequency));
}
} // namespace

// Both responseCurve and responseFrequencies must already hold n entries, because the raw pointer
// and getUnchecked check nothing. computeResponseCurve sizes them before it calls this.
void TandricEQAP::recomputeBandCurve (CreativeFilter& band, int n)
{
    const auto rate = (float) processSpec.sampleRate;
    auto* curve = band.responseCurve.getRawDataPointer();
    for (int j = 0; j < n; ++j)
        curve[j] = (float) band.getMagnitudeForFrequency ((float) responseFrequencies.getUnchecked (j), rate);

    band.responseDetails.clearQuick();
    for (int j = 1; j < n; ++j)
    {
        const auto a = levelDbFloat ((float) curve[j - 1]);
        const auto b = levelDbFloat ((float) curve[j]);
        // A step from -2 to -6 dB is 4 dB and gets probed. The negated comparison also skips a NaN
        // difference, which a plain "at most 3" test would let through.
        if (! (std::abs (b - a) > steepStepDb))
            continue;

        const auto fA = (float) responseFrequencies.getUnchecked (j - 1);
        const auto fB = (float) responseFrequencies.getUnchecked (j);
        // Between 1000 and 1010 Hz the step is 1 Hz and the probes run from 1000 to 1009. The
        // upper end is left out because it is already point j of the curve.
        const auto step = (fB - fA) / (float) probesPerSegment;
        ResponseDetail detail { j, 1.0f, 0.0f, fA, fA };
        for (int k = 0; k < probesPerSegment; ++k)
        {
            const auto f = fA + (float) k * step;
            const auto m = band.getMagnitudeForFrequency (f, rate);
            if (m < detail.minMagnitude)
            {
                detail.minMagnitude = m;
                detail.minFrequency = f;
            }
            if (m > detail.maxMagnitude)
            {
                detail.maxMagnitude = m;
                detail.maxFrequency = f;
            }
        }
        band.responseDetails.add (detail);
    }
    band.displayDirty = false;
}

// Turns the stored curve and its details into an outline that starts and ends at the base level,
// so a fill closes along that level. An inactive band is left with an empty path.
void TandricEQAP::rebuildBandPath (CreativeFilter& band, int n)
{
    band.responsePath.clear();
    if (! isActive (band))
        return;

    const auto mode = band.filterMode.load();
    const auto base = (mode == FilterModes::lowShelf || mode == FilterModes::highShelf || mode == FilterModes::peak)
                          ? -24.0f
                          : 0.0f;

    auto& path = band.responsePath;
    const auto count = band.responseCurve.size();
    for (int x = 0; x < count; ++x)
    {
        if (x == 0)
            path.startNewSubPath (0.0f, base);
        path.lineTo ((float) x, (float) levelDb (band.responseCurve.getUnchecked (x)));

        // recomputeBandCurve adds at most one detail per point index, so the search can stop at
        // the first match.
        for (const auto& detail : band.responseDetails)
            if (detail.pointIndex == x)
            {
                path.lineTo ((float) n * gridPosition (detail.minFrequency), levelDbFloat (detail.minMagnitude));
                path.lineTo ((float) n * gridPosition (detail.maxFrequency), levelDbFloat (detail.maxMagnitude));
                break;
            }
    }
    path.lineTo ((float) (n - 1), base);
}

void TandricEQAP::computeResponseCurve (int requestedPoints)
{
    const auto n = juce::jlimit (minPoints, maxPoints, requestedPoints);
    bool changed = false;

    if (responseFrequencies.size() != n)
    {
        responseFrequencies.resize (n);
        // Positions run from 1/n to 1, so the grid skips the very bottom of the mel range and ends
        // exactly at its top.
        for (int k = 0; k < n; ++k)
            responseFrequencies.setUnchecked (
                k, (double) melFrequencyRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) (k + 1) / (float) n)));
        changed = true;
    }

    for (auto* band : bands)
    {
        // A resized curve holds nothing usable for the new grid. It is set to unity (0 dB), and an
        // active band is marked so that the next step computes it.
        if (band->responseCurve.size() != n)
        {
            band->responseCurve.resize (n);
            band->responseCurve.fill (1.0);
            if (isActive (*band))
                band->displayDirty = true;
        }

        // An inactive band keeps its displayDirty flag, so its curve is computed once it is active
        // again.
        if (isActive (*band) && band->displayDirty.load())
        {
            changed = true;
            recomputeBandCurve (*band, n);
        }
    }

    if (! changed)
        return;

    ++responseVersion;
    combinedResponse.resize (n);
    combinedResponse.fill (1.0);
    // Multiplying linear magnitudes adds their decibels: 2.0 times 0.5 is 1.0, so +6 and -6 dB
    // cancel to 0 dB. Bands that act on one side only are left out of the combined curve.
    for (auto* band : bands)
        if (isActive (*band) && band->useLeft && band->useRight)
            for (int k = 0; k < n; ++k)
                combinedResponse.getReference (k) *= band->responseCurve.getUnchecked (k);

    for (auto* band : bands)
        rebuildBandPath (*band, n);

    combinedPath.clear();
    combinedPath.startNewSubPath (0.0f, (float) levelDb (combinedResponse.getUnchecked (0)));
    for (int x = 1; x < n; ++x)
        combinedPath.lineTo ((float) x, (float) levelDb (combinedResponse.getUnchecked (x)));
}

juce::Path TandricEQAP::getResponsePath (int band) const
{
    // -1 asks for the combined curve. Any other index that is not a valid band gives an empty
    // path.
    if (band == -1)
        return combinedPath;
    if (isValidBand (band))
        return bands.getUnchecked (band)->responsePath;
    return {};
}
