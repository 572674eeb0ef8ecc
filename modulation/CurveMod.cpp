/*
 * Plays a curve as a modulation signal, one block at a time. The mode picks the path: a synced
 * loop fills the block with the single value at the transport's phase, a free loop runs over the
 * state's own sample clock, and a one-shot goes through waiting, sweeping and holding. Progress
 * lives in the ModState passed in; its position is a phase while looping but milliseconds in
 * one-shot mode, and getPhase relies on that. The curve is read under a try-lock, so a block does
 * not wait for an edit.
 */
#include "modulation/CurveMod.h"
#include "modulation/CurveModUI.h"

#include "framework/MySharedData.h"
#include "modulation/ClockRun.h"
#include "modulation/TransportTiming.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// "Loop Mode" off: a circle with an arrow to the right (one shot).
juce::Path oneShotGlyph()
{
    juce::Path p;
    p.addEllipse (0.0f, 4.0f, 8.0f, 8.0f);
    p.startNewSubPath (11.0f, 8.0f);
    p.lineTo (18.0f, 8.0f);
    p.startNewSubPath (14.0f, 4.0f);
    p.lineTo (19.0f, 8.0f);
    p.startNewSubPath (14.0f, 12.0f);
    p.lineTo (19.0f, 8.0f);
    return p;
}

double sampleRateOr44100 (const MySharedData* shared) noexcept
{
    const auto rate = shared != nullptr ? (double) shared->getCurrentSampleRate() : 0.0;
    return rate > 0.0 ? rate : 44100.0;
}
} // namespace

CurveMod::CurveMod() : lengthParam ("Length", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    shapeMeasureLength (lengthParam);
    modType = modTypeCurve;

    if (auto* vo = loopModeParam.getValueObject())
    {
        vo->setColour (juce::Colours::yellowgreen, true);
        vo->setIcon (oneShotGlyph());
        if (auto* sheet = defaultStyleSheet())
            vo->setSecondIcon (sheet->loopIcon.getPath());
    }

    // Listening is set up on the message thread (the modulator may be built on the load-save thread), once it
    // is sure the modulator still exists.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<CurveMod> (this)]
        {
            if (auto* self = weak.get())
            {
                for (auto* p : {&self->lengthParam, &self->loopModeParam, &self->syncParam, &self->rangeParam})
                    p->addChangeListener (self);
                self->curve.addChangeListener (self);
            }
        });
}

CurveMod::~CurveMod()
{
    // The callback queued by the constructor may not have run yet; removing a listener that was
    // never added does nothing in JUCE.
    for (auto* p : {&lengthParam, &loopModeParam, &syncParam, &rangeParam})
        p->removeChangeListener (this);
    curve.removeChangeListener (this);
}

void CurveMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}

double CurveMod::getCycleMs() const
{
    return measuresOf (lengthParam) * TransportTiming::read (sharedData.get()).msPerMeasure();
}

float CurveMod::getPhase() const
{
    const auto state = getCurrentState();
    return getPhase (state.get());
}

float CurveMod::getPhase (const ModState* state) const
{
    const auto timing = TransportTiming::read (sharedData.get());
    const auto measures = measuresOf (lengthParam);
    // A synced phase comes from the transport alone, so it is returned before the null check and
    // needs no state.
    if (syncParam.getNormalisedValue() != 0.0f)
        return (float) timing.syncedPhase (measures);
    if (state == nullptr)
        return 0.0f;

    if (isLooping())
    {
        const auto rate = sharedData != nullptr ? (double) sharedData->getCurrentSampleRate() : 0.0;
        return (float) timing.clockPhase (rate, measures, state->sampleClock);
    }

    // Here position counts milliseconds: 500 of a 2000 ms cycle is phase 0.25. The clamp covers a
    // cycle that was shortened after the position was stored, and a zero cycle gives 0.
    const auto cycleMs = measures * timing.msPerMeasure();
    return cycleMs > 0.0 ? (float) juce::jlimit (0.0, 1.0, (double) state->position / cycleMs) : 0.0f;
}

//==============================================================================
void CurveMod::restartSweep (ModState& state) noexcept
{
    // The sweep runs on the sample count and position is derived from it, so the two have to be
    // reset together.
    state.position = 0.0f;
    state.sweepSamples = 0;
    state.running = true;
    state.stage = sweeping;
}

// A null state leaves the current one in place and restarts it. The flag is not consulted: in
// one-shot mode the target is always restarted, in loop mode its clock runs on.
void CurveMod::setModState (ModState* state, bool)
{
    if (state != nullptr)
    {
        const juce::ScopedLock lock (stateLock);
        if (state != currentState.get())
            currentState = state;
    }
    auto* target = state != nullptr ? state : currentState.get();
    if (target != nullptr && !isLooping())
        restartSweep (*target);
}

