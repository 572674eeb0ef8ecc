#pragma once

#include "filters/StageStateFilter.h"

// Type 15 ("Formant"): the vowel filter. Four band-pass resonators in parallel, tuned to the four formants of a
// vowel chosen continuously between five stored vowels (the fourth value, 0 .. 4), all scaled together by the
// cutoff (1000 Hz keeps the table), summed with the second and fourth formants subtracted. The mode changes
// nothing. Keeps the base's knob sets; the integrator states are the first four of the shared stage states.
class FormantFilter : public StageStateFilter
{
public:
    float processSample (float input) override;
    void setParameters (float newCutoff, float newResonance, float newDrive, float newVowel) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;

    static constexpr int numFormants = 4;
    static constexpr int numVowels = 5;
    // Per vowel position 0 .. 4: the formant frequencies in Hz and their linear gains.
    static constexpr float vowelFrequencies[numVowels][numFormants] = {{700.0f, 1200.0f, 2600.0f, 3800.0f},
                                                                       {270.0f, 2300.0f, 3000.0f, 3800.0f},
                                                                       {400.0f, 2000.0f, 2600.0f, 3800.0f},
                                                                       {450.0f, 800.0f, 2600.0f, 3800.0f},
                                                                       {300.0f, 870.0f, 2600.0f, 3800.0f}};
    static constexpr float vowelGains[numVowels][numFormants] = {{1.0f, 0.8f, 0.6f, 0.4f},
                                                                 {1.0f, 0.9f, 0.5f, 0.3f},
                                                                 {1.0f, 0.8f, 0.6f, 0.4f},
                                                                 {1.0f, 0.7f, 0.5f, 0.3f},
                                                                 {1.0f, 0.7f, 0.5f, 0.3f}};
    // Highest prewarped resonator gain.
    static constexpr float maxFormantG = 0.97f;

    float formantG[numFormants] = {};
    float formantDamping[numFormants] = {0.707f};
    float formantFrequency[numFormants] = {700.0f, 1200.0f, 2600.0f, 3800.0f};
    float formantGain[numFormants] = {1.0f, 0.8f, 0.6f, 0.4f};
    float cutoff = 1.0f;
    float resonance = 0.707f;
    float drive = 1.0f;
    float vowel = 0.0f;
    float outputGain = 1.0f;
};
