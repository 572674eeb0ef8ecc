// The deck's per-sample gain from the crossfader: the curve, the offset and the deck's output "Volume".
#include "deck/Turntable.h"

#include "deck/TurntableManager.h"
#include "framework/MidiParam.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The crossfader attenuation of deck k at crossfader position x, as a gain 0..1.
float curveGain (float x, int deckIndex, float o, float c) noexcept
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

    const auto a = -100.0f * std::pow (t, c);
    return a > -100.0f ? juce::jlimit (0.0f, 1.0f, std::pow (10.0f, a * 0.05f)) : 0.0f;
}

float volumeGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// Whether every later sample of both blocks equals their first one (a NaN equals nothing): four at a time, with
// no branch but one per group of sixteen.
bool holdsOneValue (const float* a, const float* b, int n) noexcept
{
    int i = 1;
#if defined(__SSE2__)
    const auto a0 = _mm_set1_ps (a[0]), b0 = _mm_set1_ps (b[0]);
    for (; i + 16 <= n; i += 16)
    {
        auto same = _mm_and_ps (_mm_cmpeq_ps (_mm_loadu_ps (a + i), a0), _mm_cmpeq_ps (_mm_loadu_ps (b + i), b0));
        for (int k = 4; k < 16; k += 4)
            same = _mm_and_ps (same, _mm_and_ps (_mm_cmpeq_ps (_mm_loadu_ps (a + i + k), a0),
                                                 _mm_cmpeq_ps (_mm_loadu_ps (b + i + k), b0)));
        if (_mm_movemask_ps (same) != 0xf)
            return false;
    }
#endif
    bool same = true;
    for (; i < n; ++i)
        same &= (a[i] == a[0]) & (b[i] == b[0]);
    return same;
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

void Turntable::computeCrossfadeGain (const float* crossfader, int n)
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
    if (auto* object = getOutputStrip().getVolume().getValueObject())
        volume = object->getValueBuffer (n, (int)sampleRate);
    if (volume == nullptr || n <= 0)
        return;

    const auto k = getDeckIndex();
    auto* gain = gainBuffer.data();

    // The display gets the crossfader gain whenever the reported gain (volume times crossfader) changes, and
    // at every 100th sample of the block.
    DisplayReport report (*crossfadeQueue);

    // Still: one crossfader and one volume value for the whole block, and the smoother already there.
    const auto still = holdsOneValue (crossfader, volume, n);

    if (still)
    {
        const auto g = curveGain (crossfader[0], k, o, c);
        gainSmoother.setTargetValue (g);
        if (!gainSmoother.isSmoothing())
        {
            const auto m = volumeGain (volume[0]);
            const auto s = gainSmoother.getCurrentValue();
            std::fill (gain, gain + n, s * m);
            // Sample 0 always reports; after it the reported gain is unchanged (unless it is NaN, which differs
            // from itself), so only the 100th samples report.
            const auto reported = m * g;
            report.addCopies ((2.0f * g - 1.0f) * 0.9f, reported == reported ? (n + 99) / 100 : n);
            lastReportedGain = reported;
            return;
        }
    }

    // The curve and the volume's gain change only where their inputs do.
    float x = crossfader[0], g = curveGain (x, k, o, c);
    float db = volume[0], m = volumeGain (db);
    int untilReport = 0;
    for (int i = 0; i < n; ++i)
    {
        if (crossfader[i] != x)
        {
            x = crossfader[i];
            g = curveGain (x, k, o, c);
        }
        if (volume[i] != db)
        {
            db = volume[i];
            m = volumeGain (db);
        }
        gainSmoother.setTargetValue (g);
        const auto s = gainSmoother.getNextValue();
        gain[i] = s * m;

        if (m * g != lastReportedGain || untilReport == 0)
        {
            report.add ((2.0f * g - 1.0f) * 0.9f);
            lastReportedGain = m * g;
        }
        untilReport = untilReport == 0 ? 99 : untilReport - 1;
    }
}