void CurveMod::modStateChanged (bool restart)
{
    setModState (currentState.get(), restart);
}

void CurveMod::playRun (const ClockRun& run, const CurvePoint* const* sorted, int count, Curve::Scan& scan,
                        float* out) noexcept
{
    // The curve's value at each sample's phase: the samples that share a piece of the curve are found once and
    // then filled.
    const auto xAt = [&run] (int k) noexcept { return (float) run.phaseAt (k); };
    for (int k = 0; k < run.length;)
    {
        const auto piece = Curve::pieceAt (sorted, count, xAt (k), scan);
        // Searching from k + 1 makes each pass fill at least one sample, so the loop moves on even
        // when the piece ends right at sample k.
        const auto end = firstReaching (xAt, (double) piece.until, k + 1, run.length, run.perSample);
        if (piece.isConstant())
        {
            juce::FloatVectorOperations::fill (out + k, piece.constant, end - k);
            k = end;
            continue;
        }

        // Every position of the piece lies from its start up to its end: the fraction is within 0..1 and needs
        // none of valueAt's clamp.
        if (run.phasesNeedNoClamp (k, end))
            for (; k < end; ++k)
                out[k] = piece.valueAtFraction (((float) run.unclampedPhaseAt (k) - piece.ax) / piece.width);
        else
            for (; k < end; ++k)
                out[k] = piece.valueAtFraction ((xAt (k) - piece.ax) / piece.width);
    }
}

