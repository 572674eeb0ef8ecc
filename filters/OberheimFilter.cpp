/*
 * Solves a cascade of nonlinear state-variable stages for each sample, each stage feeding the
 * next. setParameters and updateCoefficients derive one g for the whole cascade and a damping,
 * gain and weight per stage; updateStageTerms then folds in the mode mix and the make-up gain, so
 * it has to follow a change to either side. The mono, stereo and block paths share runFastStage,
 * while runStage holds the exact form. Both keep their history in bandState and lowState, and the
 * fast form also keeps its last tanh point in warmStart. The response graph is linear and reads
 * the same dampings.
 */
#include "filters/OberheimFilter.h"

#include "filters/FilterMath.h"
#include "filters/FilterSaturation.h"
#include "filters/PackedLanes.h"
#include "filters/StateVariableCascade.h"

#include <algorithm>
#include <cmath>
#include <complex>

OberheimFilter::OberheimFilter()
{
    stereoSample = &OberheimFilter::processStereoSample;
#if QUILLON_PACKED_LANES
    // Set only where packed lanes exist; elsewhere stereoBlock keeps the value the base gave it.
    stereoBlock = &OberheimFilter::processStereoBlock;
#endif
    getFilterPowerTable(); // build the shared table here, never first on the audio thread
}

void OberheimFilter::reset()
{
    StageStateFilter::reset();
    // The warm start is signal history too: if kept, the first solve after a reset would start
    // from the audio before it.
    std::fill (std::begin (warmStart), std::end (warmStart), NewtonStart {});
}

void OberheimFilter::setFilterMode (int32_t mode)
{
    setStateVariableModeMix (*this, mode);
    // Has to follow the general mix, which it overwrites with low - 2 band + high. The zero shelf
    // and peak mixes take the stage gain out of this mode.
    if (mode == FilterModes::peak)
    {
        inputMix = 0.0;
        lowpassMix = 1.0;
        bandpassMix = -2.0;
        highpassMix = 1.0;
        lowShelfMix = peakMix = highShelfMix = 0.0;
    }
    updateStageTerms();
}

void OberheimFilter::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    cutoff = newCutoff;
    // One knob drives both values: resonance shapes the dampings, boostDb the stage gain.
    resonance = knob1;
    boostDb = knob1;
    driveGain = juce::jlimit (1.0f, 20.0f, 1.0f + 9.0f * knob2 / 100.0f);
    // A slope of 30 dB gives order 2.5. The lower limit of 1 also keeps the division by order in
    // updateCoefficients valid.
    order = juce::jlimit (1.0f, 8.0f, slopeDb / 12.0f);
    updateCoefficients();
}

void OberheimFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const float rate = (float)sampleRate;
    float fc = cutoff;
    fc = fc < 20.0f ? 20.0f : std::min (0.48f * rate, fc);
    // One g serves all the stages, and the cap holds however high the cutoff is set.
    g = std::min (tanApprox (fc / rate), 0.97f);

    const float r = juce::jlimit (0.0f, 10.0f, resonance);
    // 3.321928 is log2 (10), so exp2 (x * 3.321928) is 10^x. Resonance 0 gives qr = 1, and 10
    // gives 10^1.2, about 15.8 or 24 dB.
    const float qr = std::exp2 (r / 10.0f * 24.0f * 0.05f * 3.321928f);
    // The boost is split over the order: 12 dB at order 2 gives each stage 6 dB, a factor of about
    // 2.
    const float a = std::exp2 (boostDb / (order * 20.0f) * 3.321928f);

    const int row = juce::jlimit (0, 7, (int)order - 1);
    const float t = (qr / 0.70710677f - 0.1f) / 19.9f;
    // Rounds to the nearest of 256 columns: qr = 1 gives t = 0.066 and column 17, while qr = 15.8
    // gives t above 1 and is held at column 255.
    const int column = t < 0.0f ? 0 : juce::jlimit (0, 255, (int)(std::min (1.0f, t) * 255.0f + 0.5f));
    const float root = getFilterPowerTable()[row][column];

    const int n = std::min ((int)std::ceil (order), maxStages);
    for (int i = 0; i < maxStages; ++i)
    {
        stageGain[i] = a;
        // Butterworth pole angles for n stages, with a series for the cosine. For n = 2 and root 1
        // the cosines 0.924 and 0.383 give q = 0.541 and 1.307. From stage n on the angle is past
        // a quarter turn and the cosine negative, so with a positive root the floor on the damping
        // applies; those stages have weight 0.
        const float theta = (float)(2 * i + 1) * 3.1415927f / (float)(4 * n);
        const float theta2 = theta * theta;
        const float c = 1.0f - theta2 / 2.0f + theta2 * theta2 * 0.0416667f - theta2 * theta2 * theta2 * 0.00138889f;
        const float q = root / (2.0f * c);
        stageDamping[i] = std::max (1.0f / q, 0.04f);
        // Order 2.5 gives the weights 1, 1, 0.5 and then 0, so a moving slope fades a stage in or
        // out instead of switching it.
        stageWeight[i] = juce::jlimit (0.0f, 1.0f, order - (float)i);
    }
    // Comes last, because the terms are built from g, stageGain and stageDamping.
    updateStageTerms();
}

// Called when the coefficients or the mode mix change, so the sample loop only multiplies. A stage
// gain of 1 cancels the shelf and peak parts. The make-up gain goes into every stage's terms: a
// drive of 5 gives 1.6 per stage.
void OberheimFilter::updateStageTerms() noexcept
{
    const double gd = g;
    const double makeUp = makeUpGain();
    for (int i = 0; i < maxStages; ++i)
    {
        const double a = stageGain[i];
        auto& t = stageTerms[i];
        t.inverseLinear = 1.0 / ((double) stageDamping[i] * gd + 1.0 + gd * gd);
        t.input = inputMix * makeUp;
        t.low = (lowpassMix + (a - 1.0) * lowShelfMix) * makeUp;
        t.band = (bandpassMix + (a - 1.0) * peakMix) * makeUp;
        t.high = (highpassMix + (a - 1.0) * highShelfMix) * makeUp;
    }
}

float OberheimFilter::processSample (float input)
{
    return processSampleWith<FastFilterMath> (input);
}

// The unknown v is the high-pass output. With bp = g v + s1 and lp = g bp + s2, the low-pass
// equals g^2 v + p, which leaves one equation in v with the tanh on the damping path. Newton steps
// solve it inside a bracket that starts 2 either side of a first estimate.
template <typename Math> inline double OberheimFilter::runStage (int i, double u) noexcept
{
    const double gd = g;
    const double g2 = gd * gd;
    const float drive = driveGain;
    const double k = stageDamping[i];
    const double w = stageWeight[i];
    const double s1 = bandState[i];
    const double s2 = lowState[i];
    const double kg = k * gd;

    const double d = 0.75 * (double) sat (drive * (float) u);
    const double p = gd * s1 + s2;
    const auto& terms = stageTerms[i];
    const double linear = (d - p) * terms.inverseLinear;
    double lo = linear - 2.0;
    double hi = linear + 2.0;
    double v = linear;

    // (1 + g^2) v + tanh (k (g v + s1)) = d - p
    for (int step = 0; step < 4; ++step)
    {
        const double z = k * (gd * v + s1);
        const double t = Math::tanh (z);
        const double f = (1.0 + g2) * v - d + p + t;
        // f rises with v, so its sign tells which end of the bracket v replaces.
        if (f > 0.0)
            hi = v;
        else
            lo = v;
        double slope = (1.0 - t * t) * kg + 1.0 + g2;
        if (std::abs (slope) < 1.0e-6)
            slope = slope < 0.0 ? -1.0e-6 : 1.0e-6;
        v -= juce::jlimit (-0.25, 0.25, f / slope);
        if (v < lo || v > hi)
            v = 0.5 * (lo + hi);
    }
    if (! std::isfinite (v))
    {
        v = linear;
        warmStart[i] = {};
    }

    const double hp = v;
    const double bp = gd * hp + s1;
    const double lp = gd * bp + s2;
    // Trapezoidal integrator update, new state = 2 * output - old state; the factor just below 1
    // makes the state leak slightly.
    bandState[i] = (2.0 * bp - s1) * 0.999999;
    lowState[i] = (2.0 * lp - s2) * 0.999999;

    const double y = terms.input * u + terms.low * lp + terms.band * bp + terms.high * hp;
    // At weight 0 the stage hands its input on unchanged, yet its states have been updated, so
    // they are already following the signal when the order rises.
    u = y * w + (1.0 - w) * u;
    return u;
}

