/*
 * Loops a short grain cut from the last measure of the input and adds it to the passing signal. In
 * each block processHook fits the buffers to the bar, applies the requests left in atomics by
 * other threads, records the input at the host's place in the measure and then plays: loopGrain
 * lays the repeating grain out in a straight block, which the reader resamples at the smoothed
 * rate. Lengths in samples follow from the bar length and the target rate, so both are updated
 * first. A replaced grain goes to the tails before captureGrain overwrites it.
 */
#include "effects/time/StutterProcessor.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
using UnitKind = ParameterValueObject::UnitKind;
// The place in params is the parameter's index, so calls must follow the order of ParameterIndex.
// The range stays 0 to 1 until the caller sets another.
MidiParam& addStutterParam (InternalPlugin& owner, const juce::String& name, const juce::String& shownAs)
{
    auto* p = owner.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setParamName (shownAs);
    return *p;
}

// Switching to another mode renames the free mode's units too; this puts them back.
void keepFreeUnits (MidiParam& p, const char* units)
{
    if (auto* object = p.getValueObject())
        object->getModeRecord (ParameterValueObject::FREE).units = units;
}

// "Grain Length" and "Grain Window": milliseconds, or measures in the beat mode.
void setUpGrainTime (MidiParam& p, int syncType)
{
    juce::NormalisableRange<float> free (0.01f, 500.0f);
    // Puts 50 ms at the middle of the control, although the range runs to 500 ms.
    free.setSkewForCentre (50.0f);
    p.setModeRange (ParameterValueObject::FREE, free);
    p.setUnits ("ms");
    juce::NormalisableRange<float> beat (1.0f / 256.0f, 0.5f);
    // A skew of log(0.5) / log(q) maps the proportion q to the middle of the control. Here 1/256 +
    // 0.11811024 * (0.5 - 1/256) = 0.0625, so the middle is a sixteenth of a measure.
    beat.skew = (float) (std::log (0.5) / std::log (0.11811024));
    p.setModeRange (ParameterValueObject::BEAT, beat);
    p.setSyncType (syncType);
    keepFreeUnits (p, "ms");
    p.setPlainValue (0.125f);
    p.setDefaultValue (0.125f, false);
}

void setUpGrainMove (MidiParam& move)
{
    juce::NormalisableRange<float> beat (-4.0f, 4.0f);
    // The symmetric skew spreads small moves out on both sides of zero: +0.25 is 0.0625 of the way
    // to 4, and 0.0625 to the power 0.25 is 0.5, so it sits halfway between the centre and the
    // right end.
    beat.skew = 0.25f;
    beat.symmetricSkew = true;
    move.setModeRange (ParameterValueObject::BEAT, beat);
}


// Averages the two channels' RMS values instead of taking one RMS over both. A single channel
// counts alone, and a buffer without channels gives 0.
float rmsOfBlock (const juce::AudioBuffer<float>& buffer, int n)
{
    if (buffer.getNumChannels() >= 2)
        return 0.5f * buffer.getRMSLevel (1, 0, n) + 0.5f * buffer.getRMSLevel (0, 0, n);
    return buffer.getNumChannels() == 1 ? buffer.getRMSLevel (0, 0, n) : 0.0f;
}

// The C++ remainder keeps the sign of a, so a start moved back past the bar line needs the
// correction: -3 in a measure of 8 becomes 5. m must be above zero.
int positiveModulo (int a, int m) noexcept
{
    const auto r = a % m;
    return r < 0 ? r + m : r;
}
} // namespace

