/*
 * Turns phase angles in radians into waveform values, read from a prepared table when one is ready
 * and computed from a formula otherwise. A BlockReader takes the settings once, picks one table
 * row and then reads single angles or whole blocks; the single-value getters build one for each
 * call. renderCycle takes its own path and fills a buffer with a picture of the wave. Look-ups do
 * not request tables: that happens in refreshWavetable and loadState. The shared settings are
 * relaxed atomics, so each value is whole but no order between them is promised.
 */
#include "modulation/WaveGenerator.h"

#include "modulation/BlepTable.h"

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #include <xmmintrin.h>
#endif

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr auto relaxed = std::memory_order_relaxed;

// Prepared once so that lookups on the audio thread build no string.
const std::array<juce::String, WaveGenerator::numTableTypes>& tableKeys()
{
    static const std::array<juce::String, WaveGenerator::numTableTypes> keys {
        WavetableManager::keyFor (0), WavetableManager::keyFor (1), WavetableManager::keyFor (2),
        WavetableManager::keyFor (3), WavetableManager::keyFor (4), WavetableManager::keyFor (5)
    };
    return keys;
}

float positiveFmod (float x)
{
    if (x >= 0.0f && x < twoPi) // the remainder is exact: a phase already in range is its own
        return x;
    x = std::fmod (x, twoPi);
    // fmod keeps the sign of its input, so -1 becomes about 5.28. A tiny negative remainder can
    // round up to exactly 2 pi, which readRow allows for.
    return x < 0.0f ? x + twoPi : x;
}

// The phase warped by the skew, brought into [0, 2 pi).
float warpedPhase (float angle, float skewAmount) noexcept
{
    auto x = angle + skewAmount * std::cos (angle);
    // Far-off angles are reduced at once, so the loops below take only a few turns.
    if (std::abs (x) > 8.0f * twoPi)
        x = std::fmod (x, twoPi);
    while (x >= twoPi)
        x -= twoPi;
    while (x < 0.0f)
        x += twoPi;
    return x;
}

float catmullRom (float a, float b, float c, float d, float t) noexcept
{
    // Gives b at t = 0 and c at t = 1, while a and d shape the slopes: 0, 1, 2, 3 at t = 0.5 give
    // 1.5. readRowBlock repeats this arithmetic term by term, so a change here must be made there
    // as well.
    return b + t * (c - a) * 0.5f + t * t * (a - 2.5f * b + 2.0f * c - 0.5f * d)
         + t * t * t * (1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d);
}
} // namespace

WaveGenerator::WaveGenerator() : manager (WavetableManager::getInstance())
{
    // Called for its side effect: the static list is built now, not at the first look-up.
    tableKeys();
    BlepTable::get(); // built here, off the audio thread
}

int WaveGenerator::columnFor (float skewAmount, int columns) noexcept
{
    // Skew -1..1 spreads over the columns and is cut to a whole one: 0 with 9 columns gives column
    // 4. The limit before the cast keeps extreme skews within the range of an int.
    const auto column = (int) ((juce::jlimit (-2.0f, 2.0f, skewAmount) + 1.0f) * 0.5f * (float) (columns - 1));
    return juce::jlimit (0, juce::jmax (0, columns - 1), column);
}

int WaveGenerator::levelFor (float depth, float ratio) noexcept
{
    // Depth 50 gives level 5, and each doubling of the ratio takes off 2, so a ratio of 2 gives 3.
    // The result is then held to the grid's levels.
    auto level = juce::jlimit (-1000.0f, 1000.0f, depth) * 10.0f / 100.0f;
    if (ratio > 1.0f)
        level -= 2.0f * std::log2 (ratio);
    return juce::jlimit (0, WavetableGrid::numLevels - 1, (int) level);
}

float WaveGenerator::analyticShape (int type, float x) noexcept
{
    // Expects x within one turn from 0. The triangle runs from -1 at the start to 1 at half a turn
    // and back. A type without a case of its own becomes a sine.
    switch (type)
    {
        case SawDown: return 1.0f - x / pi;
        case SawUp: return x / pi - 1.0f;
        case Triangle:
        {
            const auto u = x / twoPi;
            return u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u;
        }
        case Square: return x < pi ? 1.0f : -1.0f;
        default: return std::sin (x);
    }
}