// The solve works with e = exp (2 z): tanh z = (e - 1) / (e + 1) and 1 - tanh^2 z = 4 e / (e + 1)^2, so each
// Newton step, and the warm start, divide once.
template <typename Lanes>
typename Lanes::Value OberheimFilter::runFastStage (const Lanes& io, int i, typename Lanes::Value u) noexcept
{
    using V = typename Lanes::Value;
    using namespace lanes;
    // Coefficients and states are read per lane, so a left and a right instance may differ in
    // both.
    const V gd = io.load ([] (const OberheimFilter& m) { return m.g; });
    const V drive = io.load ([] (const OberheimFilter& m) { return m.driveGain; });
    const V k = io.load (i, [] (const OberheimFilter& m, int s) { return m.stageDamping[s]; });
    const V w = io.load (i, [] (const OberheimFilter& m, int s) { return m.stageWeight[s]; });
    const V s1 = io.load (i, [] (const OberheimFilter& m, int s) { return m.bandState[s]; });
    const V s2 = io.load (i, [] (const OberheimFilter& m, int s) { return m.lowState[s]; });
    const V warmZ0 = io.load (i, [] (const OberheimFilter& m, int s) { return m.warmStart[s].z; });
    const V warmE0 = io.load (i, [] (const OberheimFilter& m, int s) { return m.warmStart[s].e; });
    const V one (1.0);
    const V g2 = gd * gd;
    const V linearSlope = one + g2;
    const V kg = k * gd;

    // The clipper folds back: a driven input of 1 gives 28 / 37, about 0.757, and 3 gives only
    // 0.571.
    const V d = V (0.75) * clipInFloat (drive, u);
    const V p = gd * s1 + s2;
    const V linear = (d - p) * io.load (i, [] (const OberheimFilter& m, int s) { return m.stageTerms[s].inverseLinear; });
    V lo = linear - V (2.0);
    V hi = linear + V (2.0);

    // Start from the tanh linearised where the previous sample's solution left it (at z0, e0): under a signal
    // that moves little per sample, the first step is already below the error we accept.
    // v = (d - p - t0 + slope0 (z0 - k s1)) / (1 + g^2 + slope0 k g), brought over (e0 + 1)^2. The divisor is
    // known from the previous sample, so its inverse is ready before the input arrives.
    const V p0 = warmE0 + one;
    const V e04 = V (4.0) * warmE0;
    // With a cleared start, z = 0 and e = 1, the guess reduces to (d - p - k s1) / (1 + g^2 + k
    // g).
    const V inverse = one / (linearSlope * (p0 * p0) + kg * e04);
    const V guess = ((d - p) * (p0 * p0) - (warmE0 - one) * p0 + e04 * (warmZ0 - k * s1)) * inverse;
    // A NaN guess fails both comparisons, so the lane falls back to linear.
    V v = select (both (guess > lo, guess < hi), guess, linear);

    // The error left after a Newton step of size h is at most max|F''| / (2 min|F'|) h^2 <= 0.385 (k g)^2 h^2.
    const V errorScale = V (0.385) * kg * kg;

    // (1 + g^2) v + tanh (k (g v + s1)) = d - p
    V warmZ = warmZ0, warmE = warmE0;
    auto solving = absOf (v) >= V (0.0); // a lane whose start is NaN takes no step: it is cleared below
    for (int step = 0; step < 4 && anyOf (solving); ++step)
    {
        const V z = k * (gd * v + s1);
        const V e = exp2x (z);
        const V pe = e + one;
        const V e4 = V (4.0) * e;
        // Keeps the point where the tanh was last evaluated, so the next sample's start needs no
        // further exponential. A lane that is done keeps its own values while the other goes on.
        warmZ = select (solving, z, warmZ);
        warmE = select (solving, e, warmE);
        // F = (1 + g^2) v - d + p + tanh z = n / (e + 1); F' = 4 e k g / (e + 1)^2 + 1 + g^2.
        const V n = (linearSlope * v - d + p) * pe + (e - one);
        // e + 1 is positive, so n has the sign of F and the bracket test needs no division.
        const auto above = n > V (0.0);
        hi = select (both (solving, above), v, hi);
        lo = select (firstButNotSecond (solving, above), v, lo);
        const V change = limit (V (-0.25), V (0.25), n * pe / (kg * e4 + linearSlope * (pe * pe)));
        V next = v - change;
        // Bisect only when the step leaves the bracket: a converged step lands on the bracket end it has just
        // moved, and pulling it back to the middle there would undo the solution.
        const auto outside = either (next < lo, next > hi);
        next = select (outside, V (0.5) * (lo + hi), next);
        v = select (solving, next, v);
        // A lane stops only after a Newton step that stayed in the bracket, since the error
        // estimate says nothing about a bisection.
        solving = firstButNotSecond (solving,
                                     firstButNotSecond (errorScale * change * change < V (newtonAcceptedError),
                                                        outside));
    }
    const auto finite = isFinite (v);
    v = select (finite, v, linear);
    // After a failed solve the pair goes back to z = 0 and e = 1, which still satisfies e = exp (2
    // z), so a NaN does not reach the next sample's guess.
    io.store (i, [] (OberheimFilter& m, int s) -> double& { return m.warmStart[s].z; }, select (finite, warmZ, V (0.0)));
    io.store (i, [] (OberheimFilter& m, int s) -> double& { return m.warmStart[s].e; }, select (finite, warmE, one));

    const V hp = v;
    const V bp = gd * hp + s1;
    const V lp = gd * bp + s2;
    io.store (i, [] (OberheimFilter& m, int s) -> double& { return m.bandState[s]; }, (V (2.0) * bp - s1) * V (0.999999));
    io.store (i, [] (OberheimFilter& m, int s) -> double& { return m.lowState[s]; }, (V (2.0) * lp - s2) * V (0.999999));

    const V y = io.load (i, [] (const OberheimFilter& m, int s) { return m.stageTerms[s].input; }) * u
                + io.load (i, [] (const OberheimFilter& m, int s) { return m.stageTerms[s].low; }) * lp
                + io.load (i, [] (const OberheimFilter& m, int s) { return m.stageTerms[s].band; }) * bp
                + io.load (i, [] (const OberheimFilter& m, int s) { return m.stageTerms[s].high; }) * hp;
    return y * w + (one - w) * u;
}

