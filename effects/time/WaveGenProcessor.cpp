/*
 * Renders a periodic waveform from a master phase and a slave phase running at a multiple of it,
 * and smooths the jumps that restarting the slave causes. Parameter changes arrive on two paths:
 * changeListenerCallback writes the shared generator's fields, while processHook reads the
 * parameters at the block start and turns them into ramp targets. Within a block the angles are
 * written first, the generator's table turns them into samples in place, then gains and step
 * corrections are applied. Phases, ramps and step events carry over between blocks, and
 * prepareHook sets up the ramps and scope spacing they rely on.
 */
#include "effects/time/WaveGenProcessor.h"

#include "framework/MySharedData.h"
#include "modulation/BlepTable.h"
#include "modulation/PhaseRun.h"
#include "modulation/TransportTiming.h"
#include "modulation/WaveGeneratorGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using UnitKind = ParameterValueObject::UnitKind;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float twoPiF = juce::MathConstants<float>::twoPi;
constexpr double rampSeconds = 0.05;

// Brings an angle of either sign into one turn. std::fmod keeps the sign of its input, so a
// negative remainder is lifted by a turn: -pi/2 becomes 3pi/2.
double wrapPhase (double x) noexcept
{
    x = std::fmod (x, twoPi);
    return x < 0.0 ? x + twoPi : x;
}


// One row of parameter setup. The constructor adds the rows in order and the rest of the class
// finds parameters through ParameterIndex, so a row may only move together with its enumerator.
struct Shape
{
    const char* name;
    const char* label;
    const char* units;
    float start, end;
    double centre; // skew for centre when above the start; 0: none
    double skew;
    float value;
    float defaultValue;
    // Passed on with defaultValue: true means the default is a position in 0..1, false means it is
    // in the parameter's own units. "Amp" uses 0.9 as a position, while "Freq" gives 0.5 in
    // measures.
    bool defaultIsNormalised;
    bool whole;
};

// Columns in the order the setters run: label, units, range, current range, skew for centre, skew, value,
// default, mode ranges.
const Shape shapes[] = {
    {"Freq", "Freq", "meas", 1.0f / 64.0f, 1.0f, 0.25, 1.0, 0.25f, 0.5f, false, false},
    {"Amp", "Amp", "%", 0.0f, 100.0f, 0.0, 1.0, 100.0f, 0.9f, true, false},
    {"Warp", "Skew", "%", -100.0f, 100.0f, 0.0, 1.0, 0.0f, 0.5f, true, false},
    {"Phase", "Phase", "\xc2\xb0", -180.0f, 180.0f, 0.0, 1.0, 0.0f, 0.5f, true, true},
    {"Tone", "Tear", "", 0.0f, 24.0f, 0.0, 1.0, 0.0f, 0.0f, true, true},
    {"Tone Depth", "Tone", "%", 0.0f, 100.0f, 0.0, 0.5, 0.0f, 0.5f, true, true},
    {"Pitch Offset", "Pitch Offset", "semis", -24.0f, 24.0f, 0.0, 1.0, 0.0f, 0.5f, true, true},
};
} // namespace

