/*
 * Turns a ring of step values into a modulation signal and lets the editor, a saved tree or a
 * moving parameter rewrite that ring. Only the point at the start of a step carries a user value;
 * the points after it are derived from the step starts and the slope parameters, and are worked
 * out again after a write or a parameter change. Each block copies the ring, plays the copy at the
 * transport's or the sample clock's phase, publishes the result and then records into the ring.
 * Methods ending in Locked expect pointsLock to be held already.
 */
#include "modulation/SeqMod.h"

#include "modulation/SeqModUI.h"

#include "framework/MySharedData.h"
#include "modulation/ClockRun.h"
#include "modulation/TransportTiming.h"

#include <cmath>
#include <cstring>

namespace
{
// In phase units. With 10 steps, fmod (0.3, 0.1) gives just under 0.1 instead of 0, which would
// put a step's first point into the step before; a remainder this close to the full width counts
// as 0.
constexpr double snapTolerance = 0.00001;

// Solves ((centre - start) / (end - start)) ^ skew = 0.5, so that the centre sits at the middle of
// the control. For 4..64 with centre 16 the ratio is 12 / 60 = 0.2 and the skew about 0.43. The
// centre must lie strictly between the ends.
double skewForCentre (double start, double end, double centre)
{
    return std::log (0.5) / std::log ((centre - start) / (end - start));
}

// Rounds to the nearest whole number and then clamps: for 4..64, 16.4 gives 16 and 70 gives 64.
// The finite check comes first because lround has no defined result for NaN or infinity.
int wholeValueOf (const MidiParam& p, int low, int high) noexcept
{
    const auto v = p.getPlainValue();
    return std::isfinite (v) ? juce::jlimit (low, high, (int) std::lround (v)) : low;
}

// The interpolated ring value at a phase, clamped to -1..1.
inline float ringValueAt (const float* ring, int n, double phase) noexcept
{
    if (n <= 0)
        return 0.0f;
    const auto x = (double) n * phase;
    const auto lower = std::floor (x);
    // Adding n before the second remainder brings negative indices into 0..n-1. The upper
    // neighbour wraps too: with n = 128 and phase 0.999, x is 127.87, so the value lies 0.87 of
    // the way from point 127 to point 0. On a whole x both indices agree and f is 0.
    const auto i0 = ((int) lower % n + n) % n;
    const auto i1 = ((int) std::ceil (x) % n + n) % n;
    const auto f = (float) (x - lower);
    return juce::jlimit (-1.0f, 1.0f, ring[i0] + (ring[i1] - ring[i0]) * f);
}
} // namespace

SeqMod::SeqMod()
    : stepsParam ("Steps", juce::NormalisableRange<float> (0.0f, 1.0f))
    , slopeShapeParam ("Shape", juce::NormalisableRange<float> (0.0f, 1.0f))
    , skewParam ("Skew", juce::NormalisableRange<float> (0.0f, 1.0f))
    , destParam ("Dest", juce::NormalisableRange<float> (0.0f, 1.0f))
    , amountParam ("Amt", juce::NormalisableRange<float> (0.0f, 1.0f))
    , lengthParam ("Length", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    modType = modTypeSeq;
    points.insertMultiple (0, 0.0f, defaultPoints);

    // These three stand for a count or a choice, and wholeValueOf rounds them wherever they are
    // read.
    for (auto* p : {&stepsParam, &slopeShapeParam, &destParam})
        if (auto* vo = p->getValueObject())
            vo->integerSteps = true;

    shapeParam (stepsParam, {{}, {}, 4.0f, 64.0f, (float) skewForCentre (4.0, 64.0, 16.0), 0.5f, 16.0f, false});
    shapeParam (slopeShapeParam, {{}, {}, 1.0f, 4.0f, 1.0f, 0.0f, 1.0f, true});
    slopeShapeParam.choices = {"linear", "bezier", "quad", "exp"};
    shapeParam (skewParam, {{}, "%", -100.0f, 100.0f, 1.0f, 0.5f, 0.0f, false});
    shapeParam (destParam, {{}, {}, 1.0f, 5.0f, 1.0f, 0.0f, 1.0f, true});
    destParam.choices = {"next", "prev", "max", "min", "zero"};
    shapeParam (amountParam, {{}, "%", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, false});
    shapeMeasureLength (lengthParam);

    // Listening is set up on the message thread, once it is sure the sequencer still exists.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<SeqMod> (this)]
        {
            // The weak reference is null if the object was deleted before the message arrived.
            // Length is left out, as the slopes do not depend on it.
            if (auto* self = weak.get())
                for (auto* p : {&self->stepsParam, &self->skewParam, &self->slopeShapeParam, &self->amountParam,
                                &self->destParam})
                    p->addChangeListener (self);
        });

    // The ring is all zeros here, but this also sets currentShape and currentDest from the
    // parameters.
    rebuildSlopes();
}

