#include "filters/StateVariableCascade.h"

#include "filters/PackedLanes.h"

#include <algorithm>

void setStateVariableModeMix (FilterTopology& model, int32_t mode) noexcept
{
    struct Mix
    {
        double input, low, band, high, lowShelf, peak, highShelf;
    };

    Mix mix {};
    switch (mode)
    {
        case FilterModes::highPass: mix = { 0, 0, 0, 1, 0, 0, 0 }; break;
        case FilterModes::bandPass: mix = { 0, 0, 1, 0, 0, 0, 0 }; break;
        case FilterModes::notch: mix = { 0, 1, 0, 1, 0, 0, 0 }; break;
        case FilterModes::lowShelf: mix = { 1, 0, 0, 0, 1, 0, 0 }; break;
        case FilterModes::highShelf: mix = { 1, 0, 0, 0, 0, 0, 1 }; break;
        case FilterModes::peak: mix = { 1, 0, 0, 0, 0, 1, 0 }; break;
        case FilterModes::lowBandHigh: mix = { 0, 0.5, 1, 0.5, 0, 0, 0 }; break;
        case FilterModes::lowNotchHigh: mix = { 0, 1, 0, 1, 0, 0, 0 }; break;
        case FilterModes::shelfPeakShelf: mix = { 1, 0, 0, 0, 1, 1, 1 }; break;
        default: mix = { 0, 1, 0, 0, 0, 0, 0 }; break; // low-pass, also for mode 8 and unknown values
    }

    model.filterMode = mode;
    model.inputMix = mix.input;
    model.lowpassMix = mix.low;
    model.bandpassMix = mix.band;
    model.highpassMix = mix.high;
    model.lowShelfMix = mix.lowShelf;
    model.peakMix = mix.peak;
    model.highShelfMix = mix.highShelf;
}

void mapCascadeSlope (int32_t mode, float o, float knob1, float& order, float& boostDb, float& peakQ) noexcept
{
    if (getKnobSetForMode (mode) != 1)
    {
        boostDb = 0.0f;
        order = o;
        return;
    }
    boostDb = knob1;
    if (mode == FilterModes::peak)
    {
        peakQ = (o - 1.0f) / 7.0f * 9.293f + 0.707f;
        order = 1.0f;
    }
    else
    {
        order = (1.0f - o * 0.125f) * 7.0f + 1.0f; // the shelf slope runs backwards
    }
}

float boostScaledPeakQ (float peakQ, float boostDb) noexcept
{
    if (boostDb > 0.0f)
        return peakQ * std::pow (10.0f, std::abs (boostDb) * 0.025f); // the peak narrows as it boosts
    if (boostDb < 0.0f)
        return peakQ / std::pow (10.0f, std::abs (boostDb) * 0.025f); // and widens as it cuts
    return peakQ;
}

StateVariableCascade::StateVariableCascade()
{
    stereoSample = &StateVariableCascade::processStereoSample;
    stereoBlock = &StateVariableCascade::processStereoBlock;
    setStateVariableKnobSets (*this);
}

void setStateVariableKnobSets (FilterTopology& model)
{
    auto& standard = model.knobSets[0];
    standard[0] = standardCutoffKnob();
    standard[1] = resonanceKnob();
    standard[2] = makeFilterKnobInfo ("Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread",
                                      "Stereo filter spread. Higher values create a wider stereo image by offsetting "
                                      "the cutoff between left and right channels.");
    standard[3] = makeFilterKnobInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                      "Controls the steepness of the filter roll-off. Higher values provide sharper "
                                      "attenuation.");

    auto& shelf = model.knobSets[1];
    shelf[0] = shelfCutoffKnob();
    shelf[1] = makeFilterKnobInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut",
                                   "Shelving boost or cut at the cutoff frequency.");
    shelf[2] = makeFilterKnobInfo ("Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread",
                                   "Stereo filter spread for the shelving filter.");
    shelf[3] = makeFilterKnobInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                   "Controls the steepness of the shelving filter roll-off.");
}