// Builds the parameters from the table, then starts listening to them, and leaves the ramps to
// prepareHook, which knows the sample rate.
WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , generator (std::make_shared<WaveGenerator>())
    , output (2, 1024)
    , shared (MySharedData::getInstance())
    , unitReset ([this]
                 {
                     // Runs when the request made in readRateHz is served. It must leave "Freq" at
                     // the same 0.5 measures that readRateHz assumes meanwhile, or the rate would
                     // jump once the unit changes.
                     auto& freq = *params[freqIndex];
                     freq.setUnits ("meas");
                     freq.setNormalisedValue (0.5f, true, 0.0);
                 })
{
    effectTypeId = typeId;
    getEnabledParam().setPlainValue (1.0f);
    autoLoadDefaultPreset = false;
    output.clear();

    for (const auto& shape : shapes)
    {
        auto* p = params.add (new MidiParam (shape.name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setParamName (shape.label);
        if (p == params.getFirst())
        {
            // The unit "meas" is taken only by a parameter that has its beat mode.
            juce::NormalisableRange<float> beat (1.0f / 64.0f, 1.0f);
            // Puts 1/4 at the middle of the control's travel although the range runs from 1/64 to
            // 1, which gives the short values more room.
            beat.setSkewForCentre (0.25f);
            p->setModeRange (ParameterValueObject::BEAT, beat);
        }
        p->setUnits (juce::CharPointer_UTF8 (shape.units));
        // The range has to be in place before the skew and the value below, since both are meant
        // relative to it.
        p->setRange (shape.start, shape.end);
        p->setCurrentRange (shape.start, shape.end);
        if (shape.centre > 0.0)
            p->setSkewForCentre (shape.centre);
        if (shape.skew != 1.0)
            p->setSkewFactor (shape.skew);
        p->setPlainValue (shape.value);
        p->setDefaultValue (shape.defaultValue, shape.defaultIsNormalised);
        if (shape.whole)
            if (auto* vo = p->getValueObject())
                vo->integerSteps = true;
    }

    auto& freq = *params[freqIndex];
    // The range of the semitone mode. readRateHz recognises it by its limits and then counts from
    // note 60, so changing these limits changes the pitch that is played.
    freq.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f));

    // Listening starts after the values are set, so that the setup above is not handled as a
    // user's edit.
    for (auto* p : params)
        p->addChangeListener (this);

    generator->waveType.store (0);
    registerParameters();

    scopeQueue = new LockFreeQueue();
    scopeQueue->setSize (1000);
    scopeQueue->setSize (1024);
}

WaveGenProcessor::~WaveGenProcessor()
{
    // Listeners go first, so that no parameter can call back into an object whose members are
    // being destroyed.
    for (auto* p : params)
        p->removeChangeListener (this);
    waitForLoadThread();
}

//==============================================================================
double WaveGenProcessor::readRateHz()
{
    // Without a shared sample rate there is no rate to give; updateRate and the listener take the
    // negative result as "keep the old one".
    if (shared == nullptr || shared->sampleRate.load() == 0.0f)
        return -1.0;

    const auto& freq = *params[freqIndex];
    const auto v = (double) freq.getPlainValue();
    const auto timing = TransportTiming::read (shared.get());
    double hz;

    if (freq.getUnitKind() == UnitKind::measures)
        hz = measuresToHz (v, timing.bpm, timing.numerator);
    else if (freq.getUnitKind() == UnitKind::hertz)
        hz = v;
    else if (freq.getUnitKind() == UnitKind::semitones)
    {
        const auto range = freq.getCurrentRange();
        // The semitone range is relative to note 60, other ranges hold the note number itself.
        // With -24..24 a value of 9 gives note 69 and so 440 Hz. Truncation drops fractions, so
        // the pitch moves in whole semitones.
        const auto note = (range.start <= 0.0f && range.end <= 24.0f) ? std::trunc (v + 60.0) : std::trunc (v);
        hz = 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
    }
    else
    {
        // The unit change builds strings: the message thread makes it; this block already runs at the rate it
        // will give.
        unitReset.request();
        hz = measuresToHz (0.5, timing.bpm, timing.numerator);
    }

    // A NaN would pass through the limiter in updateRate and stay in the phases from then on, so
    // it is turned into the "unknown" result.
    return std::isnan (hz) ? -1.0 : hz;
}

void WaveGenProcessor::updateRate()
{
    const auto hz = readRateHz();
    // An unknown rate leaves the ramp's target and the generator's frequency as they were.
    if (hz < 0.0)
        return;
    auto sr = getSampleRate();
    if (sr <= 0.0)
        sr = 44100.0;
    // The rate as radians per sample: 1 Hz at 44100 gives about 0.000142. The lower limit keeps
    // the increment above zero, and processHook divides by it when it places a jump inside a
    // sample.
    const auto inc = (float) (juce::jlimit (0.001, 20000.0, hz) / sr * twoPi);
    increment.setTargetValue (inc);
    generator->setFrequency (inc);
}

