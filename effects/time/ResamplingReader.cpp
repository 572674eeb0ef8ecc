#include "effects/time/ResamplingReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double fastPathRate = 1.0001;

// One value per channel, for up to four channels read together. Lane by lane every operation gives what the
// same operation gives on one float, so channels read together give what each gives alone.
struct Lanes
{
#if defined(__SSE2__)
    __m128 v;

    static Lanes of (float x) noexcept { return { _mm_set1_ps (x) }; }
    template <int numChannels>
    static Lanes gather (const float* const* sources, int index) noexcept
    {
        if constexpr (numChannels == 1)
            return { _mm_set_ss (sources[0][index]) };
        else
            return { _mm_setr_ps (sources[0][index], sources[1][index], 0.0f, 0.0f) };
    }
    template <int numChannels>
    void scatter (float* const* outputs, int index) const noexcept
    {
        _mm_store_ss (outputs[0] + index, v);
        if constexpr (numChannels == 2)
            _mm_store_ss (outputs[1] + index, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Lanes operator& (Lanes a, Lanes b) noexcept { return { _mm_and_ps (a.v, b.v) }; }
    friend Lanes operator| (Lanes a, Lanes b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
    // Masks: all bits set where the comparison holds.
    friend Lanes operator<= (Lanes a, Lanes b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
    friend Lanes operator>= (Lanes a, Lanes b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
    friend Lanes operator> (Lanes a, Lanes b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
    static Lanes select (Lanes mask, Lanes a, Lanes b) noexcept
    {
        return { _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)) };
    }
    static Lanes min (Lanes x, Lanes b) noexcept { return { _mm_min_ps (x.v, b.v) }; } // x < b ? x : b
    static Lanes max (Lanes x, Lanes b) noexcept { return { _mm_max_ps (x.v, b.v) }; } // x > b ? x : b
#else
    std::array<float, 4> v;

    static Lanes of (float x) noexcept { return { { x, x, x, x } }; }
    template <int numChannels>
    static Lanes gather (const float* const* sources, int index) noexcept
    {
        Lanes r = of (0.0f);
        for (int c = 0; c < numChannels; ++c)
            r.v[(size_t) c] = sources[c][index];
        return r;
    }
    template <int numChannels>
    void scatter (float* const* outputs, int index) const noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            outputs[c][index] = v[(size_t) c];
    }

    template <typename Op>
    static Lanes map (Lanes a, Lanes b, Op op) noexcept
    {
        Lanes r;
        for (size_t i = 0; i < 4; ++i)
            r.v[i] = op (a.v[i], b.v[i]);
        return r;
    }
    static float bits (bool condition) noexcept { return std::bit_cast<float> (condition ? ~0u : 0u); }
    static std::uint32_t raw (float x) noexcept { return std::bit_cast<std::uint32_t> (x); }

    friend Lanes operator+ (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
    friend Lanes operator- (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return x - y; }); }
    friend Lanes operator* (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }
    friend Lanes operator& (Lanes a, Lanes b) noexcept
    { return map (a, b, [] (float x, float y) { return std::bit_cast<float> (raw (x) & raw (y)); }); }
    friend Lanes operator| (Lanes a, Lanes b) noexcept
    { return map (a, b, [] (float x, float y) { return std::bit_cast<float> (raw (x) | raw (y)); }); }
    friend Lanes operator<= (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return bits (x <= y); }); }
    friend Lanes operator>= (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return bits (x >= y); }); }
    friend Lanes operator> (Lanes a, Lanes b) noexcept { return map (a, b, [] (float x, float y) { return bits (x > y); }); }
    static Lanes select (Lanes mask, Lanes a, Lanes b) noexcept
    {
        Lanes r;
        for (size_t i = 0; i < 4; ++i)
            r.v[i] = raw (mask.v[i]) != 0 ? a.v[i] : b.v[i];
        return r;
    }
    static Lanes min (Lanes x, Lanes b) noexcept { return map (x, b, [] (float p, float q) { return p < q ? p : q; }); }
    static Lanes max (Lanes x, Lanes b) noexcept { return map (x, b, [] (float p, float q) { return p > q ? p : q; }); }
#endif

    float lane (int c) const noexcept
    {
        alignas (16) float values[4];
        std::memcpy (values, &v, sizeof (values));
        return values[c];
    }
    template <int numChannels>
    static Lanes fromValues (const float (&values)[numChannels]) noexcept
    {
        const float* pointers[numChannels];
        for (int c = 0; c < numChannels; ++c)
            pointers[c] = values + c;
        return gather<numChannels> (pointers, 0);
    }
};