SeqMod::~SeqMod()
{
    // If the posted registration has not run yet, there is nothing to remove and these calls do
    // nothing.
    for (auto* p : {&stepsParam, &skewParam, &slopeShapeParam, &amountParam, &destParam})
        p->removeChangeListener (this);
}

void SeqMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildSlopes();
}

float SeqMod::sanitise (double value) noexcept
{
    return std::isfinite (value) ? (float) juce::jlimit (-1.0, 1.0, value) : 0.0f;
}

//==============================================================================
double SeqMod::stepWidth() const noexcept
{
    // The step's share of one cycle, from 1/4 down to 1/64; 16 steps give 0.0625.
    return 1.0 / (double) wholeValueOf (stepsParam, 4, 64);
}

// Takes the phase back to the start of its step and converts that to a point index. With n = 128
// and w = 1/16, phase 0.3 has remainder 0.05, so the start is 0.25 and the index 32. When the
// steps do not divide the ring evenly the index is cut down: step start 0.3 of 10 steps is 38.4,
// hence 38. The final remainder wraps phase 1.0 to point 0. An empty ring or a phase that is not
// finite gives 0.
int SeqMod::stepIndexIn (double phase, int n, double w) const noexcept
{
    if (n <= 0 || !std::isfinite (phase))
        return 0;
    auto r = std::fmod (phase, w);
    if (std::abs (r - w) < snapTolerance)
        r = 0.0;
    const auto index = (long long) ((phase - r) * (double) n);
    return (int) (((index % n) + n) % n);
}

int SeqMod::stepIndexAt (float phase) const
{
    const juce::ScopedLock lock (pointsLock);
    return stepIndexIn (phase, points.size(), stepWidth());
}

float SeqMod::valueAt (float phase) const
{
    const juce::ScopedLock lock (pointsLock);
    return ringValueAt (points.getRawDataPointer(), points.size(), phase);
}

int SeqMod::getNumPoints() const
{
    const juce::ScopedLock lock (pointsLock);
    return points.size();
}

// An index outside the ring gives 0, as juce::Array returns a default value there.
float SeqMod::getPoint (int index) const
{
    const juce::ScopedLock lock (pointsLock);
    return points[index];
}

float SeqMod::getPhase() const
{
    const auto state = getCurrentState();
    return getPhase (state.get());
}

// Chooses between transport and sample clock by the same test as processMod, so the phase shown
// follows the one played. The synced phase needs no state; the free-running one is 0 without it.
float SeqMod::getPhase (const ModState* state) const
{
    const auto timing = TransportTiming::read (sharedData.get());
    const auto measures = measuresOf (lengthParam);
    if (syncParam.getNormalisedValue() != 0.0f)
        return (float) timing.syncedPhase (measures);
    const auto rate = sharedData != nullptr ? (double) sharedData->getCurrentSampleRate() : 0.0;
    return state != nullptr ? (float) timing.clockPhase (rate, measures, state->sampleClock) : 0.0f;
}

//==============================================================================
void SeqMod::rebuildSlopes()
{
    const juce::ScopedLock lock (pointsLock);
    rebuildSlopesLocked();
}

