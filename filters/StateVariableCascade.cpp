#include "filters/StateVariableCascade.h"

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