namespace
{
template <typename Lanes> typename Lanes::Value runFastStages (const Lanes& io, typename Lanes::Value u) noexcept
{
    for (int i = 0; i < FilterTopology::maxStages; ++i)
        u = OberheimFilter::runFastStage (io, i, u);
    return u;
}
} // namespace

template <typename Math> float OberheimFilter::processSampleWith (float input) noexcept
{
    // The fast form stays in double through the whole cascade and rounds to float once, at the
    // end.
    if constexpr (Math::stopWhenConverged)
        return lanes::finiteOrZero (runFastStages (lanes::MonoLanes<OberheimFilter> {this}, (double) input));
    else
        return runCascade<OberheimFilter, Math> (*this, input);
}

void OberheimFilter::processStereoSample (FilterTopology& leftModel, FilterTopology& rightModel, float& l,
                                          float& r) noexcept
{
    // The casts are unchecked: both models must be OberheimFilter instances. l and r are
    // overwritten in place.
    auto& left = static_cast<OberheimFilter&> (leftModel);
    auto& right = static_cast<OberheimFilter&> (rightModel);
#if QUILLON_PACKED_LANES
    lanes::writeFiniteOrZero (
        runFastStages (lanes::StereoLanes<OberheimFilter> {&left, &right}, lanes::DoublePair (l, r)), l, r);
#else
    l = lanes::finiteOrZero (runFastStages (lanes::MonoLanes<OberheimFilter> {&left}, (double) l));
    r = lanes::finiteOrZero (runFastStages (lanes::MonoLanes<OberheimFilter> {&right}, (double) r));
#endif
}

