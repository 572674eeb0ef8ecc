/*
 * Runs a driven four-stage low-pass ladder whose clipped feedback is solved within each sample,
 * and computes its linear response for the graph. Parameter, mode and coefficient changes end in
 * updateSampleTerms, so the audio path reads ready-made terms. In the fast form a sample goes
 * through beginSample, the solveLinearised passes, solveBracketed where those fail, and
 * finishSample, which advances the states and mixes the stage outputs. processStereoBlock repeats
 * that path with both channels in lanes and stores the states only after the run, so a change to
 * the arithmetic of one path belongs in the other too.
 */
#include "filters/LadderFilter.h"

#include "filters/FilterMath.h"
#include "filters/FilterSaturation.h"
#include "filters/PackedLanes.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// The error the solver accepts in the clipper's output when it takes the clipper as linear: far below the
// rounding of the single-precision clipper itself (about 3e-8 at full level).
constexpr double linearisedClipperError = 1.0e-10;

// Drive 50 gives a gain of 1 + 9 * 0.5 = 5.5 here and 1 + 19 * 0.5 = 10.5 for the modern ladder. A
// res of 10 gives a feedback gain of 3.75 here and 3 there.
constexpr LadderVariant vintageLadder{9.0f, 3.75f, 4.65661287e-10, 4, false, false, false, false};
constexpr LadderVariant modernLadder{19.0f, 3.0f, 1.0 / 2147483647.0, 16, true, true, true, true};
} // namespace

LadderFilter::LadderFilter() : LadderModel (vintageLadder) {}

ModernLadderFilter::ModernLadderFilter() : LadderModel (modernLadder) {}

LadderModel::LadderModel (const LadderVariant& v) : variant (v)
{
    stereoSample = &LadderModel::processStereoSample;
#if QUILLON_PACKED_LANES
    // Set only with packed lanes, since without them processStereoBlock does nothing but return
    // false.
    stereoBlock = &LadderModel::processStereoBlock;
#endif
    // The first index is the knob set that getKnobSetForMode picks, where 1 stands for the shelf
    // modes. setParameters turns this range of 12 to 48 dB into an order of 1 to 4 poles.
    knobSets[0][3] = makeFilterKnobInfo ("Slope", 12.0f, 48.0f, 12.0f, -1.0f, "dB", "Slope",
                                         "Controls the steepness of the filter roll-off. Higher values provide "
                                         "sharper attenuation.");
    knobSets[1][2] = makeFilterKnobInfo ("Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Drive",
                                         "Saturates the ladder filter stages. Higher values add analog-style warmth "
                                         "and compression.");
    knobSets[1][3] = makeFilterKnobInfo ("Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape",
                                         "Adjusts the shelving response curve. Higher values create a steeper "
                                         "transition around the cutoff.");
}

void LadderModel::reset()
{
    StageStateFilter::reset();
    std::fill (std::begin (stageState), std::end (stageState), 0.0);
    // Cleared with the states because the next solve starts from it. noiseSeed runs on, so the
    // same input played again after a reset gets different noise.
    lastFeedback = 0.0;
}

void LadderModel::setFilterMode (int32_t mode)
{
    setLowPassDefaultModeMix (*this, mode);
    // The terms hold the mode's mix weights and shelfSet, so they are stale until this runs. The
    // knobs are read according to filterMode in setParameters, so that call has to follow when the
    // mode moves between the two knob sets.
    updateSampleTerms();
}

void LadderModel::setParameters (float newCutoff, float knob1, float drive, float slopeOrShape)
{
    cutoff = newCutoff;
    driveGain = 1.0f + variant.driveRange * drive / 100.0f;
    if (getKnobSetForMode (filterMode) != 1)
    {
        // One pole per 12 dB: a slope of 30 gives 2.5, halfway between the two- and three-pole
        // outputs.
        order = slopeOrShape / 12.0f;
        resonance = knob1;
    }
    else
    {
        // 3.321928 is log2 (10), so this is 10^(knob1 / 20): 0 dB gives 1, 20 dB gives 10 and -20
        // dB gives 0.1.
        shelfGain = std::exp2 (knob1 / 20.0f * 3.321928f);
        // Shape 0 to 100 is stored as an order of 1 to 4, and updateSampleTerms maps it back to 0
        // to 1: 50 gives 2.5, then (2.5 - 1) / 3 = 0.5.
        order = slopeOrShape / 100.0f * 3.0f + 1.0f;
        resonance = 0.707f;
    }
    updateCoefficients();
}

void LadderModel::updateCoefficients()
{
    if (! (variant.compensateFeedback && sampleRate <= 0.0))
    {
        // Copied together with g, so when the compensating variant has no sample rate yet, the
        // sample terms keep the earlier pair instead of mixing a new resonance with an old g.
        feedbackResonance = resonance;
        const float rate = (float)sampleRate;
        const float fc = std::min (std::max (cutoff, 20.0f), 0.48f * rate);
        g = tanApprox (fc / rate);
    }
    updateSampleTerms();
}

