/*
 * Measures the speed of a timecode record from its stereo carrier tone. In process the block is
 * filtered in place; detect then times the left channel's upward crossings of its running mean and
 * reads the direction from the right channel, and renderSpeed turns these events into a smoothed
 * speed for each sample. Setters store their values in atomics and raise flags that process
 * applies at its start, so filters are not rebuilt in the middle of a block. prepare changes the
 * same plain members directly and must not overlap with process.
 */
#include "deck/VinylTracker.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float sqrtTwo = 1.41421356237309505f;
constexpr float snapTolerance = 0.001f;  // a measured speed this close to +-1 is exactly +-1
constexpr float weakCrossingDecay = 0.9f; // a crossing below the threshold
constexpr float silenceDecay = 0.975f;    // each 0.1 s without a crossing
constexpr float stopBelow = 0.001f;       // a decayed speed under this (any negative one too) is 0
constexpr int minimumPeriod = 5;          // shorter periods reuse the current speed

// Rounds down: 1.7 ms at 44100 Hz gives 74 samples. A rate of 0 gives 0, which setWindow ignores.
int windowSamples (int rate, float ms) noexcept
{
    return (int)((float)rate / 1000.0f * ms);
}

float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

//==============================================================================
void VinylTracker::MeanRing::reserve (int capacity)
{
    // Growing starts afresh; room that is already there keeps the history.
    if ((int)ring.size() >= capacity)
        return;
    // Ring, position and sum are cleared together, because the sum must equal what the ring holds.
    ring.assign ((size_t)capacity, 0.0f);
    position = 0;
    sum = 0.0;
}

void VinylTracker::MeanRing::setWindow (int n) noexcept
{
    // Called for each block, so an unchanged length has to return early and keep the history. A
    // new length starts from zeros.
    n = std::min (n, (int)ring.size());
    if (n <= 0 || n == window)
        return;

    window = n;
    position = 0;
    sum = 0.0;
    std::fill (ring.begin(), ring.end(), 0.0f);
}

void VinylTracker::MeanRing::push (float x) noexcept
{
    if (window <= 0)
        return;

    // The slot about to be overwritten holds the oldest sample, so the sum stays right without
    // adding up the window again. With 1, 2, 3 in a window of three, pushing 4 gives 6 + 4 - 1 =
    // 9.
    sum += (double)x - (double)ring[(size_t)position];
    ring[(size_t)position] = x;
    if (++position == window)
        position = 0;
}

//==============================================================================
float VinylTracker::carrierForType (int t) noexcept
{
    // The sign says which phase order of the channels is forward: positive, the right channel leads. The
    // frequencies are those the records carry: "mixvibes" records carry 1300 Hz and "traktor MKII" records
    // 2500 Hz (read at 1200 Hz and 3000 Hz, a real record plays 8 % fast and 17 % slow). Keep them.
    constexpr float carriers[numTypes] = { 0.0f, 1200.0f, -2000.0f, -2500.0f, 1200.0f, -1000.0f, 1300.0f, 3000.0f };
    // 0 also means off: process returns on it, which keeps detect from dividing by it.
    return t >= 0 && t < numTypes ? carriers[t] : 0.0f;
}

VinylTracker::BandEdges VinylTracker::bandEdgesFor (int rate, float carrierHz, float sharp) noexcept
{
    // Sharpness narrows the band from a factor of 8 on either side of the carrier down to 1. With
    // 1200 Hz and 0.7 the factor is 3.1, so the edges lie near 3720 and 387 Hz. At 44100 Hz the
    // upper edge stays at or below 11025 and the lower at or above 44.
    const float width = 8.0f - 7.0f * sharp;
    const float magnitude = std::abs (carrierHz);
    return { std::min (magnitude * width, (float)(rate / 4)), std::max (magnitude / width, (float)(rate / 1000)) };
}

VinylTracker::VinylTracker()
{
    for (auto& meter : meters)
    {
        meter.reserve (1024);
        meter.setWindow (1024);
    }

    // detect pushes into these queues without a null check, so they have to exist from
    // construction on.
    for (auto& queue : debugQueues)
    {
        queue = new LockFreeQueue();
        queue->setSize (debugQueueSize);
    }
}

LockFreeQueue::Ptr VinylTracker::getDebugQueue (int index) const noexcept
{
    return index >= 0 && index < (int)debugQueues.size() ? debugQueues[(size_t)index] : nullptr;
}

