/*
 * Runs a cascade of two-pole stages in which a tanh sits inside each stage's loop, so the band
 * output appears on both sides of its own equation and is found by Newton steps. setParameters
 * recomputes the cascade's structure when its counter is at zero and copies it into the live
 * coefficients on each call; the sample functions then carry the signal from stage to stage and
 * update two states and a warm start per stage. runStage is the exact form, runFastStage the
 * faster one, shared by the mono, stereo and block paths.
 */
#include "filters/SaturatedSVF.h"

#include "filters/FilterSaturation.h"
#include "filters/PackedLanes.h"
#include "filters/StateVariableCascade.h"

#include <algorithm>
#include <cmath>

void setSaturatedCascadeKnobSets (FilterTopology& model, float standardDriveDefault, float standardDriveCentre,
                                  const juce::String& standardDriveHelp, float shelfDriveDefault)
{
    setStateVariableKnobSets (model);
    const auto slope = model.knobSets[0][3];
    model.knobSets[0][2] = makeFilterKnobInfo ("Drive", 0.0f, 100.0f, standardDriveDefault, standardDriveCentre, "%",
                                               "Drive", standardDriveHelp);
    model.knobSets[1][2] = makeFilterKnobInfo ("Drive", 0.0f, 100.0f, shelfDriveDefault, -1.0f, "%", "Drive",
                                               "Adds analog-style saturation to the shelving filter.");
    model.knobSets[1][3] = slope;
}

SaturatedSVF::SaturatedSVF()
{
    setSaturatedCascadeKnobSets (*this, 25.0f, 50.0f,
                                 "Adds analog-style saturation with randomized component tolerances for a rich, "
                                 "organic character.",
                                 25.0f);

    juce::Random random; // seeded at random: every instance gets its own tolerances
    // Factors from 0.985 to 1.015; updateCoefficients multiplies each stage's g by its own, which
    // spreads the stage cutoffs slightly.
    for (auto& t : tolerance)
        t = 1.0f + (2.0f * random.nextFloat() - 1.0f) * 0.015f;

    getFilterPowerTable(); // build the shared table here, never first on the audio thread
    stereoSample = &SaturatedSVF::processStereoSample;
#if QUILLON_PACKED_LANES
    stereoBlock = &SaturatedSVF::processStereoBlock;
#endif
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    fillButterworthTable (butterworthQ);
    reset();
}

void SaturatedSVF::reset()
{
    std::fill (std::begin (bandState), std::end (bandState), 0.0);
    std::fill (std::begin (lowState), std::end (lowState), 0.0);
    // z and e describe the previous sample's solution, which no longer fits states of zero.
    std::fill (std::begin (warmStart), std::end (warmStart), NewtonStart {});
}

void SaturatedSVF::setFilterMode (int32_t mode)
{
    setLowPassDefaultModeMix (*this, mode);
}

void SaturatedSVF::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    const double d = knob2 / 100.0;
    cutoff = newCutoff;
    resonance = knob1;
    // The default 25 % gives 3.5 and 100 % gives 11. The lower limit of 1 also keeps the inverse
    // finite.
    driveGain = juce::jlimit (1.0, 20.0, 1.0 + 10.0 * d);
    inverseDriveGain = 1.0 / driveGain;

    // Normally one call in updateInterval gets here: resonance, slope and boost wait for it, while
    // cutoff and drive follow every call.
    if (updateCounter == 0)
    {
        float boost = 0.0f;
        mapCascadeSlope (filterMode, slopeDb / 12.0f, knob1, order, boost, peakQ);
        boostDb = boost;
        computeCoefficients();
    }

    updateCoefficients();

    if (++updateCounter >= updateInterval)
        updateCounter = 0;
}

void SaturatedSVF::computeCoefficients()
{
    const CascadeOrder split = takeCascadeSplit (order, inverseOrder, activeStages, bandState, lowState);

    // 3.321928 is log2 (10), so this is 10^(boost / (20 x order)): 18 dB at order 3 gives 6 dB,
    // about 1.995, per stage.
    const float a = std::exp2 ((float)boostDb / (order * 20.0f) * 3.321928f);

    float root = 1.0f;
    if (getKnobSetForMode (filterMode) != 1)
    {
        const float qr = std::pow (10.0f, (3.0f * resonance - 3.0f) / 20.0f);
        const float t = (qr - 0.1f) * 0.05025f;
        // Resonance 1 gives qr = 1, t = 0.0452 and column 12. Negative and non-finite values are
        // sent to column 0 before the cast to int, which is undefined for NaN.
        const int column =
            t < 0.0f || !std::isfinite (t) ? 0 : juce::jlimit (0, 255, (int)(std::min (1.0f, t) * 255.0f + 0.5f));
        // Order 2.5 truncates to row 1; orders below 2 use row 0.
        const int row = juce::jlimit (0, 7, (int)order - 1);
        root = getFilterPowerTable()[row][column];
    }

    for (int i = 0; i < maxStages; ++i)
    {
        pendingGain[i] = a;
        stageWeight[i] = juce::jlimit (0.0f, 1.0f, split.order - (float)i);
        stageQ[i] = interpolatedButterworthQ (butterworthQ, split, i) * root;
    }
}

