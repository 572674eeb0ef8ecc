/*
 * Computes a resonant two-pole filter sample by sample: the input is shaped by a saturator, an
 * envelope of the shaped signal raises the feedback, and the two nodes of the loop are solved
 * directly from the stored states. setFilterMode picks the weights that mix input, low, band and
 * high outputs, and updateCoefficients prepares the tuning, the feedback and the inverses that the
 * fast form multiplies by. processSampleWith holds the exact equations and processFast the same
 * equations rearranged for one or two lanes, so a change to one must be made in both.
 */
#include "filters/SallenKeyFilter.h"

#include "filters/FilterMath.h"
#include "filters/FilterSaturation.h"
#include "filters/PackedLanes.h"

#include <algorithm>
#include <cmath>

SallenKeyFilter::SallenKeyFilter()
{
    stereoSample = &SallenKeyFilter::processStereoSample;
    auto& standard = knobSets[0];
    standard[0] = standardCutoffKnob();
    standard[1] = resonanceKnob();
    standard[2] = makeFilterKnobInfo ("Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Drive",
                                      "Adds saturation and harmonic distortion to the filter output. Higher values "
                                      "increase warmth and grit.");
    standard[3] = makeFilterKnobInfo ("Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Saturation",
                                      "Controls the intensity of the input waveshaper. Higher values produce more "
                                      "aggressive harmonic content.");

    auto& shelf = knobSets[1];
    shelf[0] = shelfCutoffKnob();
    shelf[1] = makeFilterKnobInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut",
                                   "Shelving boost or cut at the cutoff frequency.");
    shelf[2] = makeFilterKnobInfo ("Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Shape",
                                   "Adjusts the contour of the shelving curve. Higher values create a steeper "
                                   "transition.");
    shelf[3] = makeFilterKnobInfo ("Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Saturation",
                                   "Controls the intensity of the input waveshaper for the shelving filter.");
}

void SallenKeyFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // Only the mode weights and states are renewed here; tuning and feedback follow the new rate
    // at the next updateCoefficients call.
    setFilterMode (mode);
    reset();
}

void SallenKeyFilter::reset()
{
    StageStateFilter::reset();
    state1 = state2 = 0.0; // the envelope carries on
}

void SallenKeyFilter::setFilterMode (int32_t newMode)
{
    mode = newMode;
    std::fill (std::begin (modeWeights), std::end (modeWeights), 0.0);
    switch (newMode)
    {
        case FilterModes::highPass:
            modeWeights[wHP] = 1.0;
            break;
        case FilterModes::bandPass:
            modeWeights[wBP] = 1.0;
            break;
        case FilterModes::notch:
        case FilterModes::lowNotchHigh:
            // The three outputs add up to the shaped input, so low plus high is that input minus
            // the band.
            modeWeights[wLP] = modeWeights[wHP] = 1.0;
            break;
        case FilterModes::lowShelf:
            // With driveGain 4 the low end comes out as input + 3 x low = 4 times the input, and
            // with driveGain 1 the shelf is flat.
            modeWeights[wIn] = modeWeights[wLS] = 1.0;
            break;
        case FilterModes::highShelf:
            modeWeights[wIn] = modeWeights[wHS] = 1.0;
            break;
        case FilterModes::peak:
            modeWeights[wIn] = modeWeights[wPK] = 1.0;
            break;
        case FilterModes::lowBandHigh:
            modeWeights[wLP] = 0.5;
            modeWeights[wBP] = 1.0;
            modeWeights[wHP] = 0.5;
            break;
        default:
            modeWeights[wLP] = 1.0;
            break;
    }
}

void SallenKeyFilter::setParameters (float newCutoff, float knob1, float knob2, float saturation)
{
    cutoff = newCutoff;
    resonance = knob1;
    saturationGain = 1.0f + 9.0f * saturation / 100.0f;
    driveGain = juce::jlimit (0.1f, 20.0f, 1.0f + 9.0f * knob2 / 100.0f);
    updateCoefficients();
}

void SallenKeyFilter::updateCoefficients()
{
    // A resonance up to 2 has no leak (factor 1); at 10 the factor is 0.9988, which damps the
    // states a little each sample.
    leak = 1.0 - 1.5e-4 * std::max ((double)resonance - 2.0, 0.0);
    if (sampleRate <= 0.0)
        return;
    const float rate = (float)sampleRate;
    const float fc = juce::jlimit (20.0f, 0.48f * rate, cutoff);
    g = tanApprox (fc / rate);
    // Feedback 3 would cancel the damping entirely, so it stops at 2.95. Resonance 0.5 gives 1, 10
    // gives 2.9, and from 20 on the limit holds.
    feedback = juce::jlimit (0.0, 2.95, 3.0 - 1.0 / std::max ((double)resonance, 0.5));

    const double gd = g;
    // With k at this cap the divisor (3 - k) g + 1 + g^2 is 0.1. Smaller feedback makes it larger,
    // so it cannot reach zero or change sign.
    feedbackCap = (gd * gd + 1.0 - 0.1) / gd + 3.0;
    inverseTwoGPlusOne = 1.0 / (2.0 * gd + 1.0);
    openDivisor = gd * gd + 3.0 * gd + 1.0;
    inverseCappedDivisor = 1.0 / ((3.0 - feedbackCap) * gd + 1.0 + gd * gd);
}