juce::IIRCoefficients VinylTracker::getBandCoefficients (int channel, int band) const noexcept
{
    // The filters are stored as left low-pass, left high-pass, right low-pass, right high-pass.
    return bandFilters[(size_t)(juce::jlimit (0, 1, channel) * 2 + juce::jlimit (0, 1, band))].getCoefficients();
}

//==============================================================================
void VinylTracker::prepare (double rate, int maxBlockSize)
{
    if (rate == 0.0)
        rate = 44100.0;
    const int r = (int)rate;
    sampleRate.store (r);

    // The comparator windows may grow to the longest "RMS Size" at this rate without allocating.
    const int capacity = std::max (1024, (int)std::ceil (rate * maxWindowMs / 1000.0) + 1);
    for (auto& meter : meters)
        meter.reserve (capacity);

    // detect adds at most one event per sample, so with this room neither the events nor the
    // speeds allocate in blocks up to the announced size.
    const auto blockRoom = (size_t)std::max (0, maxBlockSize);
    events.reserve (blockRoom);
    speedBuffer.reserve (blockRoom);

    // Each prepare goes back to 10 Hz and this Q until setControlFilter is called again.
    controlCutoff.store (10.0);
    controlQ.store (1.0 / std::sqrt (2.0));
    rebuildControlFilter();

    // New speeds are reached over a ramp of 5 ms, which is 220 samples at 44100 Hz.
    smoother.reset ((int)std::floor (rate * 0.005));
    smoother.setCurrentAndTargetValue (0.0f);

    // Drops any window set earlier; setRmsWindow has to be called again to bring it back.
    const int window = windowSamples (r, 1.7f);
    comparatorWindow.store (window);
    averagingLength.store (window);

    type = requestedType.load();
    carrier = carrierForType (type);
    // These changes are applied right here; flags left standing would make the next block rebuild
    // the filters once more.
    pending.fetch_and (~(unsigned)(typeChanged | bandChanged | controlChanged));
    rebuildBandFilters();
}

void VinylTracker::setType (int t) noexcept
{
    requestedType.store (t >= 0 && t < numTypes ? t : 0);
    // Raised after the type is stored, so a block that sees the flags also finds the new type. The
    // band flag goes along because the band edges depend on the carrier.
    pending.fetch_or (typeChanged | bandChanged);
}

void VinylTracker::updateBandFilters() noexcept
{
    pending.fetch_or (bandChanged);
}

void VinylTracker::setSharpness (float s) noexcept
{
    if (!std::isfinite (s))
        return;
    sharpness.store (juce::jlimit (0.0f, 1.0f, s));
    updateBandFilters();
}

void VinylTracker::setRmsWindow (float ms) noexcept
{
    comparatorWindow.store (windowSamples (sampleRate.load(), ms));
}

void VinylTracker::setAvgWindow (float ms) noexcept
{
    averagingLength.store (windowSamples (sampleRate.load(), ms));
}

void VinylTracker::setControlFilter (float hz, float bw) noexcept
{
    const int rate = sampleRate.load();
    if (rate == 0 || !std::isfinite (hz) || !std::isfinite (bw))
        return;

    controlFrequency.store (hz);
    // Keeps the cutoff at or below half the sample rate and above 0, even for a zero or negative
    // frequency.
    const double cutoff = std::max ((double)std::min (hz, (float)(rate / 2)), 1.0 / rate);
    controlCutoff.store (cutoff);
    controlQ.store ((double)(0.70710677f * (2.0f - bw * 1.5f / 100.0f)));
    pending.fetch_or (controlChanged);
}

//==============================================================================
void VinylTracker::applyPendingChanges() noexcept
{
    // Takes all the flags in one step, so one raised during the rebuild is kept for the next
    // block.
    const auto changes = pending.exchange (0);
    if (changes == 0)
        return;

    // Must come before the band rebuild, which works from the carrier set here.
    if ((changes & typeChanged) != 0)
    {
        type = requestedType.load();
        carrier = carrierForType (type);
    }
    if ((changes & controlChanged) != 0)
        rebuildControlFilter();
    if ((changes & bandChanged) != 0)
        rebuildBandFilters();
}