void StateVariableCascade::prepareRate (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    maxCutoff = sampleRate * 0.49f;
    inverseSampleRate = 1.0f / sampleRate;
    setFilterMode (filterMode);
    fillButterworthTable (butterworthQ);
}

void StateVariableCascade::reset()
{
    std::fill (std::begin (bandState), std::end (bandState), 0.0f);
    std::fill (std::begin (lowState), std::end (lowState), 0.0f);
}

float StateVariableCascade::processSample (float input)
{
    float u = input;
    for (int i = 0; i < activeStages; ++i)
        u = runStage (i, u);
    return u;
}

void StateVariableCascade::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    cutoff = newCutoff;
    resonance = knob1;

    if (updateCounter == 0)
    {
        spread = knob2 * 0.01f;
        mapCascadeSlope (filterMode, slopeDb * slopeToOrder, knob1, order, boostDb, peakQ);
        computeCoefficients();
    }

    updateCoefficients();

    if (++updateCounter >= updateInterval)
        updateCounter = 0;
}

void StateVariableCascade::computeCoefficients()
{
    const CascadeOrder split = splitCascadeOrder (order);
    const float o = split.order;
    dampingFor.valid = false;
    inverseOrder = split.inverseOrder;
    activeStages = split.activeStages;

    for (int i = activeStages; i < maxStages; ++i)
    {
        bandState[i] *= 0.5f;
        lowState[i] *= 0.5f;
    }

    spreadFactor = std::exp2 ((2.0f * channelPosition - 1.0f) * spread * 0.5f);
    const float a = std::exp2 (boostDb * 0.05f * inverseOrder * 3.321928f);

    for (int i = 0; i < maxStages; ++i)
    {
        coefGain[i] = a;
        stageWeight[i] = juce::jlimit (0.0f, 1.0f, o - (float) i);
        stageQ[i] = interpolatedButterworthQ (butterworthQ, split, i);

        const double boostPart = (double) a - 1.0;
        coefLow[i] = (float) (lowpassMix + boostPart * lowShelfMix);
        coefHigh[i] = (float) (highpassMix + boostPart * highShelfMix);
        coefBandRaw[i] = (float) (bandpassMix + boostPart * peakMix);
    }
}

void StateVariableCascade::updateCoefficients()
{
    float fc = cutoff * spreadFactor;
    fc = fc < 20.0f ? 20.0f : std::min (maxCutoff, fc);
    const float g = tanApprox (fc * inverseSampleRate);

    // Pass modes: (sqrt 2 * 10^((2.7 res - 3) / 20))^(1 / order), so one stage gets Q = 10^((2.7 res - 3) / 20).
    // The root and the peak Q change only with the resonance, the order, the boost and the mode: under a cutoff
    // sweep they are taken from the previous call.
    const bool shelf = isShelfMode (filterMode);
    if (! (resonance == cachedFor.resonance && inverseOrder == cachedFor.inverseOrder && shelf == cachedFor.shelf))
    {
        cachedFor.resonance = resonance;
        cachedFor.inverseOrder = inverseOrder;
        cachedFor.shelf = shelf;
        cachedFor.qScale = shelf ? 1.0f
                                 : std::exp2 (((resonance * 0.1f * 27.0f - 3.0f) / 20.0f + 0.150515f) * inverseOrder
                                              * 3.321928f);
    }
    if (! (peakQ == cachedFor.peakQ && boostDb == cachedFor.boostDb))
    {
        cachedFor.peakQ = peakQ;
        cachedFor.boostDb = boostDb;
        cachedFor.peakStageQ = boostScaledPeakQ (peakQ, boostDb);
    }
    const float d = cachedFor.qScale;
    const float peakStageQ = cachedFor.peakStageQ;

    // Only the stages processSample runs (and a stage the graph still shows) need coefficients: the stages the
    // split leaves idle keep theirs until computeCoefficients runs them again, which is always followed by this
    // update. Their damping changes only with the Q values, so a cutoff sweep reuses it.
    const int stages = coefficientStages();
    const bool peak = filterMode == FilterModes::peak;
    if (! (dampingFor.valid && dampingFor.qScale == d && dampingFor.peakStageQ == peakStageQ
           && dampingFor.peak == peak && dampingFor.stages == stages))
    {
        for (int i = 0; i < stages; ++i)
        {
            const float q = peak ? peakStageQ : d * stageQ[i];
            coefR[i] = std::max (0.5f / q, 0.01f);
        }
        dampingFor = { true, d, peakStageQ, peak, stages };
    }
    for (int i = 0; i < stages; ++i)
        setStageCoefficients (i, g, coefR[i]);
}