void SaturatedSVF::updateCoefficients()
{
    float fc = cutoff;
    fc = fc < 20.0f ? 20.0f : std::min (0.49f * (float)sampleRate, fc);
    const float g0 = tanApprox (fc / (float)sampleRate);
    const float peakStageQ = boostScaledPeakQ (peakQ, (float)boostDb);

    for (int i = 0; i < maxStages; ++i)
    {
        stageGain[i] = pendingGain[i];
        appliedWeight[i] = stageWeight[i];
        stageG[i] = g0 * tolerance[i];
        const float q = filterMode == FilterModes::peak ? peakStageQ : stageQ[i];
        // The floor of 0.01 caps a stage's Q at 50, so damping never vanishes.
        stageR[i] = std::max (1.0f / (2.0f * q), 0.01f);
    }
}

float SaturatedSVF::processSample (float input)
{
    return processSampleWith<FastFilterMath> (input);
}

template <typename Math> inline double SaturatedSVF::runStage (int i, double u) noexcept
{
    const double drive = driveGain;
    const double g = stageG[i];
    const double r = stageR[i];
    const double a = stageGain[i];
    const double w = appliedWeight[i];
    const double s1 = bandState[i];
    const double s2 = lowState[i];
    const double k = 2.0 * r + g;

    // Band-pass output v of v = s1 + g tanh (D (u - s2 - K v)) / D.
    double v = s1;
    const double z0 = drive * (u - s2 - k * s1);
    // tanh 6 is 0.99999, so the tanh is taken as 1 or -1 and v follows without iterating.
    if (std::abs (z0) > 6.0)
    {
        v = s1 + g * (z0 > 0.0 ? 1.0 : -1.0) / drive;
    }
    else
    {
        for (int step = 0; step < 4; ++step)
        {
            const double z = drive * (u - s2 - k * v);
            const double t = Math::tanh (z);
            const double f = g * inverseDriveGain * t + s1 - v;
            const double derivative = 1.0 - t * t;
            // The floor of 0.001 keeps a trace of the tanh's slope in its flat ends. With K and g
            // positive the total is never above -1.
            double slope = -1.0 - k * g * std::max (derivative, 0.001);
            if (std::abs (slope) < 1.0e-6)
                slope = slope < 0.0 ? -1.0e-6 : 1.0e-6;
            v -= juce::jlimit (-0.5, 0.5, f / slope);
        }
    }
    // Falling back to s1 keeps both stored states finite even when the input is not, so the stage
    // recovers at the next sample.
    if (!std::isfinite (v))
    {
        v = s1;
        warmStart[i] = {};
    }

    const double bp = v;
    const double hp = u - s2 - k * bp;
    const double lp = g * bp + s2;

    // Dividing by 3 and multiplying back leaves small states nearly unchanged and lets the
    // saturator bend large ones; the last factor is a slight leak.
    bandState[i] = 3.0 * sat ((float)((2.0 * bp - s1) / 3.0)) * 0.999999;
    lowState[i] = 3.0 * sat ((float)((2.0 * lp - s2) / 3.0)) * 0.999999;

    // For small signals 2 r bp peaks at about 1 at the cutoff, so a peak gain of a lifts the
    // cutoff by a; a = 1 removes the shelf and peak terms.
    const double y = inputMix * u + (lowpassMix + (a - 1.0) * lowShelfMix) * lp +
                     (bandpassMix + (a - 1.0) * peakMix) * 2.0 * r * bp +
                     (highpassMix + (a - 1.0) * highShelfMix) * hp;
    u = w * y + (1.0 - w) * u;
    return u;
}