// Works in place: step starts are read but skipped for writing, so the order of the points does
// not matter and repeated rebuilds start from the same values. It must run again whenever a step
// value, the step count or a slope parameter changes.
void SeqMod::rebuildSlopesLocked()
{
    const auto n = points.size();
    if (n == 0)
        return;
    auto* ring = points.getRawDataPointer();

    const auto w = stepWidth();
    currentDest = wholeValueOf (destParam, toNext, toZero);
    currentShape = wholeValueOf (slopeShapeParam, linear, exponential);
    const auto amount = amountParam.getPlainValue();
    const auto skewPercent = skewParam.getPlainValue();
    const auto k = skewParam.getNormalisedValue();
    // Maps the normalised skew 0..1 to -0.1..1.1, a little past both ends. The middle, 0.5, stays
    // 0.5, where bend (0.5) equals tc and the curve is a straight line.
    const auto k2 = 1.2f * k - 0.1f;

    for (int d = 0; d < n; ++d)
    {
        const auto position = (double) d / (double) n;
        auto within = std::fmod (position, w);
        if (std::abs (within - w) < snapTolerance)
            within = 0.0;
        const auto s = position - within;
        const auto cur = stepIndexIn (s, n, w);
        const auto next = stepIndexIn (s + w, n, w);
        // Step starts keep their value. A point can also be the next step's start: with 128 points
        // and 10 steps, point 38 lies at 0.297, still inside step 2, yet step 3 starts at index
        // 38. If next equals cur, the steps are finer than the points and there is no room for a
        // slope.
        if (d == cur || d == next || next == cur)
            continue;

        const auto h = ring[cur];
        auto l = ring[next];
        // The last step ends at the wrap, where next is 0, so n stands in as its end and t keeps
        // rising. For a step from 8 to 16, point 12 has t = 0.5.
        const auto end = next == 0 ? n : next;
        const auto t = (float) (d - cur) / (float) (end - cur);

        switch (currentDest)
        {
            case toPrevious:
            {
                // Adding 1 keeps the phase from going negative: from step 0 of 16 it becomes
                // 0.9375, the start of the last step.
                const auto prev = stepIndexIn (std::fmod (s - w + 1.0, 1.0), n, w);
                l = juce::isPositiveAndBelow (prev, n) ? ring[prev] : 0.0f;
                break;
            }
            case toMax: l = 1.0f; break;
            case toMin: l = -1.0f; break;
            case toZero: l = 0.0f; break;
            default: break;
        }
        // Pulls the destination toward the step's own value: from h = 1 to l = 0, an amount of 50
        // gives l = 0.5, and 0 makes the step flat. Skipping 100 keeps l free of rounding.
        if (amount != 100.0f)
            l = h + (amount / 100.0f) * (l - h);

        const auto tc = juce::jlimit (0.0f, 1.0f, t);
        // A quadratic Bezier from 0 to 1 whose middle control value is c. Values of c outside 0..1
        // make it dip below 0 or rise above 1 on the way.
        const auto bend = [tc] (float c) { return 2.0f * c * (tc - tc * tc) + tc * tc; };
        float v;
        switch (currentShape)
        {
            case bezier: v = h + bend (k2) * (l - h); break;
            // Blends two mirrored bends, moving from the first to the second as t grows, which
            // gives an S-like curve.
            case quad: v = h + (bend (k2) * (1.0f - t) + bend (1.0f - k2) * t) * (l - h); break;
            // The exponent runs from 0.25 to 4 as the skew goes from its lowest to its highest
            // value.
            case exponential: v = h + std::pow (t, 3.75f * k + 0.25f) * (l - h); break;
            // Skew scales the slope from -1 to 3 times, so the line may run away from the
            // destination or past it. At skew 0 it reaches l exactly at t = 1; the clamp below
            // bounds the rest.
            default: v = h + t * (1.0f + 2.0f * skewPercent / 100.0f) * (l - h); break;
        }
        ring[d] = std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
    }
}

void SeqMod::writeValue (float phase, float value)
{
    const juce::ScopedLock lock (pointsLock);
    writeValueLocked (phase, value);
}