void WaveGenProcessor::updateTargets()
{
    const auto& amp = *params[ampIndex];
    float g;
    if (amp.getUnitKind() == UnitKind::decibels)
    {
        // In decibels the bottom of the scale is true silence: -100 and below give 0, where the
        // formula would leave 0.00001. A value of -6 gives about 0.5.
        const auto v = amp.getPlainValue();
        g = v <= -100.0f ? 0.0f : std::pow (10.0f, v * 0.05f);
    }
    else
    {
        // In other units the position in the range is the gain, so 50 % of 0..100 gives 0.5.
        g = amp.getNormalisedValue();
    }
    // Caps the gain at 1, so a positive decibel value does not amplify.
    g = juce::jlimit (0.0f, 1.0f, g);
    for (auto& gain : channelGain)
        gain.setTargetValue (g);

    // Degrees to radians: 90 becomes pi/2. The ramp spreads the change over time so that moving
    // the control does not make a jump in the wave.
    phaseOffset.setTargetValue (params[phaseIndex]->getPlainValue() / 180.0f * juce::MathConstants<float>::pi);
}

void WaveGenProcessor::prepareHook (double sampleRate, int blockSize)
{
    output.setSize (2, juce::jmax (1, blockSize), true, true, true);
    // Comes before updateRate, which reads the sample rate back through getSampleRate to work out
    // the increment.
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    generator->setSampleRate ((float) sampleRate);

    // The targets first, so that a fresh LFO starts at its rate instead of ramping up from 0.
    updateRate();
    updateTargets();
    increment.reset (sampleRate, rampSeconds);
    phaseOffset.reset (sampleRate, rampSeconds);
    for (auto& gain : channelGain)
        gain.reset (sampleRate, rampSeconds);

    // Starts the slave at zero and drops corrections from an earlier run, whose delays and
    // positions were counted at the old sample rate.
    slavePhase = 0.0;
    // Samples per millisecond, 44 at 44100. At least 1, since it is the stride of the scope loop
    // and a stride of 0 would never end.
    scopeDecimation = juce::jmax (1, (int) (sampleRate * 0.001));
    for (auto& e : stepEvents)
        e.clear();
}

float WaveGenProcessor::shapeAt (const WaveGenerator::BlockReader& reader, double angle) noexcept
{
    return reader.read ((float) wrapPhase (angle));
}

void WaveGenProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();
    if (n <= 0)
        return;

    auto sr = getSampleRate();
    // Written as a negation so that a NaN rate also falls back to 44100.
    if (! (sr > 0.0))
        sr = 44100.0;

    // 1. Rate, and again when the tempo moved.
    updateRate();
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (shared != nullptr)
        position = shared->playHead.getPosition();
    const auto tempo = (float) (position.hasValue() ? getBpmOr120 (*position) : 120.0);
    // lastTempo starts at 0, so the first block takes this branch too.
    if (tempo != lastTempo)
    {
        updateRate();
        lastTempo = tempo;
    }

    // 2. Transport start in measures mode: the phase the cycle has at the transport's time.
    const auto playing = position.hasValue() && position->getIsPlaying();
    // Acts on the change from stopped to playing only. While the transport keeps running, the
    // phase advances by its increment and is not pulled back to the transport's time.
    if (playing != wasPlaying && playing && params[freqIndex]->getUnitKind() == UnitKind::measures)
    {
        const auto seconds = position->getTimeInSeconds().orFallback (0.0);
        // Increment times sample rate over two pi is the rate in Hz, so this is the number of
        // cycles since time zero. At 1 Hz and 2.25 seconds it is 2.25; the fraction 0.25 sets the
        // phase to pi/2.
        const auto cycles = seconds * increment.getCurrentValue() * sr / twoPi;
        const auto phase = twoPi * (cycles - std::floor (cycles));
        masterPhase = (float) phase;
        slavePhase = phase;
    }
    wasPlaying = playing;

    // 3. to 8.
    // Grown for a longer block, never shrunk: a later longer block must not reallocate.
    if (output.getNumSamples() < n)
        output.setSize (2, n, true, false, true);
    updateTargets();
    // Semitones to a frequency ratio: 12 gives 2. At 0 the ratio is exactly 1 and sync stays off;
    // the small margin absorbs rounding, as one semitone already gives 1.059.
    const auto ratio = std::pow (2.0, (double) params[toneIndex]->getPlainValue() / 12.0);
    const auto sync = ratio > 1.001;
    const auto toneDepth = params[toneDepthIndex]->getPlainValue();
    // Maps the depth to a position between kernel table entries: 0 % gives 6, 50 % gives 3, 100 %
    // gives 0. Fractions are blended in renderStepEvents.
    const auto level = juce::jmin (6.0f - toneDepth * 6.0f / 100.0f, 9.0f);
    generator->blepOvertoneDepth.store (100.0f - toneDepth, std::memory_order_relaxed);
    generator->stereo.store (false, std::memory_order_relaxed);
    // Kernel entries passed per sample, a tenth of the rate in Hz: at 1 Hz a correction moves by
    // 0.1 entry per sample. A correction thus stretches with the cycle. The value holds for the
    // whole block.
    kernelRate = increment.getCurrentValue() * sr / (10.0 * twoPi);
    // The same reader serves the values on both sides of a jump and the block itself, so the
    // corrections are measured on the wave that is output.
    const auto reader = generator->getBlockReader (generator->getWavetable());

    // 9. A jump left over from the last block (gain or phase moved at its end).
    if (sync)
    {
        // The value the wave would have now, before this block's first increment, compared with
        // the last one written. Differences up to 0.01 are left alone, which keeps small rounding
        // and ramp steps from using up a slot.
        const auto u = shapeAt (reader, slavePhase + phaseOffset.getCurrentValue()) * channelGain[0].getCurrentValue();
        const auto d = lastOutput[0] - u;
        if (std::abs (d) > 0.01f)
            addStepEvent (0.0, d, d, 0.0f, 0.0f, level);
    }

    // 10. The samples: each reads the phase after its own increment. The phases come first, with each angle
    // parked in channel 0 and the first channel's gain in channel 1; then the shape is read for the whole block.
    // The phases and ramps are worked on as locals: the stores into the block could otherwise alias them and
    // make every sample wait for its own previous store.
    auto* out0 = output.getWritePointer (0);
    auto* out1 = output.getWritePointer (1);
    auto master = masterPhase;
    auto slave = slavePhase;
    auto offsetRamp = phaseOffset;
    auto incrementRamp = increment;
    auto gainRamp = channelGain[0];
    const auto steady = ! offsetRamp.isSmoothing() && ! incrementRamp.isSmoothing() && ! gainRamp.isSmoothing();
    const auto steadyStep = incrementRamp.getTargetValue();
    const auto slaveStep = (double) steadyStep * ratio;
    // Both phases must suit the fast path. Sync needs the loop below, because each restart has to
    // be found at its exact place within a sample.
    if (! sync && steady && PhaseRun::handles (master, steadyStep) && PhaseRun::handles (slave, slaveStep))
    {
        // Running free with settled ramps: the same phases, worked out a stretch at a time.
        master = PhaseRun::run (master, steadyStep, out0, n);
        // The output follows the master while sync is off, but the slave is moved along too, so it
        // holds a current phase when sync is switched on.
        slave = PhaseRun::run (slave, slaveStep, (double*) nullptr, n);
        PhaseRun::anglesWithOffset (out0, (double) offsetRamp.getTargetValue(), out0, n);
        std::fill_n (out1, n, gainRamp.getTargetValue());
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const auto o = (double) offsetRamp.getNextValue();
            const auto s = incrementRamp.getNextValue();
            const auto old = master;
            master += s;
            const auto wrapped = master >= twoPiF;
            if (wrapped)
                master = std::fmod (master, twoPiF);
            const auto oldSlave = slave;
            const auto sr_ = (double) s * ratio;
            // The slave moves by the master's step times the ratio, so it completes several cycles
            // within one master cycle when the ratio is above 1.
            slave += sr_;

            if (sync && wrapped && s > 0.0f)
            {
                // The fraction of this sample at which the master reaches a full turn. With old at
                // 6.2 and a step of 0.2 it is 0.083 / 0.2, about 0.42.
                const auto q = (twoPi - (double) old) / (double) s;
                // The slave is taken forward to the moment of the restart, not to the end of the
                // sample, so the step is the height of the jump where it occurs. The other side is
                // phase zero plus the offset.
                const auto before = shapeAt (reader, oldSlave + sr_ * q + o);
                const auto after = shapeAt (reader, o);
                const auto step = (before - after) * gainRamp.getCurrentValue();
                addStepEvent (q + i, step, step, 0.0f, 0.0f, level);
                // The slave restarts with the part of the step that lies after the wrap: a master
                // at 0.1 and a ratio of 2 put it at 0.2. Starting at 0 would drop that fraction
                // and make the pitch drift.
                slave = (double) master * ratio;
            }

            if (slave >= twoPi)
            {
                // The slave's own end of cycle, which comes between master wraps. Saw and square
                // shapes jump here as well, so under sync it gets a correction of its own.
                slave = std::fmod (slave, twoPi);
                if (sync)
                {
                    const auto before = shapeAt (reader, oldSlave + o);
                    const auto after = shapeAt (reader, slave + o);
                    const auto step = (before - after) * gainRamp.getCurrentValue();
                    // What is left after the wrap, over the slave's step, is the time since the
                    // jump: a rest of 0.1 with a step of 0.4 puts the jump at 0.75 of the sample.
                    addStepEvent ((1.0 - slave / sr_) + i, step, step, 0.0f, 0.0f, level);
                }
            }

            const auto phase = sync ? slave : (double) master;
            // The offset can be as low as -pi, so a turn is added to keep the sum positive before
            // it is wrapped.
            out0[i] = (float) WaveGenerator::wrapTwoPi (o + phase + twoPi);
            out1[i] = gainRamp.getNextValue();
        }
    }
    // Writes the locals back. Without this the next block would repeat the same phases and ramps.
    masterPhase = master;
    slavePhase = slave;
    phaseOffset = offsetRamp;
    increment = incrementRamp;
    channelGain[0] = gainRamp;

    // Replaces each angle in channel 0 by the wave's value there. Channel 1 still holds gains, so
    // it must not be used as audio before the loops below.
    reader.read (out0, n);
    if (channelGain[1].isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            // The raw value is kept because both channels need it, and channel 0 is written before
            // channel 1 so that the gain parked there is read before it is overwritten.
            const auto v = out0[i];
            out0[i] = out1[i] * v;
            out1[i] = channelGain[1].getNextValue() * v;
        }
    }
    else
    {
        const auto g = channelGain[1].getTargetValue();
        for (int i = 0; i < n; ++i)
        {
            const auto v = out0[i];
            out0[i] = out1[i] * v;
            out1[i] = g * v;
        }
    }

    // 11. and 12.
    lastOutput = {out0[n - 1], out1[n - 1]};
    // The corrections go in after lastOutput is taken. It therefore holds the plain wave, which is
    // what the next block compares with its own start.
    if (sync)
        renderStepEvents (out0, out1, n);

    // 13. The scope: one value per millisecond, counted from the block start.
    for (int i = 0; i < n; i += scopeDecimation)
        scopeQueue->push (-out0[i]);

    // 14.
    generator->phase.store (masterPhase, std::memory_order_relaxed);

    // A mono buffer receives the left channel; channels past the second keep their content.
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.copyFrom (c, 0, output, c, 0, n);
}