void LadderModel::updateSampleTerms() noexcept
{
    const double gd = g;
    // A stage gives (g x + s) / (1 + g) = G x + h s, and a state passes through G once for each
    // stage after its own. With g = 1, h and G are 0.5, g4 is 0.0625 and the state weights are
    // 0.0625, 0.125, 0.25 and 0.5.
    terms.h = 1.0 / (1.0 + gd);
    const double gg = gd * terms.h;
    terms.g4 = gg * gg * gg * gg;
    terms.stageGain = gg;
    terms.gainToStage[1] = gg * gg;
    terms.gainToStage[2] = gg * gg * gg;
    terms.fromState[0] = terms.h * gg * gg * gg;
    terms.fromState[1] = terms.h * gg * gg;
    terms.fromState[2] = terms.h * gg;
    terms.fromState[3] = terms.h;
    terms.k = feedbackGain (feedbackResonance);

    const double gs = shelfGain - 1.0;
    // The gain above unity: a shelf at 0 dB gives 0 here, which removes the whole shelf part of
    // the output.
    terms.shelf = gs;
    terms.shape = (order - 1.0) / 3.0;
    terms.shelfSet = getKnobSetForMode (filterMode) == 1;
    terms.input = inputMix;
    terms.low = lowpassMix + lowShelfMix * gs;
    terms.band = bandpassMix + peakMix * gs;
    terms.high = highpassMix + highShelfMix * gs;

    // The weights blendPoles gives the pole outputs: at most two neighbours weigh more than 0.
    if (! variant.extrapolateSlope)
    {
        const float n = juce::jlimit (1.0f, 4.0f, order);
        // Stops at 3 because finishSample also reads output blendPole + 1, and perPole ends at 4.
        // An order of 4 therefore becomes i = 3 with weights 0 and 1, and 2.5 becomes i = 2 with
        // 0.5 and 0.5.
        const int i = n >= 3.0f ? 3 : (n >= 2.0f ? 2 : 1);
        terms.blendPole = i;
        terms.poleBlend[0] = (double)std::max (0.0f, 1.0f - std::abs (n - (float)i));
        terms.poleBlend[1] = (double)std::max (0.0f, 1.0f - std::abs (n - (float)(i + 1)));
    }
    else
    {
        const int i = order <= 0.0f ? 1 : (order >= 3.0f ? 3 : (order >= 2.0f ? 2 : 1));
        // An order below 1 makes t negative and carries the line through outputs 1 and 2 on
        // downwards: 0.5 gives weights 1.5 and -0.5. The two weights still add up to 1.
        const float t = order >= 4.0f ? 1.0f : order - (float)i;
        terms.blendPole = i;
        terms.poleBlend[0] = (double)(1.0f - t);
        terms.poleBlend[1] = (double)t;
    }
}

// Gives the same blend as terms.poleBlend, for values worked out outside the audio path. Between
// orders 1 and 4 both branches agree: 2.5 takes half of perPole[2] and half of perPole[3]. Keep
// the weights in step with updateSampleTerms, or the graph no longer follows the sound.
template <typename T> T LadderModel::blendPoles (const T (&perPole)[5], bool extrapolate) const noexcept
{
    if (!extrapolate)
    {
        const float n = juce::jlimit (1.0f, 4.0f, order);
        T sum{};
        for (int p = 1; p <= 4; ++p)
            sum += (T)std::max (0.0f, 1.0f - std::abs (n - (float)p)) * perPole[p];
        return sum;
    }
    const int i = order <= 0.0f ? 1 : juce::jlimit (1, 3, (int)order);
    const float t = order >= 4.0f ? 1.0f : order - (float)i;
    return (T)(1.0f - t) * perPole[i] + (T)t * perPole[i + 1];
}

float LadderModel::processSample (float input)
{
    return processSampleWith<FastFilterMath> (input);
}

