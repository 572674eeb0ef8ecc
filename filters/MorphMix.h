#pragma once

#include "filters/FilterTopology.h"

// Operations the two morphing models share: the mode weights for a morph position, the stage damping, and the
// response graph of a morphing cascade.

// Low-pass weight K of "LP-BP-HP" at morph m (0 .. 1): the square of the series cosine
// 1 - p^2/2 + p^4/24 - p^6/720 at p = pi m / 2, in single precision. 1 at m = 0, about 0 at m = 1.
float morphLowPassWeight (float morph) noexcept;

// Stores the mode and sets the seven mix weights for it and a morph position (limited to 0 .. 1). Modes 1 .. 7
// mix as in the state-variable models; 9 "LP-BP-HP" fades low-pass, band-pass and high-pass along the series
// cosine; 10 "LP-Notch-HP" runs from the high-pass (0) through the notch (0.5) to the low-pass (1); 11
// "LS-Peak-HS" runs from the low shelf through the peak to the high shelf; every other value mixes as "LP".
void setMorphModeMix (FilterTopology& model, int32_t mode, float morph) noexcept;

// Damping R of every stage of a morphing cascade. Pass modes: 0.5 / (E x stage Q) with
// E = (sqrt 2 x 10^(0.12 x resonance))^(1 / order), at least 0.05. Shelf modes: 0.707 - 0.04 x resonance, at
// least 0.3, whatever the stage.
void computeMorphStageDamping (bool shelfMode, float resonance, float inverseOrder, const float* stageQ,
                               float* stageR) noexcept;

// Response of a morphing cascade at a frequency: the product over the stages of the stage magnitude for the
// mode and morph position, raised to the stage's weight (stages below 0.001 are skipped). The band-pass part is
// drawn un-normalised. 1 when the rate is 0 or below.
float morphCascadeMagnitude (int32_t mode, float morph, const float* stageWeight, const float* stageG,
                             const float* stageR, const float* stageGain, float frequency, float rate) noexcept;

// The update rhythm of both morphing models' setParameters: the stage structure (computeCoefficients) on the
// call that finds the counter at 0, the per-call coefficients (updateCoefficients) every time, then the counter
// advances and wraps at the model's update interval.
template <typename MorphingModel>
void runCountedCoefficientUpdate (MorphingModel& model)
{
    if (model.updateCounter == 0)
        model.computeCoefficients();
    model.updateCoefficients();
    if (++model.updateCounter >= model.updateInterval)
        model.updateCounter = 0;
}