// std::lerp's result for t in [0, 1] (exact at 0 and 1, monotonic) in every lane, without its branches, which a
// noisy source would mispredict.
inline Lanes lerp (Lanes a, Lanes b, float t) noexcept
{
    const auto zero = Lanes::of (0.0f);
    const auto straddling = ((a <= zero) & (b >= zero)) | ((a >= zero) & (b <= zero));
    const auto across = Lanes::of (t) * b + Lanes::of (1.0f - t) * a;
    const auto x = a + Lanes::of (t) * (b - a);
    // As std::lerp below t = 1: towards b but never past it.
    const auto along = t == 1.0f ? b : Lanes::select (b > a, Lanes::min (x, b), Lanes::max (x, b));
    return Lanes::select (straddling, across, along);
}

// One step of a two-pole state-variable (TPT) low-pass, as juce::dsp::StateVariableTPTFilter computes it.
inline Lanes lowpassStep (Lanes input, Lanes& s1, Lanes& s2, Lanes g, Lanes h, Lanes gPlusR2) noexcept
{
    const auto yHP = h * (input - s1 * gPlusR2 - s2);
    const auto yBP = yHP * g + s1;
    s1 = yHP * g + yBP;
    const auto yLP = yBP * g + s2;
    s2 = yBP * g + yLP;
    return yLP;
}

// std::floor, without a library call for positions of a sensible size.
inline double floorOf (double x) noexcept
{
    if (! (std::abs (x) < 4.0e15))
        return std::floor (x);
    const auto truncated = (double) (std::int64_t) x;
    return truncated > x ? truncated - 1.0 : truncated;
}

int wrapIndex (int index, int length) noexcept
{
    if (index >= 0 && index < length) // already in range: its own remainder
        return index;
    index %= length;
    return index < 0 ? index + length : index;
}

double sanitiseRate (float rate) noexcept { return std::isfinite (rate) ? (double) rate : 0.0; }

// Every rate equal to the first (a steady speed).
bool uniform (const juce::Array<float>& rates) noexcept
{
    return ! rates.isEmpty()
           && std::all_of (rates.begin() + 1, rates.end(), [first = rates.getFirst()] (float r) { return r == first; });
}

double step (double x, double rate, int length, bool wrap) noexcept
{
    x += rate;
    // The remainder is exact, and a position already within the array is its own.
    return wrap && ! (x >= 0.0 && x < (double) length) ? std::fmod (x, (double) length) : x;
}
} // namespace

//==============================================================================
void ResamplingReader::Tuning::setCutoff (float frequency) noexcept
{
    // As juce::dsp::StateVariableTPTFilter::update at its default resonance, prepared at filterRate.
    const auto resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * frequency / filterRate));
    const auto R2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    gPlusR2 = g + R2;
}

void ResamplingReader::Lowpass::snapToZero() noexcept
{
    for (auto* v : { &s1, &s2 })
        if (! (*v < -1.0e-8f || *v > 1.0e-8f))
            *v = 0.0f;
}

//==============================================================================
ResamplingReader::ResamplingReader() { tuning.setCutoff (cutoff); }

inline ResamplingReader::IndexPair ResamplingReader::indexPair (double x, int length, bool wrap) noexcept
{
    const auto base = floorOf (x);
    // Positions far outside the array behave like its ends (clamp) or like their remainder (wrap).
    const auto limited = juce::jlimit (-1.0e9, 1.0e9, base);
    auto i0 = (int) limited;
    auto i1 = i0 + 1;

    if (wrap)
        return { wrapIndex (i0, length), wrapIndex (i1, length) };

    return { juce::jlimit (0, length - 1, i0), juce::jlimit (0, length - 1, i1) };
}

// Inline: while a scratch changes the rate every sample this runs every sample, and most often finds the
// filters tuned close enough. A call there would make the read keep its states in memory around it.
inline bool ResamplingReader::retune (double absRate) noexcept
{
    if (! antiAlias)
        return false;

    const auto m = juce::jmax (absRate, 0.001);
    if (std::abs (designedRate - m) < juce::jmin (0.01, 0.05 * (designedRate + m) / 2.0))
        return false;

    designFor (m, absRate);
    return true;
}