WaveGenerator::BlockReader::BlockReader (const WaveGenerator& generator, const WavetableManager::GridPtr& grid,
                                         float ratio) noexcept
    : skew (generator.skew.load (relaxed))
    , warp (ratio == 1.0f && skew != 0.0f)
    , waveType (generator.waveType.load (relaxed))
{
    // The row is chosen only from a ready grid with data; read uses the formula when there is
    // none. The row points into the grid, so the grid must stay alive as long as the reader is
    // used.
    if (grid != nullptr && grid->ready && grid->columns > 0 && grid->length > 0)
    {
        length = grid->length;
        row = grid->getRow (levelFor (generator.blepOvertoneDepth.load (relaxed), ratio), columnFor (skew, grid->columns));
    }
}

float WaveGenerator::BlockReader::read (float angle) const noexcept
{
    if (! std::isfinite (angle))
        angle = 0.0f;

    // The phase is warped only at a ratio of exactly 1. At other ratios the skew acts on the table
    // read through the chosen column alone.
    const auto x = warp ? warpedPhase (angle, skew) : angle;
    const auto d = positiveFmod (x);
    if (row != nullptr)
        return readRow (d);

    // The formula has no skewed columns, so the skew is applied here at any ratio. It starts from
    // the original angle, as x may already be warped.
    const auto analytic = skew != 0.0f ? positiveFmod (angle + skew * std::cos (angle)) : d;
    return analyticShape (waveType, analytic);
}

float WaveGenerator::BlockReader::readRow (float d) const noexcept
{
    // Half a turn in a row of 2048 samples is position 1024.
    const auto p = d / twoPi * (float) length;
    // p is not negative: truncation is its floor, without a library call.
    const auto whole = (int) p;
    const auto t = p - (float) whole;
    if (length >= 2)
    {
        // p lies in [0, length], so each neighbour wraps at most once (as the remainders below would).
        auto i = whole;
        // Reached when rounding puts the angle at exactly 2 pi, which is the row's first sample
        // again.
        if (i >= length)
            i -= length;
        const auto previous = i == 0 ? length - 1 : i - 1;
        const auto next = i + 1 >= length ? i + 1 - length : i + 1;
        const auto afterNext = i + 2 >= length ? i + 2 - length : i + 2;
        return catmullRom (row[previous], row[i], row[next], row[afterNext], t);
    }
    // For a row of one sample a single subtraction would leave i + 2 outside, so full remainders
    // are taken.
    const auto i = whole % length;
    return catmullRom (row[(i - 1 + length) % length], row[i], row[(i + 1) % length], row[(i + 2) % length], t);
}

void WaveGenerator::BlockReader::read (float* data, int n) const noexcept
{
    auto done = 0;
    if (row != nullptr && ! warp && length >= 4)
        done = readRowBlock (data, n);
    // Reads what the block version left: up to three values at the end, or the whole block when it
    // did not run.
    for (auto i = done; i < n; ++i)
        data[i] = read (data[i]);
}

