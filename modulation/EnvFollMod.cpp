/*
 * Turns the input level into a smoothed control signal from 0 to 1. For each sample, processMod
 * converts the level to dB, places it in the window, applies the hold and then moves a one-pole
 * smoother towards the result. The smoother, the held level and the hold counter live in the
 * ModState between blocks, so a block goes on where the last one ended. The window bounds are
 * atomics, read once per block.
 */
#include "modulation/EnvFollMod.h"
#include "modulation/EnvFollModUI.h"

#include "framework/MySharedData.h"

#include <cmath>

namespace
{
// One-pole coefficient for a time in ms; immediate at or below 0.01 ms.
float coefficientFor (float ms, float sampleRate)
{
    // At 48 kHz a time of 10 ms is 480 samples, which gives about 0.0021 per sample: after that
    // time some 63 % of a step is covered.
    return ms <= 0.01f ? 1.0f : 1.0f - std::exp (-1.0f / (ms * sampleRate * 0.001f));
}

float levelInDb (float x)
{
    const auto magnitude = std::abs (x);
    // Zero has no logarithm, so silence is given the floor of -100 dB.
    return magnitude > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (magnitude)) : -100.0f;
}

// The level's place in the window, 0..1. A window without width is a step at its bound.
float windowPosition (float x, float low, float high)
{
    const auto db = levelInDb (x);
    if (high <= low)
        return db >= high ? 1.0f : 0.0f;
    // In a window of -60..0 dB an amplitude of 0.1 is -20 dB, which gives 40 / 60, about 0.67.
    return juce::jlimit (0.0f, 1.0f, (db - low) / (high - low));
}
} // namespace

EnvFollMod::EnvFollMod()
    : attackParam ("Attack", juce::NormalisableRange<float> (0.0f, 1.0f))
    , releaseParam ("Release", juce::NormalisableRange<float> (0.0f, 1.0f))
    , attackSlopeParam ("Attack Slope", juce::NormalisableRange<float> (0.0f, 1.0f))
    , releaseSlopeParam ("Release Slope", juce::NormalisableRange<float> (0.0f, 1.0f))
    , holdParam ("Hold", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    modType = modTypeEnv;

    shapeParam (attackParam, {"A", "ms", 0.1f, 6000.0f, 0.3f, 0.05f, 0.3f, true});
    shapeParam (releaseParam, {"R", "ms", 1.0f, 5000.0f, 0.3f, 0.3f, 500.0f, false});
    shapeParam (attackSlopeParam, {"slope", "%", -100.0f, 100.0f, 1.0f, 0.3f, 0.5f, true});
    shapeParam (releaseSlopeParam, {"slope", "%", -100.0f, 100.0f, 1.0f, 0.7f, 0.5f, true});
    shapeParam (holdParam, {"hold", "ms", 0.1f, 100.0f, 0.3f, 0.05f, 0.3f, true});
}

void EnvFollMod::processMod (ModState* state)
{
    if (state == nullptr || !enabled.load (std::memory_order_relaxed) || getModType() == modTypeNone)
        return;

    const auto sr = sharedData != nullptr ? sharedData->getCurrentSampleRate() : 0.0f;
    // Written as a negation so that a NaN rate is refused along with zero; the coefficients divide
    // by the rate.
    if (!(sr > 0.0f))
        return;

    const auto ka = coefficientFor (attackParam.getPlainValue(), sr);
    const auto kr = coefficientFor (releaseParam.getPlainValue(), sr);
    // Whole samples: 10 ms at 48 kHz hold for 480.
    const auto holdSamples = std::trunc (holdParam.getPlainValue() * sr * 0.001f);
    const auto low = envRangeMin.load (std::memory_order_relaxed);
    const auto high = envRangeMax.load (std::memory_order_relaxed);

    const auto n = state->blockSize;
    state->setOutputSize (n);
    auto* out = state->output.getRawDataPointer();

    auto e = state->phase;
    auto p = state->heldLevel;
    auto c = state->holdCounter;

    // Samples beyond the end of the input array use the block's single level, so an empty array
    // makes the whole block follow inputLevel.
    const auto perSampleInput = std::min (n, state->input.size());
    const auto* in = state->input.getRawDataPointer();
    const auto blockLevel = windowPosition (state->inputLevel, low, high);

    for (int i = 0; i < n; ++i)
    {
        auto v = i < perSampleInput ? windowPosition (in[i], low, high) : blockLevel;

        // A level that equals the held one also restarts the hold, so a steady input keeps the
        // counter full and the hold begins only when the level drops.
        if (v >= p)
            c = holdSamples;
        else if (c > 0.0f)
        {
            // The lower level is replaced by the held one until the counter runs out; after that
            // the smoother sees the fall.
            c -= 1.0f;
            v = p;
        }

        // The direction picks the coefficient: attack when the target lies above the envelope,
        // release otherwise. From 0.2 towards 1 with a coefficient of 0.5 the next value is 0.6.
        e = juce::jlimit (0.0f, 1.0f, e + (v - e) * (v > e ? ka : kr));
        out[i] = e;
        p = v;
    }

    state->phase = e;
    state->heldLevel = p;
    state->holdCounter = c;
    publishValue (state);
}

std::array<MidiParam*, 5> EnvFollMod::ownParams() noexcept
{
    // The one list behind saving, loading and getParams: a parameter left out here is neither
    // stored nor reported.
    return {&attackParam, &releaseParam, &attackSlopeParam, &releaseSlopeParam, &holdParam};
}

void EnvFollMod::saveToTree (juce::ValueTree tree)
{
    for (auto* p : ownParams())
        p->saveState (tree);
    rangeParam.saveState (tree);
    syncParam.saveState (tree);
    tree.setProperty ("envRange_min", envRangeMin.load(), nullptr);
    tree.setProperty ("envRange_max", envRangeMax.load(), nullptr);
}

void EnvFollMod::loadFromTree (juce::ValueTree tree)
{
    AutoMod::loadFromTree (tree);

    for (auto* p : ownParams())
        p->loadState (tree);
    rangeParam.loadState (tree);
    syncParam.loadState (tree);

    const auto read = [&tree] (const char* key, float fallback)
    {
        const auto v = (float)tree.getProperty (key, fallback);
        // A stored NaN or infinity would spoil the window's arithmetic, so the default takes its
        // place.
        return std::isfinite (v) ? v : fallback;
    };

    // Each bound drags the other along when they cross, so the window ends up ordered: a stored
    // minimum of -10 and maximum of -30 finish as -30..-30.
    envRangeMin = read ("envRange_min", -60.0f);
    if (envRangeMin.load() > envRangeMax.load())
        envRangeMax = envRangeMin.load();
    envRangeMax = read ("envRange_max", 0.0f);
    if (envRangeMax.load() < envRangeMin.load())
        envRangeMin = envRangeMax.load();
}

juce::Component* EnvFollMod::createModUI()
{
    return new EnvFollModUI (this);
}

juce::Array<MidiParam*> EnvFollMod::getParams()
{
    auto list = AutoMod::getParams();
    for (auto* p : ownParams())
        list.add (p);
    return list;
}