void VinylTracker::rebuildBandFilters() noexcept
{
    const int rate = sampleRate.load();
    if (rate == 0 || carrier == 0.0f)
        return;

    const auto edges = bandEdgesFor (rate, carrier, sharpness.load());
    const auto lowPass = juce::IIRCoefficients::makeLowPass (rate, edges.lowPass, sqrtTwo);
    const auto highPass = juce::IIRCoefficients::makeHighPass (rate, edges.highPass, sqrtTwo);

    for (size_t channel = 0; channel < 2; ++channel)
    {
        bandFilters[channel * 2].setCoefficients (lowPass);
        bandFilters[channel * 2 + 1].setCoefficients (highPass);
        // The states belong to the old coefficients, so they are cleared rather than carried into
        // the new filter.
        bandFilters[channel * 2].reset();
        bandFilters[channel * 2 + 1].reset();
    }
}

void VinylTracker::rebuildControlFilter() noexcept
{
    const int rate = sampleRate.load();
    if (rate == 0)
        return;

    controlCoefficients = juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (rate, controlCutoff.load(),
                                                                                   controlQ.load());
    controlState1 = controlState2 = 0.0;
}

//==============================================================================
void VinylTracker::process (float* const* channels, int numSamples) noexcept
{
    applyPendingChanges();

    if (sampleRate.load (std::memory_order_relaxed) == 0 || carrier == 0.0f || type == 0 || channels == nullptr
        || channels[0] == nullptr || channels[1] == nullptr || numSamples <= 0)
        return;

    events.clear();

    // A non-finite sample would poison the band-pass and the running means for good: it counts as silence.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = finiteOrZero (channels[c][i]);

    if (useNoiseFilter.load (std::memory_order_relaxed))
    {
        for (size_t c = 0; c < 2; ++c)
        {
            bandFilters[c * 2].processSamples (channels[c], numSamples);
            bandFilters[c * 2 + 1].processSamples (channels[c], numSamples);
        }
    }

    detect (channels, numSamples);
    renderSpeed (numSamples);
}