#if defined(__SSE2__) || defined(_M_X64)
// Four reads at a time with the same operations in the same order as read (float), so every value is the same
// bit for bit. A group with an angle outside [0, 4 pi) (after non-finite angles became 0) is read one by one.
int WaveGenerator::BlockReader::readRowBlock (float* data, int n) const noexcept
{
    const auto twoPiV = _mm_set1_ps (twoPi);
    const auto fourPi = _mm_set1_ps (2.0f * twoPi);
    const auto lengthV = _mm_set1_ps ((float) length);
    const auto lengthI = _mm_set1_epi32 (length);
    const auto lastI = _mm_set1_epi32 (length - 1);
    // An index above 0 and below this has all four samples, from i - 1 to i + 2, inside the row.
    const auto innerEnd = _mm_set1_epi32 (length - 3);
    const auto one = _mm_set1_epi32 (1);
    const auto two = _mm_set1_epi32 (2);
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
    const auto zero = _mm_setzero_ps();
    const auto half = _mm_set1_ps (0.5f);
    const auto k15 = _mm_set1_ps (1.5f);
    const auto k25 = _mm_set1_ps (2.5f);
    const auto k2 = _mm_set1_ps (2.0f);

    auto constant = zero, linear = zero, quadratic = zero, cubic = zero;
    int coefficientsIndex = -1; // the index all four lanes of the kept coefficients share; -1: none

    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        auto angle = _mm_loadu_ps (data + k);
        // NaN and infinity fail the comparison, and the mask then turns them into 0, as read does.
        angle = _mm_and_ps (angle, _mm_cmplt_ps (_mm_and_ps (angle, absMask), infinity));
        // All four lanes must pass. The fallback starts again from the values in data, which are
        // still untouched.
        if (_mm_movemask_ps (_mm_and_ps (_mm_cmpge_ps (angle, zero), _mm_cmplt_ps (angle, fourPi))) != 15)
        {
            for (int j = k; j < k + 4; ++j)
                data[j] = read (data[j]);
            continue;
        }

        // The remainder of 2 pi: angle or angle - 2 pi. Then the table position, its whole part and fraction.
        const auto d = _mm_sub_ps (angle, _mm_and_ps (_mm_cmpge_ps (angle, twoPiV), twoPiV));
        const auto p = _mm_mul_ps (_mm_div_ps (d, twoPiV), lengthV);
        const auto whole = _mm_cvttps_epi32 (p);
        const auto t = _mm_sub_ps (p, _mm_cvtepi32_ps (whole));
        // The comparison gives all ones or all zeros, so the mask subtracts either the length or
        // 0: a wrap without a branch.
        const auto i = _mm_sub_epi32 (whole, _mm_and_si128 (_mm_cmpgt_epi32 (whole, lastI), lengthI));

        // The four lanes of a slow shape often share one table index, and the next group often shares it too:
        // the polynomial's coefficients then come from one load and are kept for the groups after.
        const auto first = _mm_cvtsi128_si32 (i);
        // Sixteen equal bytes mean that all four lanes hold the same index.
        const auto shared = _mm_movemask_epi8 (_mm_cmpeq_epi32 (i, _mm_set1_epi32 (first))) == 0xffff;
        // The coefficients depend on the index and not on t, so a group on the same index goes
        // straight to the sum.
        if (! shared || first != coefficientsIndex)
        {
            __m128 a, b, c, e;
            const auto inner = _mm_and_si128 (_mm_cmpgt_epi32 (i, _mm_setzero_si128()), _mm_cmplt_epi32 (i, innerEnd));
            if (shared && first > 0 && first < length - 3)
            {
                // One load brings the samples from first - 1 to first + 2; each is then copied to
                // all four lanes.
                const auto v = _mm_loadu_ps (row + first - 1);
                a = _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 0, 0, 0));
                b = _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1));
                c = _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 2, 2));
                e = _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3));
            }
            else if (_mm_movemask_epi8 (inner) == 0xffff)
            {
                // No neighbour wraps: each lane's four samples lie side by side in the row.
                alignas (16) std::int32_t at[4];
                _mm_store_si128 (reinterpret_cast<__m128i*> (at), i);
                a = _mm_loadu_ps (row + at[0] - 1);
                b = _mm_loadu_ps (row + at[1] - 1);
                c = _mm_loadu_ps (row + at[2] - 1);
                e = _mm_loadu_ps (row + at[3] - 1);
                // Before this each register holds one lane's four neighbours; after it a holds
                // every lane's previous sample, b the sample at the index, and c and e the two
                // that follow.
                _MM_TRANSPOSE4_PS (a, b, c, e);
            }
            else
            {
                // At least one lane may sit near an end of the row. Index 0 becomes -1 + length,
                // and the two following indices lose one length when they pass the end. With at
                // least 4 samples, one wrap is enough.
                const auto previous = _mm_add_epi32 (_mm_sub_epi32 (i, one), _mm_and_si128 (_mm_cmpeq_epi32 (i, _mm_setzero_si128()), lengthI));
                const auto next = _mm_add_epi32 (i, one);
                const auto afterNext = _mm_add_epi32 (i, two);
                alignas (16) std::int32_t at[4][4];
                _mm_store_si128 (reinterpret_cast<__m128i*> (at[0]), previous);
                _mm_store_si128 (reinterpret_cast<__m128i*> (at[1]), i);
                _mm_store_si128 (reinterpret_cast<__m128i*> (at[2]), _mm_sub_epi32 (next, _mm_and_si128 (_mm_cmpgt_epi32 (next, lastI), lengthI)));
                _mm_store_si128 (reinterpret_cast<__m128i*> (at[3]),
                                 _mm_sub_epi32 (afterNext, _mm_and_si128 (_mm_cmpgt_epi32 (afterNext, lastI), lengthI)));
                // The indices may lie anywhere in the row, so the samples are fetched one by one.
                a = _mm_setr_ps (row[at[0][0]], row[at[0][1]], row[at[0][2]], row[at[0][3]]);
                b = _mm_setr_ps (row[at[1][0]], row[at[1][1]], row[at[1][2]], row[at[1][3]]);
                c = _mm_setr_ps (row[at[2][0]], row[at[2][1]], row[at[2][2]], row[at[2][3]]);
                e = _mm_setr_ps (row[at[3][0]], row[at[3][1]], row[at[3][2]], row[at[3][3]]);
            }

            // catmullRom's coefficients, term by term.
            constant = b;
            // The factor of a half is left to the sum below, which keeps catmullRom's order of
            // operations.
            linear = _mm_sub_ps (c, a);
            quadratic = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (a, _mm_mul_ps (k25, b)), _mm_mul_ps (k2, c)), _mm_mul_ps (half, e));
            cubic = _mm_add_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (k15, b), _mm_mul_ps (half, a)), _mm_mul_ps (k15, c)),
                                _mm_mul_ps (half, e));
            // Mixed lanes are marked -1, which no index equals, so the next group computes its own
            // coefficients.
            coefficientsIndex = shared ? first : -1;
        }

        // catmullRom (a, b, c, e, t), term by term.
        const auto tt = _mm_mul_ps (t, t);
        auto sum = _mm_add_ps (constant, _mm_mul_ps (_mm_mul_ps (t, linear), half));
        sum = _mm_add_ps (sum, _mm_mul_ps (tt, quadratic));
        sum = _mm_add_ps (sum, _mm_mul_ps (_mm_mul_ps (tt, t), cubic));
        _mm_storeu_ps (data + k, sum);
    }
    // The number of values done, a multiple of 4; the caller reads the rest.
    return k;
}
#else
int WaveGenerator::BlockReader::readRowBlock (float*, int) const noexcept
{
    // Nothing done, so the caller reads the whole block one value at a time.
    return 0;
}
#endif