float SallenKeyFilter::processSample (float input)
{
    return processSampleWith<FastFilterMath> (input);
}

template <typename Math> float SallenKeyFilter::processSampleWith (float input) noexcept
{
    if constexpr (Math::multiplyByInverses)
    {
        return lanes::finiteOrZero (processFast (lanes::MonoLanes<SallenKeyFilter> {this}, (double) input));
    }
    // The exact form: the equations as they are written, every division a division.
    const double xs = sat (saturationGain * input);

    // Comparisons with NaN are false, so finiteness is tested separately. Both states go together,
    // since they describe one loop.
    if (!std::isfinite (state1) || !std::isfinite (state2) || std::abs (state1) > stateLimit ||
        std::abs (state2) > stateLimit)
        state1 = state2 = 0.0;

    double e = envelope;
    const double level = std::abs (xs);
    // Rises by 5 % of the gap per sample but falls by 0.1 %: from 0 towards 1 it is about halfway
    // after 14 samples, while the fall takes about 693 to halve.
    e += (level > e ? 0.05 : 0.001) * (level - e);
    envelope = e;

    // Below an envelope of 0.2 the added feedback grows with the square of e, above it in
    // proportion: at driveGain 4, e = 0.1 adds 0.1 and e = 0.5 adds 1.
    double ke = std::min (feedback, 2.98) + 0.5 * driveGain * e * std::min (5.0 * e, 1.0);
    // Uses the stored state2 rather than the new h, so k2 is known before h is solved and no
    // iteration is needed.
    const double product = ke * state2;
    const double gd = g;
    const double numerator = gd * gd * xs + gd * state1 + (2.0 * gd + 1.0) * state2;
    // At product 0 the quotient would be 0 / 0; its limit there is 1, so ke stays as it is.
    if (product != 0.0) // soft limit of the feedback product
        ke = ke * (double)sat ((float)product) / product;
    const double k2 = std::min (ke, feedbackCap);
    // Solution of h = state2 + g (f - h) and f - k2 h = state1 + g (xs - 2 f + h) with f
    // eliminated; f follows on the next line.
    const double h = numerator / ((3.0 - k2) * gd + 1.0 + gd * gd);
    const double f = ((k2 + gd) * h + (gd * xs + state1)) / (2.0 * gd + 1.0);
    state1 = (2.0 * (f - k2 * h) - state1) * leak;
    state2 = (2.0 * h - state2) * leak;

    // The factor 3 - k2 is the damping; it holds the band output's peak near the input level
    // whatever the resonance.
    const double b = (f - h) * (3.0 - k2);
    const double p = xs - b - h;
    const double d = (double)driveGain - 1.0;
    const auto& w = modeWeights;
    const double out = w[wIn] * xs + (w[wLP] + w[wLS] * d) * h + (w[wBP] + w[wPK] * d) * b + (w[wHP] + w[wHS] * d) * p;
    const auto result = (float)out;
    return std::isfinite (result) ? result : 0.0f;
}

