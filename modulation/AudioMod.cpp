/*
 * Turns one input channel into a modulation signal and adds it, sample by sample, to the linked
 * parameters' audio buffers. Each sample is clamped, then optionally put on a log scale,
 * rectified, skewed, held in steps and smoothed, in that order. The follower, the step counter and
 * the held value carry over between blocks, so blocks must arrive in order. Peak and range go out
 * through atomics, and the chosen source channel comes in through one.
 */
#include "modulation/AudioMod.h"

#include "framework/ModulationPass.h"
#include "modulation/AutoModUI.h"

#include "modulation/TransportTiming.h"

#include <cmath>

AudioMod::AudioMod()
    : depthParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f))
    , skewParam ("Skew", juce::NormalisableRange<float> (0.0f, 1.0f))
    , shapeParamAudio ("Shape", juce::NormalisableRange<float> (0.0f, 1.0f))
    , speedParam ("Speed", juce::NormalisableRange<float> (0.0f, 1.0f))
    , stepParam ("Step", juce::NormalisableRange<float> (0.0f, 1.0f))
    , logModeParam ("none", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    // Depth, skew and shape use ranges up to 100; processAudioBlock divides them by 100.
    modType = modTypeAudio;

    shapeParam (depthParam, {{}, "%", 0.0f, 100.0f, 1.0f, 0.5f, 50.0f, false});
    shapeParam (skewParam, {{}, {}, -100.0f, 100.0f, 1.0f, 0.5f, 0.0f, false});
    shapeParam (shapeParamAudio, {{}, {}, -100.0f, 100.0f, 1.0f, 0.5f, 0.0f, false});
    // 2.5 ms at the middle of the travel.
    shapeParam (speedParam, {"Time", "ms", 0.0f, 10.0f, 0.5f, 0.0f, 0.0f, false});

    shapeTempoSynced (stepParam, 0.0f, 0.25f);
    stepParam.setPlainValue (0.0f);
    stepParam.setDefaultValue (0.0f, true);
    stepParam.choices = {"Off", "1/128", "1/64", "1/32", "1/16", "1/8", "1/4"};
    stepParam.isChoice = true;

    if (auto* vo = logModeParam.getValueObject())
        vo->integerSteps = true;
    shapeParam (logModeParam, {"Log Mode", {}, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, false});
    logModeParam.choices = {"Lin", "Log"};
}

void AudioMod::setAudioSourceChoices (const juce::Array<AudioSourceChoice>& choices)
{
    sourceChoices = choices;
    // Selects the old index again to fit it to the new list and refresh the channel: index 3
    // becomes 1 when two choices remain.
    setSourceIndex (sourceIndex);
}

void AudioMod::setSourceIndex (int index)
{
    // The inner maximum keeps the upper limit from becoming -1 for an empty list, where index and
    // channel both end at 0.
    sourceIndex = juce::jlimit (0, std::max (0, sourceChoices.size() - 1), index);
    sourceChannel.store (sourceChoices.isEmpty() ? 0 : sourceChoices.getReference (sourceIndex).firstChannel);
}