StutterProcessor::StutterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , buffers (std::make_unique<MeasureBuffers>())
    , handOver ([this] (int bar) {
        // Here bar is the requested capacity, already twice the current bar. The buffers are
        // allocated and cleared in full, so that fitBuffersToBar can later shrink them in place.
        auto fresh = std::make_unique<MeasureBuffers>();
        fresh->measureCapacity = bar;
        fresh->grainCapacity = grainCapacityFor (bar);
        fresh->measure.setSize (2, bar);
        fresh->halfCopy.setSize (2, bar);
        fresh->grain.setSize (2, fresh->grainCapacity);
        fresh->measure.clear();
        fresh->halfCopy.clear();
        fresh->grain.clear();
        return fresh;
    })
{
    effectTypeId = typeId;

    getEnabledParam().setPlainValue (1.0f);
    EffectParameters::makeButton (EffectParameters::addMirror (*this, getEnabledParam(), EffectParameters::enabledMirrorName));
    EffectParameters::addMirror (*this, getMixParam(), "Mix");

    setUpGrainTime (addStutterParam (*this, "Grain Length", "Size"), 5);
    setUpGrainTime (addStutterParam (*this, "Grain Window", "Window"), 3);

    auto& freq = addStutterParam (*this, "Grain Freq", "Freq");
    freq.setRange (50.0f, 200.0f);
    freq.setCurrentRange (50.0f, 200.0f);
    freq.setUnits ("%");
    // Two scales for one control: 50 to 200 percent gives rates from 0.5 to 2, while 24 semitones
    // either way gives 0.25 to 4. The buffer sizes allow for the larger of the two.
    freq.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f));
    freq.setPitchQuantisation (4095);
    keepFreeUnits (freq, "%");
    freq.setPlainValue (0.0f);
    freq.setDefaultValue (0.0f, false);

    auto& move = addStutterParam (*this, "Grain Move", "Move");
    move.setRange (-4.0f, 4.0f);
    move.setUnits ("%");
    setUpGrainMove (move);
    move.setSyncType (5);
    keepFreeUnits (move, "%");
    move.setPlainValue (0.0f);
    move.setDefaultValue (0.0f, false);

    for (const auto& [name, shownAs] : { std::pair { "Grain Position", "Position" }, std::pair { "Fade Length", "Fade" } })
    {
        auto& p = addStutterParam (*this, name, shownAs);
        p.setRange (0.0f, 100.0f);
        p.setUnits ("%");
        p.setPlainValue (0.0f);
        p.setDefaultValue (0.0f, true);
    }

    // These two parameters wrap the strips' own volumes, so processHook never reads them: the
    // strips apply the levels themselves.
    params.add (new MidiParam ("Thru", thruStrip.getVolume()))->setParamName ("Thru");
    params.add (new MidiParam ("Stutters", stutterStrip.getVolume()))->setParamName ("Stutters");

    gateLevel.setTargetValue (1.0f);
    registerParameters();
}

StutterProcessor::~StutterProcessor()
{
    // Waits in this destructor's body because the members are destroyed right after it, before the
    // base class destructor runs.
    waitForLoadThread();
}

//==============================================================================
bool StutterProcessor::isEnabled() const
{
    return params[enabledIndex]->getPlainValue() != 0.0f;
}

// A value of 0.125 measures in a bar of 96000 samples gives 12000, and 50 ms at 48000 Hz gives
// 2400. Any other unit passes through unchanged. While the bar length is still 0, measures give 0.
float StutterProcessor::toSamples (const MidiParam& p) const
{
    const auto v = p.getPlainValue();
    if (p.getUnitKind() == UnitKind::measures)
        return v * (float) getBarLength();
    if (p.getUnitKind() == UnitKind::milliseconds)
        return v * (float) preparedRate / 1000.0f;
    return v;
}

float StutterProcessor::getGrainLengthSamples() const { return toSamples (*params[grainLengthIndex]); }
float StutterProcessor::getGrainWindowSamples() const { return toSamples (*params[grainWindowIndex]); }
// The number of recorded samples one loop uses up. At rate 2 a grain of 12000 samples needs 24000,
// so a change of pitch does not change how long the loop lasts. The target rate is used so that
// the size does not shift during the ramp.
float StutterProcessor::getScaledGrainLength() const { return getGrainLengthSamples() * rateSmoother.getTargetValue(); }

float StutterProcessor::rateFromFreq() const
{
    // Semitones in the pitch mode; in the free mode the value is the rate in percent.
    const auto& freq = *params[grainFreqIndex];
    // +12 semitones gives a rate of 2, and 50 percent gives 0.5.
    const auto v = freq.getPlainValue();
    return freq.getUnitKind() == UnitKind::semitones ? std::pow (2.0f, v / 12.0f) : v / 100.0f;
}

// With a bar of 96000 at 48000 Hz this is 4 * 48000 + 2 = 192002, enough for the 192001 samples
// captureGrain asks for with half a measure at rate 4.
int StutterProcessor::grainCapacityFor (int bar) const
{
    // The longest grain: half a bar or 500 ms, four times over for +24 semitones, and the extra sample.
    return 4 * juce::jmax (bar / 2, (int) std::ceil (preparedRate * 0.5)) + 2;
}

//==============================================================================
void StutterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // The buffers follow the bar on the audio thread.
    InternalPlugin::setPlayHead (newPlayHead);
}

void StutterProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    preparedRate = sampleRate;
    preparedBlock = juce::jmax (1, blockSize);

    reader.prepare (sampleRate);
    grainTails.prepare ((int) (sampleRate / 20.0));

    // Room for the bar at half the present tempo; a longer bar is handed over by the message thread.
    const auto bar = getSharedData()->getSamplesPerBar (sampleRate);
    // Withdrawn before the next line destroys the old buffers, so getMeasureBuffer no longer gives
    // out the old ring.
    measureView.store (nullptr, std::memory_order_release);
    buffers = std::make_unique<MeasureBuffers>();
    buffers->measureCapacity = 2 * bar;
    buffers->grainCapacity = grainCapacityFor (2 * bar);
    buffers->measure.setSize (2, buffers->measureCapacity);
    buffers->halfCopy.setSize (2, buffers->measureCapacity);
    buffers->grain.setSize (2, buffers->grainCapacity);
    // A bar length of 0 differs from the coming bar, which makes fitBuffersToBar size and clear
    // the grain as well as the ring.
    barLength.store (0);
    buffersReady = false;
    fitBuffersToBar (bar); // the grain: half a measure until the first capture

    // Room for the highest rate: a block consumes at most 4 * n samples, and the starting fraction
    // and the interpolation neighbour add up to two more. A block of 512 needs 2050.
    sourceBlock.setSize (2, 4 * preparedBlock + 2);
    sourceBlock.clear();
    wetBuffer.setSize (2, preparedBlock);
    wetBuffer.clear();
    // Reserved here so that adding one rate per sample in processHook does not allocate for blocks
    // up to this size.
    rates.ensureStorageAllocated (juce::jmax ((int) sampleRate, preparedBlock));

    const auto ramp = (int) std::floor (sampleRate * 0.01);
    rateSmoother.reset (ramp);
    gateLevel.reset (ramp);
    levelMatchGain.reset ((int) std::floor (sampleRate * 0.05));
    // Current and target are set together, so the first block starts at the chosen rate instead of
    // gliding to it.
    rateSmoother.setCurrentAndTargetValue (rateFromFreq());
    gateLevel.setCurrentAndTargetValue (gateLevel.getTargetValue());
    levelMatchGain.setCurrentAndTargetValue (levelMatchGain.getTargetValue());
    // Without this the first block could take the present switch position for a change and
    // retrigger.
    wasEnabled = isEnabled();
}

bool StutterProcessor::fitBuffersToBar (int bar)
{
    // Buffers just taken over hold silence at their full capacity, so they must still pass through
    // the fitting below.
    if (handOver.takeOver (buffers))
        buffersReady = false;

    if (buffersReady && bar == getBarLength())
        return true;

    // Both limits must hold, or the setSize calls here and in captureGrain would go beyond the
    // reserved room.
    if (bar > buffers->measureCapacity || grainCapacityFor (bar) > buffers->grainCapacity)
    {
        // Asked again every block until the message thread hands them over; room for half the tempo.
        handOver.request (2 * bar);
        buffersReady = false;
        return false;
    }

    // Within the reserved room the sizes change without reallocating; the recording starts again.
    auto& b = *buffers;
    b.measure.setSize (2, bar, false, true, true);
    b.halfCopy.setSize (2, bar, false, true, true);
    b.measure.clear();
    b.halfCopy.clear();
    if (getBarLength() != bar)
    {
        // A placeholder of half a bar of silence. processHook finds that its length does not match
        // and cuts a real grain. With readPosition at 0 none of the placeholder goes to the tails.
        b.grain.setSize (2, juce::jmin (b.grainCapacity, bar / 2), false, true, true);
        b.grain.clear();
        readPosition = 0.0f;
    }
    barLength.store (bar, std::memory_order_relaxed);
    // Both positions must lie inside the new bar: 90000 in a bar shortened to 80000 becomes 10000.
    writePosition %= bar;
    grainStart = positiveModulo (grainStart, bar);
    // Published with release once the ring has its new size and is cleared, to pair with the
    // acquire in getMeasureBuffer.
    measureView.store (&b.measure, std::memory_order_release);
    buffersReady = true;
    return true;
}

//==============================================================================
void StutterProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Any thread: only recorded here, the next block applies it.
    const auto index = params.indexOf (dynamic_cast<MidiParam*> (getParameters()[parameterIndex]));
    // The new value is normalised. Clamping it to 0..1 keeps negative values free to mean that no
    // position is requested.
    if (index == grainPositionIndex)
        requestedPosition.store (juce::jlimit (0.0f, 1.0f, newValue), std::memory_order_release);
    else if (index == fadeLengthIndex)
        fadeChanged.store (true, std::memory_order_release);
}

