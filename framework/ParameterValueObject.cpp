/*
 * Holds one parameter's value and turns it into per-sample data for audio blocks, along with its
 * ranges, units, quantising and change notices. Timed values go through a sorted queue under a
 * spin lock; getValueBuffer drains it and smooths the jumps with a short ramp. Audio modulation
 * takes a separate path: prepareAudioModBuffer clears the block, renderPerSampleValues adds the
 * offsets to the value, and getRenderedPerSampleValues hands out the result. The free, beat and
 * pitch modes each keep a record of range, units and default, and the quantisation setters switch
 * between them. A modulation reset is only flagged by the requester and carried out by the next of
 * the three modulation calls.
 */
#include "framework/ParameterValueObject.h"

#include "framework/AudioCallbackScope.h"
#include "framework/PolledRequest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
constexpr float zeroSnap = 1.0e-8f;
constexpr double rampSeconds = 0.0005;

// Different unless the two are equal within float precision (or both tiny); plain inequality for
// anything that is not finite.
bool differs (float a, float b) noexcept
{
    // With an infinity on one side the relative test below would compare infinity with infinity
    // and report no difference. NaN differs from everything here, itself included.
    if (!std::isfinite (a) || !std::isfinite (b))
        return a != b;

    const auto diff = std::abs (a - b);
    // The tolerance scales with the larger magnitude: near 1000, a gap of up to about 0.00012
    // counts as equal.
    return diff > std::numeric_limits<float>::min() &&
           diff > std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

juce::NormalisableRange<float> makeRange (float start, float end)
{
    return {start, end};
}
} // namespace

//==============================================================================
bool ParameterValueObject::TimedQueue::insert (TimedValue entry) noexcept
{
    // The caller must hold queueLock, as pushTimedValue does. A full queue refuses the entry and
    // stays as it was.
    const auto count = size();
    if (count >= capacity)
        return false;

    int pos = count;
    // Later entries shift up one slot until the new one fits: adding time 5 to 3, 7 moves 7 and
    // puts 5 in slot 1. The strict comparison keeps entries with equal times in the order they
    // were pushed.
    while (pos > 0 && entries[(size_t)pos - 1].time > entry.time)
    {
        entries[(size_t)pos] = entries[(size_t)pos - 1];
        --pos;
    }
    entries[(size_t)pos] = entry;
    // The count is published last, once the new entry is in its slot.
    numEntries.store (count + 1, std::memory_order_release);
    return true;
}

void ParameterValueObject::TimedQueue::removeFirst (int count) noexcept
{
    const auto total = size();
    // A count of 0 leaves the queue unchanged, and one beyond the size empties it.
    count = juce::jlimit (0, total, count);
    for (int i = count; i < total; ++i)
        entries[(size_t)(i - count)] = entries[(size_t)i];
    numEntries.store (total - count, std::memory_order_release);
}

//==============================================================================
ParameterValueObject::ParameterValueObject()
{
    // Sized up front so that getValueBuffer need not allocate for blocks of up to maxBlockSize
    // samples.
    valueBuffer.resize ((size_t)maxBlockSize, 0.0f);

    fills[0] = juce::FillType (juce::Colours::transparentBlack);
    fills[1] = juce::FillType (juce::Colours::white);
    fills[2] = juce::FillType (juce::Colours::transparentBlack);
    fills[3] = juce::FillType (juce::Colours::white);

    auto& free = getModeRecord (FREE);
    free.maxRange = free.currentRange = makeRange (0.0f, 1.0f);

    auto& beat = getModeRecord (BEAT);
    beat.maxRange = beat.currentRange = makeRange (0.015625f, 4.0f);
    beat.units = "meas";

    auto& pitch = getModeRecord (PITCH);
    pitch.maxRange = pitch.currentRange = makeRange (-24.0f, 24.0f);
    pitch.units = "semis";
}

ParameterValueObject::~ParameterValueObject()
{
    // A callback still queued would otherwise reach an object that is being destroyed.
    cancelPendingUpdate();
    // Weak references must read null before the members start to go.
    masterReference.clear();
}

// Any mode other than PITCH or BEAT falls into the free slot, so the index stays within 0 to 2.
size_t ParameterValueObject::recordIndex (RangeMode mode) noexcept
{
    switch (mode)
    {
        case PITCH:
            return 0;
        case BEAT:
            return 2;
        case FREE:
        default:
            return 1;
    }
}