void VinylTracker::detect (float* const* channels, int numSamples) noexcept
{
    const int rate = sampleRate.load (std::memory_order_relaxed);
    const float db = thresholdDb.load (std::memory_order_relaxed);
    // A cutoff of -50 dB becomes an amplitude of about 0.0032. At -120 dB or less the threshold is
    // 0.
    const float threshold = db > -120.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
    const float gainDb = inputGainDb.load (std::memory_order_relaxed);
    const float gain = gainDb > -100.0f ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
    const float silencePeriod = (float)(0.1 * rate);

    // The window takes effect here; one out of the reserved room is clamped to it.
    const int window = comparatorWindow.load (std::memory_order_relaxed);
    for (auto& meter : meters)
        meter.setWindow (window);

    auto& left = meters[0];
    auto& right = meters[1];
    const float* const inLeft = channels[0];
    const float* const inRight = channels[1];
    auto* const feedLeft = debugQueues[0].get();
    auto* const feedRight = debugQueues[1].get();
    auto* const feedSpeed = debugQueues[2].get();

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = gain * inLeft[i];
        const float r = gain * inRight[i];

        // The means are read before this sample is pushed, so each sample is compared with those
        // before it.
        const auto meanLeft = (float)left.getMean();
        const auto meanRight = (float)right.getMean();
        const bool risingLeft = l > meanLeft && !aboveLeft;
        const bool risingRight = r > meanRight && !aboveRight;
        aboveLeft = l > meanLeft;
        aboveRight = r > meanRight;

        if (++debugCounter >= debugFeedPeriod)
        {
            debugCounter = 0;
            feedLeft->push (juce::jlimit (-1.0f, 1.0f, l - meanLeft));
            feedRight->push (juce::jlimit (-1.0f, 1.0f, r - meanRight));
        }

        left.push (l);
        right.push (r);

        // When both channels rise on the same sample, the right one gives no clear direction, so
        // the crossing is not used.
        if (risingLeft && !risingRight)
        {
            if (!armed)
            {
                // The first crossing only starts the count.
                armed = true;
                periodCounter = 0.0f;
                // Leaves out the update of previousLeft at the end of the loop. The next crossing
                // is not affected, since a sample at or below the mean must come first and sets
                // it.
                continue;
            }

            const auto newMeanLeft = (float)left.getMean();
            const auto newMeanRight = (float)right.getMean();
            const float dl = l - newMeanLeft, dr = r - newMeanRight;
            // The RMS of both channels' distances from their means: 0.3 and 0.4 give about 0.354.
            const float magnitude = std::sqrt (0.5f * dr * dr + 0.5f * dl * dl);

            if (magnitude > threshold)
            {
                // Where the line between the previous and this sample meets the comparator line. The
                // previous sample was at or below its mean and this one is above it, so 0 <= frac < 1.
                const float below = previousMeanLeft - previousLeft;
                const float frac = below / ((l - meanLeft) + below);

                // At 48000 Hz with a 1200 Hz carrier, crossings 40 samples apart give 48000 / 40 /
                // 1200 = 1, and 20 apart give 2. A negative carrier turns the sign round, so the
                // same right-channel state means the other direction.
                float v = periodCounter < (float)minimumPeriod ? speed
                                                               : (float)rate / (periodCounter + frac) / carrier;
                if (!(r > newMeanRight))
                    v = -v;
                if (std::abs (std::abs (v) - 1.0f) < snapTolerance)
                    v = v < 0.0f ? -1.0f : 1.0f;

                if (std::isfinite (v))
                {
                    speed = v;
                    events.push_back ({ (float)i, v });
                    feedSpeed->push (juce::jlimit (-1.0f, 1.0f, v * 0.25f));
                }
                // The part of the sample after the crossing belongs to the next period. With frac
                // at 0.25 the count starts at 0.75, 39 further samples make 39.75, and the next
                // 0.25 completes 40.
                periodCounter = 1.0f - frac;
            }
            else
            {
                // A weak crossing is not timed; it lowers the speed by a tenth and disarms, so the
                // next crossing only starts a new count.
                speed *= weakCrossingDecay;
                events.push_back ({ (float)i, speed });
                periodCounter = 0.0f;
                armed = false;
            }
        }
        else if (periodCounter >= silencePeriod && speed != 0.0f)
        {
            // Runs about every 0.1 s without a crossing. From a speed of 1 it takes 273 steps,
            // roughly 27 seconds, to fall below the limit and become 0.
            speed *= silenceDecay;
            if (speed < stopBelow)
                speed = 0.0f;
            periodCounter = 0.0f;
            // Otherwise the next crossing would time the gap since the last decay step as if it
            // were a carrier period.
            armed = false;
            events.push_back ({ (float)i, speed });
        }
        else
        {
            periodCounter += 1.0f;
        }

        previousLeft = l;
        previousMeanLeft = meanLeft;
    }
}

void VinylTracker::renderSpeed (int numSamples) noexcept
{
    // Exactly the block's length, because the deck skips the speeds when their count differs from
    // its own block.
    speedBuffer.resize ((size_t)numSamples);

    size_t next = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        // The events are in sample order, so one pass is enough, and each new target takes effect
        // on the sample where it was found.
        for (; next < events.size() && (int)events[next].sampleIndex == i; ++next)
            smoother.setTargetValue (events[next].speed);
        speedBuffer[(size_t)i] = smoother.getNextValue();
    }
    events.clear();

    if (useControlFilter.load (std::memory_order_relaxed))
        runControlFilter (speedBuffer.data(), numSamples);
}

void VinylTracker::runControlFilter (float* data, int numSamples) noexcept
{
    // A biquad in double precision: at these cut-offs single precision cannot even pass a constant.
    const auto& c = controlCoefficients;
    // The array holds b0, b1, b2, a0, a1, a2; dividing by a0 lets the loop do without it.
    const double b0 = c[0] / c[3], b1 = c[1] / c[3], b2 = c[2] / c[3], a1 = c[4] / c[3], a2 = c[5] / c[3];
    double s1 = controlState1, s2 = controlState2;

    for (int i = 0; i < numSamples; ++i)
    {
        const double in = data[i];
        const double out = b0 * in + s1;
        s1 = b1 * in - a1 * out + s2;
        s2 = b2 * in - a2 * out;
        data[i] = (float)out;
    }

    // As the single-precision filter does: tiny states (and any non-number) become 0, so the output can
    // reach exactly 0.
    auto snap = [] (double x) { return (x < -1.0e-8 || x > 1.0e-8) ? x : 0.0; };
    // The states carry over to the next block, so the filtered speed continues without a step at
    // the block's edge.
    controlState1 = snap (s1);
    controlState2 = snap (s2);
}
