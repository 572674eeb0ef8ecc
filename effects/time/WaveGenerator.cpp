/*
 * Turns an angle into a waveform value, from a precomputed grid of wavetables when one is ready
 * and from plain formulas until then. The grid row is chosen by overtone depth and frequency
 * ratio, the column by skew, and the value is interpolated between neighbouring samples.
 * getWavetable and getSample serve block rendering with a kept grid, while getValueAtPhase and
 * renderCycle look the grid up themselves. Settings shared between threads are relaxed atomics,
 * each valid on its own with no order among them. A new wave type needs refreshWavetable so that
 * its table gets requested.
 */
#include "effects/time/WaveGenerator.h"

#include "effects/time/BlepTable.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr auto relaxed = std::memory_order_relaxed;

// Prepared once so that lookups on the audio thread build no string.
const std::array<juce::String, WaveGenerator::numTableTypes>& tableKeys()
{
    // Indexed by wave type, so the order must follow the type numbers. The constructor calls this
    // function once, which puts the string building there and not into the first lookup.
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
    // A negative remainder gets a turn added: -pi/2 becomes 3pi/2.
    x = std::fmod (x, twoPi);
    return x < 0.0f ? x + twoPi : x;
}

// Cubic curve from b at t = 0 to c at t = 1, with slopes taken from the outer neighbours, so
// adjoining segments meet without a kink.
float catmullRom (float a, float b, float c, float d, float t) noexcept
{
    return b + t * (c - a) * 0.5f + t * t * (a - 2.5f * b + 2.0f * c - 0.5f * d)
         + t * t * t * (1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d);
}
} // namespace

WaveGenerator::WaveGenerator() : manager (WavetableManager::getInstance())
{
    tableKeys();
    BlepTable::get(); // built here, off the audio thread
}

// Maps skew -1..1 onto the columns: with 11 columns, 0 gives column 5 and 1 gives column 10. The
// first limit keeps the conversion to int in range, the second keeps the index valid, and no
// columns at all gives 0.
int WaveGenerator::columnFor (float skewAmount, int columns) noexcept
{
    const auto column = (int) ((juce::jlimit (-2.0f, 2.0f, skewAmount) + 1.0f) * 0.5f * (float) (columns - 1));
    return juce::jlimit (0, juce::jmax (0, columns - 1), column);
}

int WaveGenerator::levelFor (float depth, float ratio) noexcept
{
    // Depth 0..100 becomes level 0..10, and each octave of ratio takes two levels off: depth 50 at
    // ratio 2 gives 5 - 2 = 3. The result is then held within the grid.
    auto level = juce::jlimit (-1000.0f, 1000.0f, depth) * 10.0f / 100.0f;
    if (ratio > 1.0f)
        level -= 2.0f * std::log2 (ratio);
    return juce::jlimit (0, WavetableGrid::numLevels - 1, (int) level);
}

