/*
 * Turns the third knob into mode weights and a single cutoff into the coefficients of all stages.
 * setParameters stores the knobs, rebuilds the mix for the new morph and then enters
 * runCountedCoefficientUpdate, which calls back into updateCoefficients every time. A mode change
 * alone rewrites the mix with the stored morph.
 */
#include "filters/MorphFilter.h"

#include "filters/MorphMix.h"

MorphFilter::MorphFilter()
{
    auto& standard = knobSets[0];
    standard[2] = makeFilterKnobInfo ("Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Morph",
                                      "Blends between filter modes. Low values lean toward LP, middle toward BP, high "
                                      "values toward HP.");
    auto& shelf = knobSets[1];
    shelf[2] = makeFilterKnobInfo ("Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Morph",
                                   "Blends between shelving modes. Low values lean toward LS, middle toward Peak, "
                                   "high values toward HS.");
}

void MorphFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepareRate (spec);
    reset();
}

void MorphFilter::setFilterMode (int32_t mode)
{
    setMorphModeMix (*this, mode, morph);
}

void MorphFilter::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    morph = knob2 * 0.01f;
    cutoff = newCutoff;
    if (isShelfMode (filterMode))
    {
        boostDb = knob1;
        resonance = 10.0f * knob2;
    }
    else
    {
        boostDb = 0.0f;
        resonance = knob1;
    }
    order = slopeDb * slopeToOrder;

    setMorphModeMix (*this, filterMode, morph);
    runCountedCoefficientUpdate (*this); // the stage structure also takes the new mix weights
}

// All stages share one g because they share one cutoff; only the damping can differ between them.
// It has to be written to coefR before the loop reads it, and it uses the inverseOrder and stageQ
// already held by the model.
void MorphFilter::updateCoefficients()
{
    if (sampleRate <= 0.0f)
        return;

    const float fc = juce::jlimit (20.0f, maxCutoff, cutoff);
    const float g = tanApprox (fc / sampleRate);
    computeMorphStageDamping (isShelfMode (filterMode), resonance, inverseOrder, stageQ, coefR);
    for (int j = 0; j < maxStages; ++j)
        setStageCoefficients (j, g, coefR[j]);
}

float MorphFilter::getMagnitudeForFrequency (float frequency, float rate)
{
    return morphCascadeMagnitude (filterMode, morph, stageWeight, coefG, coefR, coefGain, frequency, rate);
}