float WaveGenerator::getSample (const WavetableManager::GridPtr& grid, float angle, float ratio) const noexcept
{
    // Chooses the row anew for each value; for many angles, one reader used for the whole block
    // avoids that.
    return BlockReader (*this, grid, ratio).read (angle);
}

WavetableManager::GridPtr WaveGenerator::lookUp (int type) const
{
    // There is a key only for the table types, so other types get the placeholder.
    if (type < 0 || type >= numTableTypes)
        return manager->getPlaceholder();
    return manager->findWavetable (tableKeys()[(size_t) type]);
}

const WavetableManager::GridPtr& WaveGenerator::getWavetable() noexcept
{
    const auto type = waveType.load (relaxed);
    // Looks up again only when the wave type has changed. The returned reference is to the kept
    // table, so its content changes with the next such call.
    if (type != tableType)
    {
        table = lookUp (type);
        tableType = type;
    }
    return table;
}

float WaveGenerator::getValueAtPhase (float angle, float ratio) const
{
    // Looks the table up directly and leaves the pair kept by getWavetable alone.
    return getSample (lookUp (waveType.load (relaxed)), angle, ratio);
}

void WaveGenerator::renderCycle (juce::AudioBuffer<float>& buffer, int length, int type) const
{
    // A negative type stands for the current wave.
    if (type < 0)
        type = waveType.load (relaxed);

    length = juce::jmax (0, length);
    buffer.setSize (1, length);
    if (length == 0)
        return;

    auto* out = buffer.getWritePointer (0);
    const auto grid = lookUp (type);
    const auto s = skew.load (relaxed);

    if (! (grid->ready && grid->length > 0 && grid->columns > 0))
    {
        for (int i = 0; i < length; ++i)
        {
            const auto angle = (float) i / (float) length * twoPi;
            const auto x = s != 0.0f ? positiveFmod (angle + s * std::cos (angle)) : positiveFmod (angle);
            out[i] = analyticShape (type, x);
        }
        return;
    }

    const auto tableLength = grid->length;
    // Does not go through levelFor: depth 0 gives level 6, 50 gives 3 and 100 gives 0, before the
    // limit to the grid's levels.
    const auto level = juce::jlimit (0, WavetableGrid::numLevels - 1,
                                     juce::roundToInt (6.0f - blepOvertoneDepth.load (relaxed) / 100.0f * 6.0f));
    const auto* row = grid->getRow (level, columnFor (s, grid->columns));
    const auto ratio = toneOffset == 0.0f ? 1.0 : (double) toneRatio.load (relaxed);

    const auto& entry = BlepTable::get()[(size_t) juce::jmin (level, 9)];
    const auto kernelLength = entry.length;
    // Kernel positions passed per output point. The step correction is used only if it spans at
    // least three points: a kernel of 1000 at ratio 2 moves by 200 and spans five.
    const auto stride = juce::jmax (ratio, 0.1) * 100.0;
    const auto useKernel = kernelLength / stride >= 3.0;

    // Negative values mean that there is no previous point yet and no correction running.
    double previousG = -1.0;
    int previousIndex = -1;
    double e = -1.0;
    float jump = 0.0f;

    for (int i = 0; i < length; ++i)
    {
        // The buffer shows one and a half cycles starting at 0.75. With 600 points the cycle
        // restarts at points 100 and 500.
        auto g = (double) i / length * 1.5 - 0.25;
        g -= std::floor (g);
        // The ratio sets how many times the table is passed within one cycle. At 1.5 the cycle
        // ends halfway through the table and jumps back to its start.
        const auto index = (int) (g * ratio * tableLength) % tableLength;

        // The position falls only where the cycle restarts, and above a ratio of 1 that restart
        // can cut the table midway.
        if (ratio > 1.0 && useKernel && previousG >= 0.0 && previousG > g)
        {
            // The height of the drop from the last value before the restart to the table's first;
            // it scales the step correction that is added from this point on.
            jump = (previousIndex >= 0 && previousIndex < tableLength ? row[previousIndex] : 0.0f) - row[0];
            e = 0.0;
        }

        auto correction = 0.0f;
        if (e >= 0.0 && e < kernelLength)
        {
            // Stops one short of the last entry so that j + 1 stays inside the kernel for the
            // interpolation.
            const auto j = juce::jlimit (0, kernelLength - 2, (int) e);
            const auto k0 = entry.step[(size_t) j];
            const auto k1 = entry.step[(size_t) (j + 1)];
            correction = (k0 + (k1 - k0) * (float) (e - j)) * jump;
            e += stride;
        }
        else if (e >= kernelLength)
        {
            // The kernel is used up; no correction is added until the next restart.
            e = -1.0;
        }

        out[i] = (index >= 0 && index < tableLength ? row[index] : 0.0f) + correction;
        previousG = g;
        previousIndex = index;
    }
}