void AudioMod::processAudioBlock (const juce::AudioBuffer<float>& block, double sampleRate, double tempo)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Zeroed before the early return, so a disabled modulator or an empty block shows no level.
    peakLevel.store (0.0f, relaxed);
    outputLow.store (0.0f, relaxed);
    outputHigh.store (0.0f, relaxed);

    const auto numChannels = block.getNumChannels();
    // The work buffer holds maxSamples; samples beyond that in a longer block are not processed.
    const auto n = juce::jmin (block.getNumSamples(), (int) maxSamples);
    if (!enabled.load (relaxed) || getModType() == modTypeNone || n <= 0 || numChannels <= 0)
        return;

    refreshAudioLinks();

    // The source: the chosen choice's first channel, limited to the block's channels.
    const auto channel = sourceChannel.load (relaxed);
    const auto* input = block.getReadPointer (juce::jlimit (0, numChannels - 1, channel));

    const auto depth = depthParam.getPlainValue() / 100.0f;
    const auto rectify = rangeParam.getNormalisedValue() < 0.5f;
    const auto skew = skewParam.getPlainValue();
    const auto timeMs = speedParam.getPlainValue();
    const auto split = shapeParamAudio.getPlainValue() / 100.0f;
    const auto logarithmic = logModeParam.getNormalisedValue() > 0.5f;
    const auto rate = (float) sampleRate;

    // One-pole smoothing coefficient for a time in ms: 1 ms at 48 kHz is 48 samples and gives
    // about 0.021. The 0.001 ms minimum prevents a division by zero when the split takes one side
    // down to nothing, and yields a coefficient of practically 1.
    const auto coefficient = [rate] (float ms)
    { return 1.0f - std::exp (-1.0f / (juce::jmax (ms, 0.001f) * 0.001f * rate)); };
    float attack = 1.0f, release = 1.0f;
    if (timeMs > 0.0f)
    {
        // The split lengthens one side and shortens the other: 4 ms at 0.5 gives a 6 ms attack and
        // a 2 ms release.
        attack = coefficient ((1.0f + split) * timeMs);
        release = coefficient ((1.0f - split) * timeMs);
    }

    float holdLength = 0.0f;
    // Without a known tempo and sample rate the step has no length, so holding stays off.
    if (const auto step = stepParam.getPlainValue(); step > 0.0f && tempo > 0.0 && sampleRate > 0.0)
    {
        holdLength = juce::jmax ((float) (sampleRate / (tempo / 60.0) * step), 1.0f);
        // The steps are smoothed over at least 0.5 ms.
        const auto floor = 1.0f - std::exp (-1.0f / (rate * 0.0005f));
        attack = juce::jmax (attack, floor);
        release = juce::jmax (release, floor);
    }
    attackCoefficient = attack;
    releaseCoefficient = release;

    // A skew of 50 gives exponent 0.5 and raises 0.25 to 0.5; -100 gives 2 and lowers it to
    // 0.0625. The lower limit matters near 100, where an exponent of 0 would turn every non-zero
    // sample into full scale.
    const auto exponent = juce::jlimit (0.15f, 2.0f, 1.0f - skew / 100.0f);
    const auto smoothing = timeMs > 0.0f || holdLength > 0.0f;
    // The loop works on local copies, written back afterwards so that the next block continues
    // where this one ended.
    auto env = envelope;
    auto counter = stepCounter;
    auto held = heldValue;
    float peak = 0.0f;

    // With every stage after the clamp off but rectification, a sample is its clamped input, rectified or not.
    const auto plain = !logarithmic && !(skew != 0.0f) && !(holdLength > 0.0f) && !smoothing;
    for (int k = 0; plain && k < n; ++k)
    {
        const auto x = juce::jlimit (-1.0f, 1.0f, input[k]);
        const auto magnitude = std::abs (x);
        peak = juce::jmax (peak, magnitude);
        samples[(size_t) k] = rectify ? magnitude : x;
    }

    for (int k = 0; !plain && k < n; ++k)
    {
        auto x = juce::jlimit (-1.0f, 1.0f, input[k]);
        if (logarithmic)
        {
            // Maps -80 to 0 dB onto 0 to 1 and keeps the sign: 0.1 is -20 dB and becomes 0.75. The
            // tiny offset avoids the logarithm of zero, so silence lands on the -80 dB floor and
            // gives 0.
            const auto db = juce::jmax (20.0f * std::log10 (std::abs (x) + 1.0e-10f), -80.0f);
            x = (x >= 0.0f ? 1.0f : -1.0f) * (db + 80.0f) / 80.0f;
        }
        // Taken before rectification, skew, hold and depth, so those settings don't change the
        // reported peak.
        peak = juce::jmax (peak, std::abs (x));
        if (rectify)
            x = std::abs (x);
        if (skew != 0.0f)
            x = (x >= 0.0f ? 1.0f : -1.0f) * std::pow (std::abs (x), exponent);
        if (holdLength > 0.0f)
        {
            // The counter restarts from the full length and drops any remainder, so a fractional
            // length rounds up: 2.5 holds for 3 samples.
            if (counter <= 0.0f)
            {
                counter = holdLength;
                held = x;
            }
            x = held;
            counter -= 1.0f;
        }
        if (smoothing)
        {
            // Attack or release is chosen by magnitude, not by sign, so a swing to a larger
            // negative value also counts as attack.
            x = env + (x - env) * (std::abs (x) >= std::abs (env) ? attack : release);
            env = x;
        }
        samples[(size_t) k] = x;
    }
    envelope = env;
    stepCounter = counter;
    heldValue = held;

    // Finds the range of the finished samples and scales it by depth, as the samples are when they
    // are added to the targets.
    auto range = juce::FloatVectorOperations::findMinAndMax (samples.data(), n);
    auto lo = depth >= 0.0f ? depth * range.getStart() : depth * range.getEnd();
    auto hi = depth >= 0.0f ? depth * range.getEnd() : depth * range.getStart();

    // The targets taken from the links below stay alive until the pass ends.
    const ModulationPass pass;
    for (const auto& link : getAudioLinks())
    {
        if (link.amount == 0.0f)
            continue;
        auto* target = link.target.get();
        auto* vo = target != nullptr ? target->getValueObject() : nullptr;
        if (vo == nullptr || !vo->acceptsAudioMod)
            continue;
        // Adds to the buffer, so several sources can drive one parameter. The count is limited to
        // the target's capacity, which may be smaller than this block.
        if (auto* buffer = vo->getAudioModBuffer())
            juce::FloatVectorOperations::addWithMultiply (buffer, samples.data(), link.amount * depth,
                                                          juce::jmin (n, vo->audioModCapacity));
    }

    peakLevel.store (peak, relaxed);
    // An unrectified range is published centred on zero: -0.2 to 0.6 becomes -0.4 to 0.4. This
    // affects just the reported values, as the targets already have their samples.
    if (!rectify)
    {
        const auto mid = (hi + lo) * 0.5f;
        lo -= mid;
        hi -= mid;
    }
    outputLow.store (lo, relaxed);
    outputHigh.store (hi, relaxed);
    // Blocks that returned early never reach this, so they announce no new data.
    hasNewData = true;
}