bool StateVariableCascade::sharesCutoffInputsWith (const StateVariableCascade& other) const noexcept
{
    if (! (spreadFactor == other.spreadFactor && maxCutoff == other.maxCutoff
           && inverseSampleRate == other.inverseSampleRate && inverseOrder == other.inverseOrder
           && filterMode == other.filterMode && peakQ == other.peakQ && boostDb == other.boostDb
           && activeStages == other.activeStages))
        return false;
    const int stages = coefficientStages();
    if (stages != other.coefficientStages())
        return false;
    for (int i = 0; i < stages; ++i)
        if (! (stageQ[i] == other.stageQ[i] && coefBandRaw[i] == other.coefBandRaw[i]))
            return false;
    return true;
}

void StateVariableCascade::setParametersInStereo (FilterTopology& leftModel, FilterTopology& rightModel,
                                                  float newCutoff, float knob1, float knob2, float slopeDb) noexcept
{
    auto& left = static_cast<StateVariableCascade&> (leftModel);
    auto& right = static_cast<StateVariableCascade&> (rightModel);
    left.setParameters (newCutoff, knob1, knob2, slopeDb);

    // With spread 0 both instances compute the same cutoff coefficients from the same values.
    if (right.updateCounter == 0 || ! right.sharesCutoffInputsWith (left))
    {
        right.setParameters (newCutoff, knob1, knob2, slopeDb);
        return;
    }

    right.cutoff = newCutoff;
    right.resonance = knob1;
    right.cachedFor = left.cachedFor;
    right.dampingFor = left.dampingFor;
    for (int i = 0; i < left.coefficientStages(); ++i)
    {
        right.coefG[i] = left.coefG[i];
        right.coefR[i] = left.coefR[i];
        right.coefK[i] = left.coefK[i];
        right.coefNorm[i] = left.coefNorm[i];
        right.coefBand[i] = left.coefBand[i];
    }
    if (++right.updateCounter >= right.updateInterval)
        right.updateCounter = 0;
}

void StateVariableCascade::processStereoSample (FilterTopology& leftModel, FilterTopology& rightModel, float& l,
                                                float& r) noexcept
{
    auto& left = static_cast<StateVariableCascade&> (leftModel);
    auto& right = static_cast<StateVariableCascade&> (rightModel);
    const int stages = std::max (left.activeStages, right.activeStages);
    for (int i = 0; i < stages; ++i)
    {
        if (i < left.activeStages)
            l = left.runStage (i, l);
        if (i < right.activeStages)
            r = right.runStage (i, r);
    }
}

void StateVariableCascade::setStageCoefficients (int stage, float g, float r) noexcept
{
    coefG[stage] = g;
    coefR[stage] = r;
    coefK[stage] = 2.0f * r + g;
    coefNorm[stage] = 1.0f / ((2.0f * r + g) * g + 1.0f);
    coefBand[stage] = 2.0f * r * coefBandRaw[stage];
}

