/*
 * A feedback comb whose loop runs through a state-variable filter. setParameters turns the knobs
 * into filter coefficients, pitch and a bounded feedback; updateLoopMix condenses these and the
 * mode weights into the few numbers processSample needs. For each sample processSample reads the
 * delay line, filters the echo, writes input plus feedback back and returns the echo. Any change
 * of g, damping, stage gain or mode has to be followed by updateLoopMix, or the loop runs on old
 * values. getMagnitudeForFrequency estimates the response from the same fields without touching
 * the audio state.
 */
#include "filters/AdvancedComb.h"

#include "filters/FilterMath.h"
#include "filters/FilterSaturation.h"

#include <cmath>

AdvancedComb::AdvancedComb()
{
    const auto tone = [] (const juce::String& sentence)
    { return makeFilterKnobInfo ("Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%", "Tone", sentence); };
    const auto tuning = [] (const juce::String& sentence)
    { return makeFilterKnobInfo ("Tuning", 0.0f, 10.0f, 1.0f, -1.0f, {}, "Tuning", sentence); };

    // Slot order matches the arguments of setParameters: cutoff, knob1, knob2, knob3. Only the
    // third slot changes meaning between the sets, "Shape" here and a boost in dB in the shelf
    // set.
    auto& standard = knobSets[0];
    standard[0] = standardCutoffKnob();
    standard[1] = tone ("Controls the tonal character of the comb filter. Higher values brighten the metallic "
                        "resonance.");
    standard[2] = makeFilterKnobInfo ("Shape", 0.01f, 10.0f, 1.0f, 2.0f, {}, "Shape",
                                      "Adjusts the feedback structure of the comb. Higher values create more "
                                      "complex, ring-modulated textures.");
    standard[3] = tuning ("Fine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic "
                          "relationships.");

    auto& shelf = knobSets[1];
    shelf[0] = shelfCutoffKnob();
    shelf[1] = tone ("Controls the tonal character of the comb filter in shelf mode.");
    shelf[2] = makeFilterKnobInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut",
                                   "Shelving boost or cut at the cutoff frequency.");
    shelf[3] = tuning ("Fine-tunes the pitch of the comb resonators.");
}

// Only the weights are refreshed here. Damping and delay compensation come from the third knob, so
// a change between knob sets also needs a setParameters call.
void AdvancedComb::setFilterMode (int32_t mode)
{
    setLowPassDefaultModeMix (*this, mode);
    updateLoopMix();
}

void AdvancedComb::updateLoopMix() noexcept
{
    loopK = (double) g + (double) damping;
    loopNorm = 1.0 / (loopK * g + 1.0);

    const double t = (double) stageGain[0] - 1.0;
    loopLow = lowpassMix + t * lowShelfMix;
    loopBand = bandpassMix + t * peakMix;
    loopHigh = highpassMix + t * highShelfMix;
}

void AdvancedComb::setParameters (float newCutoff, float knob1, float knob2, float knob3)
{
    const float rate = (float) sampleRate;
    if (rate > 0.0f)
    {
        // Staying below half the sample rate keeps the tangent finite; at 48 kHz the limit is
        // 23040 Hz.
        const float fc = juce::jlimit (20.0f, 0.48f * rate, newCutoff);
        g = tanApprox (fc / rate);
        const float radiansPerSample = juce::MathConstants<float>::twoPi * fc / rate;

        if (getKnobSetForMode (filterMode) == 1)
        {
            // Shelf modes: the third knob is the boost in dB, which also serves as the loop filter's damping.
            stageGain[0] = knob2 > -100.0f ? std::pow (10.0f, 0.05f * knob2) : 0.0f;
            damping = knob2;
            filterDelay = 2.0f * knob2 / radiansPerSample;
        }
        else
        {
            // "Shape" must not be 0; its knob starts at 0.01. Shape 1 at 1000 Hz and 48 kHz gives
            // a filterDelay of 2 / 0.1309, about 15.3 samples, which processSample takes off the
            // delay.
            damping = 1.0f / knob2; // "Shape"
            filterDelay = (2.0f / knob2) / radiansPerSample;
        }
    }

    // The cube gives finer control at low settings: 66 % becomes 0.287 * 0.99 = 0.285.
    toneFeedback = std::pow (juce::jlimit (0.0f, 100.0f, knob1) / 100.0f, 3.0f) * 0.99f;

    // The knob is linear in semitones, so equal steps are equal intervals: 5 gives note 66, about
    // 370 Hz.
    const float note = 84.0f * (juce::jlimit (0.0f, 10.0f, knob3) / 10.0f) + 24.0f;
    setTargetPitch (440.0f * std::exp2 ((note - 69.0f) / 12.0f));

    const float shelfGain = stageGain[0];
    // An estimate of the loop filter's highest gain; feedback times this peak is held to 0.99 so
    // the echoes die away. Shape 4 gives a peak of 4 and a limit of 0.2475, which overrides the
    // 0.285 of a 66 % tone.
    const float loopPeak = getKnobSetForMode (filterMode) == 1 && shelfGain > 1.0f
                               ? (1.0f / damping) * (shelfGain - 1.0f) + 1.0f
                               : std::max (1.0f / damping, 1.0f);
    feedback = std::min (0.99f / loopPeak, toneFeedback);
    updateLoopMix();
}

