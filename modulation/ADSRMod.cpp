#include "modulation/ADSRMod.h"

#include "framework/MySharedData.h"

#include <cmath>

namespace
{
constexpr float minStageMs = 0.1f;
constexpr float maxStageMs = 10000.0f;

// The quadratic curve from 0 to 1 whose middle control point is c.
inline float curve (float f, float c) noexcept
{
    return 2.0f * f * (1.0f - f) * c + f * f;
}

inline float fractionOf (float position, float stageTime) noexcept
{
    return juce::jlimit (0.0f, 1.0f, position / stageTime);
}

// Beats per bar and tempo of the shared transport; 4 and 120 when absent or 0.
double msPerMeasure (const MySharedData* shared)
{
    double tempo = 120.0, beats = 4.0;
    if (shared != nullptr)
        if (const auto position = shared->playHead.getPosition(); position.hasValue())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
                tempo = *bpm;
            if (const auto sig = position->getTimeSignature(); sig.hasValue() && sig->numerator > 0)
                beats = sig->numerator;
        }
    return beats * 60.0 / tempo * 1000.0;
}
} // namespace

ADSRMod::ADSRMod()
    : sharedTransport (MySharedData::getInstance())
    , attackParam ("Attack", juce::NormalisableRange<float> (0.0f, 1.0f))
    , decayParam ("Decay", juce::NormalisableRange<float> (0.0f, 1.0f))
    , sustainParam ("Sustain", juce::NormalisableRange<float> (0.0f, 1.0f))
    , releaseParam ("Release", juce::NormalisableRange<float> (0.0f, 1.0f))
    , attackSlopeParam ("Attack Slope", juce::NormalisableRange<float> (0.0f, 1.0f))
    , decaySlopeParam ("Decay Slope", juce::NormalisableRange<float> (0.0f, 1.0f))
    , releaseSlopeParam ("Release Slope", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    modType = modTypeAdsr;

    shapeParam (attackParam, {{}, "ms", 0.1f, 6000.0f, 0.3f, 0.05f, 0.3f, true});
    shapeParam (decayParam, {{}, "ms", 0.1f, 5000.0f, 0.3f, 0.1f, 0.3f, true});
    shapeParam (sustainParam, {{}, "%", 0.0f, 100.0f, 1.0f, 0.5f, 50.0f, false});
    shapeParam (releaseParam, {{}, "ms", 1.0f, 5000.0f, 0.3f, 0.3f, 500.0f, false});
    shapeParam (attackSlopeParam, {{}, "%", -100.0f, 100.0f, 1.0f, 0.3f, 0.5f, true});
    shapeParam (decaySlopeParam, {{}, "%", -100.0f, 100.0f, 1.0f, 0.7f, 0.5f, true});
    shapeParam (releaseSlopeParam, {{}, "%", -100.0f, 100.0f, 1.0f, 0.7f, 0.5f, true});

    // Listening is set up on the message thread, once it is sure the envelope still exists.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<ADSRMod> (this)]
        {
            if (auto* self = weak.get())
                for (auto* p : self->ownParams())
                    p->addChangeListener (self);
        });

    updateStageTimes();
}

ADSRMod::~ADSRMod()
{
    for (auto* p : ownParams())
        p->removeChangeListener (this);
}

std::array<MidiParam*, 7> ADSRMod::ownParams() noexcept
{
    return {&attackParam,      &decayParam,      &sustainParam,     &releaseParam,
            &attackSlopeParam, &decaySlopeParam, &releaseSlopeParam};
}

//==============================================================================
void ADSRMod::setSampleRate (int rate)
{
    if (rate <= 0)
        return;
    sampleRate.store ((float)rate, std::memory_order_relaxed);
    updateStageTimes();
}