template <typename Math> inline LadderModel::SampleStart LadderModel::beginSample (float input) noexcept
{
    auto& s = stageState;
    // One bad state clears all four, because each stage feeds the next and the last feeds back to
    // the first.
    if (variant.guardStates &&
        !(std::isfinite (s[0]) && std::isfinite (s[1]) && std::isfinite (s[2]) && std::isfinite (s[3])))
        std::fill (std::begin (s), std::end (s), 0.0);

    const double x = input;
    const double gd = g;
    const double h = terms.h; // each one-pole stage divides by 1 + g
    const double k = terms.k;

    // The generator advances once per sample whatever the input, and unsigned overflow wraps by
    // definition. processStereoBlock steps it the same way, so both paths draw the same noise.
    noiseSeed = noiseSeed * 1103515245u + 12345u;
    const double r = (double)(noiseSeed & 0x7fffffffu) * variant.noiseScale;

    double u = 0.75 * (double)sat (driveGain * input);
    // Subtracting 0.5 centres the noise on zero. One part follows the signal: u = 0.5 at a drive
    // gain of 5 gives at most 0.5 * 1e-5 * 2 * 0.5 = 5e-6. The other part grows with k, so a
    // silent input still excites a resonant loop, while with k = 0 silence stays exactly silent.
    u += (std::abs (u) * 1.0e-5 * (1.0 + 0.2 * driveGain) + k * 1.0e-6) * (r - 0.5);

    // What each stage's output would be for a ladder input of 0: the fast form sums the last one's terms side by
    // side rather than stage after stage, which shortens the chain one sample waits on for the previous one.
    double estimate = 0.0;
    if constexpr (Math::stopWhenConverged)
        estimate = (terms.fromState[0] * s[0] + terms.fromState[1] * s[1]) +
                   (terms.fromState[2] * s[2] + terms.fromState[3] * s[3]);
    else
        estimate = ((((s[0] * h) * gd + s[1]) * h * gd + s[2]) * h * gd + s[3]) * h;
    return {x, u, estimate};
}

template <typename V, typename Mask>
void LadderModel::solveLinearised (V g4, V k, V previousFeedback, V u, V estimate, V& y, V& feedback,
                                   Mask& solved) noexcept
{
    using namespace lanes;
    // y = G^4 (u - sat (k y)) + S. Newton steps with the clipper's own slope, the first from where the previous
    // sample's feedback puts the solution. Taking the clipper as linear over a step errs by at most
    // satCurvatureBound / 2 (k step)^2: once that is below linearisedClipperError, the step is the solution and
    // the line gives the feedback. With the clipper's slope N / D at z0, a step is
    // (S D + G^4 ((u - q0) D + N z0)) / (D + k G^4 N): one division, beside the one for the slope itself.
    V start = estimate + g4 * (u - previousFeedback);
    // A comparison with NaN is false, so a lane whose start is NaN never runs and goes to
    // solveBracketed. Combining the mask with itself on the next line starts every lane as
    // unsolved.
    auto running = absOf (start) >= V (0.0);
    solved = firstButNotSecond (running, running);
    for (int pass = 0; pass < 2; ++pass)
    {
        const V z0 = k * start;
        // These are the limits of solveBracketed: a clipper input within 20 and a solution within
        // 2 of the estimate. A lane outside them is left to that function.
        running = both (running, both (absOf (z0) <= V (20.0), absOf (start - estimate) < V (2.0)));
        if (! anyOf (running))
            break;
        const V q0 = clipInFloat (V (1.0), z0);
        const V z2 = z0 * z0;
        const V denominator = V (27.0) + V (9.0) * z2 + z2 * z2;
        // The derivative of z (27 + z^2) / (27 + 9 z^2 + z^4) times its denominator, with q0 as
        // the clipped value. At z0 = 0 both are 27, a slope of 1. These constants have to change
        // with the clipper, or the accepted step no longer meets its error bound.
        const V numerator = (V (27.0) + V (3.0) * z2) - q0 * (V (18.0) * z0 + V (4.0) * z0 * z2);
        const V solution = (estimate * denominator + g4 * ((u - q0) * denominator + numerator * z0))
                           / (denominator + k * g4 * numerator);
        const V slope = numerator / denominator;
        const V moved = k * (solution - start);
        // The error bound grows with the square of the step, so a step ten times smaller errs a
        // hundred times less. The limits of 0.25 and 20 match the step and input clamps of
        // solveBracketed.
        const auto accepted = both (running, both (V (0.5 * satCurvatureBound) * moved * moved < V (linearisedClipperError),
                                                   both (absOf (solution - start) <= V (0.25),
                                                         absOf (k * solution) <= V (20.0))));
        // A lane that is not accepted keeps the y it came with, which is the estimate, and so
        // hands the bracketed iteration its starting point.
        y = select (accepted, solution, y);
        feedback = select (accepted, q0 + slope * moved, feedback);
        solved = either (solved, accepted);
        // An accepted lane drops out, so the second pass that the other channel may still need
        // cannot overwrite its result.
        running = firstButNotSecond (running, accepted);
        start = solution;
    }
}