namespace
{
// Stage i of one sample in the fast form, on every lane (one instance, or a left and a right one): its input in,
// its output out. The solve works with e = exp (2 z): tanh z = (e - 1) / (e + 1) and 1 - tanh^2 z =
// 4 e / (e + 1)^2, so each Newton step, and the warm start, divide once.
template <typename Lanes>
typename Lanes::Value runFastStage (const Lanes& io, int i, typename Lanes::Value u) noexcept
{
    using V = typename Lanes::Value;
    using namespace lanes;
    const V drive = io.load ([] (const SaturatedSVF& m) { return m.driveGain; });
    const V inverseDrive = io.load ([] (const SaturatedSVF& m) { return m.inverseDriveGain; });
    const V g = io.load (i, [] (const SaturatedSVF& m, int s) { return m.stageG[s]; });
    const V r = io.load (i, [] (const SaturatedSVF& m, int s) { return m.stageR[s]; });
    const V a = io.load (i, [] (const SaturatedSVF& m, int s) { return m.stageGain[s]; });
    const V w = io.load (i, [] (const SaturatedSVF& m, int s) { return m.appliedWeight[s]; });
    const V s1 = io.load (i, [] (const SaturatedSVF& m, int s) { return m.bandState[s]; });
    const V s2 = io.load (i, [] (const SaturatedSVF& m, int s) { return m.lowState[s]; });
    V warmZ = io.load (i, [] (const SaturatedSVF& m, int s) { return m.warmStart[s].z; });
    V warmE = io.load (i, [] (const SaturatedSVF& m, int s) { return m.warmStart[s].e; });
    const V k = V (2.0) * r + g;
    const V kg = k * g;
    const V gOverDrive = g * inverseDrive;
    const V one (1.0);

    // Band-pass output v of v = s1 + g tanh (D (u - s2 - K v)) / D. Far outside the tanh's bend it is at its
    // limit, and the lane needs no solve.
    const V z0 = drive * (u - s2 - k * s1);
    const auto saturated = absOf (z0) > V (6.0);
    const V atLimit = s1 + g * select (z0 > V (0.0), one, -one) / drive;

    // Start from the tanh linearised where the previous sample's solution left it (at z0, e0):
    // v = (s1 + g (t0 - slope0 z0) / D + g slope0 (u - s2)) / (1 + g K slope0), brought over (e0 + 1)^2.
    // The divisor is known from the previous sample, so its inverse is ready before the input arrives.
    const V p0 = warmE + one;
    const V e04 = V (4.0) * warmE;
    // From z = 0 and e = 1 the start value becomes (s1 + g (u - s2)) / (1 + K g), the solution of
    // the stage without its tanh.
    const V inverse = one / (p0 * p0 + kg * e04);
    V v = (s1 * (p0 * p0) + gOverDrive * ((warmE - one) * p0 - e04 * warmZ) + g * e04 * (u - s2)) * inverse;

    // The error left after a true Newton step of size h is at most max|F''| / (2 min|F'|) h^2
    // <= 0.385 g D K^2 h^2.
    const V errorScale = V (0.385) * g * drive * k * k;
    const V floorScale = one + V (0.001) * kg;
    auto solving = absOf (z0) <= V (6.0); // a lane whose input is not finite takes no step: it is cleared below
    // Runs until no lane is left to solve, at most four steps. A finished lane is frozen by the
    // selects, so its partner's further steps cannot alter it.
    for (int step = 0; step < 4 && anyOf (solving); ++step)
    {
        const V z = drive * (u - s2 - k * v);
        const V e = exp2x (z);
        const V p = e + one;
        const V e4 = V (4.0) * e;
        // These keep the last point at which the tanh was evaluated, the linearisation point for
        // the next sample.
        warmZ = select (solving, z, warmZ);
        warmE = select (solving, e, warmE);
        // F = g tanh (z) / D + s1 - v = n / (e + 1); F' = -1 - K g max (4 e / (e + 1)^2, 0.001).
        const V n = gOverDrive * (e - one) + (s1 - v) * p;
        // The test 4 e / (e + 1)^2 >= 0.001 without the division: z = 4 passes at 0.0013, z = 5
        // fails at 0.0002 and takes the floored slope.
        const auto steep = e4 >= V (0.001) * (p * p);
        const V change = limit (V (-0.5), V (0.5),
                                -(select (steep, n * p, n) / select (steep, p * p + kg * e4, p * floorScale)));
        v = select (solving, v - change, v);
        // The error bound holds only for a true Newton step, so a lane on the floored slope keeps
        // solving even when its step is small.
        solving = firstButNotSecond (solving, both (steep, errorScale * change * change < V (newtonAcceptedError)));
    }
    v = select (saturated, atLimit, v);
    const auto finite = isFinite (v);
    v = select (finite, v, s1);
    // z = 0 with e = 1 is a consistent pair, as e = exp (2 z); a NaN left here would spoil the
    // next sample's starting point.
    io.store (i, [] (SaturatedSVF& m, int s) -> double& { return m.warmStart[s].z; }, select (finite, warmZ, V (0.0)));
    io.store (i, [] (SaturatedSVF& m, int s) -> double& { return m.warmStart[s].e; }, select (finite, warmE, one));

    const V bp = v;
    const V hp = u - s2 - k * bp;
    const V lp = g * bp + s2;

    io.store (i, [] (SaturatedSVF& m, int s) -> double& { return m.bandState[s]; },
                 V (3.0) * clipInFloat (one, (V (2.0) * bp - s1) / V (3.0)) * V (0.999999));
    io.store (i, [] (SaturatedSVF& m, int s) -> double& { return m.lowState[s]; },
                 V (3.0) * clipInFloat (one, (V (2.0) * lp - s2) / V (3.0)) * V (0.999999));

    const V am1 = a - one;
    const V y = io.load ([] (const SaturatedSVF& m) { return m.inputMix; }) * u
                + (io.load ([] (const SaturatedSVF& m) { return m.lowpassMix; })
                   + am1 * io.load ([] (const SaturatedSVF& m) { return m.lowShelfMix; }))
                      * lp
                + (io.load ([] (const SaturatedSVF& m) { return m.bandpassMix; })
                   + am1 * io.load ([] (const SaturatedSVF& m) { return m.peakMix; }))
                      * V (2.0) * r * bp
                + (io.load ([] (const SaturatedSVF& m) { return m.highpassMix; })
                   + am1 * io.load ([] (const SaturatedSVF& m) { return m.highShelfMix; }))
                      * hp;
    return w * y + (one - w) * u;
}

template <typename Lanes>
typename Lanes::Value runFastStages (const Lanes& io, int from, int to, typename Lanes::Value u) noexcept
{
    // An empty range returns u as it came, which the stereo function relies on when the shorter
    // cascade has nothing left to run.
    for (int i = from; i < to; ++i)
        u = runFastStage (io, i, u);
    return u;
}
} // namespace