void SeqMod::writeValueLocked (float phase, float value)
{
    const auto n = points.size();
    if (n == 0)
        return;
    auto* ring = points.getRawDataPointer();
    const auto w = stepWidth();
    const auto i = stepIndexIn (phase, n, w);
    const auto j = lastWrittenIndex;

    // The last index is checked against n because the ring may have become shorter since that
    // write. With i equal to j there is no way to walk and e would be 0.
    if (interpolateWrites && juce::isPositiveAndBelow (j, n) && i != j)
    {
        // Walk the shorter way round the ring from j toward i; every walked point rewrites its step start.
        const auto distance = std::abs (i - j);
        // With n = 128, j = 120 and i = 8, the distance is 112, more than half the ring, so the
        // walk goes forward over the wrap in e = 16 points.
        const auto forward = (i > j) == (distance <= n / 2);
        const auto e = distance <= n / 2 ? distance : n - distance;
        const auto from = ring[j];
        for (int k = 0;; ++k)
        {
            const auto ratio = (float) k / (float) e;
            if (ratio > 1.0f)
                break;
            const auto point = ((j + (forward ? k : -k)) % n + n) % n;
            const auto r = stepIndexIn ((double) point / (double) n, n, w);
            // Start and end are left out: j keeps its earlier value and i gets the exact one
            // below. If several walked points share a step, the last one decides its value.
            if (r != j && r != i)
                ring[r] = from + (value - from) * ratio;
            if (point == i)
                break;
        }
    }

    ring[i] = value;
    lastWrittenIndex = i;
    // A step value also shapes the slopes of its neighbours, which may lead to it, so the whole
    // ring is worked out again.
    rebuildSlopesLocked();
}

void SeqMod::setInterpolateWrites (bool shouldInterpolate)
{
    const juce::ScopedLock lock (pointsLock);
    interpolateWrites = shouldInterpolate;
    // Forgetting the last index keeps the next interpolated stroke from being joined to the one
    // that ended here.
    if (!shouldInterpolate)
        lastWrittenIndex = -1;
}

// Sets every point, slopes included, and leaves the slopes as they are until the next rebuild.
void SeqMod::fillAll (float value)
{
    const juce::ScopedLock lock (pointsLock);
    juce::FloatVectorOperations::fill (points.getRawDataPointer(), sanitise (value), points.size());
}

void SeqMod::setPoints (const juce::Array<float>& values)
{
    if (values.isEmpty())
        return;
    const juce::ScopedLock lock (pointsLock);
    points.clearQuick();
    for (int i = 0; i < juce::jmin (values.size(), (int) maxPoints); ++i)
        points.add (sanitise (values.getUnchecked (i)));
    // Given values between step starts are replaced by slopes here, so mainly the values at step
    // starts shape the result.
    rebuildSlopesLocked();
}

void SeqMod::setRecordingTarget (MidiParam* target)
{
    if (target != nullptr)
    {
        isRecording = true;
        // Recording stores the distance from this value: with a base of 0.5, moving the target to
        // 0.7 writes 0.2. The base is set before the target because record does nothing while the
        // target is null.
        recordBase = target->getNormalisedValue();
        rangeParam.setPlainValue (1.0f);
        recordTarget = target;
    }
    else
    {
        recordTarget = nullptr;
        isRecording = false;
        const juce::ScopedLock lock (pointsLock);
        // The next recording must not draw a line from the last point of this one.
        lastWrittenIndex = -1;
    }
}

//==============================================================================
void SeqMod::playRun (const ClockRun& run, float* out) const noexcept
{
    // The ring value at phase p interpolates between points floor (x) and the next (point 0 after the last) at
    // x = n * p, which lies within 0..n. The samples between two points share that pair: each such stretch is
    // found once and then filled. The values are clamped to -1..1 afterwards.
    const auto* ring = playCopy.data();
    const auto n = playCount;
    const auto xAt = [&run, n] (int k) noexcept { return (double) n * run.phaseAt (k); };
    for (int k = 0; k < run.length;)
    {
        const auto lower = (int) xAt (k);
        // Phase 1 gives lower = n, and the last point has no right neighbour; both cases read
        // point 0.
        const auto from = ring[lower < n ? lower : 0];
        const auto to = ring[lower + 1 < n ? lower + 1 : 0];
        // The search starts at k + 1, as sample k already belongs to this pair. With 128 points
        // and a phase step of 0.0001, x moves 0.0128 per sample, so about 78 samples share a pair.
        const auto end = firstReaching (xAt, (double) lower + 1.0, k + 1, run.length, (double) n * run.perSample);
        const auto fraction = [&] (double x) noexcept { return (float) (x - (double) lower); };
        if (run.phasesNeedNoClamp (k, end))
            for (; k < end; ++k)
                out[k] = from + (to - from) * fraction ((double) n * run.unclampedPhaseAt (k));
        else
            for (; k < end; ++k)
                out[k] = from + (to - from) * fraction (xAt (k));
    }
    juce::FloatVectorOperations::clip (out, out, -1.0f, 1.0f, run.length);
}