//==============================================================================
void WaveGenProcessor::addStepEvent (double time, float stepL, float stepR, float rampL, float rampR, float level) noexcept
{
    // Two jumps less than a thousandth of a sample apart count as one, so their amounts are added
    // up. The merged event keeps its first level. Running events are not merged into, because
    // their kernel has already begun.
    for (auto& e : stepEvents)
    {
        if (e.isPending() && std::abs (e.delay - time) < 0.001)
        {
            e.stepLeft += stepL;
            e.stepRight += stepR;
            e.rampLeft += rampL;
            e.rampRight += rampR;
            return;
        }
    }

    // A free slot is taken first. With both in use, the one with the smaller delay is replaced: a
    // running event has delay -1, so it gives way before a pending one, and a tie goes to the
    // first slot.
    auto* slot = &stepEvents[0];
    if (stepEvents[0].isFree())
        slot = &stepEvents[0];
    else if (stepEvents[1].isFree())
        slot = &stepEvents[1];
    else if (stepEvents[1].delay < stepEvents[0].delay)
        slot = &stepEvents[1];

    // A delay of zero or more with a negative position is what marks the slot as pending.
    slot->delay = time;
    slot->position = -1.0;
    slot->stepLeft = stepL;
    slot->stepRight = stepR;
    slot->rampLeft = rampL;
    slot->rampRight = rampR;
    slot->level = level;
}