template <typename Math>
inline void LadderModel::solveBracketed (double u, double estimate, double& y, double& feedback) const noexcept
{
    const double g4 = terms.g4;
    const double k = terms.k;
    // The solution differs from the estimate by g4 (u - q). With g4 below 1, u near 0.75 at most
    // and a clipper output within 1, that stays under 2, so the bracket holds it.
    double lo = estimate - 2.0, hi = estimate + 2.0;
    for (int iteration = 0; iteration < variant.maxIterations; ++iteration)
    {
        const double q = sat ((float)juce::jlimit (-20.0, 20.0, k * y));
        // The residual of y = g4 (u - sat (k y)) + estimate. With estimate 0, u = 0.5, g4 = 0.0625
        // and k = 3, y = 0 gives f = -0.03125. So lo becomes 0, the slope is 1.1875 and y moves to
        // about 0.0263.
        const double f = y - g4 * u + g4 * q - estimate;
        if (variant.stopEarly && std::abs (f) < 1.0e-7)
            break;
        if (f >= 0.0)
            hi = y;
        else
            lo = y;
        // Uses 1 - q^2 as the clipper's slope, which is not its exact derivative. That affects how
        // fast the steps close in, not the root, since f is computed with the clipper itself.
        double slope = 1.0 + k * g4 * (1.0 - q * q);
        // Keeps the division below finite. While q stays within 1 the slope is at least 1, because
        // k and g4 are not negative.
        if (std::abs (slope) < 1.0e-6)
            slope = (variant.stopEarly ? slope > 0.0 : slope >= 0.0) ? 1.0e-6 : -1.0e-6;
        const double step = juce::jlimit (-0.25, 0.25, f / slope);
        y -= step;
        // A step that leaves the bracket is replaced by its midpoint. Such a jump does not count
        // as convergence, however small the step was, hence the else.
        if (y < lo || y > hi)
            y = 0.5 * (lo + hi);
        else if (Math::stopWhenConverged && std::abs (step) < newtonConvergedStep)
            break;
        if (variant.stopEarly && hi - lo < 1.0e-10)
            break;
    }
    if (!std::isfinite (y))
        y = estimate;
    // Clipped afresh because q belongs to the y before the last step. The stages need the feedback
    // that goes with the final y.
    feedback = (double)sat ((float)(k * y));
}

template <typename Math>
inline float LadderModel::finishSample (const SampleStart& start, double y, double feedback, bool solved) noexcept
{
    auto& s = stageState;
    const double x = start.x, u = start.u, estimate = start.estimate;
    const double gd = g;
    const double h = terms.h;
    const double g4 = terms.g4;
    const double k = terms.k;

    if (!solved)
        solveBracketed<Math> (u, estimate, y, feedback);
    // Kept for the next sample, whose first linearised step starts from it. Successive samples
    // tend to lie close together, so that start is usually near the solution.
    lastFeedback = feedback;

    // The ladder's own input: the driven signal less the clipped feedback. With it known, the four
    // stages follow directly and need no further solving.
    const double v = u - feedback;
    double y1, y2, y3, y4;
    if constexpr (Math::stopWhenConverged)
    {
        // Each stage output as its gain from v plus its part from the states, which does not wait on the solve.
        const double gg = terms.stageGain;
        const double p1 = h * s[0];
        const double p2 = gg * p1 + h * s[1];
        const double p3 = gg * p2 + h * s[2];
        y1 = gg * v + p1;
        y2 = terms.gainToStage[1] * v + p2;
        y3 = terms.gainToStage[2] * v + p3;
        y4 = g4 * v + estimate;
    }
    else
    {
        y1 = (gd * v + s[0]) * h;
        y2 = (gd * y1 + s[1]) * h;
        y3 = (gd * y2 + s[2]) * h;
        y4 = (gd * y3 + s[3]) * h;
    }
    // The trapezoidal state update 2 y - s, scaled to just under 1 so that the stored states leak
    // slightly on every sample. All four outputs are computed before this, since they need the old
    // states.
    s[0] = (2.0 * y1 - s[0]) * 0.999999;
    s[1] = (2.0 * y2 - s[1]) * 0.999999;
    s[2] = (2.0 * y3 - s[2]) * 0.999999;
    s[3] = (2.0 * y4 - s[3]) * 0.999999;

    // With L as one stage's response, this is 4 L^2 (1 - L)^2, the next line is (1 - L)^4 written
    // out, and b2 is 2 L (1 - L). At the cutoff L and 1 - L both have magnitude 0.707, so b4 and
    // b2 have a gain of 1 there relative to v.
    const double b4 = 4.0 * (y2 - 2.0 * y3 + y4);
    const double h4 = v - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const double b2 = 2.0 * (y1 - y2);
    const double gs = terms.shelf;

    double out = 0.0;
    if (!terms.shelfSet)
    {
        const double mix = terms.input * x + terms.low * y4 + terms.band * b4 + terms.high * h4;
        // Entries 1 to 3 are the outputs at one to three poles and entry 4 is the full mode mix.
        // Modes other than high-pass and band-pass keep the low-pass taps in 1 to 3, so at order 4
        // the output is the mix alone and at order 1 it is entry 1 alone.
        double perPole[5] = {0.0, y1, y2, y3, mix};
        if (filterMode == FilterModes::highPass)
        {
            perPole[1] = v - y1;
            perPole[2] = v - 2.0 * y1 + y2;
            perPole[3] = v - 3.0 * y1 + 3.0 * y2 - y3;
        }
        else if (filterMode == FilterModes::bandPass)
        {
            perPole[1] = perPole[2] = b2;
            perPole[3] = 4.0 * (y2 - y3);
        }
        out = terms.poleBlend[0] * perPole[terms.blendPole] + terms.poleBlend[1] * perPole[terms.blendPole + 1];
    }
    else
    {
        const double shape = terms.shape;
        // Adds gs times the shelf's band to the dry input, so 0 dB leaves x as it is before
        // compensation. Shape moves each band from its gentle form at 0 to its four-pole form at
        // 1.
        out = x + gs * (lowShelfMix * ((1.0 - shape) * y1 + shape * y4) + peakMix * ((1.0 - shape) * b2 + shape * b4) +
                        highShelfMix * ((1.0 - shape) * (x - y1) + shape * h4));
    }

    if (variant.compensateFeedback)
        out *= 1.0 + k;
    const auto result = (float)out;
    return std::isfinite (result) ? result : 0.0f;
}