void ADSRMod::updateStageTimes()
{
    const auto measureMs = [this] { return msPerMeasure (sharedTransport.get()); };

    const auto updateTime = [&measureMs] (const MidiParam& p, std::atomic<float>& time)
    {
        const auto units = p.getUnits();
        double ms;
        if (units == "ms")
            ms = p.getPlainValue();
        else if (units == "meas")
            ms = p.getPlainValue() * measureMs();
        else
            return;
        if (std::isfinite (ms))
            time.store ((float)juce::jlimit ((double)minStageMs, (double)maxStageMs, ms), std::memory_order_relaxed);
    };

    updateTime (attackParam, attackTime);
    updateTime (decayParam, decayTime);
    updateTime (releaseParam, releaseTime);

    const auto units = sustainParam.getUnits();
    const auto v = sustainParam.getPlainValue();
    float level = v;
    if (units == "dB")
        level = v <= -100.0f ? 0.0f : std::pow (10.0f, v * 0.05f);
    else if (units == "%")
        level = v / 100.0f;
    level = juce::jlimit (0.0f, 1.0f, level);
    if (level != sustainLevel.load (std::memory_order_relaxed))
        sustainLevel.store (level, std::memory_order_relaxed);

    attackCurve.store (1.0f - attackSlopeParam.getNormalisedValue(), std::memory_order_relaxed);
    decayCurve.store (decaySlopeParam.getNormalisedValue(), std::memory_order_relaxed);
    releaseCurve.store (releaseSlopeParam.getNormalisedValue(), std::memory_order_relaxed);
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (sampleRate.load (std::memory_order_relaxed) == 0.0f)
        return;
    updateStageTimes();
    sendChangeMessage();
}

//==============================================================================
float ADSRMod::levelFor (int stage, float position, float startLevel) const noexcept
{
    switch (stage)
    {
        case attack:
            return curve (fractionOf (position, attackTime.load (std::memory_order_relaxed)),
                          attackCurve.load (std::memory_order_relaxed));
        case decay:
        {
            const auto s = sustainLevel.load (std::memory_order_relaxed);
            return s + (1.0f - s) * (1.0f - curve (fractionOf (position, decayTime.load (std::memory_order_relaxed)),
                                                   decayCurve.load (std::memory_order_relaxed)));
        }
        case sustain:
            return sustainLevel.load (std::memory_order_relaxed);
        case release:
            return startLevel * (1.0f - curve (fractionOf (position, releaseTime.load (std::memory_order_relaxed)),
                                               releaseCurve.load (std::memory_order_relaxed)));
        default:
            return 0.0f;
    }
}

float ADSRMod::levelAt (const ModState& state) const
{
    return levelFor (state.stage, state.position, state.startLevel);
}

float ADSRMod::findStagePosition (ModState* state) const
{
    if (state == nullptr)
        state = current();
    if (state == nullptr)
        return 0.0f;

    const auto v = state->getLastOutput();

    if (state->stage == attack)
    {
        const auto time = attackTime.load (std::memory_order_relaxed);
        if (v <= 0.001f)
            return 0.0f;
        if (v >= 0.999f)
            return time;

        float lo = 0.0f, hi = time;
        for (int i = 0; i < 12; ++i)
        {
            const auto mid = 0.5f * (lo + hi);
            if (levelFor (attack, mid, 0.0f) > v)
                hi = mid;
            else
                lo = mid;
        }
        const auto cL = levelFor (attack, lo, 0.0f), cH = levelFor (attack, hi, 0.0f);
        return cL >= cH ? lo : lo + (hi - lo) * (v - cL) / (cH - cL);
    }

    if (state->stage == release)
    {
        const auto time = releaseTime.load (std::memory_order_relaxed);
        const auto start = current() != nullptr ? current()->startLevel : state->startLevel;
        if (v >= 0.999f * start)
            return 0.0f;
        if (v <= 0.001f)
            return time;

        float lo = 0.0f, hi = time;
        for (int i = 0; i < 12; ++i)
        {
            const auto mid = 0.5f * (lo + hi);
            if (levelFor (release, mid, start) >= v)
                lo = mid;
            else
                hi = mid;
        }
        const auto cL = levelFor (release, lo, start), cH = levelFor (release, hi, start);
        return cH >= cL ? lo : lo + (hi - lo) * (v - cL) / (cH - cL);
    }

    return 0.0f;
}