// Builds each event's kernel at its level, then adds it sample by sample. An event that outlasts
// the block keeps its position, or its remaining delay, for the next call.
void WaveGenProcessor::renderStepEvents (float* a, float* b, int numSamples) noexcept
{
    const auto& entries = BlepTable::get();

    for (auto& e : stepEvents)
    {
        if (e.delay < 0.0 && e.position < 0.0)
            continue;

        // Splits the level into an entry and a blend: 4.5 mixes entries 4 and 5 in equal parts.
        // The entry above must exist too, otherwise the event is dropped.
        const auto h = (int) e.level;
        const auto f = e.level - (float) h;
        if (h < 0 || h + 1 >= BlepTable::numEntries)
        {
            e.clear();
            continue;
        }
        const auto& lo = entries[(size_t) h];
        const auto& hi = entries[(size_t) h + 1];
        // The two entries may differ in length, and the blend can read only as far as the shorter
        // one goes.
        const auto len = juce::jmin (lo.length, hi.length);
        if (len < 1 || len > maxKernelLength)
            continue;

        float rampPeak = 0.0f;
        for (int j = 0; j < len; ++j)
        {
            stepKernel[(size_t) j] = lo.step[(size_t) j] + f * (hi.step[(size_t) j] - lo.step[(size_t) j]);
            rampKernel[(size_t) j] = lo.ramp[(size_t) j] + f * (hi.ramp[(size_t) j] - lo.ramp[(size_t) j]);
            rampPeak = juce::jmax (rampPeak, std::abs (rampKernel[(size_t) j]));
        }
        // Scales the ramp kernel to a peak of 1, so the event's ramp amounts set its height. A
        // kernel that is almost zero is left as it is, to avoid dividing by nothing.
        if (rampPeak > 1e-8f)
            for (int j = 0; j < len; ++j)
                rampKernel[(size_t) j] /= rampPeak;
        // Fades the last tenth towards zero, so that a correction does not end with a click of its
        // own. With a length of 100, entry 90 keeps its full value and entry 99 a tenth.
        const auto fadeFrom = (int) (0.9 * len);
        for (int j = fadeFrom; j < len; ++j)
        {
            const auto fade = 1.0f - (float) (j - fadeFrom) / (float) (len - fadeFrom);
            stepKernel[(size_t) j] *= fade;
            rampKernel[(size_t) j] *= fade;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            if (e.position < 0.0)
            {
                // Counts whole samples down to the jump. A delay of 3.4 reaches 0.4 after three
                // samples, so sample 3 starts the kernel at 0.6, the time already passed since the
                // jump.
                if (e.delay >= 1.0)
                {
                    e.delay -= 1.0;
                    continue;
                }
                e.position = 1.0 - e.delay;
                e.delay = -1.0;
            }

            const auto k = (int) e.position;
            // Ends one entry early, because the interpolation below also reads entry k + 1.
            if (k >= len - 1)
            {
                e.clear();
                break;
            }
            const auto t = (float) (e.position - k);
            const auto s = stepKernel[(size_t) k] + t * (stepKernel[(size_t) k + 1] - stepKernel[(size_t) k]);
            const auto r = rampKernel[(size_t) k] + t * (rampKernel[(size_t) k + 1] - rampKernel[(size_t) k]);
            // With one buffer for both sides the amounts are summed into a single write.
            if (a == b)
            {
                a[i] += r * (e.rampLeft + e.rampRight) + s * (e.stepLeft + e.stepRight);
            }
            else
            {
                a[i] += r * e.rampLeft + s * e.stepLeft;
                b[i] += r * e.rampRight + s * e.stepRight;
            }
            e.position += kernelRate;
        }
    }
}