template <typename Math> float LadderModel::processSampleWith (float input) noexcept
{
    const auto start = beginSample<Math> (input);
    // Also the starting point of solveBracketed. ExactFilterMath skips the linearised passes, so
    // solved stays false and each of its samples is solved there.
    double y = start.estimate;
    double feedback = 0.0; // sat (k y) at the solution
    bool solved = false;
    if constexpr (Math::stopWhenConverged)
        solveLinearised (terms.g4, terms.k, lastFeedback, start.u, start.estimate, y, feedback, solved);
    return finishSample<Math> (start, y, feedback, solved);
}

void LadderModel::processStereoSample (FilterTopology& leftModel, FilterTopology& rightModel, float& l,
                                       float& r) noexcept
{
    // The casts are unchecked: both instances must be LadderModels. Their variants, modes and
    // slopes may differ here, because only the solve shares lanes and each instance begins and
    // finishes its own sample.
    auto& left = static_cast<LadderModel&> (leftModel);
    auto& right = static_cast<LadderModel&> (rightModel);
#if QUILLON_PACKED_LANES
    // Both channels' linearised passes in packed lanes.
    const auto a = left.beginSample<FastFilterMath> (l);
    const auto b = right.beginSample<FastFilterMath> (r);
    lanes::DoublePair y (a.estimate, b.estimate), feedback (0.0);
    lanes::PairMask solved;
    solveLinearised (lanes::DoublePair (left.terms.g4, right.terms.g4), lanes::DoublePair (left.terms.k, right.terms.k),
                     lanes::DoublePair (left.lastFeedback, right.lastFeedback), lanes::DoublePair (a.u, b.u),
                     lanes::DoublePair (a.estimate, b.estimate), y, feedback, solved);
    l = left.finishSample<FastFilterMath> (a, y.left(), feedback.left(), lanes::leftOf (solved));
    r = right.finishSample<FastFilterMath> (b, y.right(), feedback.right(), lanes::rightOf (solved));
#else
    l = left.processSampleWith<FastFilterMath> (l);
    r = right.processSampleWith<FastFilterMath> (r);
#endif
}