void StutterProcessor::setGateEnabled (bool on) noexcept
{
    gateEnabled.store (on, std::memory_order_relaxed);
    if (on)
        gateOpened.store (true, std::memory_order_release);
}

// Each exchange reads and clears a request in one step, so one that arrives meanwhile waits for
// the next block. Several requests in the same block end in a single capture.
void StutterProcessor::applyRequests()
{
    if (gateOpened.exchange (false, std::memory_order_acq_rel))
        gateLevel.setTargetValue (1.0f);

    // Switching on or off in live use: on starts the stutter at the current position.
    const auto enabled = isEnabled();
    if (enabled != wasEnabled)
    {
        // Updated outside live use too, so that an old change is not acted on when live use
        // begins.
        wasEnabled = enabled;
        if (getLiveParam().getPlainValue() == 1.0f)
        {
            if (enabled)
            {
                retrigger (-1);
                // retrigger may decline, for instance because the grain already covers the
                // position; then the existing grain starts over. If a capture is due, readPosition
                // must stay, since captureGrain needs it to fade out the rest.
                if (! captureRequested)
                    readPosition = 0.0f;
            }
            else
            {
                gateLevel.setTargetValue (1.0f);
                readPosition = 0.0f;
            }
        }
    }

    if (const auto v = requestedPosition.exchange (-1.0f, std::memory_order_acq_rel); v >= 0.0f)
    {
        const auto M = getBarLength();
        // The remainder takes a position of 1.0 to sample 0, the start of the measure.
        retrigger (((int) ((float) M * v)) % M);
    }
    if (fadeChanged.exchange (false, std::memory_order_acq_rel))
        captureRequested = true;

    // A raised request captures now, and the old grain fades out in the tails.
    if (captureRequested)
        captureGrain (true);
}

void StutterProcessor::retrigger (int p)
{
    const auto M = getBarLength();
    // Grains of 1/256 of the bar or less are not moved: in a bar of 96000 that means 375 samples
    // or fewer.
    if (M <= 0 || (float) (M / 256) >= getGrainLengthSamples())
        return;

    const auto G = getGrainWindowSamples();
    const auto window = juce::jmax (1, (int) G); // a window below one sample snaps to every sample
    // The -1 must be replaced before the modulo, which would turn it into the last sample of the
    // bar.
    if (p == -1)
        p = writePosition;
    p = positiveModulo (p, M);

    // The grain already covers that position.
    if (grainStart <= p && p <= grainStart + (int) (getGrainLengthSamples() * rateSmoother.getTargetValue()))
        return;

    // Snaps down to the grid, except in the last fifth of a window, which goes up to the next
    // line. With a window of 12000, 20000 becomes 12000 but 22000 becomes 24000. Rounding up at
    // the end of the bar wraps to 0.
    const auto r = p % window;
    p -= r;
    if ((float) r / juce::jmax (1.0f, G) > 0.8f)
        p = (p + window) % M;

    grainStart = p;
    // Writes the snapped start back, so the parameter shows where the grain really begins.
    params[grainPositionIndex]->setNormalisedValue ((float) p / (float) M, false, 0.0);
    captureRequested = true;
    if (gateEnabled.load (std::memory_order_relaxed))
        gateLevel.setTargetValue (0.0f);
}

void StutterProcessor::captureGrain (bool release)
{
    // Cleared before the checks: a request made while the stutter is off or the buffers are
    // missing is dropped, not kept for later.
    captureRequested = false;
    if (! isEnabled() || ! buffersReady)
        return;

    auto& b = *buffers;
    // A readPosition of 0 means nothing is left to fade. The old grain must be handed over here,
    // before the new one is written into the same buffer.
    if (release && readPosition != 0.0f)
    {
        grainTails.addGrain (readPosition, b.grain, 1.0f, lastRate);
        readPosition = 0.0f;
    }

    // Must give the same length as the comparison in processHook, or the grain would be cut anew
    // in every block. A grain of 12000 at rate 2 takes 24001 samples.
    const auto length = std::ceil (getGrainLengthSamples() * rateSmoother.getTargetValue()) + 1.0f;
    if (! (length > 0.0f))
        return;
    const auto L = juce::jmin (b.grainCapacity, (int) length);
    // The full setting gives half the grain, so the fade-in and fade-out meet in the middle.
    auto F = (int) (params[fadeLengthIndex]->getNormalisedValue() * (float) L * 0.5f);

    // While the recording passes through the grain's span, the grain comes from the last complete halves.
    const auto& source = (grainStart <= writePosition && writePosition <= (int) ((float) grainStart + length)) ? b.halfCopy
                                                                                                               : b.measure;
    b.grain.setSize (2, L, false, false, true);
    readFromCircularBuffer (b.grain, source, grainStart, 1.0f, 1.0f);

    // At least 1 ms, 48 samples at 48000 Hz, so that even a fade of 0 brings both ends of the loop
    // to silence and the seam does not click. Never longer than the grain itself.
    F = juce::jmin (L, juce::jmax (F, (int) (preparedRate / 1000.0)));
    if (F > 0)
    {
        b.grain.applyGainRamp (0, F, 0.0f, 1.0f);
        b.grain.applyGainRamp (L - F, F, 1.0f, 0.0f);
    }
}