void CurveMod::processMod (ModState* state)
{
    if (state == nullptr || !enabled.load (std::memory_order_relaxed) || getModType() == modTypeNone)
        return;

    const auto level = state->inputLevel;
    lastInputLevel.store (level, std::memory_order_relaxed);
    const auto threshold = triggerLevel.load (std::memory_order_relaxed);
    const auto rate = sampleRateOr44100 (sharedData.get());
    const auto timing = TransportTiming::read (sharedData.get());
    const auto measures = measuresOf (lengthParam);
    const auto cycleMs = measures * timing.msPerMeasure();
    const auto numSamples = juce::jmax (0, state->blockSize);
    const auto bipolar = rangeParam.getNormalisedValue() > 0.5f;

    if (!isLooping())
    {
        if (state->stage == waiting)
        {
            // Written as a negation so that a NaN level starts nothing; a level equal to the
            // threshold does not start a sweep either.
            if (!(level > threshold))
            {
                // Nothing moves: the output stays as it was; a longer block repeats its last value.
                const auto last = state->getLastOutput();
                if (const auto had = state->output.size(); had < numSamples)
                {
                    state->output.resize (numSamples);
                    juce::FloatVectorOperations::fill (state->output.getRawDataPointer() + had, last, numSamples - had);
                }
                publishValue (state);
                return;
            }
            restartSweep (*state);
            if (state->publishes)
            {
                // Makes the triggered state the current one. Only a try, so processing does not
                // wait here; on a miss the sweep goes on without the swap.
                const juce::ScopedTryLock lock (stateLock);
                if (lock.isLocked() && currentState.get() != state)
                    currentState = state;
            }
        }
        else if (state->stage == holding && !(level > threshold))
        {
            // The level is ignored during a sweep, and a level that stays up does not start
            // another: against a threshold of 0.5, 0.8 sweeps and holds, 0.3 re-arms, and the next
            // 0.8 starts anew. This block still puts out the curve's end value.
            state->stage = waiting;
            state->running = false;
        }
    }

    // Kept before sizing: a busy curve repeats the previous block's last value.
    const auto previous = state->getLastOutput();
    state->setOutputSize (numSamples);
    auto* out = state->output.getRawDataPointer();

    const juce::ScopedTryLock curveLock (curve.getLock());
    const auto held = curveLock.isLocked();
    const auto* const* sorted = curve.points.data();
    const auto count = curve.points.size();
    // The positions rise through a block (but where a loop wraps): each scan goes on from the last one.
    Curve::Scan scan;
    const auto valueAt = [&] (double x) noexcept
    {
        // The previous output already went through the range mapping, so it is returned as it is.
        // The mapping below turns a curve value of 0.25 into -0.5 when bipolar.
        if (!held)
            return previous;
        const auto c = Curve::evaluate (sorted, count, (float) x, scan);
        return bipolar ? 2.0f * c - 1.0f : c;
    };

    if (isLooping())
    {
        const auto syncValue = syncParam.getNormalisedValue();
        if (syncValue != 0.0f)
        {
            const auto v = valueAt (timing.syncedPhase (measures));
            juce::FloatVectorOperations::fill (out, v, numSamples);
            // At exactly 1 the free clock stands still; any other nonzero setting keeps it
            // counting while the output follows the transport.
            if (syncValue != 1.0f)
                state->sampleClock += (juce::uint64) numSamples;
            state->position = getPhase (state);
        }
        else
        {
            const auto shared = sharedData != nullptr ? (double) sharedData->getCurrentSampleRate() : 0.0;
            if (!held)
            {
                juce::FloatVectorOperations::fill (out, previous, numSamples);
            }
            else if (shared > 0.0)
            {
                // Cuts the block where the loop wraps. With 96000 samples per cycle, the clock at
                // 95900 and a block of 512, the runs are 100 and 412 samples long, each written at
                // its own offset in out.
                forEachClockRun (timing.samplesPerCycle (shared, measures), state->sampleClock, numSamples,
                                 [&] (const ClockRun& run) { playRun (run, sorted, count, scan, out + run.start); });
                if (bipolar)
                {
                    // 2c - 1, over the block.
                    juce::FloatVectorOperations::multiply (out, 2.0f, numSamples);
                    juce::FloatVectorOperations::add (out, -1.0f, numSamples);
                }
            }
            else
            {
                juce::FloatVectorOperations::fill (out, valueAt (0.0), numSamples);
            }
            // Moved on after the runs, which start from the old clock, and also when the curve was
            // busy, so the loop keeps time.
            state->sampleClock += (juce::uint64) numSamples;
            state->position = getPhase (state);
        }
    }
    else if (state->stage == sweeping)
    {
        // Sample k of the sweep lies at k * 1000 / rate ms; the sweep reaches its end at ceil (T * rate / 1000).
        const auto msPerSample = 1000.0 / rate;
        // The small subtraction keeps rounding error from adding a sample: 500 ms at 44100 Hz is
        // 22050, but a product a hair above would round up to 22051.
        const auto endSample = (juce::uint64) juce::jmax (0.0, std::ceil (cycleMs * rate / 1000.0 - 1.0e-7));
        for (int i = 0; i < numSamples; ++i)
        {
            auto w = cycleMs > 0.0 ? (double) state->sweepSamples * msPerSample / cycleMs : 1.0;
            // Checked before the value is taken: with endSample at 22050, samples 0 to 22049 sweep
            // and sample 22050 already gives the value at 1.0. The counter then stops, so the rest
            // of the block gets the end value too. A zero cycle ends on its first sample.
            if (state->running && state->sweepSamples >= endSample)
            {
                state->running = false;
                state->stage = holding;
            }
            if (!state->running)
                w = 1.0;
            out[i] = valueAt (juce::jmin (1.0, w));
            if (state->running)
                ++state->sweepSamples;
        }
        state->position = (float) juce::jmin (cycleMs, (double) state->sweepSamples * msPerSample);
    }
    else
    {
        // Holding, or the block in which the hold was just released. With position at the full
        // cycle, getPhase gives 1 for any cycle above zero.
        juce::FloatVectorOperations::fill (out, valueAt (1.0), numSamples);
        state->position = (float) cycleMs;
    }

    publishValue (state);
}

//==============================================================================
void CurveMod::saveToTree (juce::ValueTree tree)
{
    for (auto* p : {&lengthParam, &loopModeParam, &syncParam, &rangeParam})
        p->saveState (tree);
    tree.setProperty ("triggerLevel", triggerLevel.load(), nullptr);

    juce::ValueTree child ("curve");
    curve.saveToTree (child);
    tree.appendChild (child, nullptr);
}

void CurveMod::loadFromTree (juce::ValueTree tree)
{
    AutoMod::loadFromTree (tree);
    for (auto* p : {&lengthParam, &loopModeParam, &syncParam, &rangeParam})
        p->loadState (tree);

    const auto stored = (float) tree.getProperty ("triggerLevel", triggerLevel.load());
    // A missing property falls back to the current level. A stored NaN is ignored because no input
    // level compares as above it, so the one-shot could not start again.
    if (std::isfinite (stored))
        triggerLevel.store (stored);

    if (auto child = tree.getChildWithName ("curve"); child.isValid())
        curve.loadFromTree (child);
}

juce::Component* CurveMod::createModUI()
{
    // No pointer is kept here, so the component is the caller's to delete.
    return new CurveModUI (this);
}

juce::Array<MidiParam*> CurveMod::getParams()
{
    auto list = AutoMod::getParams();
    list.addArray (juce::Array<MidiParam*> { &lengthParam });
    return list;
}