void ResamplingReader::designFor (double m, double absRate) noexcept
{
    designedRate = m;

    double c;
    if (absRate < 0.0001)
    {
        c = 5.0e-5;
    }
    else
    {
        const auto a = juce::jmin (absRate, 10000.0);
        c = a > 1.0 ? 0.5 / a : 0.5 * a;
    }
    c = juce::jlimit (0.025, 0.45, c);

    cutoff = (float) (c * filterRate);
    tuning.setCutoff (cutoff);
}

bool ResamplingReader::canReadWith (const ResamplingReader& other) const noexcept
{
    return antiAlias == other.antiAlias && designedRate == other.designedRate && cutoff == other.cutoff
           && lastDirection == other.lastDirection;
}

// The reading itself, for one channel or for two whose readers share their position state: the first reader
// steers (rates, tuning, indices) and every channel keeps its own held values and filter states, which stay in
// registers for the length of the call. With uniformRates every rate of the array is the same (taken once).
template <int numChannels, bool perSampleRates, bool uniformRates, bool batchedOutputFilter>
double ResamplingReader::read (ResamplingReader* const* readers, float* const* outputs, const float* const* sources,
                               int length, double startPosition, const float* rates, int numSamples, float rate,
                               bool wrap) noexcept
{
    static_assert (numChannels == 1 || numChannels == 2);
    auto& lead = *readers[0];
    numSamples = juce::jmax (0, numSamples);

    double distance = 0.0;
    if constexpr (perSampleRates)
    {
        for (int k = 0; k < numSamples; ++k)
            distance += sanitiseRate (rates[k]);
    }
    else
    {
        distance = sanitiseRate (rate) * numSamples;
    }

    if (length <= 0 || ! std::isfinite (startPosition))
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
        return distance;
    }

    const auto antiAlias = lead.antiAlias;
    const auto constantRate = sanitiseRate (uniformRates && numSamples > 0 ? rates[0] : rate);
    auto forward = (perSampleRates && ! uniformRates) || constantRate >= 0.0;
    auto a = std::abs (constantRate);
    if (! perSampleRates || (uniformRates && numSamples > 0)) // as the first sample would
        lead.retune (a);

    // The filters, as juce::dsp::StateVariableTPTFilter computes them.
    Lanes g {}, h {}, gPlusR2 {};
    const auto tune = [&]
    {
        g = Lanes::of (lead.tuning.g);
        h = Lanes::of (lead.tuning.h);
        gPlusR2 = Lanes::of (lead.tuning.gPlusR2);
    };
    tune();

    const auto stateOf = [readers] (int filter, bool second)
    {
        float values[numChannels];
        for (int c = 0; c < numChannels; ++c)
            values[c] = second ? readers[c]->lowpass[(size_t) filter].s2 : readers[c]->lowpass[(size_t) filter].s1;
        return Lanes::fromValues<numChannels> (values);
    };
    auto a1 = stateOf (0, false), a2 = stateOf (0, true), b1 = stateOf (1, false), b2 = stateOf (1, true);

    const auto lowpass = [&] (Lanes input, Lanes& s1, Lanes& s2) { return lowpassStep (input, s1, s2, g, h, gPlusR2); };
    const auto filter = [&] (Lanes v) { return lowpass (lowpass (v, a1, a2), b1, b2); };

    // At or below the fast-path rate the filters smooth the interpolated output. Those outputs are written
    // unfiltered and filtered afterwards, a run at a time, in a loop of their own whose states stay in
    // registers: the same operations in the same order on every sample, for the run ends wherever the filters'
    // states or tuning are used otherwise (a retune, source samples passing the filters, the read's end).
    int pendingFrom = -1; // the first output of the run still to filter, or -1
    const auto filterPending = [&] (int end)
    {
        if (pendingFrom < 0)
            return;
        // Copies, so that the loop holds them in registers.
        auto s1 = a1, s2 = a2, t1 = b1, t2 = b2;
        const auto gv = g, hv = h, rv = gPlusR2;
        const float* const* written = outputs;
        for (int i = pendingFrom; i < end; ++i)
        {
            const auto once = lowpassStep (Lanes::gather<numChannels> (written, i), s1, s2, gv, hv, rv);
            const auto twice = lowpassStep (once, t1, t2, gv, hv, rv);
            twice.template scatter<numChannels> (outputs, i);
        }
        a1 = s1;
        a2 = s2;
        b1 = t1;
        b2 = t2;
        pendingFrom = -1;
    };

    Lanes heldA {}, heldB {};
    int heldIndexA = 0, heldIndexB = 0;
    const auto seed = [&] (IndexPair pair)
    {
        heldIndexA = pair.i0;
        heldIndexB = pair.i1;
        heldA = Lanes::gather<numChannels> (sources, pair.i0);
        heldB = Lanes::gather<numChannels> (sources, pair.i1);
    };

    // Every source sample passed on the way to target goes through both filters.
    int lastIndex = 0;
    const auto advanceTo = [&] (int target)
    {
        if (wrap)
            target = wrapIndex (target, length);

        while (lastIndex != target)
        {
            lastIndex += forward ? 1 : -1;
            if (wrap)
                lastIndex = wrapIndex (lastIndex, length);
            if (lastIndex < 0 || lastIndex >= length)
                break;

            heldIndexA = heldIndexB;
            heldA = heldB;
            heldIndexB = lastIndex;
            heldB = filter (Lanes::gather<numChannels> (sources, lastIndex));
        }
    };

    double x = startPosition;
    const auto start = indexPair (x, length, wrap);
    // A read that goes on forward where the last one ended, with the source samples passing the filters, keeps
    // the filtered samples the reader holds: seeding them afresh from the unfiltered source would put a step
    // into the output at every block's start.
    const auto firstRate = perSampleRates ? (numSamples > 0 ? sanitiseRate (rates[0]) : 0.0) : constantRate;
    auto continuing = antiAlias && firstRate > fastPathRate && lead.lastDirection;
    for (int c = 0; c < numChannels && continuing; ++c)
        continuing = readers[c]->lastIndex == start.i1 && readers[c]->heldIndexA == start.i0
                     && readers[c]->heldIndexB == start.i1;
    if (continuing)
    {
        float valuesA[numChannels], valuesB[numChannels];
        for (int c = 0; c < numChannels; ++c)
        {
            valuesA[c] = readers[c]->heldA;
            valuesB[c] = readers[c]->heldB;
        }
        heldIndexA = start.i0;
        heldIndexB = start.i1;
        heldA = Lanes::fromValues<numChannels> (valuesA);
        heldB = Lanes::fromValues<numChannels> (valuesB);
    }
    else
    {
        seed (start);
    }
    lastIndex = start.i1;
    auto lastDirection = lead.lastDirection;
    double lastAbsRate = 0.0;
    [[maybe_unused]] auto lastTunedRate = -1.0;

    for (int k = 0; k < numSamples; ++k)
    {
        auto r = constantRate;
        if constexpr (perSampleRates && ! uniformRates)
        {
            r = sanitiseRate (rates[k]);
            forward = r >= 0.0;
            a = std::abs (r);
        }
        if constexpr (perSampleRates)
            lastAbsRate = a;

        const auto pair = indexPair (x, length, wrap);
        // Tuning again for the rate just tuned for changes nothing.
        if constexpr (perSampleRates && ! uniformRates)
            if (a != lastTunedRate)
            {
                lastTunedRate = a;
                if (lead.retune (a))
                {
                    filterPending (k);
                    tune();
                }
            }

        const auto turned = perSampleRates && forward != lastDirection;
        const auto filterInput = antiAlias && a > fastPathRate;
        if (filterInput)
        {
            filterPending (k);
            if (turned)
            {
                seed (pair);
                lastIndex = pair.i1;
            }
            advanceTo (pair.i1);
        }
        else
        {
            lastIndex = pair.i1;
            if (turned)
            {
                seed (pair);
            }
            else
            {
                if (heldIndexA != pair.i0)
                {
                    heldIndexA = pair.i0;
                    heldA = Lanes::gather<numChannels> (sources, pair.i0);
                }
                if (heldIndexB != pair.i1)
                {
                    heldIndexB = pair.i1;
                    heldB = Lanes::gather<numChannels> (sources, pair.i1);
                }
            }
        }

        auto v = heldA;
        if (pair.i0 >= 0 && pair.i1 < length)
            v = lerp (heldA, heldB, (float) (x - floorOf (x)));
        x = step (x, r, length, wrap);

        if (antiAlias && ! filterInput)
        {
            if constexpr (batchedOutputFilter)
            {
                if (pendingFrom < 0)
                    pendingFrom = k;
            }
            else
            {
                v = filter (v);
            }
        }
        v.scatter<numChannels> (outputs, k);

        if constexpr (perSampleRates)
            lastDirection = forward;
    }

    filterPending (numSamples);

    // Catch up with the source sample after the end position.
    if (antiAlias && (perSampleRates ? lastAbsRate : a) > fastPathRate)
    {
        auto end = (int) juce::jlimit (-1.0e9, 1.0e9, floorOf (x)) + 1;
        if (wrap || ! perSampleRates)
            end = wrapIndex (end, length);
        if (lastIndex != end)
            advanceTo (end);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        auto& reader = *readers[c];
        reader.lowpass = { Lowpass { a1.lane (c), a2.lane (c) }, Lowpass { b1.lane (c), b2.lane (c) } };
        for (auto& f : reader.lowpass)
            f.snapToZero();
        reader.heldIndexA = heldIndexA;
        reader.heldA = heldA.lane (c);
        reader.heldIndexB = heldIndexB;
        reader.heldB = heldB.lane (c);
        reader.lastIndex = lastIndex;
        reader.lastDirection = lastDirection;
        reader.designedRate = lead.designedRate;
        reader.cutoff = lead.cutoff;
        reader.tuning = lead.tuning;
    }

    return distance;
}