ParameterValueObject::ModeRecord& ParameterValueObject::getModeRecord (RangeMode mode) noexcept
{
    return modes[recordIndex (mode)];
}

const ParameterValueObject::ModeRecord& ParameterValueObject::getModeRecord (RangeMode mode) const noexcept
{
    return modes[recordIndex (mode)];
}

//==============================================================================
void ParameterValueObject::storeValue (float x)
{
    // Values within 1e-8 of zero become exactly 0, so tiny residues do not linger. NaN fails both
    // comparisons and is stored as it is.
    if (x >= -zeroSnap && x <= zeroSnap)
        x = 0.0f;

    value.store (x, std::memory_order_relaxed);
    lastChangeMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

void ParameterValueObject::setValueAtTime (float x, bool notify)
{
    // An unchanged value neither updates the change time nor calls listeners. The test sees x
    // before the snap to zero, so 5e-9 on top of a stored 0 still notifies.
    if (x == getValue())
        return;

    storeValue (x);

    if (notify)
        notifyListeners (true);
}

//==============================================================================
void ParameterValueObject::pushTimedValue (float newValue, float time)
{
    // NaN compares false with every time, so a queued one would break the sorted order that insert
    // relies on.
    if (std::isnan (time))
        return;

    const juce::SpinLock::ScopedLockType lock (queueLock);

    // When the queue is full the new value is dropped, and the visible value and change time stay
    // as they were.
    if (!queue.insert ({newValue, (double)time}))
        return;

    // The visible value is that of the latest time, not of the latest push: pushing 0.2 for time
    // 10 while 0.9 waits at time 50 leaves 0.9. Listeners are not called from here.
    value.store (queue[queue.size() - 1].value, std::memory_order_relaxed);
    lastChangeMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

void ParameterValueObject::reserveValueBuffer (int numSamples)
{
    // The count must not be negative, since the cast would make it huge; getValueBuffer clamps
    // before calling. Growing keeps the samples already held, but may move the buffer and
    // invalidate pointers returned earlier.
    if ((size_t)numSamples > valueBuffer.size())
        valueBuffer.resize ((size_t)numSamples, 0.0f);
}

// Returns a pointer into valueBuffer, which the next call may overwrite. oneValue becomes true
// only when the whole block holds a single value, so the caller can then use the first sample
// alone.
const float* ParameterValueObject::getValueBuffer (int numSamples, int sampleRate, bool* oneValue)
{
    numSamples = juce::jmax (0, numSamples);
    if (oneValue != nullptr)
        *oneValue = false;

    // Any growth happens before the spin lock is taken, so a pushing thread never waits on an
    // allocation.
    reserveValueBuffer (numSamples);

    // Take the entries this block will consume out of the queue in one short hold of the lock (none when the
    // queue is empty). Which entries are consumed, and at which sample, depends only on their times: at most
    // one per sample, each at the first sample at or after its time.
    int numDue = 0;
    if (!queue.isEmptyWithoutLock())
    {
        const juce::SpinLock::ScopedLockType lock (queueLock);

        // Times are sample positions within this block; entries before sample 0 are dropped
        // without reaching the ramp.
        int negatives = 0;
        while (negatives < queue.size() && queue[negatives].time < 0.0)
            ++negatives;
        queue.removeFirst (negatives);

        if (!queue.isEmpty() && queue[0].time >= (double)numSamples)
            queue.removeFirst();

        int sample = -1;
        while (numDue < queue.size())
        {
            // Rounds up to a whole sample, but at least one past the previous entry: times 2.3,
            // 2.6 and 5 fall on samples 3, 4 and 5. An entry pushed past the end of the block
            // stays in the queue.
            const auto due = juce::jmax ((double)(sample + 1), std::ceil (queue[numDue].time));
            if (due >= (double)numSamples)
                break;

            sample = (int)due;
            dueEntries[(size_t)numDue] = {queue[numDue].value, due};
            ++numDue;
        }
        queue.removeFirst (numDue);
    }

    // A new sample rate ends any running ramp at its target and recomputes the length: 44100 Hz
    // gives 22.05, so 22 samples. Below 2000 Hz the length is 0 and values jump.
    if ((double)sampleRate != rampSampleRate)
    {
        rampSampleRate = (double)sampleRate;
        rampLength = (int)std::floor ((double)sampleRate * rampSeconds);
        rampCurrent = rampTarget;
        rampRemaining = 0;
    }

    auto* out = valueBuffer.data();
    int next = 0;

    // Nothing due and no ramp running: the block holds the target throughout, and the buffer may hold it
    // already from the blocks before.
    if (numDue == 0 && rampRemaining <= 0)
    {
        // heldValueCount is how many leading samples already hold rampTarget. Comparing bits lets
        // a NaN target match itself, where a float comparison would force a refill on every block.
        if (heldValueCount > 0 && std::bit_cast<juce::uint32> (out[0]) != std::bit_cast<juce::uint32> (rampTarget))
            heldValueCount = 0;
        // Only the missing tail is written: after a block of 256, one of 512 fills samples 256 to
        // 511, and a later one of 128 fills nothing.
        if (heldValueCount < numSamples)
        {
            juce::FloatVectorOperations::fill (out + heldValueCount, rampTarget, numSamples - heldValueCount);
            heldValueCount = numSamples;
        }
        if (oneValue != nullptr)
            *oneValue = true;
        return out;
    }

    // The loop below overwrites the buffer with changing values, so the next steady block must
    // fill it afresh.
    heldValueCount = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        if (next < numDue && (int)dueEntries[(size_t)next].time == i)
        {
            const auto v = dueEntries[(size_t)next].value;
            ++next;

            // Repeating the current target does not restart the ramp.
            if (differs (v, rampTarget))
            {
                rampTarget = v;
                if (rampLength > 0)
                {
                    rampRemaining = rampLength;
                    // The ramp starts from the level reached so far, so a value arriving in
                    // mid-ramp bends the curve instead of making it jump.
                    rampStep = (v - rampCurrent) / (float)rampLength;
                }
                else
                {
                    rampCurrent = v;
                    rampRemaining = 0;
                }
            }
        }

        if (rampRemaining > 0)
        {
            --rampRemaining;
            // The last step takes the target itself, so rounding errors from the repeated
            // additions do not remain.
            rampCurrent = rampRemaining > 0 ? rampCurrent + rampStep : rampTarget;
            out[i] = rampCurrent;
        }
        else
        {
            out[i] = rampTarget;
        }
    }

    return out;
}

//==============================================================================
void ParameterValueObject::setModeRange (RangeMode mode, juce::NormalisableRange<float> range, int baseKey,
                                         bool offersBaseKey)
{
    // Replaces both the full and the current range, which undoes any narrowing. The base key
    // arguments count only for PITCH; free mode keeps its units.
    auto& record = getModeRecord (mode);

    if (mode == PITCH)
    {
        record.configured = true;
        record.units = "semis";
        record.baseKey = baseKey;
        record.offersBaseKey = offersBaseKey;
    }
    else if (mode == BEAT)
    {
        record.configured = true;
        record.units = "meas";
    }

    record.maxRange = range;
    record.currentRange = range;
}

void ParameterValueObject::setRanges (float start, float end)
{
    auto& record = getActiveRecord();
    // Only the ends change, so both ranges keep their skew.
    record.maxRange.start = record.currentRange.start = start;
    record.maxRange.end = record.currentRange.end = end;
}

void ParameterValueObject::setCurrentRange (float start, float end)
{
    // The value is not moved into the new range here; clampToCurrentRange does that.
    auto& range = getActiveRecord().currentRange;
    range.start = start;
    range.end = end;
}

void ParameterValueObject::resetCurrentRange()
{
    auto& record = getActiveRecord();
    record.currentRange = record.maxRange;
}

void ParameterValueObject::setSkew (double skew)
{
    // Only the full range changes; the current range keeps its old skew until resetCurrentRange
    // copies the full one over it.
    getActiveRecord().maxRange.skew = (float)skew;
}

//==============================================================================
void ParameterValueObject::clampToCurrentRange()
{
    const auto& range = getCurrentRange();
    const auto s = range.start, e = range.end;
    const auto current = getValue();
    // If the end lies below the start, the upper bound becomes the start, so a range of 1 to 0
    // turns every ordinary value into 1.
    const auto v = current < s ? s : juce::jmin (current, juce::jmax (s, e));

    if (v != current)
    {
        storeValue (v);
        notifyListeners (true);
    }
}

void ParameterValueObject::setBeatQuantisation (int type)
{
    // Type 6 only turns on whole-number steps; mode, units and the beat type stay as they are.
    if (type == 6)
    {
        integerSteps = true;
        return;
    }

    beatQuantisation = type;
    juce::String u;

    if (type == 0)
    {
        activeMode = FREE;
        u = getModeRecord (FREE).units;
    }
    else
    {
        activeMode = BEAT;
        auto& beat = getModeRecord (BEAT);
        beat.configured = true;
        // A mask of 1 means no pitch quantising, so the two kinds are not active together after
        // this.
        pitchMask = 1;
        // Written directly because setUnits leaves the record alone when the unit shown is already
        // the same.
        beat.units = "meas";
        u = "meas";
    }

    // activeMode must be set by now, as setUnits writes into the active record and the clamp uses
    // the new mode's range: a pitch of 7 becomes 4 under the initial beat range.
    setUnits (u);
    clampToCurrentRange();
}

void ParameterValueObject::setPitchQuantisation (int mask)
{
    pitchMask = mask;

    // Bit n allows the pitch n semitones above the base key; the value 1 is taken as "off" rather
    // than as base key only.
    if (mask == 1)
    {
        activeMode = FREE;
        setUnits (getModeRecord (FREE).units);
    }
    else
    {
        auto& pitch = getModeRecord (PITCH);
        pitch.configured = true;
        activeMode = PITCH;
        pitch.units = "semis";
        setUnits ("semis");
        pitch.currentRange.start = pitch.maxRange.start;
        pitch.currentRange.end = pitch.maxRange.end;
        // quantise tries the beat type first, so it must be 0 for the pitch mask to take effect.
        beatQuantisation = 0;
    }

    clampToCurrentRange();
}

void ParameterValueObject::setBaseKey (int key)
{
    // Goes to the pitch record whatever mode is active, and does not requantise the current value.
    getModeRecord (PITCH).baseKey = key;
}

float ParameterValueObject::quantise (float x) const
{
    if (!std::isfinite (x))
        return x;

    if (beatQuantisation != 0)
        return quantiseToBeat (x, beatQuantisation);

    if (pitchMask < 2)
        return x;

    // The pitch of class 0 at or below x: the base key moved down by whole octaves.
    const auto baseKey = (double)getModeRecord (PITCH).baseKey;
    // Lowering the base by whole octaves keeps d - off at 0 or above, so e is 0 to 11 and valid as
    // a shift. With base 2 and x = 1, off is -10 and e is 11.
    const auto off = (double)x < baseKey ? baseKey - 12.0 * std::ceil ((baseKey - (double)x) / 12.0) : baseKey;

    const auto d = std::trunc ((double)x);
    const auto e = (int)std::fmod (d - off, 12.0);

    int f = -1;
    // Looks upward for the next allowed pitch. With mask 145 (bits 0, 4 and 7) and base 0, 5.8 is
    // cut to 5 and moves up to 7, while 4.9 is cut to 4 and stays there.
    for (int bit = e; bit < 31; ++bit)
        if ((pitchMask >> bit) & 1)
        {
            f = bit;
            break;
        }

    if (f < 0)
    {
        // Nothing allowed above, so it takes the lowest allowed pitch an octave up: with the same
        // mask, 9 becomes 12.
        for (int bit = 0; bit < 31; ++bit)
            if ((pitchMask >> bit) & 1)
            {
                f = bit + 12;
                break;
            }
    }

    if (f < 0)
        return x;

    return (float)(d + f - e);
}

float ParameterValueObject::quantiseToBeat (float x, int type)
{
    auto a = std::abs (x);
    // Magnitudes below 1/256 count as zero, which also keeps log2 away from 0. Types 2 to 5 then
    // return 0.
    if (a < 0.00390625f)
        a = 0.0f;

    // The nearest power of two on a logarithmic scale: 0.3 gives 0.25.
    const auto p0 = a > 0.0f ? std::exp2 (std::round (std::log2 (a))) : 0.0f;
    auto p = p0;
    float result = x;

    switch (type)
    {
        case 2:
            // Past 1.1 times the power, the next one up is the better base: 0.3 exceeds 0.275, so
            // p becomes 0.5 and the result 0.375, while 0.2 keeps 0.25 and gives 0.1875.
            if (a > 1.1f * p)
                p *= 2.0f;
            result = 0.75f * p;
            break;
        case 3:
            result = p;
            break;
        case 4:
            if (a > 1.1f * p)
                p *= 2.0f;
            result = 2.0f * p / 3.0f;
            break;
        case 5:
            if (a >= 1.1f * p)
                p *= 2.0f;
            // Picks among two thirds, three quarters and the whole of p. With p at 0.5 the limits
            // are 0.34 and 0.4, so 0.3 gives 0.333, 0.38 gives 0.375 and 0.45 gives 0.5.
            if (a <= 0.68f * p)
                result = 2.0f * p / 3.0f;
            else if (a <= 0.8f * p)
                result = 0.75f * p;
            else
                result = p;
            break;
        default:
            return x;
    }

    return x < 0.0f ? -result : result;
}

//==============================================================================
void ParameterValueObject::setUnits (const juce::String& u)
{
    if (u != units)
    {
        units = u;
        // The units belong to the mode they are set in: a beat or pitch unit never becomes the free mode's.
        getActiveRecord().units = u;

        // The kind lets readers tell units apart without touching the string. The match is exact
        // and case-sensitive, and unknown units become other.
        auto kind = UnitKind::other;
        if (u == "ms")
            kind = UnitKind::milliseconds;
        else if (u == "meas")
            kind = UnitKind::measures;
        else if (u == "dB")
            kind = UnitKind::decibels;
        else if (u == "%")
            kind = UnitKind::percent;
        else if (u == "Hz")
            kind = UnitKind::hertz;
        else if (u == "semis")
            kind = UnitKind::semitones;
        else if (u == "sec")
            kind = UnitKind::seconds;
        unitKind.store (kind, std::memory_order_relaxed);
    }
}

const ParameterValueObject::ModeRecord& ParameterValueObject::getDefaultRecord() const noexcept
{
    // The choice follows the quantisers, not activeMode, and beat comes before pitch.
    return getModeRecord (beatQuantisation != 0 ? BEAT : (pitchMask == 1 ? FREE : PITCH));
}

void ParameterValueObject::setDefaultValue (float x, bool isNormalised)
{
    if (!isNormalised)
    {
        const auto& range = getMaxRange();
        // Defaults are stored as a linear 0 to 1 fraction that ignores the skew: 0 in a range of
        // -24 to 24 is stored as 0.5. The range must not have zero width.
        x = (x - range.start) / (range.end - range.start);
    }

    getModeRecord (beatQuantisation != 0 ? BEAT : (pitchMask == 1 ? FREE : PITCH)).defaultValue = x;
}

float ParameterValueObject::getDefaultValue() const
{
    // This is the stored fraction, not a value in the parameter's units.
    return getDefaultRecord().defaultValue;
}

//==============================================================================
void ParameterValueObject::prepareAudioModBuffer (int n)
{
    n = juce::jlimit (0, maxBlockSize, n);
    applyPendingReset();

    // The first call allocates the full capacity whatever n is, so later and larger blocks need no
    // allocation.
    if (audioModBuffer == nullptr)
    {
        audioModBuffer.calloc ((size_t)maxBlockSize);
        audioModCapacity = maxBlockSize;
    }

    // Offsets are added up from zero in each block, and clearing the flag lets
    // renderPerSampleValues run again.
    std::fill_n (audioModBuffer.get(), n, 0.0f);
    perSampleRendered = false;
}

// Needs prepareAudioModBuffer first in each block; a second call in the same block does nothing.
void ParameterValueObject::renderPerSampleValues (int n)
{
    // A reset asked for during this block's pass leaves the block unmodulated.
    if (applyPendingReset() || !acceptsAudioMod || audioModBuffer == nullptr || perSampleRendered)
        return;

    n = juce::jlimit (0, maxBlockSize, n);

    if (perSampleValues == nullptr)
        perSampleValues.calloc ((size_t)maxBlockSize);

    // Records about eight history points per block: 512 samples give a step of 64, and blocks
    // shorter than 16 record every sample.
    const int historyStep = juce::jmax (1, n / 8);
    // Both start at 0, so the maximum is never negative and the minimum never positive.
    float maxMod = 0.0f, minMod = 0.0f;
    const auto& range = getMaxRange();
    const auto u0 = range.convertTo0to1 (getValue());

    for (int i = 0; i < n; ++i)
    {
        auto m = audioModBuffer[i];
        // A non-finite offset counts as none, which keeps it out of the history, the extremes and
        // the output.
        if (!std::isfinite (m))
            m = 0.0f;

        if (i % historyStep == 0)
        {
            const auto written = modHistoryIndex.load (std::memory_order_relaxed);
            modHistory[(size_t)(written % historySize)] = m;
            modHistoryIndex.store (nextHistoryCount (written), std::memory_order_relaxed);
        }

        maxMod = juce::jmax (maxMod, m);
        minMod = juce::jmin (minMod, m);

        // Offsets are added on the 0 to 1 scale and clamped there: in an unskewed range of -24 to
        // 24, a value of 0 with an offset of 0.25 gives 12.
        perSampleValues[i] = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, u0 + m));
    }

    audioModMax.store (maxMod);
    audioModMin.store (minMod);
    perSampleRendered = true;
}