//==============================================================================
void WaveGenProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    // A source that is not one of the parameters gives no index and has been dealt with by the
    // base class.
    const auto index = params.indexOf (dynamic_cast<MidiParam*> (source));
    if (index < 0)
        return;

    // Only the generator's own fields are written here: the ramps belong to the audio thread, which takes
    // the new rate at its next block start.
    const auto value = params[index]->getPlainValue();
    switch (index)
    {
        case warpIndex:
            // Percent to -1..1, the range that the generator maps onto its table columns.
            generator->skew.store (value / 100.0f);
            generator->refreshWavetable();
            break;
        case phaseIndex:
            generator->phaseAngleTarget.store (value / 180.0f * juce::MathConstants<float>::pi);
            break;
        case freqIndex:
            // Same limits and fallback rate as in updateRate, but without touching the increment
            // ramp.
            if (const auto hz = readRateHz(); hz >= 0.0)
                generator->setFrequency (
                    (float) (juce::jlimit (0.001, 20000.0, hz) / (getSampleRate() > 0.0 ? getSampleRate() : 44100.0) * twoPi));
            break;
        case toneIndex:
        case pitchOffsetIndex:
        {
            // The display ratio follows "Tear" plus "Pitch Offset"; the sync ratio comes from "Tear" alone.
            generator->hardSync = index == toneIndex ? true : generator->hardSync;
            // 12 and -5 give 7 semitones, a ratio of about 1.5. Offset and ratio are updated
            // together, since the generator's cycle drawing tests the one for zero and multiplies
            // by the other.
            generator->toneOffset = params[toneIndex]->getPlainValue() + params[pitchOffsetIndex]->getPlainValue();
            generator->toneRatio.store (std::pow (2.0f, generator->toneOffset / 12.0f));
            generator->refreshWavetable();
            break;
        }
        // "Amp" and "Tone Depth" need no work here: processHook reads them at each block start.
        // Listeners are still told below.
        default:
            break;
    }
    sendChangeMessage();
}

void WaveGenProcessor::refreshWavetable()
{
    generator->refreshWavetable();
}

WaveGeneratorGraph* WaveGenProcessor::createWaveGeneratorGraph()
{
    // Nothing here keeps the pointer, so the caller takes the graph over.
    auto* graph = new WaveGeneratorGraph (generator);
    graph->processor = this;
    graph->xParam = params[freqIndex];
    graph->yParam = params[ampIndex];
    graph->scopeQueue = scopeQueue;
    return graph;
}

void WaveGenProcessor::loadStateExtras (juce::ValueTree tree)
{
    // An absent child is created empty, and the generator then falls back on its defaults or
    // current values.
    auto child = tree.getOrCreateChildWithName ("WaveGenProcessor", nullptr);
    generator->loadState (child);
    sendChangeMessage();
}

void WaveGenProcessor::saveStateExtras (juce::ValueTree tree)
{
    // A ValueTree is a handle to shared data, so what is written to the child ends up in the
    // caller's tree although it was passed by value.
    auto child = tree.getOrCreateChildWithName ("WaveGenProcessor", nullptr);
    generator->saveState (child);
}