//==============================================================================
double ResamplingReader::readAtRates (float* output, const float* source, int sourceLength, double startPosition,
                                      const juce::Array<float>& rates, bool wrap)
{
    ResamplingReader* self[] = { this };
    return (uniform (rates) ? read<1, true, true> : read<1, true, false>) (self, &output, &source, sourceLength,
                                                                          startPosition, rates.begin(),
                                                                          rates.size(), 0.0f, wrap);
}

double ResamplingReader::readAtConstantRate (float* output, const float* source, int sourceLength,
                                             double startPosition, int numSamples, float rate, bool wrap)
{
    ResamplingReader* self[] = { this };
    return read<1, false> (self, &output, &source, sourceLength, startPosition, nullptr, numSamples, rate, wrap);
}

double ResamplingReader::readAtRates (std::array<ResamplingReader, 2>& readers, float* const* outputs,
                                      const float* const* sources, int sourceLength, double startPosition,
                                      const juce::Array<float>& rates, bool wrap)
{
    if (! readers[0].canReadWith (readers[1]))
    {
        readers[1].readAtRates (outputs[1], sources[1], sourceLength, startPosition, rates, wrap);
        return readers[0].readAtRates (outputs[0], sources[0], sourceLength, startPosition, rates, wrap);
    }

    ResamplingReader* both[] = { &readers[0], &readers[1] };
    return (uniform (rates) ? read<2, true, true> : read<2, true, false>) (both, outputs, sources, sourceLength,
                                                                          startPosition, rates.begin(),
                                                                          rates.size(), 0.0f, wrap);
}