float AdvancedComb::processSample (float input)
{
    if (! isReady())
        return input;

    // The loop filter delays the echo too, so the read point moves closer by that amount to hold
    // the pitch, but never below 3 samples.
    const double a = readDelayed (std::max (delaySamples - filterDelay, 3.0f));

    const double gd = g;
    double s1 = bandState;
    double s2 = lowState;
    const double hp = (a - s2 - loopK * s1) * loopNorm;
    const double bp = gd * hp + s1;
    const double lp = gd * bp + s2;
    // The factor just under 1 lets the states fade slowly instead of holding a value for ever.
    s1 = (2.0 * bp - s1) * 0.9999;
    s2 = (2.0 * lp - s2) * 0.9999;
    // Comparisons with NaN are false: a NaN state is cleared like one beyond the bound.
    bandState = std::abs (s1) <= stateBound ? s1 : 0.0;
    lowState = std::abs (s2) <= stateBound ? s2 : 0.0;

    const double m = loopLow * lp + inputMix * a + loopBand * bp + loopHigh * hp;
    // Limited to -2 .. 2; a NaN becomes 0 so the high-pass state stays clean.
    const double limited = m > 2.0 ? 2.0 : (m < -2.0 ? -2.0 : (m == m ? m : 0.0));

    // Removes any constant offset before it can build up by going round the loop.
    float b = dcBlocker.processSample ((float) limited);
    if (! std::isfinite (b))
        b = 0.0f;

    // The input enters only here, after b was computed, so it is first heard one delay later. b is
    // finite at this point, which keeps bad values out of the delay line.
    writeDelayed (sat (inputGain * input + feedback * b));
    return b;
}

float AdvancedComb::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // Comb part with the tone's own feedback, before the stability limit.
    const double c = toneFeedback;
    const double angle = juce::MathConstants<double>::twoPi * frequency / rate;
    // This is |1 - c e^(-j angle D)|. With c = 0.285 the comb peaks at 1 / 0.715 = 1.40 and dips
    // to 1 / 1.285 = 0.78.
    const double d = std::sqrt (c * c + 1.0 - 2.0 * c * std::cos (angle * delaySamples));
    const double comb = d <= 1.0e-10 ? 1.0 : 1.0 / d;
    if (! (g > 0.0f))
        return (float) comb;

    // Loop filter, its parts added as magnitudes.
    const double w = std::tan (juce::MathConstants<double>::pi * frequency / rate) / g;
    const double k = damping;
    const double l = std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w * k) * (w * k));
    // l reaches zero only at the cutoff with no damping; the comb part alone is returned rather
    // than dividing by it.
    if (l < 1.0e-10)
        return (float) comb;

    const double t = (double) stageGain[0] - 1.0;
    const double low = 1.0 / l, band = w * k / l, high = w * w / l;
    return (float) (comb
                    * (lowpassMix * low + inputMix + bandpassMix * band + highpassMix * high
                       + t * (lowShelfMix * low + peakMix * band + highShelfMix * high)));
}
