/*
 * Turns four knob values into a ringing comb and draws its response. setParameters derives the
 * feedback, the drive gain and the low-pass coefficient with its delay; processSample reads the
 * delay line with them, filters the value and writes the line again. The graph function evaluates
 * the same stored coefficients in closed form, so it follows the last parameters set.
 */
#include "filters/CombResonator.h"

#include "filters/FilterSaturation.h"

#include <cmath>

CombResonator::CombResonator()
{
    const auto pitchKnob = makeFilterKnobInfo ("Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz", "Cutoff Frequency",
                                               "Determines the fundamental pitch of the comb resonator.");
    // Both sets start with the same pitch knob because setParameters reads its first value as the
    // pitch either way. The shelf set's second knob goes down to -24, which the clamp on knob1
    // turns into zero feedback.
    auto& standard = knobSets[0];
    standard[0] = pitchKnob;
    standard[1] = makeFilterKnobInfo ("Res", 0.1f, 20.0f, 1.0f, 2.0f, {}, "Resonance",
                                      "Controls the feedback amount of the comb filter. Higher values create longer, "
                                      "more pronounced ringing.");
    standard[2] = makeFilterKnobInfo ("Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Drive",
                                      "Adds saturation to the comb feedback path. Higher values warm up the resonance.");
    standard[3] = makeFilterKnobInfo ("Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%", "Brightness",
                                      "Filters the high-frequency content of the comb feedback. Lower values darken "
                                      "the resonance.");

    auto& shelf = knobSets[1];
    shelf[0] = pitchKnob;
    shelf[1] = makeFilterKnobInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut",
                                   "Shelving boost or cut at the cutoff frequency.");
    shelf[2] = makeFilterKnobInfo ("Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape",
                                   "Adjusts the contour of the shelving curve.");
    shelf[3] = makeFilterKnobInfo ("Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%", "Brightness",
                                   "Filters the high-frequency content of the comb feedback.");
}

void CombResonator::setParameters (float newCutoff, float knob1, float knob2, float knob3)
{
    setTargetPitch (newCutoff); // the cutoff knob is the comb's pitch

    resonance = knob1;
    // Maps 0.1 .. 20 onto 0 .. 0.999, so the loop gain stays below 1 and the ringing dies away. A
    // knob value of 1 gives 0.9 * 0.999 / 19.9, about 0.045.
    feedback = (juce::jlimit (0.1f, 20.0f, knob1) - 0.1f) * 0.999f / 19.9f;
    driveGain = juce::jlimit (0.1f, 10.0f, knob2);

    if (sampleRate <= 0.0)
        return; // no rate to place the corner against: keep the last one

    // 20 Hz .. 20 kHz over the first tenth of the knob's travel, as the knob's value is read.
    const float b = juce::jlimit (0.0f, 10.0f, knob3) / 10.0f;
    const float corner = 20.0f * std::pow (1000.0f, b);
    brightness = corner < 20.0f ? 20.0f : std::min (corner, 0.45f * (float) sampleRate);

    // One-pole coefficient r / (r + 1); its delay at low frequencies, (1 - c) / c, comes to 1 / r.
    // A 632 Hz corner at 44.1 kHz gives r = 0.09 and about 11 samples, which processSample takes
    // off the read position.
    const float r = juce::MathConstants<float>::twoPi * brightness / (float) sampleRate;
    lowpassCoefficient = r / (r + 1.0f);
    lowpassDelay = (1.0f - lowpassCoefficient) / lowpassCoefficient;
}

float CombResonator::processSample (float input)
{
    if (! isReady())
        return input;

    const float a = readDelayed (delaySamples - lowpassDelay);
    loopState += lowpassCoefficient * (a - loopState);
    const float h = dcBlocker.processSample (loopState);
    loopState = h; // the one-pole continues from the high-passed value

    const float driven = input * driveGain;
    writeDelayed (feedback * (a - h) + driven);
    return sat (feedback * h + driven);
}

float CombResonator::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // Product of 1 / |1 - fb e^-jwD| and the one-pole's magnitude. With fb = 0.5 the comb peaks at
    // 2 on multiples of the pitch. Drive, saturator and high-pass are left out.
    const double fb = feedback;
    const double u = lowpassCoefficient;
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    const double comb = std::sqrt (fb * fb + 1.0 - 2.0 * fb * std::cos (w * delaySamples));
    const double pole = std::sqrt ((1.0 - u) * (1.0 - u) + 1.0 - 2.0 * (1.0 - u) * std::cos (w));

    const double lowPass = pole <= 1.0e-10 ? 1.0 : u / pole;
    const double resonator = comb <= 1.0e-10 ? 1.0 : 1.0 / comb;
    return (float) (lowPass * resonator);
}