//==============================================================================
void StutterProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    // 1. and the bar first: every step below measures by it.
    rateSmoother.setTargetValue (rateFromFreq());
    const auto haveBuffers = fitBuffersToBar (getSharedData()->getSamplesPerBar (preparedRate > 0.0 ? preparedRate
                                                                                                     : getSampleRate()));
    if (haveBuffers)
    {
        // Runs before the length check, so that a grain just cut on request already fits and is
        // not cut twice.
        applyRequests();
        // 2.
        if ((int) std::ceil (getGrainLengthSamples() * rateSmoother.getTargetValue()) + 1 != buffers->grain.getNumSamples())
            captureGrain (true);
    }

    // 3. The input level before any processing.
    const auto inputLevel = rmsOfBlock (buffer, n);

    if (haveBuffers)
    {
        // 4. The place in the measure.
        const auto M = getBarLength();
        auto phi = 0.0;
        const auto position = getSharedData()->playHead.getPosition();
        const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();
        // At a tempo of exactly 0 the position stays at the start of the measure. A host that
        // reports no tempo still goes through the calculation.
        if (! (bpm.hasValue() && *bpm == 0.0))
        {
            const auto signature = position.hasValue() ? position->getTimeSignature() : juce::Optional<juce::AudioPlayHead::TimeSignature>();
            const auto beats = (double) juce::jlimit (2, 20, signature.hasValue() ? signature->numerator : 4);
            const auto ppq = position.hasValue() ? position->getPpqPosition() : juce::Optional<double>();
            // Position 9 in a measure of 4 beats leaves 1, so phi is 0.25 and recording goes on at
            // sample 24000 of a 96000 bar.
            phi = std::fmod (ppq.hasValue() ? *ppq : 0.0, beats) / beats;
            // Catches the negative result of a position before zero. The negated test also catches
            // NaN.
            if (! (phi >= 0.0 && phi < 1.0))
                phi = 0.0;
        }

        // 6. Recording at the bar's position.
        auto& b = *buffers;
        writePosition = juce::jlimit (0, M - 1, (int) ((double) M * phi));
        writeToCircularBuffer (b.measure, writePosition, buffer, 1.0f, 1.0f);
        // Left at the end of the recorded block, where the next retrigger (-1) and the choice of
        // source in captureGrain expect it.
        writePosition = (writePosition + n) % M;

        // 7. A half just completed goes to the copy.
        const auto h = M / 2;
        // The end of this block lies less than n samples past a half's boundary, so the boundary
        // was just crossed. With halves of 48000 and blocks of 512, an end at 48100 copies the
        // first half, and an end at 100 copies the second.
        if (h > 0 && writePosition % h < n)
        {
            const auto offset = writePosition >= n ? 0 : h;
            for (int c = 0; c < 2; ++c)
                b.halfCopy.copyFrom (c, offset, b.measure, c, offset, h);
        }
    }

    // 8.
    thruStrip.process (buffer);

    wetBuffer.setSize (2, n, false, false, true);
    wetBuffer.clear();

    // 9. The loop, while switched on.
    if (haveBuffers && isEnabled() && buffers->grain.getNumSamples() > 0)
    {
        // loopGrain copies from the whole part of readPosition, so the reader starts at this
        // fraction. It is taken before loopGrain moves readPosition on.
        const auto f = readPosition - std::floor (readPosition);
        rates.clearQuick();
        auto S = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const auto r = rateSmoother.getNextValue();
            rates.add (r);
            S += r;
        }
        // captureGrain passes this to the tails, so an old grain fades out at the speed it was
        // playing.
        lastRate = rates.getLast();

        // The reader needs the sample after its last position too. For 512 samples at rate 1 from
        // 0.25 this is ceil (512.25) + 1 = 514, limited to the room reserved in prepareHook.
        const auto K = juce::jmin (4 * preparedBlock + 2, (int) (std::ceil (S + f) + 1.0f));
        loopGrain (K, S);
        reader.read (sourceBlock, wetBuffer, rates, f);
    }

    // 10.
    grainTails.render (wetBuffer);

    // 11. Level matching with the input.
    if (dynamicsEnabled.load (std::memory_order_relaxed))
    {
        const auto wetLevel = rmsOfBlock (wetBuffer, n);
        const auto ratio = inputLevel / wetLevel;
        // A silent loop makes the ratio infinite or NaN; the previous target then stays. Otherwise
        // the gain is limited: 0.5 against 0.01 would give 50 and is held at 8.
        if (wetLevel >= 1.0e-9f && std::isfinite (ratio))
            levelMatchGain.setTargetValue (juce::jlimit (0.125f, 8.0f, ratio));
        const auto g0 = levelMatchGain.getCurrentValue();
        const auto g1 = levelMatchGain.skip (n);
        // Ramps from the gain at the start of the block to the one at its end, so that consecutive
        // blocks join without a step.
        wetBuffer.applyGainRamp (0, n, g0, g1);
    }
    gateLevel.skip (n);

    // 12., 13.
    stutterStrip.process (wetBuffer);
    for (int c = 0; c < juce::jmin (2, channels); ++c)
        buffer.addFrom (c, 0, wetBuffer, c, 0, n);
}