//==============================================================================
void ADSRMod::setModState (ModState* state, bool restart)
{
    if (state != nullptr)
    {
        const juce::ScopedLock lock (stateLock);
        if (state != currentState.get())
            currentState = state;
    }
    noteOn (restart, state);
}

void ADSRMod::modStateChanged (bool restart)
{
    noteOn (restart, current());
}

void ADSRMod::noteOn (bool restart, ModState* state)
{
    if (state == nullptr)
        state = current();
    if (state == nullptr)
        return;

    state->stage = attack;
    state->running = true;
    if (restart)
    {
        state->sampleClock = 0;
        state->position = 0.0f;
        state->setLastOutput (0.0f);
    }
    else
    {
        state->position = findStagePosition (state);
    }
}

void ADSRMod::noteOff (bool withRelease)
{
    auto* state = current();
    if (state == nullptr)
        return;

    if (withRelease)
    {
        if (state->stage == release)
            return;
        state->startLevel = state->getLastOutput();
        state->stage = release;
        state->position = findStagePosition (state);
    }
    else
    {
        state->setLastOutput (0.0f);
        state->stage = idle;
        state->position = 0.0f;
        state->running = false;
    }
}

float ADSRMod::advance (ModState& state, int numSamples) const noexcept
{
    if (state.stage == idle)
        return 0.0f;

    state.position += (float)numSamples * 1000.0f / sampleRate.load (std::memory_order_relaxed);

    for (;;)
    {
        if (state.stage == attack && state.position >= attackTime.load (std::memory_order_relaxed))
        {
            state.position -= attackTime.load (std::memory_order_relaxed);
            state.stage = decay;
        }
        else if (state.stage == decay && state.position >= decayTime.load (std::memory_order_relaxed))
        {
            state.position -= decayTime.load (std::memory_order_relaxed);
            state.stage = sustain;
        }
        else if (state.stage == release && state.position >= releaseTime.load (std::memory_order_relaxed))
        {
            state.stage = idle;
            state.running = false;
            state.position = 0.0f;
        }
        else
        {
            break;
        }
    }

    const auto level = levelAt (state);
    state.setLastOutput (level);
    return level;
}

float ADSRMod::getNextValue (int numSamples)
{
    auto* state = current();
    if (state == nullptr || state->stage == idle)
        return 0.0f;

    const auto level = advance (*state, numSamples);
    publishValue (state);
    return level;
}

void ADSRMod::applyToBuffer (juce::AudioBuffer<float>& buffer)
{
    updateStageTimes();
    buffer.setNotClear();

    auto* state = current();
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (state == nullptr || (state->getLastOutput() == 0.0f && state->stage == idle))
    {
        buffer.clear();
        return;
    }

    auto* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = advance (*state, 1);
        if (left != nullptr)
            left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
    }

    // One publication per block: nothing reads the queue faster than that.
    publishValue (state);

    const auto rmsOf = [&buffer, numSamples] (int channel)
    { return numSamples > 0 && !buffer.hasBeenCleared() ? buffer.getRMSLevel (channel, 0, numSamples) : 0.0f; };
    outputLevel.store (0.5f * (numChannels > 0 ? rmsOf (0) : 0.0f) + 0.5f * (numChannels > 1 ? rmsOf (1) : 0.0f),
                       std::memory_order_relaxed);
}

void ADSRMod::reset()
{
    if (auto* state = current())
    {
        state->stage = idle;
        state->running = false;
        state->setLastOutput (0.0f);
        state->position = 0.0f;
    }
    sendChangeMessage();
}