namespace
{
// One stage of a left and a right instance: the instances and the stage's index in each.
struct CascadeStage
{
    StateVariableCascade* left;
    StateVariableCascade* right;
    int index;
};

// The samples of a run both channels' outputs: the engine's guard, an instance whose output is not finite reset and
// giving 0, applied to every cascade in turn, sample by sample.
void runInSeriesSampleBySample (StateVariableCascade* const* lefts, StateVariableCascade* const* rights, int count,
                                float* l, float* r, int numSamples) noexcept
{
    for (int t = 0; t < numSamples; ++t)
        for (int c = 0; c < count; ++c)
        {
            StateVariableCascade::processStereoSample (*lefts[c], *rights[c], l[t], r[t]);
            if (! std::isfinite (l[t]))
            {
                lefts[c]->reset();
                l[t] = 0.0f;
            }
            if (! std::isfinite (r[t]))
            {
                rights[c]->reset();
                r[t] = 0.0f;
            }
        }
}

#if QUILLON_PACKED_LANES
// Two neighbouring stages a and b of a left and a right instance side by side, lanes (left a, right a, left b,
// right b): their coefficients, and their band- and low-pass states.
struct StagePairVectors
{
    __m128 g, k, norm, low, input, band, high, weight;
    __m128 bandState, lowState;
};

// A lane's value from stage s of the list, 0 for a stage past its end (a lane no output is taken from).
template <typename Read>
__m128 stagePairLanes (const CascadeStage* stages, int count, int first, Read read) noexcept
{
    float v[4] = {};
    for (int h = 0; h < 2; ++h)
        if (first + h < count)
        {
            const auto& s = stages[first + h];
            v[2 * h] = read (*s.left, s.index);
            v[2 * h + 1] = read (*s.right, s.index);
        }
    return _mm_loadu_ps (v);
}

template <typename Write>
void storeStagePair (const CascadeStage* stages, int count, int first, __m128 value, Write write) noexcept
{
    float v[4];
    _mm_storeu_ps (v, value);
    for (int h = 0; h < 2; ++h)
        if (first + h < count)
        {
            const auto& s = stages[first + h];
            write (*s.left, s.index, v[2 * h]);
            write (*s.right, s.index, v[2 * h + 1]);
        }
}

// One sample through both stages of a pair in the order and precision of runStage, the states moved on.
inline __m128 runStagePair (StagePairVectors& p, __m128 u) noexcept
{
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (u, p.lowState), _mm_mul_ps (p.k, p.bandState)), p.norm);
    const __m128 bp = _mm_add_ps (_mm_mul_ps (p.g, hp), p.bandState);
    const __m128 lp = _mm_add_ps (_mm_mul_ps (p.g, bp), p.lowState);
    p.bandState = _mm_sub_ps (_mm_mul_ps (two, bp), p.bandState);
    p.lowState = _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (two, lp), p.lowState), _mm_set1_ps (0.999999f));
    const __m128 y = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (p.low, lp), _mm_mul_ps (p.input, u)),
                                             _mm_mul_ps (p.band, bp)),
                                 _mm_mul_ps (p.high, hp));
    return _mm_add_ps (u, _mm_mul_ps (_mm_sub_ps (y, u), p.weight));
}

inline __m128 laneMask (bool a, bool b) noexcept
{
    const int ma = a ? -1 : 0, mb = b ? -1 : 0;
    return _mm_castsi128_ps (_mm_set_epi32 (mb, mb, ma, ma));
}