//==============================================================================
void AudioMod::saveToTree (juce::ValueTree tree)
{
    for (auto* p : {&depthParam, &rangeParam, &syncParam, &skewParam, &shapeParamAudio, &speedParam, &stepParam,
                    &logModeParam})
        p->saveState (tree);
    tree.setProperty ("sourceIndex", sourceIndex, nullptr);
}

void AudioMod::loadFromTree (juce::ValueTree tree)
{
    AutoMod::loadFromTree (tree);
    for (auto* p : {&depthParam, &rangeParam, &syncParam})
        p->loadState (tree);
    // Older files hold only the three above: loading would otherwise reset the rest.
    for (auto* p : {&skewParam, &shapeParamAudio, &speedParam, &stepParam, &logModeParam})
        if (tree.getChildWithName (p->getTreeKey()).isValid())
            p->loadState (tree);

    // A missing property keeps the present index. The value is limited as a double first, since
    // converting an out-of-range double to int is undefined. setSourceIndex then fits it to the
    // list, so the choices must be set before loading, or the index falls to 0.
    const auto stored = (double) tree.getProperty ("sourceIndex", sourceIndex);
    if (std::isfinite (stored))
        setSourceIndex ((int) juce::jlimit (-1.0, 1.0e6, stored));
}

juce::Component* AudioMod::createModUI()
{
    return new AudioModUI (this);
}

juce::Array<MidiParam*> AudioMod::getParams()
{
    // Starts from the base class's list and appends the six parameters constructed here.
    auto list = AutoMod::getParams();
    list.addArray (juce::Array<MidiParam*> { &depthParam, &skewParam, &shapeParamAudio, &speedParam, &stepParam, &logModeParam });
    return list;
}
