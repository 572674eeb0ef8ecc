/*
 * Turns the host's transport into the timing values, phases and rates that tempo-synced modulators
 * use. Each transport field is checked on its own, so a host that reports a tempo but no position
 * still gives that tempo, with a position of 0. The tempo stays above 0 because the phase
 * calculations divide by it.
 */
#include "modulation/TransportTiming.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"

#include <cmath>

TransportTiming TransportTiming::read (const MySharedData* shared) noexcept
{
    TransportTiming t;
    if (shared == nullptr)
        return t;
    if (const auto position = shared->playHead.getPosition(); position.hasValue())
    {
        if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
            t.bpm = *bpm;
        if (const auto sig = position->getTimeSignature(); sig.hasValue() && sig->numerator > 0)
            t.numerator = sig->numerator;
        if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            t.ppq = *ppq;
    }
    return t;
}

double TransportTiming::syncedPhase (double measures) const noexcept
{
    // The negated comparison turns away NaN along with 0 and negative lengths.
    if (!(measures > 0.0))
        return 0.0;
    // At quarter note 6 a 2-measure cycle is 1.5 measures in, phase 0.75. A negative position
    // leaves a negative remainder, which the limit holds at 0.
    const auto phase = std::fmod (ppq * 0.25, measures) / measures;
    return std::isfinite (phase) ? juce::jlimit (0.0, 1.0, phase) : 0.0;
}

double TransportTiming::clockPhase (double sampleRate, double measures, unsigned long long clock) const noexcept
{
    if (!(sampleRate > 0.0))
        return 0.0;
    const auto cycle = samplesPerCycle (sampleRate, measures);
    // At 48 kHz, 120 bpm, 4 beats and 1 measure a cycle is 96000 samples, so clock 24000 gives
    // 0.25.
    const auto phase = std::fmod ((double) clock, cycle) / cycle;
    return std::isfinite (phase) ? juce::jlimit (0.0, 1.0, phase) : 0.0;
}

void shapeTempoSynced (MidiParam& param, float start, float end)
{
    param.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (start, end));
    param.setSyncType (3);
    param.setUnits ({});
    param.setRange (start, end);
    param.setCurrentRange (start, end);
}

void shapeMeasureLength (MidiParam& length)
{
    shapeTempoSynced (length, 0.125f, 8.0f);
    length.setSkewForCentre (1.0);
    length.setPlainValue (1.0f);
    length.setDefaultValue (0.5f, true); // 1 measure, the middle of the skewed travel
    length.choices = {"1/8", "1/4", "1/2", "1", "2", "4", "8"};
    length.isChoice = true;
    length.displayPrefix = "1/";
}

double measuresOf (const MidiParam& length) noexcept
{
    const auto measures = (double) length.getPlainValue();
    return std::isfinite (measures) ? juce::jmax (1.0 / 64.0, measures) : 1.0;
}

double measuresToHz (double measures, double tempo, double beatsPerBar) noexcept
{
    if (tempo == 0.0)
        tempo = 120.0;
    if (beatsPerBar == 0.0)
        beatsPerBar = 4.0;
    if (measures < 1.0 / 256.0)
        return 1.0 / 256.0;
    // At 120 bpm and 4 beats per bar, 1 measure gives 0.5 Hz and 2 measures 0.25 Hz.
    return tempo / (beatsPerBar * 60.0) / measures;
}