// Expects x within one turn; callers wrap it first. The triangle starts at -1 and peaks at pi, and
// an unknown type gives a sine.
float WaveGenerator::analyticShape (int type, float x) noexcept
{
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

float WaveGenerator::warpedPhase (float angle, float skewAmount) const noexcept
{
    // Moves the angle by up to skew radians, forwards around 0 and backwards around pi, which
    // shortens one half of the cycle and lengthens the other.
    auto x = angle + skewAmount * std::cos (angle);
    // Far-off angles are reduced in one go, so the loops below take a few steps at most.
    if (std::abs (x) > 8.0f * twoPi)
        x = std::fmod (x, twoPi);
    while (x >= twoPi)
        x -= twoPi;
    while (x < 0.0f)
        x += twoPi;
    return x;
}

float WaveGenerator::getSample (const WavetableManager::GridPtr& grid, float angle, float ratio) const noexcept
{
    // An infinite or NaN angle would reach the conversion to int below, where the result is
    // undefined.
    if (! std::isfinite (angle))
        angle = 0.0f;

    const auto s = skew.load (relaxed);
    // The phase is bent at a ratio of exactly 1; at other ratios skew acts through the choice of
    // column alone.
    const auto x = (ratio == 1.0f && s != 0.0f) ? warpedPhase (angle, s) : angle;
    const auto d = positiveFmod (x);

    if (grid != nullptr && grid->ready && grid->columns > 0 && grid->length > 0)
    {
        const auto length = grid->length;
        const auto* row = grid->getRow (levelFor (blepOvertoneDepth.load (relaxed), ratio), columnFor (s, grid->columns));
        // Angle to table position: pi in a table of 2048 gives 1024.
        const auto p = d / twoPi * (float) length;
        // p is not negative: truncation is its floor, without a library call.
        const auto whole = (int) p;
        const auto t = p - (float) whole;
        if (length >= 2)
        {
            // p lies in [0, length], so each neighbour wraps at most once (as the remainders below would).
            auto i = whole;
            // Rounding can bring the position up to the table's length, which is the first sample
            // again.
            if (i >= length)
                i -= length;
            const auto previous = i == 0 ? length - 1 : i - 1;
            const auto next = i + 1 >= length ? i + 1 - length : i + 1;
            const auto afterNext = i + 2 >= length ? i + 2 - length : i + 2;
            return catmullRom (row[previous], row[i], row[next], row[afterNext], t);
        }
        // Reached with a table of one sample, where the neighbours are all that sample and a
        // single wrap would not bring i + 2 back in range.
        const auto i = whole % length;
        const auto a = row[(i - 1 + length) % length];
        const auto b = row[i];
        const auto c = row[(i + 1) % length];
        const auto e = row[(i + 2) % length];
        return catmullRom (a, b, c, e, t);
    }

    // Bends the original angle, not d, so skew is applied once here whatever the ratio was.
    const auto analytic = s != 0.0f ? positiveFmod (angle + s * std::cos (angle)) : d;
    return analyticShape (waveType.load (relaxed), analytic);
}

WavetableManager::GridPtr WaveGenerator::lookUp (int type) const
{
    // A type without a key gets the placeholder grid instead of an index outside the key array.
    if (type < 0 || type >= numTableTypes)
        return manager->getPlaceholder();
    return manager->findWavetable (tableKeys()[(size_t) type]);
}

const WavetableManager::GridPtr& WaveGenerator::getWavetable() noexcept
{
    // Looks the grid up again only when the wave type has changed, which keeps the per-block cost
    // low. The kept grid and its type are plain members, so calls must come from one thread.
    const auto type = waveType.load (relaxed);
    if (type != tableType)
    {
        table = lookUp (type);
        tableType = type;
    }
    return table;
}

float WaveGenerator::getValueAtPhase (float angle, float ratio) const
{
    // Does a lookup on each call and leaves the grid kept by getWavetable alone.
    return getSample (lookUp (waveType.load (relaxed)), angle, ratio);
}

void WaveGenerator::renderCycle (juce::AudioBuffer<float>& buffer, int length, int type) const
{
    // A negative type stands for the current one, so other types can be drawn without selecting
    // them.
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
        // Until the table is ready, one plain cycle from angle 0 is drawn with the formula.
        for (int i = 0; i < length; ++i)
        {
            const auto angle = (float) i / (float) length * twoPi;
            const auto x = s != 0.0f ? positiveFmod (angle + s * std::cos (angle)) : positiveFmod (angle);
            out[i] = analyticShape (type, x);
        }
        return;
    }

    const auto tableLength = grid->length;
    // Rounds to a level between 6 at depth 0 and 0 at depth 100, so 50 gives 3. This runs opposite
    // to levelFor, where more depth means a higher level.
    const auto level = juce::jlimit (0, WavetableGrid::numLevels - 1,
                                     juce::roundToInt (6.0f - blepOvertoneDepth.load (relaxed) / 100.0f * 6.0f));
    const auto* row = grid->getRow (level, columnFor (s, grid->columns));
    const auto ratio = toneOffset == 0.0f ? 1.0 : (double) toneRatio.load (relaxed);

    const auto& entry = BlepTable::get()[(size_t) juce::jmin (level, 9)];
    const auto kernelLength = entry.length;
    // Kernel entries passed per output point, 200 at ratio 2. The correction is drawn only if the
    // kernel then covers at least three points, here 600 entries; a shorter one would show as a
    // spike.
    const auto stride = juce::jmax (ratio, 0.1) * 100.0;
    const auto useKernel = kernelLength / stride >= 3.0;

    double previousG = -1.0;
    int previousIndex = -1;
    double e = -1.0;
    float jump = 0.0f;

    for (int i = 0; i < length; ++i)
    {
        // One and a half cycles, starting a quarter before a cycle's beginning: the phase starts
        // at 0.75 and wraps after a sixth of the width, so a restart is visible inside the
        // picture.
        auto g = (double) i / length * 1.5 - 0.25;
        g -= std::floor (g);
        // The table is run through ratio times per cycle: phase 0.75 at ratio 2 in 2048 samples
        // gives 3072, which wraps to 1024.
        const auto index = (int) (g * ratio * tableLength) % tableLength;

        // A phase lower than the one before means that the cycle restarted. The jump is the last
        // value drawn minus the table's first: 0.8 against -1 gives 1.8.
        if (ratio > 1.0 && useKernel && previousG >= 0.0 && previousG > g)
        {
            jump = (previousIndex >= 0 && previousIndex < tableLength ? row[previousIndex] : 0.0f) - row[0];
            e = 0.0;
        }

        auto correction = 0.0f;
        if (e >= 0.0 && e < kernelLength)
        {
            // Limited so that entry j + 1 still lies inside the kernel.
            const auto j = juce::jlimit (0, kernelLength - 2, (int) e);
            const auto k0 = entry.step[(size_t) j];
            const auto k1 = entry.step[(size_t) (j + 1)];
            correction = (k0 + (k1 - k0) * (float) (e - j)) * jump;
            e += stride;
        }
        else if (e >= kernelLength)
        {
            e = -1.0;
        }

        out[i] = (index >= 0 && index < tableLength ? row[index] : 0.0f) + correction;
        previousG = g;
        previousIndex = index;
    }
}

void WaveGenerator::setFrequency (float increment) noexcept
{
    // Radians per sample, as the processor computes them.
    phaseIncrement.store (increment, relaxed);
    displayIncrement.store (increment, relaxed);
}

void WaveGenerator::setToneOffset (float semitones)
{
    toneOffset = semitones;
    // 12 semitones give a ratio of 2. It is kept next to the offset so that readers need no power
    // function.
    toneRatio.store (std::pow (2.0f, semitones / 12.0f), relaxed);
    refreshWavetable();
}

void WaveGenerator::refreshWavetable()
{
    // Requests the table first and then tells the listeners, who may redraw before it is ready and
    // get the formula's shape.
    manager->requestWavetable (waveType.load (relaxed));
    sendChangeMessage();
}

void WaveGenerator::loadState (const juce::ValueTree& tree)
{
    // Volume, pan and phase angle keep their current value when the tree lacks them; wave type,
    // skew, depth, stereo and offset go back to fixed defaults.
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

    // Comes after the wave type is stored, since that is what the request is made for.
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
    // Worked back from the ratio, the inverse of the power in loadState: a ratio of 2 is saved as
    // 12.
    tree.setProperty ("toneOffset", 12.0f * std::log2 (toneRatio.load (relaxed)), nullptr);
}