int ParameterValueObject::nextHistoryCount (int count) noexcept
{
    // The count keeps growing so readers can tell how many entries exist; it wraps to 64 plus its ring
    // position at a large multiple of 64, so it never falls back below a full ring.
    const auto next = count + 1;
    // At the wrap the remainder is 0, so the count becomes 64 and the next entry still goes to
    // slot 0.
    return next >= historyCountWrap ? historySize + next % historySize : next;
}

void ParameterValueObject::resetModulation()
{
    audioModMax.store (0.0f);
    audioModMin.store (0.0f);
    modHistoryIndex.store (0, std::memory_order_relaxed);
    // The sample buffers are not atomic, so they are left to the modulation calls, which clear
    // them when they see this flag.
    modulationResetPending.store (true, std::memory_order_release);
}

bool ParameterValueObject::applyPendingReset() noexcept
{
    // The plain load spares the usual case an exchange; the exchange lets just one caller carry
    // out a request.
    if (!modulationResetPending.load (std::memory_order_relaxed) || !modulationResetPending.exchange (false, std::memory_order_acquire))
        return false;

    // Cleared again because a block rendered since the request may have written new entries and
    // extremes.
    modHistoryIndex.store (0, std::memory_order_relaxed);
    modHistory.fill (0.0f);
    audioModMax.store (0.0f);
    audioModMin.store (0.0f);

    if (audioModBuffer != nullptr)
        std::fill_n (audioModBuffer.get(), audioModCapacity, 0.0f);
    if (perSampleValues != nullptr)
        std::fill_n (perSampleValues.get(), maxBlockSize, 0.0f);

    perSampleRendered = false;
    return true;
}