// Renders one block, then publishes it and records. When disabled it returns before touching the
// output or the clock.
void SeqMod::processMod (ModState* state)
{
    if (state == nullptr || !enabled.load (std::memory_order_relaxed) || getModType() == modTypeNone)
        return;

    {
        // The editor holds the ring's lock while it draws: then this block plays the last copy.
        const juce::ScopedTryLock lock (pointsLock);
        // Refusing an empty ring keeps playCount at 1 or more, which playRun relies on when it
        // reads point 0.
        if (lock.isLocked() && !points.isEmpty())
        {
            playCount = juce::jmin (points.size(), (int) maxPoints);
            std::memcpy (playCopy.data(), points.getRawDataPointer(), sizeof (float) * (size_t) playCount);
        }
    }

    const auto numSamples = juce::jmax (0, state->blockSize);
    state->setOutputSize (numSamples);
    // Fetched after the resize, which may move the storage.
    auto* out = state->output.getRawDataPointer();
    const auto bipolar = rangeParam.getNormalisedValue() != 0.0f;
    const auto shaped = [bipolar] (float v) noexcept
    { return bipolar ? v : juce::jlimit (0.0f, 1.0f, (v + 1.0f) * 0.5f); };

    const auto timing = TransportTiming::read (sharedData.get());
    const auto measures = measuresOf (lengthParam);
    const auto rate = sharedData != nullptr ? (double) sharedData->getCurrentSampleRate() : 0.0;

    if (syncParam.getNormalisedValue() != 0.0f)
    {
        // The transport position does not move within a block: one value for the whole block.
        const auto phase = timing.syncedPhase (measures);
        // The sample clock stands still while synced, so free running later resumes where it left
        // off.
        juce::FloatVectorOperations::fill (out, shaped (ringValueAt (playCopy.data(), playCount, phase)), numSamples);
        state->position = (float) phase;
    }
    else if (rate > 0.0)
    {
        forEachClockRun (timing.samplesPerCycle (rate, measures), state->sampleClock, numSamples,
                         [&] (const ClockRun& run) { playRun (run, out + run.start); });
        // Does in bulk what shaped does to one value: -0.5 becomes 0.25.
        if (!bipolar)
        {
            // As unipolar, over the block.
            juce::FloatVectorOperations::add (out, 1.0f, numSamples);
            juce::FloatVectorOperations::multiply (out, 0.5f, numSamples);
            juce::FloatVectorOperations::clip (out, out, 0.0f, 1.0f, numSamples);
        }
        // Advanced after rendering, so position is the phase at which the next block begins.
        state->sampleClock += (juce::uint64) numSamples;
        state->position = (float) timing.clockPhase (rate, measures, state->sampleClock);
    }
    else
    {
        // Without a sample rate no phase can be computed; the block holds the value at phase 0
        // while the clock goes on counting.
        juce::FloatVectorOperations::fill (out, shaped (ringValueAt (playCopy.data(), playCount, 0.0)), numSamples);
        state->sampleClock += (juce::uint64) numSamples;
        state->position = 0.0f;
    }

    publishValue (state);
    // Comes last because it writes at the position set above. What it writes is heard in the next
    // block at the earliest, once the ring is copied again.
    record (*state);
}