// count includes the extra samples for interpolation, while span is the distance really played, so
// readPosition moves by span alone.
void StutterProcessor::loopGrain (int count, float span)
{
    sourceBlock.setSize (2, juce::jmax (1, count), false, false, true);
    auto grainLength = buffers->grain.getNumSamples();
    // readPosition counted back through every wrap, so that it stays the position in the grain now playing.
    auto position = readPosition;
    // The remainder guards against a position beyond the end of a grain that has become shorter.
    auto from = (int) std::fmod (readPosition, (float) grainLength);

    for (int k = 0; k < count;)
    {
        const auto run = juce::jmin (count - k, grainLength - from);
        for (int c = 0; c < 2; ++c)
            sourceBlock.copyFrom (c, k, buffers->grain, c, from, run);
        k += run;
        from += run;
        if (from < grainLength)
            break;

        // The copy wrapped the grain; a "Grain Move" walks the start on and cuts the next grain there.
        from = 0;
        position -= (float) grainLength;
        const auto& move = *params[grainMoveIndex];
        if (move.getPlainValue() != 0.0f)
        {
            const auto M = getBarLength();
            // Moves are counted in grain lengths: 0.125 measures in a bar of 96000 with a move of
            // 1 steps 12000 samples on, and -0.5 steps 6000 back. In other units the start stays,
            // but the grain is still cut again from the recording.
            if (move.getUnitKind() == UnitKind::measures)
                grainStart = positiveModulo (
                    (int) ((float) grainStart + params[grainLengthIndex]->getPlainValue() * (float) M * move.getPlainValue()), M);
            // The old grain was played to its end: nothing of it is left for the tails.
            readPosition = 0.0f;
            captureGrain (true);
            grainLength = buffers->grain.getNumSamples();
            // With an empty grain each pass would copy nothing and the loop would not end.
            if (grainLength <= 0)
                break;
        }
    }

    // From 900 in a grain of 1000, a span of 300 gives 900 - 1000 + 300 = 200. The extra samples
    // can wrap before the playing position does: a span of 99 with a count of 100 gives -1, which
    // is raised to 0.
    readPosition = grainLength > 0 ? std::fmod (juce::jmax (0.0f, position + span), (float) grainLength) : 0.0f;
}

//==============================================================================
juce::AudioProcessorEditor* StutterProcessor::createEditor()
{
    // Set before createUI, so the panel is built with the colour in place. Any other default look
    // and feel is left alone.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::aquamarine.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* StutterProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<StutterProcessor> (*this);
}

void StutterProcessor::loadStateExtras (juce::ValueTree)
{
    auto& move = *params[grainMoveIndex];
    // Opens the move's current range to its full extent after a load. Nothing is read from the
    // tree.
    const auto whole = move.getMaxRange();
    move.setCurrentRange (whole.start, whole.end);
}