double ResamplingReader::readAtRatesSampleBySample (std::array<ResamplingReader, 2>& readers, float* const* outputs,
                                                    const float* const* sources, int sourceLength,
                                                    double startPosition, const juce::Array<float>& rates, bool wrap)
{
    if (! readers[0].canReadWith (readers[1]))
    {
        ResamplingReader* second[] = { &readers[1] };
        ResamplingReader* first[] = { &readers[0] };
        const auto one = uniform (rates) ? read<1, true, true, false> : read<1, true, false, false>;
        one (second, outputs + 1, sources + 1, sourceLength, startPosition, rates.begin(), rates.size(), 0.0f, wrap);
        return one (first, outputs, sources, sourceLength, startPosition, rates.begin(), rates.size(), 0.0f, wrap);
    }

    ResamplingReader* both[] = { &readers[0], &readers[1] };
    return (uniform (rates) ? read<2, true, true, false> : read<2, true, false, false>) (
        both, outputs, sources, sourceLength, startPosition, rates.begin(), rates.size(), 0.0f, wrap);
}

double ResamplingReader::readAtConstantRate (std::array<ResamplingReader, 2>& readers, float* const* outputs,
                                             const float* const* sources, int sourceLength, double startPosition,
                                             int numSamples, float rate, bool wrap)
{
    if (! readers[0].canReadWith (readers[1]))
    {
        readers[1].readAtConstantRate (outputs[1], sources[1], sourceLength, startPosition, numSamples, rate, wrap);
        return readers[0].readAtConstantRate (outputs[0], sources[0], sourceLength, startPosition, numSamples, rate,
                                              wrap);
    }

    ResamplingReader* both[] = { &readers[0], &readers[1] };
    return read<2, false> (both, outputs, sources, sourceLength, startPosition, nullptr, numSamples, rate, wrap);
}

void ResamplingReader::reset (float value)
{
    heldIndexA = 0;
    heldIndexB = 0;
    heldA = value;
    heldB = value;
    lastIndex = 0;
    for (auto& f : lowpass)
        f.s1 = f.s2 = value;
}