// The fast form: the divisions by coefficient values taken as multiplications by their inverses, and the soft
// limit of the feedback product and the divisor of h over one denominator (see processSampleWith).
template <typename Lanes>
typename Lanes::Value SallenKeyFilter::processFast (const Lanes& io, typename Lanes::Value input) noexcept
{
    using V = typename Lanes::Value;
    using namespace lanes;
    const V one (1.0);
    const V xs = clipInFloat (io.load ([] (const SallenKeyFilter& m) { return m.saturationGain; }), input);

    V state1 = io.load ([] (const SallenKeyFilter& m) { return m.state1; });
    V state2 = io.load ([] (const SallenKeyFilter& m) { return m.state2; });
    const V bound (stateLimit);
    const auto inRange = both (absOf (state1) <= bound, absOf (state2) <= bound); // false for NaN too
    // Chosen lane by lane, so one channel's bad state does not clear the other's.
    state1 = select (inRange, state1, V (0.0));
    state2 = select (inRange, state2, V (0.0));

    V e = io.load ([] (const SallenKeyFilter& m) { return m.envelope; });
    const V level = absOf (xs);
    e = e + select (level > e, V (0.05), V (0.001)) * (level - e);
    io.store ([] (SallenKeyFilter& m) -> double& { return m.envelope; }, e);

    const V drive = io.load ([] (const SallenKeyFilter& m) { return m.driveGain; });
    const V feedback = io.load ([] (const SallenKeyFilter& m) { return m.feedback; });
    const V fiveE = V (5.0) * e;
    const V ke = select (V (2.98) < feedback, V (2.98), feedback)
                 + V (0.5) * drive * e * select (one < fiveE, one, fiveE);
    const V product = ke * state2;
    const V gd = io.load ([] (const SallenKeyFilter& m) { return m.g; });
    const V numerator = gd * gd * xs + gd * state1 + (V (2.0) * gd + one) * state2;
    // The soft limit of the feedback product, ke sat (z) / z = ke (27 + z^2) / D (z), and the divisor of h over
    // one denominator: h = N D / ((g^2 + 3g + 1) D - g ke (27 + z^2)). The division for k2 runs beside the one
    // for h instead of before it.
    const V z2 = product * product;
    const V limited = ke * (V (27.0) + z2);
    const V denominator = V (27.0) + V (9.0) * z2 + z2 * z2;
    const V cap = io.load ([] (const SallenKeyFilter& m) { return m.feedbackCap; });
    // Same test as limited / denominator < cap but without dividing; it holds because the
    // denominator is at least 27.
    const auto open = limited < cap * denominator;
    const V k2 = select (open, limited / denominator, cap);
    // Both choices are computed in every lane. The open one can have a divisor at or below zero in
    // a capped lane, where its result is dropped.
    const V h = select (open,
                        numerator * denominator
                            / (io.load ([] (const SallenKeyFilter& m) { return m.openDivisor; }) * denominator
                               - gd * limited),
                        numerator * io.load ([] (const SallenKeyFilter& m) { return m.inverseCappedDivisor; }));
    const V f = ((k2 + gd) * h + (gd * xs + state1))
                * io.load ([] (const SallenKeyFilter& m) { return m.inverseTwoGPlusOne; });
    const V leak = io.load ([] (const SallenKeyFilter& m) { return m.leak; });
    io.store ([] (SallenKeyFilter& m) -> double& { return m.state1; }, (V (2.0) * (f - k2 * h) - state1) * leak);
    io.store ([] (SallenKeyFilter& m) -> double& { return m.state2; }, (V (2.0) * h - state2) * leak);

    const V b = (f - h) * (V (3.0) - k2);
    const V p = xs - b - h;
    const V d = drive - one;
    const auto weight = [&io] (int w) { return io.load ([w] (const SallenKeyFilter& m) { return m.modeWeights[w]; }); };
    return weight (wIn) * xs + (weight (wLP) + weight (wLS) * d) * h + (weight (wBP) + weight (wPK) * d) * b
           + (weight (wHP) + weight (wHS) * d) * p;
}

void SallenKeyFilter::processStereoSample (FilterTopology& leftModel, FilterTopology& rightModel, float& l,
                                           float& r) noexcept
{
    // The casts are unchecked: both models must be SallenKeyFilter instances.
    auto& left = static_cast<SallenKeyFilter&> (leftModel);
    auto& right = static_cast<SallenKeyFilter&> (rightModel);
#if QUILLON_PACKED_LANES
    lanes::writeFiniteOrZero (
        processFast (lanes::StereoLanes<SallenKeyFilter> {&left, &right}, lanes::DoublePair (l, r)), l, r);
#else
    l = left.processSampleWith<FastFilterMath> (l);
    r = right.processSampleWith<FastFilterMath> (r);
#endif
}

template float SallenKeyFilter::processSampleWith<FastFilterMath> (float) noexcept;
template float SallenKeyFilter::processSampleWith<ExactFilterMath> (float) noexcept;

float SallenKeyFilter::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    const float pi = juce::MathConstants<float>::pi;
    const float fc = juce::jlimit (20.0f, 0.48f * rate, cutoff);
    const float e = std::tan (pi * fc / rate);
    // At 96 kHz a 20 Hz cutoff gives 0.00065 and a flat 1; at 48 kHz it gives 0.0013 and the curve
    // is computed.
    if (e < 0.001f)
        return 1.0f;
    const float w = std::tan (pi * frequency / rate) / e;
    // Feedback 2.9 leaves a damping of 0.1, a low-pass peak of 10 at the cutoff. The envelope's
    // extra feedback is not included.
    const float q = 3.0f - (float)feedback;
    const float l = 1.0f - w * w;
    const float m = q * q * w * w + l * l;
    if (m < 1.0e-10f)
        return 1.0f;
    const float t = std::sqrt (m);

    const auto& mw = modeWeights;
    if (mw[wLP] > 0.0 && mw[wHP] > 0.0 && mw[wIn] == 0.0)
        return std::abs (l) / t;

    const float d = driveGain - 1.0f;
    return (float)(mw[wIn] + (mw[wLP] + mw[wLS] * d) / t + (mw[wBP] + mw[wPK] * d) * w * q / t +
                   (mw[wHP] + mw[wHS] * d) * w * w / t);
}