bool LadderModel::processStereoBlock (FilterTopology& leftModel, FilterTopology& rightModel, float* l, float* r,
                                      int numSamples) noexcept
{
#if QUILLON_PACKED_LANES
    using lanes::DoublePair;
    auto& left = static_cast<LadderModel&> (leftModel);
    auto& right = static_cast<LadderModel&> (rightModel);
    const auto& v = left.variant;
    const auto& w = right.variant;
    // The run takes one branch and one blendPole for both lanes, so these have to agree. Drive
    // range and feedback scale may differ, since they are already worked into driveGain and
    // terms.k and are loaded per lane. Returning false here leaves buffers and states untouched,
    // so the caller can still process the same samples another way.
    if (v.noiseScale != w.noiseScale || v.maxIterations != w.maxIterations || v.stopEarly != w.stopEarly
        || v.guardStates != w.guardStates || v.compensateFeedback != w.compensateFeedback
        || left.filterMode != right.filterMode || left.terms.shelfSet != right.terms.shelfSet
        || left.terms.blendPole != right.terms.blendPole)
        return false;

    // Everything the run reads of the coefficients, once, in the order and precision processSampleWith reads it.
    const lanes::StereoLanes<LadderModel> io {&left, &right};
    // Reads the same expression from both instances into one pair, left and right. Parameters must
    // not change during the run, because nothing below reads them again.
    const auto term = [&io] (auto read) { return io.load (read); };
    const DoublePair h = term ([] (const LadderModel& m) { return m.terms.h; });
    const DoublePair g4 = term ([] (const LadderModel& m) { return m.terms.g4; });
    const DoublePair k = term ([] (const LadderModel& m) { return m.terms.k; });
    const DoublePair gg = term ([] (const LadderModel& m) { return m.terms.stageGain; });
    const DoublePair toStage2 = term ([] (const LadderModel& m) { return m.terms.gainToStage[1]; });
    const DoublePair toStage3 = term ([] (const LadderModel& m) { return m.terms.gainToStage[2]; });
    const DoublePair from0 = term ([] (const LadderModel& m) { return m.terms.fromState[0]; });
    const DoublePair from1 = term ([] (const LadderModel& m) { return m.terms.fromState[1]; });
    const DoublePair from2 = term ([] (const LadderModel& m) { return m.terms.fromState[2]; });
    const DoublePair from3 = term ([] (const LadderModel& m) { return m.terms.fromState[3]; });
    const DoublePair drive = term ([] (const LadderModel& m) { return m.driveGain; });
    const DoublePair noiseByLevel = term ([] (const LadderModel& m) { return 1.0 + 0.2 * m.driveGain; });
    const DoublePair noiseByFeedback = term ([] (const LadderModel& m) { return m.terms.k * 1.0e-6; });
    const DoublePair inputWeight = term ([] (const LadderModel& m) { return m.terms.input; });
    const DoublePair lowWeight = term ([] (const LadderModel& m) { return m.terms.low; });
    const DoublePair bandWeight = term ([] (const LadderModel& m) { return m.terms.band; });
    const DoublePair highWeight = term ([] (const LadderModel& m) { return m.terms.high; });
    const DoublePair blend0 = term ([] (const LadderModel& m) { return m.terms.poleBlend[0]; });
    const DoublePair blend1 = term ([] (const LadderModel& m) { return m.terms.poleBlend[1]; });
    const DoublePair shelf = term ([] (const LadderModel& m) { return m.terms.shelf; });
    const DoublePair shape = term ([] (const LadderModel& m) { return m.terms.shape; });
    const DoublePair unshape = term ([] (const LadderModel& m) { return 1.0 - m.terms.shape; });
    const DoublePair lowShelf = term ([] (const LadderModel& m) { return m.lowShelfMix; });
    const DoublePair peak = term ([] (const LadderModel& m) { return m.peakMix; });
    const DoublePair highShelf = term ([] (const LadderModel& m) { return m.highShelfMix; });
    const DoublePair compensation = term ([] (const LadderModel& m) { return 1.0 + m.terms.k; });
    const DoublePair noiseScale (v.noiseScale);
    const bool guard = v.guardStates, compensate = v.compensateFeedback, shelfSet = left.terms.shelfSet;
    const bool highPass = left.filterMode == FilterModes::highPass, bandPass = left.filterMode == FilterModes::bandPass;
    const int blendPole = left.terms.blendPole;

    // The run's state, held in registers.
    DoublePair s0 = term ([] (const LadderModel& m) { return m.stageState[0]; });
    DoublePair s1 = term ([] (const LadderModel& m) { return m.stageState[1]; });
    DoublePair s2 = term ([] (const LadderModel& m) { return m.stageState[2]; });
    DoublePair s3 = term ([] (const LadderModel& m) { return m.stageState[3]; });
    DoublePair lastFeedback = term ([] (const LadderModel& m) { return m.lastFeedback; });
    // Each channel keeps its own generator, as it would when processed alone, so the two noise
    // streams stay independent of the pairing.
    uint32_t leftSeed = left.noiseSeed, rightSeed = right.noiseSeed;

    for (int t = 0; t < numSamples; ++t)
    {
        // A sum of the states is finite only when each state is: the exact test runs only when it is not, so the
        // states wait on no mask.
        if (guard && ! lanes::allOf (lanes::isFinite ((s0 + s1) + (s2 + s3))))
        {
            // The mask is per channel: a non-finite left state clears the four left states and
            // leaves the right channel's alone.
            const auto finite = lanes::both (lanes::both (lanes::isFinite (s0), lanes::isFinite (s1)),
                                             lanes::both (lanes::isFinite (s2), lanes::isFinite (s3)));
            s0 = lanes::select (finite, s0, DoublePair (0.0));
            s1 = lanes::select (finite, s1, DoublePair (0.0));
            s2 = lanes::select (finite, s2, DoublePair (0.0));
            s3 = lanes::select (finite, s3, DoublePair (0.0));
        }
        const DoublePair x ((double) l[t], (double) r[t]);
        // Both seeds advance before they are used, as in beginSample. Using them first would shift
        // the noise by one sample against the single-sample path.
        leftSeed = leftSeed * 1103515245u + 12345u;
        rightSeed = rightSeed * 1103515245u + 12345u;
        const DoublePair noise =
            DoublePair ((double) (leftSeed & 0x7fffffffu), (double) (rightSeed & 0x7fffffffu)) * noiseScale;
        DoublePair u = DoublePair (0.75) * lanes::clipInFloat (drive, x);
        u = u + (lanes::absOf (u) * DoublePair (1.0e-5) * noiseByLevel + noiseByFeedback) * (noise - DoublePair (0.5));
        // Grouped like the fast form in beginSample. Floating-point sums depend on their grouping,
        // so another order could change the last bits and break the match with processSample.
        const DoublePair estimate = (from0 * s0 + from1 * s1) + (from2 * s2 + from3 * s3);

        DoublePair y = estimate, feedback (0.0);
        lanes::PairMask solved;
        solveLinearised (g4, k, lastFeedback, u, estimate, y, feedback, solved);
        if (! lanes::allOf (solved))
        {
            // Only the lane that failed is replaced. The other keeps its linearised result, which
            // here passes through the scalars unchanged.
            double yl = y.left(), yr = y.right(), fl = feedback.left(), fr = feedback.right();
            if (! lanes::leftOf (solved))
                left.solveBracketed<FastFilterMath> (u.left(), estimate.left(), yl, fl);
            if (! lanes::rightOf (solved))
                right.solveBracketed<FastFilterMath> (u.right(), estimate.right(), yr, fr);
            y = DoublePair (yl, yr);
            feedback = DoublePair (fl, fr);
        }
        lastFeedback = feedback;

        // From here to the output this is finishSample's fast form on pairs.
        const DoublePair vin = u - feedback;
        const DoublePair p1 = h * s0;
        const DoublePair p2 = gg * p1 + h * s1;
        const DoublePair p3 = gg * p2 + h * s2;
        const DoublePair y1 = gg * vin + p1;
        const DoublePair y2 = toStage2 * vin + p2;
        const DoublePair y3 = toStage3 * vin + p3;
        const DoublePair y4 = g4 * vin + estimate;
        const DoublePair decay (0.999999), two (2.0), four (4.0);
        s0 = (two * y1 - s0) * decay;
        s1 = (two * y2 - s1) * decay;
        s2 = (two * y3 - s2) * decay;
        s3 = (two * y4 - s3) * decay;

        const DoublePair b4 = four * (y2 - two * y3 + y4);
        const DoublePair h4 = vin - four * y1 + DoublePair (6.0) * y2 - four * y3 + y4;
        const DoublePair b2 = two * (y1 - y2);
        DoublePair out;
        if (! shelfSet)
        {
            const DoublePair mix = inputWeight * x + lowWeight * y4 + bandWeight * b4 + highWeight * h4;
            // A single blendPole indexes this array for both channels, which is why instances with
            // different ones are turned away before the run.
            DoublePair perPole[5] = {DoublePair (0.0), y1, y2, y3, mix};
            if (highPass)
            {
                perPole[1] = vin - y1;
                perPole[2] = vin - two * y1 + y2;
                perPole[3] = vin - DoublePair (3.0) * y1 + DoublePair (3.0) * y2 - y3;
            }
            else if (bandPass)
            {
                perPole[1] = perPole[2] = b2;
                perPole[3] = four * (y2 - y3);
            }
            out = blend0 * perPole[blendPole] + blend1 * perPole[blendPole + 1];
        }
        else
        {
            out = x + shelf * (lowShelf * (unshape * y1 + shape * y4) + peak * (unshape * b2 + shape * b4)
                               + highShelf * (unshape * (x - y1) + shape * h4));
        }
        if (compensate)
            out = out * compensation;
        lanes::writeFiniteOrZero (out, l[t], r[t]);
    }

    // Until here the instances still hold their values from before the run. Without these stores
    // the next call would start from old states and cause a jump at the block boundary.
    io.store ([] (LadderModel& m) -> double& { return m.stageState[0]; }, s0);
    io.store ([] (LadderModel& m) -> double& { return m.stageState[1]; }, s1);
    io.store ([] (LadderModel& m) -> double& { return m.stageState[2]; }, s2);
    io.store ([] (LadderModel& m) -> double& { return m.stageState[3]; }, s3);
    io.store ([] (LadderModel& m) -> double& { return m.lastFeedback; }, lastFeedback);
    // The generators carry on from here, so splitting the same samples into other block sizes
    // gives the same noise.
    left.noiseSeed = leftSeed;
    right.noiseSeed = rightSeed;
    return true;
#else
    (void) leftModel, (void) rightModel, (void) l, (void) r, (void) numSamples;
    return false;
#endif
}