bool OberheimFilter::processStereoBlock (FilterTopology& leftModel, FilterTopology& rightModel, float* l, float* r,
                                         int numSamples) noexcept
{
    // Within a step the stages work on different samples, so parameters must not change during the
    // run. A false return leaves l and r untouched.
    return lanes::runStereoBlock<maxStages> (static_cast<OberheimFilter&> (leftModel),
                                             static_cast<OberheimFilter&> (rightModel), maxStages, l, r, numSamples,
                                             [] (const auto& io, int i, auto u) { return runFastStage (io, i, u); });
}

// The template's body is in this source file, so other files can link only against the forms
// instantiated here.
template float OberheimFilter::processSampleWith<FastFilterMath> (float) noexcept;
template float OberheimFilter::processSampleWith<ExactFilterMath> (float) noexcept;

// Multiplies the linear responses of the first n stages; the clipper, the tanh and the make-up
// gain do not enter. It relies on updateCoefficients having set the dampings for the current
// order.
float OberheimFilter::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    float fc = cutoff;
    fc = fc < 20.0f ? 20.0f : std::min (0.48f * rate, fc);
    const float pi = juce::MathConstants<float>::pi;
    const float wc = std::tan (pi * fc / rate);
    if (wc < 0.001f)
        return 1.0f;

    // Both frequencies go through the same tangent, so the cutoff lands on omega = 1. There a
    // low-pass stage has magnitude 1 / k: the two q values 0.541 and 1.307 multiply to 0.707, or
    // -3 dB.
    const float omega = std::tan (pi * frequency / rate) / wc;
    const float a = 1.0f - omega * omega;
    const int n = std::min ((int)std::ceil (order), maxStages);

    float magnitude = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float k = stageDamping[i];
        const float d2 = a * a + (k * omega) * (k * omega);
        if (d2 < 1.0e-10f)
            continue;
        // This is 1 / (a + j k omega), multiplied out by the conjugate; bp and hp follow by
        // multiplying with j omega once and twice.
        const std::complex<float> lp (a / d2, -k * omega / d2);
        const std::complex<float> hp = -omega * omega * lp;
        const std::complex<float> bp = std::complex<float> (0.0f, omega) * lp;
        std::complex<float> h = lp;
        switch (filterMode)
        {
            case FilterModes::highPass:
                h = hp;
                break;
            case FilterModes::bandPass:
                h = bp;
                break;
            case FilterModes::notch:
                h = lp + hp;
                break;
            case FilterModes::peak:
                // The numerator is (1 - j omega)^2, of magnitude 1 + omega^2, so at the cutoff the
                // stage reaches 2 / k: a damping of 0.5 gives 4.
                h = lp - 2.0f * bp + hp;
                break;
            default:
                break;
        }
        magnitude *= std::abs (h);
    }
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