const float* ParameterValueObject::getRenderedPerSampleValues() noexcept
{
    applyPendingReset();
    // Null means this block has no modulated values, which is also the answer when a reset has
    // just been applied.
    return perSampleRendered ? perSampleValues.get() : nullptr;
}

void ParameterValueObject::clearModBuffer (int n)
{
    publishedModOffset.store (0.0f);
    std::fill_n (modBuffer.begin(), juce::jlimit (0, maxBlockSize, n), 0.0f);
}

void ParameterValueObject::publishModOffset()
{
    const auto offset = modOffset.load();
    // An unchanged offset is not written again.
    if (publishedModOffset.load() != offset)
        publishedModOffset.exchange (offset);
}

//==============================================================================
void ParameterValueObject::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void ParameterValueObject::removeListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.remove (listener);
}

void ParameterValueObject::notifyListeners (bool synchronous)
{
    if (synchronous)
    {
        // Runs on the calling thread, and the listeners have finished when this returns.
        listeners.call ([this] (Listener& l) { l.valueObjectChanged (*this); });
    }
    else if (onMessageThreadProper())
    {
        // Several changes before the message loop runs merge into one callback.
        triggerAsyncUpdate();
    }
    else
    {
        // Posting a message can block, so other threads only leave a flag and a request. The flag
        // is set first, so whoever serves the request finds it.
        notificationPending.store (true);
        if (auto* handOff = notificationHandOff.load())
            handOff->request();
    }
}

void ParameterValueObject::handleAsyncUpdate()
{
    // Already on the message thread, so the deferred notice is delivered directly.
    notifyListeners (true);
}

//==============================================================================
void ParameterValueObject::setColour (juce::Colour c, bool sameForSecondFill)
{
    colour = c;
    fills[3] = juce::FillType (c);
    // Unless both fills are to match, the second gets a third of the colour's alpha.
    fills[1] = juce::FillType (sameForSecondFill ? c : c.withMultipliedAlpha (0.33f));
}