bool ADSRMod::isActive() const
{
    auto* state = current();
    return state != nullptr && state->running;
}

float ADSRMod::getCurrentLevel() const
{
    auto* state = current();
    return state != nullptr ? juce::jlimit (0.0f, 1.0f, state->getLastOutput()) : 0.0f;
}

//==============================================================================
void ADSRMod::processMod (ModState* state)
{
    if (state == nullptr || !enabled.load (std::memory_order_relaxed) || getModType() == modTypeNone)
        return;

    // A list envelope runs at the shared rate.
    if (const auto shared = sharedData != nullptr ? sharedData->getCurrentSampleRate() : 0.0f;
        shared > 0.0f && shared != sampleRate.load (std::memory_order_relaxed))
        setSampleRate ((int)shared);

    updateStageTimes();

    const auto level = state->inputLevel;
    lastInputLevel.store (level, std::memory_order_relaxed);
    const auto threshold = triggerLevel.load (std::memory_order_relaxed);

    if (level > threshold && (!state->running || state->stage == release || state->stage == idle))
    {
        state->stage = attack;
        state->running = true;
        state->setLastOutput (0.0f);
        state->position = 0.0f;
        if (state->publishes)
        {
            const juce::ScopedTryLock lock (stateLock);
            if (lock.isLocked() && currentState.get() != state)
                currentState = state;
        }
    }
    else if (level < threshold && state->running && state->stage >= attack && state->stage <= sustain)
    {
        state->startLevel = state->getLastOutput();
        state->stage = release;
        state->position = 0.0f;
    }

    if (state->running)
    {
        state->setOutputSize (state->blockSize);
        auto* out = state->output.getRawDataPointer();
        const auto msPerSample = 1000.0f / sampleRate.load (std::memory_order_relaxed);

        for (int i = 0; i < state->blockSize; ++i)
        {
            stepOneSample (*state, msPerSample);
            out[i] = state->running ? levelAt (*state) : 0.0f;
        }
    }

    if (!state->running)
        state->stage = idle;

    publishValue (state);
}

void ADSRMod::stepOneSample (ModState& state, float msPerSample) const
{
    state.position += msPerSample;

    switch (state.stage)
    {
        case attack:
            if (state.position >= attackTime.load (std::memory_order_relaxed))
            {
                state.position -= attackTime.load (std::memory_order_relaxed);
                state.stage = decay;
            }
            break;
        case decay:
            if (state.position >= decayTime.load (std::memory_order_relaxed))
            {
                state.position -= decayTime.load (std::memory_order_relaxed);
                state.stage = sustain;
            }
            break;
        case release:
            if (state.position >= releaseTime.load (std::memory_order_relaxed))
            {
                state.stage = idle;
                state.setLastOutput (0.0f);
                state.running = false;
            }
            break;
        case idle:
            state.running = false;
            break;
        default:
            break;
    }
}

//==============================================================================
void ADSRMod::saveToTree (juce::ValueTree tree)
{
    for (auto* p : {&attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlopeParam, &decaySlopeParam,
                    &releaseSlopeParam, &rangeParam, &syncParam})
        p->saveState (tree);
    tree.setProperty ("triggerLevel", triggerLevel.load(), nullptr);
}

void ADSRMod::loadFromTree (juce::ValueTree tree)
{
    AutoMod::loadFromTree (tree);

    for (auto* p : {&attackParam, &decayParam, &releaseParam, &attackSlopeParam, &decaySlopeParam, &releaseSlopeParam,
                    &rangeParam, &syncParam, &sustainParam})
        p->loadState (tree);

    sustainParam.setUnits ("%");
    sustainParam.setRange (0.0f, 100.0f);
    sustainParam.setCurrentRange (0.0f, 100.0f);

    const auto stored = (float)tree.getProperty ("triggerLevel", triggerLevel.load());
    if (std::isfinite (stored))
        triggerLevel.store (stored);

    updateStageTimes();
}