template <typename Math> float SaturatedSVF::processSampleWith (float input) noexcept
{
    if constexpr (Math::stopWhenConverged)
        return lanes::finiteOrZero (runFastStages (lanes::MonoLanes<SaturatedSVF> {this}, 0, activeStages, (double) input));
    else
        return runCascade<SaturatedSVF, Math> (*this, input);
}

void SaturatedSVF::processStereoSample (FilterTopology& leftModel, FilterTopology& rightModel, float& l,
                                        float& r) noexcept
{
    auto& left = static_cast<SaturatedSVF&> (leftModel);
    auto& right = static_cast<SaturatedSVF&> (rightModel);
    double x = l, y = r;
    int shared = 0;
#if QUILLON_PACKED_LANES
    // The stages both run, in packed lanes; the rest of the longer cascade on its own.
    shared = std::min (left.activeStages, right.activeStages);
    // With 3 stages left and 2 right, stages 0 and 1 run as a pair and the left model's stage 2
    // runs alone below.
    const auto both = runFastStages (lanes::StereoLanes<SaturatedSVF> {&left, &right}, 0, shared,
                                     lanes::DoublePair (x, y));
    x = both.left();
    y = both.right();
#endif
    x = runFastStages (lanes::MonoLanes<SaturatedSVF> {&left}, shared, left.activeStages, x);
    y = runFastStages (lanes::MonoLanes<SaturatedSVF> {&right}, shared, right.activeStages, y);
    l = lanes::finiteOrZero (x);
    r = lanes::finiteOrZero (y);
}

bool SaturatedSVF::processStereoBlock (FilterTopology& leftModel, FilterTopology& rightModel, float* l, float* r,
                                       int numSamples) noexcept
{
    auto& left = static_cast<SaturatedSVF&> (leftModel);
    auto& right = static_cast<SaturatedSVF&> (rightModel);
    // The block version steps both models through the same stages. On this false the buffers are
    // untouched and the caller has to process them another way.
    if (left.activeStages != right.activeStages)
        return false;
    return lanes::runStereoBlock<maxStages> (left, right, left.activeStages, l, r, numSamples,
                                             [] (const auto& io, int i, auto u) { return runFastStage (io, i, u); });
}

// The template body is in this source file, so both forms are instantiated here for callers
// elsewhere.
template float SaturatedSVF::processSampleWith<FastFilterMath> (float) noexcept;
template float SaturatedSVF::processSampleWith<ExactFilterMath> (float) noexcept;

float SaturatedSVF::getMagnitudeForFrequency (float frequency, float rate)
{
    // appliedWeight and stageG are the values in use, tolerances included; the drive is not
    // passed, so the curve is that of the cascade without saturation.
    return stateVariableCascadeMagnitude (filterMode, appliedWeight, stageR, stageGain, frequency, rate,
                                          [this] (int stage) { return stageG[stage]; });
}