// The template's body is in this source file, so these instantiations are what other translation
// units link against. Another Math type needs a line of its own here.
template float LadderModel::processSampleWith<FastFilterMath> (float) noexcept;
template float LadderModel::processSampleWith<ExactFilterMath> (float) noexcept;

float LadderModel::getMagnitudeForFrequency (float frequency, float rate)
{
    using C = std::complex<float>;
    if (rate <= 0.0f)
        return 1.0f;

    const float pi = juce::MathConstants<float>::pi;
    const float fc = std::min (std::max (cutoff, 20.0f), 0.48f * rate);
    // The ratio of warped frequencies, matching how the discrete stages bend the axis: 0 at DC and
    // 1 at the cutoff. The result covers the linear filter alone, without drive, clipping or
    // noise.
    const float d = std::tan (pi * frequency / rate) / std::tan (pi * fc / rate);
    // Real and imaginary parts of (1 + j d)^4, the inverse of four stages in a row. At the cutoff
    // d = 1 gives a = -4, b = 0 and h = 16.
    const float a = 1.0f - 6.0f * d * d + d * d * d * d;
    const float b = 4.0f * d * (1.0f - d * d);
    const float h = a * a + b * b;
    if (h < 1.0e-10f)
        return 1.0f;

    const float k = feedbackGain (resonance);
    // This is 1 + k / (a + j b). At the cutoff it is 1 - k / 4: k = 3 gives 0.25, so the ladder
    // input rises fourfold there. At k = 4 it reaches zero, the point where the linear loop
    // oscillates, and the test below avoids dividing by it.
    const C denominator (1.0f + k * a / h, -k * b / h);
    if (std::norm (denominator) < 1.0e-10f)
        return 1.0f;

    const C pole (1.0f, d);
    const C hv = 1.0f / denominator;
    const C h1 = hv / pole; // the first stage filters the ladder input
    const C h2 = h1 / pole;
    const C h3 = h2 / pole;
    const C h4 = h3 / pole;
    const C b2 = 2.0f * (h1 - h2);
    const C b4 = 4.0f * (h2 - 2.0f * h3 + h4);
    const C h4hp = hv - 4.0f * h1 + 6.0f * h2 - 4.0f * h3 + h4;
    const float gs = shelfGain - 1.0f;
    const float compensation = variant.compensateFeedback ? 1.0f + k : 1.0f;

    if (getKnobSetForMode (filterMode) != 1)
    {
        const C mix = (float)inputMix + ((float)lowpassMix + (float)lowShelfMix * gs) * h4 +
                      ((float)bandpassMix + (float)peakMix * gs) * b4 +
                      ((float)highpassMix + (float)highShelfMix * gs) * h4hp;
        // The graph picks these columns from the mix weights, while finishSample goes by
        // filterMode. A new mode with only a high-pass or only a band-pass weight would get these
        // columns here but low-pass taps in the sound, unless finishSample is extended too.
        const bool highPassColumn = highpassMix > 0.0 && lowpassMix == 0.0 && bandpassMix == 0.0 && inputMix == 0.0;
        const bool bandPassColumn = bandpassMix > 0.0 && lowpassMix == 0.0 && highpassMix == 0.0 && inputMix == 0.0;
        float perPole[5] = {0.0f, std::abs (h1), std::abs (h2), std::abs (h3), std::abs (mix)};
        if (highPassColumn)
        {
            perPole[1] = std::abs (hv - h1);
            perPole[2] = std::abs (hv - 2.0f * h1 + h2);
            perPole[3] = std::abs (hv - 3.0f * h1 + 3.0f * h2 - h3);
        }
        else if (bandPassColumn)
        {
            perPole[1] = perPole[2] = std::abs (b2);
            perPole[3] = std::abs (4.0f * (h2 - h3));
        }
        // Blends magnitudes, whereas the audio path blends the signals themselves. At whole orders
        // only one entry has weight, so the difference matters only in between.
        const float result = blendPoles (perPole, true) * compensation;
        return std::isfinite (result) ? result : 0.0f;
    }

    const float shape = (order - 1.0f) / 3.0f;
    // The same shelf formula as in finishSample, with 1 in place of the dry input. A gs of 0 gives
    // a flat 1 before compensation.
    const C shelf = 1.0f + gs * ((float)lowShelfMix * ((1.0f - shape) * h1 + shape * h4) +
                                 (float)peakMix * ((1.0f - shape) * b2 + shape * b4) +
                                 (float)highShelfMix * ((1.0f - shape) * (hv - h1) + shape * h4hp));
    if (!std::isfinite (shelf.real()))
        return variant.compensateFeedback ? 0.0f : 1.0f;
    float result = std::abs (shelf) * compensation;
    if (variant.compensateFeedback)
        result = std::min (result, 16.0f);
    return std::isfinite (result) ? result : 0.0f;
}