void WaveGenerator::setFrequency (float increment) noexcept
{
    phaseIncrement.store (increment, relaxed);
    displayIncrement.store (increment, relaxed);
}

void WaveGenerator::setToneOffset (float semitones)
{
    toneOffset = semitones;
    // 12 semitones give a ratio of 2. The ratio is stored before listeners hear of the change.
    toneRatio.store (std::pow (2.0f, semitones / 12.0f), relaxed);
    refreshWavetable();
}

void WaveGenerator::refreshWavetable()
{
    manager->requestWavetable (waveType.load (relaxed));
    sendChangeMessage();
}

void WaveGenerator::loadState (const juce::ValueTree& tree)
{
    // Missing properties are treated in two ways: volume, pan and phaseAngleTarget keep their
    // present values, while the other properties read here go to fixed defaults, such as 50 for
    // blepOvertoneDepth.
    waveType.store ((int) tree.getProperty ("waveType", 0), relaxed);
    volume.store ((float) tree.getProperty ("volume", volume.load (relaxed)), relaxed);
    pan = (float) tree.getProperty ("pan", pan);
    skew.store ((float) tree.getProperty ("skew", 0.0f), relaxed);
    blepOvertoneDepth.store ((float) tree.getProperty ("blepOvertoneDepth", 50.0f), relaxed);
    phaseAngleTarget.store ((float) tree.getProperty ("phaseAngleTarget", phaseAngleTarget.load (relaxed)), relaxed);
    stereo.store ((bool) tree.getProperty ("stereo", false), relaxed);
    hardSync = true;
    toneOffset = (float) tree.getProperty ("toneOffset", 0.0f);
    toneRatio.store (std::pow (2.0f, toneOffset / 12.0f), relaxed);

    // Comes after the wave type is stored, because the request is made for that type.
    manager->requestWavetable (waveType.load (relaxed));
    sendChangeMessage();
}

void WaveGenerator::saveState (juce::ValueTree& tree) const
{
    tree.setProperty ("waveType", waveType.load (relaxed), nullptr);
    tree.setProperty ("volume", volume.load (relaxed), nullptr);
    tree.setProperty ("pan", pan, nullptr);
    tree.setProperty ("skew", skew.load (relaxed), nullptr);
    tree.setProperty ("blepOvertoneDepth", blepOvertoneDepth.load (relaxed), nullptr);
    tree.setProperty ("phaseAngleTarget", phaseAngleTarget.load (relaxed), nullptr);
    tree.setProperty ("stereo", stereo.load (relaxed), nullptr);
    tree.setProperty ("hardSync", hardSync, nullptr);
    // Worked back from the ratio, the inverse of setToneOffset: 2 gives 12 semitones. Rounding can
    // make it differ slightly from the offset that was set.
    tree.setProperty ("toneOffset", 12.0f * std::log2 (toneRatio.load (relaxed)), nullptr);
}
