// The deck's per-sample gain from the crossfader: the curve, the offset and the deck's output "Volume".
#include "deck/Turntable.h"

#include "deck/CrossfadeCurve.h"
#include "deck/TurntableManager.h"
#include "framework/MidiParam.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Where crossfader position x stands on deck k's fade (t, 0..1), for the curve's gain of it.
float curveInput (float x, int deckIndex, float o) noexcept
{
    if (x < 0.001f)
        x = 0.0f;

    float t = 0.0f;
    if (deckIndex == 0)
    {
        if (x > o)
            t = (x - o) / (1.0f - o);
        if (o == 1.0f && x == 1.0f)
            t = 1.0f;
    }
    else if (deckIndex == 1)
    {
        const auto y = 1.0f - x;
        if (y > o)
            t = (y - o) / (1.0f - o);
        if (o == 1.0f && x == 0.0f)
            t = 1.0f;
    }
    return t;
}

// The moving and the still crossfader take the same gain at the same place, so that a crossfader coming to
// rest lets the smoother settle.
float curveGain (float x, int deckIndex, float o, float c) noexcept
{
    return CrossfadeCurve::approxGain (curveInput (x, deckIndex, o), c);
}

float volumeGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// Whether every later sample of the block equals its first one (a NaN equals nothing): four at a time, with no
// branch but one per group of sixteen.
bool holdsOneValue (const float* a, int n) noexcept
{
    int i = 1;
#if defined(__SSE2__)
    const auto a0 = _mm_set1_ps (a[0]);
    for (; i + 16 <= n; i += 16)
    {
        auto same = _mm_cmpeq_ps (_mm_loadu_ps (a + i), a0);
        for (int k = 4; k < 16; k += 4)
            same = _mm_and_ps (same, _mm_cmpeq_ps (_mm_loadu_ps (a + i + k), a0));
        if (_mm_movemask_ps (same) != 0xf)
            return false;
    }
#endif
    bool same = true;
    for (; i < n; ++i)
        same &= a[i] == a[0];
    return same;
}

// The same for a block its producer says holds one value (bit for bit): only a NaN there still counts as changing.
bool holdsOneValue (const float* a, int n, bool producerSaysHeld) noexcept
{
    return producerSaysHeld ? (n == 1 || a[0] == a[0]) : holdsOneValue (a, n);
}

juce::uint32 bitsOf (float x) noexcept
{
    return std::bit_cast<juce::uint32> (x);
}

// The display values of a block, handed to the queue in writes of at most `chunk` values: the queue keeps
// the same values as one push each would (a write keeps the oldest values that fit).
class DisplayReport
{
public:
    explicit DisplayReport (LockFreeQueue& q) noexcept : queue (q) {}
    ~DisplayReport() { flush(); }

    void add (float value) noexcept
    {
        values[count++] = value;
        if (count == chunk)
            flush();
    }
    void addCopies (float value, int copies) noexcept
    {
        for (; copies > 0; --copies)
            add (value);
    }

private:
    void flush() noexcept
    {
        queue.pushSamples (values, count);
        count = 0;
    }

    static constexpr int chunk = 128; // below the queue's capacity
    LockFreeQueue& queue;
    float values[chunk];
    int count = 0;
};
} // namespace

void Turntable::computeCrossfadeGain (const float* crossfader, int n, bool crossfaderHoldsOneValue)
{
    float o = 0.6f, c = 4.5f;
    if (owner != nullptr)
    {
        o = owner->getOffsetParam().getPlainValue();
        c = owner->getCurveParam().getPlainValue();
    }

    if ((int)gainBuffer.size() < n)
        gainBuffer.resize ((size_t)n); // only when a caller skips the framework's block split

    const float* volume = nullptr;
    bool volumeHoldsOneValue = false;
    if (auto* object = getOutputStrip().getVolume().getValueObject())
        volume = object->getValueBuffer (n, (int)sampleRate, &volumeHoldsOneValue);
    if (volume == nullptr || n <= 0)
        return;

    const auto k = getDeckIndex();
    auto* gain = gainBuffer.data();

    // The display gets the crossfader gain whenever the reported gain (volume times crossfader) changes, and
    // at every 100th sample of the block.
    DisplayReport report (*crossfadeQueue);

    // Still: one crossfader and one volume value for the whole block, and the smoother already there.
    const auto still = holdsOneValue (crossfader, n, crossfaderHoldsOneValue)
                       && holdsOneValue (volume, n, volumeHoldsOneValue);

    if (still)
    {
        auto& held = heldGains;
        if (!held.curveKnown || held.x != bitsOf (crossfader[0]) || held.offset != bitsOf (o)
            || held.curve != bitsOf (c))
        {
            held.x = bitsOf (crossfader[0]);
            held.offset = bitsOf (o);
            held.curve = bitsOf (c);
            held.curveGain = curveGain (crossfader[0], k, o, c);
            held.curveKnown = true;
        }
        const auto g = held.curveGain;
        gainSmoother.setTargetValue (g);
        if (!gainSmoother.isSmoothing())
        {
            if (!held.volumeKnown || held.volume != bitsOf (volume[0]))
            {
                held.volume = bitsOf (volume[0]);
                held.volumeGain = volumeGain (volume[0]);
                held.volumeKnown = true;
            }
            const auto m = held.volumeGain;
            const auto s = gainSmoother.getCurrentValue();
            const auto value = s * m;
            if (held.gainBufferHeld > 0 && bitsOf (gain[0]) != bitsOf (value))
                held.gainBufferHeld = 0;
            if (held.gainBufferHeld < n)
            {
                juce::FloatVectorOperations::fill (gain + held.gainBufferHeld, value, n - held.gainBufferHeld);
                held.gainBufferHeld = n;
            }
            // Sample 0 always reports; after it the reported gain is unchanged (unless it is NaN, which differs
            // from itself), so only the 100th samples report.
            const auto reported = m * g;
            report.addCopies ((2.0f * g - 1.0f) * 0.9f, reported == reported ? (n + 99) / 100 : n);
            lastReportedGain = reported;
            return;
        }
    }

    heldGains.gainBufferHeld = 0;

    // Moving: where the crossfader stands on the fade, then the curve's gain of it four samples at a time
    // (gainBuffer holds each step's values in turn).
    for (int i = 0; i < n; ++i)
        gain[i] = curveInput (crossfader[i], k, o);
    CrossfadeCurve::approxGains (gain, n, c);

    // Then the smoothing, the volume's gain and the display, with the smoother and the last reported gain held
    // in locals for the loop.
    auto smoother = gainSmoother;
    auto lastReported = lastReportedGain;
    float db = volume[0], m = volumeGain (db);
    int untilReport = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto g = gain[i];
        if (volume[i] != db)
        {
            db = volume[i];
            m = volumeGain (db);
        }
        smoother.setTargetValue (g);
        gain[i] = smoother.getNextValue() * m;

        if (m * g != lastReported || untilReport == 0)
        {
            report.add ((2.0f * g - 1.0f) * 0.9f);
            lastReported = m * g;
        }
        untilReport = untilReport == 0 ? 99 : untilReport - 1;
    }
    gainSmoother = smoother;
    lastReportedGain = lastReported;
}
