#include "filters/BiquadFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isShelfOrPeak (int32_t mode) noexcept
{
    return mode == FilterModes::lowShelf || mode == FilterModes::highShelf || mode == FilterModes::peak;
}

// Linear gain of one section's share of a gain in dB; 0 dB (the common case while sweeping) costs no power.
template <typename T> T sectionGain (T db, T sections) noexcept
{
    return db == (T)0 ? (T)1 : std::pow ((T)10, db / sections / (T)20);
}

// Coefficients of one section (b0, b1, b2, a0, a1, a2) with the per-section output gain already in the
// numerator, in the precision T. The maker arguments: cutoff limited to 20 Hz .. 0.48 fs, q at least minimumQ,
// and for the shelves and the peak the per-section share of the gain.
template <typename T>
std::array<T, 6> sectionCoefficientsFor (int32_t mode, double rate, float cutoff, float q, float gainAmount,
                                         float order)
{
    using Makers = juce::dsp::IIR::ArrayCoefficients<T>;

    const T fc = (T)std::min (std::max ((double)cutoff, 20.0), 0.48 * rate);
    const T safeQ = (T)(q > BiquadFilter::minimumQ ? q : BiquadFilter::minimumQ);
    const T sections = (T)std::max (order, 1.0f);

    // Filter gain G (shelves and peak) and make-up gain M (other modes), in dB.
    const T filterGainDb = isShelfOrPeak (mode) ? (T)48 * (T)gainAmount - (T)24 : (T)0;
    T makeUpDb = isShelfOrPeak (mode) ? (T)0 : (T)24 * (T)gainAmount;
    const T h = sectionGain (filterGainDb, sections);

    std::array<T, 6> c;
    switch (mode)
    {
        case FilterModes::highPass:
            c = Makers::makeHighPass (rate, fc, safeQ);
            break;
        case FilterModes::bandPass:
            c = Makers::makeBandPass (rate, fc, safeQ);
            break;
        case FilterModes::notch:
            c = Makers::makeNotch (rate, fc, safeQ);
            break;
        case FilterModes::lowShelf:
            c = Makers::makeLowShelf (rate, fc, safeQ, h);
            break;
        case FilterModes::highShelf:
            c = Makers::makeHighShelf (rate, fc, safeQ, h);
            break;
        case FilterModes::peak:
            c = Makers::makePeakFilter (rate, fc, safeQ, h);
            break;
        case FilterModes::lowPass:
        default:
            c = Makers::makeLowPass (rate, fc, safeQ);
            break;
    }

    T t = (T)1;
    if (mode == FilterModes::lowPass || mode == FilterModes::highPass)
    {
        // The cascade's summed resonance peak P; the make-up is cut so that P + M stays at most 24 dB.
        const T peakDb = (float)safeQ > 0.707f ? (T)20 * std::log10 (safeQ) * (T)order : (T)0;
        if (peakDb + makeUpDb > (T)24)
            makeUpDb = (T)24 - peakDb;
        t = sectionGain (makeUpDb, sections);
    }
    else if (mode == FilterModes::bandPass || mode == FilterModes::notch)
    {
        t = sectionGain (makeUpDb, sections);
    }

    c[0] *= t;
    c[1] *= t;
    c[2] *= t;
    return c;
}
} // namespace

BiquadFilter::BiquadFilter()
    : sectionCoefficients (new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0))
    , graphCoefficients (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f))
{
    // Every section stays second order, so its state is sized here once and never again.
    for (auto& section : sections)
    {
        section.coefficients = sectionCoefficients;
        section.reset();
    }

    auto& standard = knobSets[0];
    standard[0] = makeFilterKnobInfo ("Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency",
                                      "Determines the center frequency of the filter. Lower values sound darker, "
                                      "higher values brighter.");
    standard[1] = makeFilterKnobInfo ("Q", 0.01f, 10.0f, 0.707f, 2.0f, {}, "Q Factor",
                                      "Controls the sharpness of the filter resonance. Higher Q creates a more "
                                      "pronounced peak at the cutoff.");
    standard[2] = makeFilterKnobInfo ("Gain", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Gain",
                                      "Adjusts the output level of the filter. Positive values boost, negative "
                                      "values cut.");
    standard[3] = makeFilterKnobInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                      "Controls the steepness of the filter roll-off. Higher values provide sharper "
                                      "attenuation.");

    auto& shelf = knobSets[1];
    shelf[0] = makeFilterKnobInfo ("Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency",
                                   "Determines the center frequency of the shelving filter.");
    shelf[1] = makeFilterKnobInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut",
                                   "Shelving boost or cut at the cutoff frequency.");
    shelf[2] = makeFilterKnobInfo ("Q", 0.01f, 10.0f, 0.707f, 2.0f, {}, "Q Factor",
                                   "Controls the sharpness of the shelving resonance.");
    shelf[3] = makeFilterKnobInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                   "Controls the steepness of the shelving filter roll-off.");
}

void BiquadFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void BiquadFilter::reset()
{
    for (auto& section : sections)
        section.reset();
}

void BiquadFilter::setParameters (float newCutoff, float newQ, float newGainAmount, float newOrder)
{
    cutoff = newCutoff;
    q = newQ;
    gainAmount = juce::jlimit (0.0f, 1.0f, newGainAmount);
    // Taken as a section count as it arrives: a slope in dB (12 .. 96) gives eight sections.
    order = newOrder < 1.0f ? 1.0f : std::min (newOrder, (float)maxSections);
    coefficientsDirty = true;
}

void BiquadFilter::updateCoefficients()
{
    coefficientsDirty = false;
    if (sampleRate <= 0.0)
        return;
    // Assigned in place: the object keeps its storage, every section keeps holding it.
    *sectionCoefficients = sectionCoefficientsFor<double> (filterMode, sampleRate, cutoff, q, gainAmount, order);
}

float BiquadFilter::processSample (float input)
{
    if (coefficientsDirty)
        updateCoefficients();

    const int n = std::min ((int)std::ceil (order), maxSections);
    if (n < 1)
        return input;

    double y = input;
    for (int i = 0; i < n; ++i)
        y = sections[i].processSample (y);

    const auto out = (float)y;
    if (std::isfinite (out))
        return out;
    // A non-finite sample would stay in the sections' states for good.
    reset();
    return 0.0f;
}

float BiquadFilter::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    if (frequency <= 0.0f)
        return (filterMode == FilterModes::lowPass || filterMode == FilterModes::lowShelf) ? 1.0f : 0.0f;

    *graphCoefficients = sectionCoefficientsFor<float> (filterMode, rate, cutoff, q, gainAmount, order);

    // The response of real coefficients repeats every fs and mirrors about fs / 2: fold the frequency there.
    double f = std::fmod ((double)frequency, (double)rate);
    if (f > 0.5 * rate)
        f = (double)rate - f;
    const auto v = (float)graphCoefficients->getMagnitudeForFrequency (f, rate);

    const int k = (int)order;
    const float fraction = order - (float)k;
    return std::pow (v, (float)std::min (k + 1, 9)) * fraction + std::pow (v, (float)k) * (1.0f - fraction);
}