void SeqMod::record (ModState& state)
{
    auto* target = recordTarget.get();
    if (!isRecording || target == nullptr)
        return;
    auto* vo = target->getValueObject();

    if (target->isInGesture())
    {
        const auto offset = target->getNormalisedValue() - recordBase;
        // The editor may hold the ring: then this block's write is skipped.
        const juce::ScopedTryLock lock (pointsLock);
        if (lock.isLocked())
        {
            writeValueLocked (state.position, offset);
            // The phase may pass 1 here; stepIndexIn wraps it to the first step.
            if (state.blockSize == 0)
                writeValueLocked (state.position + (float) stepWidth(), offset);
        }
        if (vo != nullptr)
            vo->stepMark = true;
        // Set even if the lock was busy, so the end of the gesture still restores the target.
        recordingGestureOpen = true;
    }
    else if (recordingGestureOpen)
    {
        // Once per gesture: the target returns to where the recording started. No notification from here.
        recordingGestureOpen = false;
        if (target->getNormalisedValue() != recordBase)
            target->setNormalisedValue (recordBase, false, 0.0);
        if (vo != nullptr)
            vo->stepMark = false;
    }
}

//==============================================================================
void SeqMod::saveToTree (juce::ValueTree tree)
{
    for (auto* p : {&stepsParam, &slopeShapeParam, &skewParam, &destParam, &amountParam, &lengthParam, &rangeParam,
                    &syncParam})
        p->saveState (tree);

    juce::String text;
    {
        const juce::ScopedLock lock (pointsLock);
        // A value takes at most 8 characters with its separator, as in "-1.0000 ".
        text.preallocateBytes ((size_t) points.size() * 8);
        for (int i = 0; i < points.size(); ++i)
        {
            if (i > 0)
                text << ' ';
            text << juce::String::formatted ("%.4f", (double) points.getUnchecked (i));
        }
    }
    tree.setProperty ("autoData", text, nullptr);
}

void SeqMod::loadFromTree (juce::ValueTree tree)
{
    // If the thread is told to stop after this call, the sequencer's own parameters and ring keep
    // their current values.
    AutoMod::loadFromTree (tree);
    if (juce::Thread::currentThreadShouldExit())
        return;

    for (auto* p : {&stepsParam, &slopeShapeParam, &skewParam, &destParam, &amountParam, &rangeParam, &syncParam})
        p->loadState (tree);

    // A tree with a "Len" child but none under the current key gets a copy under that key, so
    // loadState finds it. ValueTree shares its data, so the caller's tree gains this child too.
    if (!tree.getChildWithName (lengthParam.getTreeKey()).isValid())
        if (const auto older = tree.getChildWithName ("Len"); older.isValid())
        {
            juce::ValueTree length (lengthParam.getTreeKey());
            length.copyPropertiesAndChildrenFrom (older, nullptr);
            tree.appendChild (length, nullptr);
        }
    lengthParam.loadState (tree);

    // At most maxPoints values; extra tokens or elements are ignored.
    juce::Array<float> values;
    const auto stored = tree.getProperty ("autoData");
    if (const auto* array = stored.getArray())
    {
        for (int i = 0; i < juce::jmin (array->size(), (int) maxPoints); ++i)
            values.add (sanitise ((double) array->getReference (i)));
    }
    else if (const auto text = stored.toString(); !stored.isArray() && text.isNotEmpty())
    {
        auto start = text.getCharPointer();
        while (values.size() < maxPoints)
        {
            auto end = start;
            while (!end.isEmpty() && *end != ' ')
                ++end;
            // Text that is not a number reads as 0, and so does the empty token between two
            // spaces: "0.5 -2 x" gives 0.5, -1 and 0.
            values.add (sanitise (juce::String (start, end).getDoubleValue()));
            // Stops at the terminator, before end + 1 would step past it.
            if (end.isEmpty())
                break;
            start = end + 1;
        }
    }

    // Without stored values the ring keeps its length and becomes zero; setPoints then ignores the
    // empty array, and the last call rebuilds the slopes from the parameters loaded above.
    if (values.isEmpty())
        fillAll (0.0f);
    setPoints (values);
    rebuildSlopes();
}

juce::Component* SeqMod::createModUI()
{
    // Nothing here keeps the pointer, so the caller has to own the component.
    return new SeqModUI (this);
}

juce::Array<MidiParam*> SeqMod::getParams()
{
    auto list = AutoMod::getParams();
    list.addArray (juce::Array<MidiParam*> { &stepsParam, &slopeShapeParam, &skewParam, &destParam, &amountParam, &lengthParam });
    return list;
}