inline __m128 selectLanes (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

// Lanes whose value is not finite: x - x is 0 for a finite x and NaN otherwise.
inline __m128 notFinite (__m128 x) noexcept
{
    const __m128 d = _mm_sub_ps (x, x);
    return _mm_cmpunord_ps (d, d);
}

// The run in pieces of this many samples: a piece whose outputs are all finite keeps the wavefront's result, any
// other piece is run again sample by sample from its start.
constexpr int wavefrontPiece = 64;

// The wavefront over stageCount stages (2 pairs - 1 or 2 pairs): at step t, stage s takes sample t - s, so the
// steps of one sample's stages do not wait on each other. Stage s's input at a step is stage s - 1's output of the
// step before; a stage takes no sample before its first or after the piece's last, its state stays as it was.
template <int pairs>
void runWavefront (const CascadeStage* stages, int stageCount, StateVariableCascade* const* lefts,
                   StateVariableCascade* const* rights, int count, float* l, float* r, int numSamples) noexcept
{
    StagePairVectors p[pairs];
    for (int q = 0; q < pairs; ++q)
    {
        const int first = 2 * q;
        auto& v = p[q];
        v.g = stagePairLanes (stages, stageCount, first, [] (auto& m, int i) { return m.coefG[i]; });
        v.k = stagePairLanes (stages, stageCount, first, [] (auto& m, int i) { return m.coefK[i]; });
        v.norm = stagePairLanes (stages, stageCount, first, [] (auto& m, int i) { return m.coefNorm[i]; });
        v.low = stagePairLanes (stages, stageCount, first, [] (auto& m, int i) { return m.coefLow[i]; });
        v.input = stagePairLanes (stages, stageCount, first, [] (auto& m, int) { return (float) m.inputMix; });
        v.band = stagePairLanes (stages, stageCount, first, [] (auto& m, int i) { return m.coefBand[i]; });
        v.high = stagePairLanes (stages, stageCount, first, [] (auto& m, int i) { return m.coefHigh[i]; });
        v.weight = stagePairLanes (stages, stageCount, first, [] (auto& m, int i) { return m.stageWeight[i]; });
    }
    const auto loadStates = [&]
    {
        for (int q = 0; q < pairs; ++q)
        {
            p[q].bandState = stagePairLanes (stages, stageCount, 2 * q, [] (auto& m, int i) { return m.bandState[i]; });
            p[q].lowState = stagePairLanes (stages, stageCount, 2 * q, [] (auto& m, int i) { return m.lowState[i]; });
        }
    };
    loadStates();

    const int last = stageCount - 1;
    const bool lastInHigh = (last & 1) != 0;
    float keptLeft[wavefrontPiece], keptRight[wavefrontPiece];
    for (int start = 0; start < numSamples; start += wavefrontPiece)
    {
        const int length = std::min (wavefrontPiece, numSamples - start);
        float* const pl = l + start;
        float* const pr = r + start;
        std::copy (pl, pl + length, keptLeft);
        std::copy (pr, pr + length, keptRight);
        StagePairVectors atStart[pairs];
        std::copy (std::begin (p), std::end (p), std::begin (atStart));

        __m128 in[pairs];
        for (auto& v : in)
            v = _mm_setzero_ps();
        __m128 bad = _mm_setzero_ps();
        for (int t = 0; t < length + last; ++t)
        {
            const __m128 x = t < length ? _mm_unpacklo_ps (_mm_load_ss (pl + t), _mm_load_ss (pr + t))
                                        : _mm_setzero_ps();
            in[0] = _mm_shuffle_ps (x, in[0], _MM_SHUFFLE (3, 2, 1, 0));
            __m128 out[pairs];
            if (t >= last && t < length)
            {
                for (int q = 0; q < pairs; ++q)
                {
                    out[q] = runStagePair (p[q], in[q]);
                    bad = _mm_or_ps (bad, notFinite (out[q]));
                }
            }
            else
            {
                // Filling or draining: only the stages with a sample of the piece at this step move on.
                for (int q = 0; q < pairs; ++q)
                {
                    const int a = t - 2 * q, b = a - 1;
                    const __m128 taking = laneMask (a >= 0 && a < length, b >= 0 && b < length);
                    const __m128 band = p[q].bandState, low = p[q].lowState;
                    out[q] = runStagePair (p[q], in[q]);
                    p[q].bandState = selectLanes (taking, p[q].bandState, band);
                    p[q].lowState = selectLanes (taking, p[q].lowState, low);
                    bad = _mm_or_ps (bad, _mm_and_ps (taking, notFinite (out[q])));
                }
            }
            if (t >= last)
            {
                const __m128 y = lastInHigh ? _mm_movehl_ps (out[pairs - 1], out[pairs - 1]) : out[pairs - 1];
                _mm_store_ss (pl + t - last, y);
                _mm_store_ss (pr + t - last, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
            }
            // Each stage's next input: the output its predecessor gave at this step.
            for (int q = pairs - 1; q > 0; --q)
                in[q] = _mm_shuffle_ps (out[q - 1], out[q], _MM_SHUFFLE (1, 0, 3, 2));
            in[0] = _mm_shuffle_ps (in[0], out[0], _MM_SHUFFLE (1, 0, 1, 0));
        }

        if (_mm_movemask_ps (bad) != 0)
        {
            // A stage gave a value that is not finite: the piece again from its start, sample by sample, with the
            // guard.
            std::copy (keptLeft, keptLeft + length, pl);
            std::copy (keptRight, keptRight + length, pr);
            for (int q = 0; q < pairs; ++q)
            {
                storeStagePair (stages, stageCount, 2 * q, atStart[q].bandState,
                                [] (auto& m, int i, float v) { m.bandState[i] = v; });
                storeStagePair (stages, stageCount, 2 * q, atStart[q].lowState,
                                [] (auto& m, int i, float v) { m.lowState[i] = v; });
            }
            runInSeriesSampleBySample (lefts, rights, count, pl, pr, length);
            loadStates();
        }
    }
    for (int q = 0; q < pairs; ++q)
    {
        storeStagePair (stages, stageCount, 2 * q, p[q].bandState, [] (auto& m, int i, float v) { m.bandState[i] = v; });
        storeStagePair (stages, stageCount, 2 * q, p[q].lowState, [] (auto& m, int i, float v) { m.lowState[i] = v; });
    }
}
#endif
} // namespace

bool StateVariableCascade::processStereoBlock (FilterTopology& left, FilterTopology& right, float* l, float* r,
                                               int numSamples) noexcept
{
    auto* leftCascade = static_cast<StateVariableCascade*> (&left);
    auto* rightCascade = static_cast<StateVariableCascade*> (&right);
    return processStereoBlockInSeries (&leftCascade, &rightCascade, 1, l, r, numSamples);
}

bool StateVariableCascade::processStereoBlockInSeries (StateVariableCascade* const* lefts,
                                                       StateVariableCascade* const* rights, int count, float* l,
                                                       float* r, int numSamples) noexcept
{
#if QUILLON_PACKED_LANES
    CascadeStage stages[maxStages];
    int stageCount = 0;
    for (int c = 0; c < count; ++c)
    {
        const int n = lefts[c]->activeStages;
        if (n != rights[c]->activeStages || n < 0 || n > maxStages - stageCount)
            return false;
        for (int i = 0; i < n; ++i)
            stages[stageCount++] = { lefts[c], rights[c], i };
    }
    if (numSamples <= 0 || stageCount == 0)
        return true; // nothing to run, or cascades that pass their input through

    switch ((stageCount + 1) / 2)
    {
        case 1: runWavefront<1> (stages, stageCount, lefts, rights, count, l, r, numSamples); break;
        case 2: runWavefront<2> (stages, stageCount, lefts, rights, count, l, r, numSamples); break;
        case 3: runWavefront<3> (stages, stageCount, lefts, rights, count, l, r, numSamples); break;
        default: runWavefront<4> (stages, stageCount, lefts, rights, count, l, r, numSamples); break;
    }
    return true;
#else
    (void) lefts, (void) rights, (void) count, (void) l, (void) r, (void) numSamples;
    return false;
#endif
}
