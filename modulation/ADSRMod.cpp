/*
 * Turns attack, decay, sustain and release settings into a level from 0 to 1 and applies it as a
 * stream of modulation values or as gain on audio. updateStageTimes converts the parameters into
 * atomics, and currentShape copies those into one Shape that serves a whole call. Position in a
 * stage is counted in milliseconds, and levelFor turns stage and position into a level, so the
 * loops only move the position and handle stage ends. Each pass copies the state into an Envelope,
 * steps it, stores it back, and then publishes. processMod starts and releases the envelope from
 * the input level, while noteOn and noteOff do so directly on a state.
 */
#include "modulation/ADSRMod.h"
#include "modulation/ADSRModUI.h"

#include "framework/MySharedData.h"
#include "modulation/TransportTiming.h"

#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The lower bound keeps every stage time above 0, which fractionOf needs because it divides by it.
constexpr float minStageMs = 0.1f;
constexpr float maxStageMs = 10000.0f;

// The quadratic curve from 0 to 1 whose middle control point is c.
inline float curve (float f, float c) noexcept
{
    // With c = 0.5 this reduces to f, a straight line. At f = 0.5, c = 1 gives 0.75 and c = 0
    // gives 0.25. For c from 0 to 1 the curve never falls, which the search in findStagePosition
    // relies on.
    return 2.0f * f * (1.0f - f) * c + f * f;
}

inline float fractionOf (float position, float stageTime) noexcept
{
    // The clamp holds the curve at its end value if a stage time shrinks below the position
    // already reached.
    return juce::jlimit (0.0f, 1.0f, position / stageTime);
}

using Shape = ADSRMod::Shape;

// RMS of a block, summed in float over four lanes (JUCE's own sums in double, one sample at a time): lane k
// adds the squares of samples k, k + 4, ..., lane 0 also those after the last whole group of four.
float rmsOfLanes (const float (&lanes)[4], const float* data, int whole, int n) noexcept
{
    // With n = 10, whole is 8, so samples 8 and 9 are added here.
    float lane0 = lanes[0];
    for (int i = whole; i < n; ++i)
        lane0 += data[i] * data[i];
    return std::sqrt ((lane0 + lanes[1] + lanes[2] + lanes[3]) / (float)n);
}

// The mean of the two channels' RMS levels (a missing channel counts as 0). Both channels' lane sums run in
// one loop: each lane's sum is a chain of dependent additions, and two independent chains overlap.
float meanRmsOf (const float* left, const float* right, int n) noexcept
{
    // Also keeps rmsOfLanes from dividing by 0.
    if (n <= 0)
        return 0.0f;
    const int whole = n - n % 4;
    float l[4] = {}, r[4] = {};
#if defined(__SSE2__)
    __m128 sumL = _mm_setzero_ps(), sumR = _mm_setzero_ps();
    // The paired loop reads both pointers, so it needs both channels; the other branch skips a
    // null one.
    if (left != nullptr && right != nullptr)
    {
        for (int i = 0; i < whole; i += 4)
        {
            const __m128 x = _mm_loadu_ps (left + i), y = _mm_loadu_ps (right + i);
            sumL = _mm_add_ps (sumL, _mm_mul_ps (x, x));
            sumR = _mm_add_ps (sumR, _mm_mul_ps (y, y));
        }
    }
    else
    {
        // The pairs hold pointers to the sums, so the additions reach sumL and sumR although the
        // pairs themselves are copies.
        for (auto [data, sum] : {std::pair (left, &sumL), std::pair (right, &sumR)})
            if (data != nullptr)
                for (int i = 0; i < whole; i += 4)
                {
                    const __m128 x = _mm_loadu_ps (data + i);
                    *sum = _mm_add_ps (*sum, _mm_mul_ps (x, x));
                }
    }
    _mm_storeu_ps (l, sumL);
    _mm_storeu_ps (r, sumR);
#else
    // Fills the same four lanes as the SSE2 branch, so rmsOfLanes can finish either one.
    for (int i = 0; i < whole; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            if (left != nullptr)
                l[k] += left[i + k] * left[i + k];
            if (right != nullptr)
                r[k] += right[i + k] * right[i + k];
        }
#endif
    // The halves stay even when a channel is missing: a lone left channel at RMS 0.5 gives 0.25.
    return 0.5f * (left != nullptr ? rmsOfLanes (l, left, whole, n) : 0.0f) +
           0.5f * (right != nullptr ? rmsOfLanes (r, right, whole, n) : 0.0f);
}

// The envelope fields of a state, copied into locals for the per-sample loops (the compiler cannot keep a
// state's fields in registers while it writes through float pointers that might alias them).
struct Envelope
{
    explicit Envelope (const AutoMod::ModState& s)
        : stage (s.stage)
        , position (s.position)
        , startLevel (s.startLevel)
        , running (s.running)
    {
    }

    // Writes back only what the loops change. The last output and the sample clock are left to the
    // caller.
    void storeInto (AutoMod::ModState& s) const noexcept
    {
        s.stage = stage;
        s.position = position;
        s.startLevel = startLevel;
        s.running = running;
    }

    int stage;
    float position, startLevel;
    bool running;
};

// Attack rises from 0 to 1, decay falls from 1 to the sustain level, and release falls from
// startLevel to 0; startLevel matters only in release. With sustain 0.4, a straight decay at its
// halfway point gives 0.4 + 0.6 * 0.5 = 0.7.
forcedinline float levelFor (const Shape& shape, int stage, float position, float startLevel) noexcept
{
    switch (stage)
    {
        case ADSRMod::attack:
            return curve (fractionOf (position, shape.attack), shape.attackCurve);
        case ADSRMod::decay:
            return shape.sustain +
                   (1.0f - shape.sustain) * (1.0f - curve (fractionOf (position, shape.decay), shape.decayCurve));
        case ADSRMod::sustain:
            return shape.sustain;
        case ADSRMod::release:
            return startLevel * (1.0f - curve (fractionOf (position, shape.release), shape.releaseCurve));
        default:
            return 0.0f;
    }
}

forcedinline float levelOf (const Shape& shape, const Envelope& e) noexcept
{
    return levelFor (shape, e.stage, e.position, e.startLevel);
}

// Advances by ms, repeating transitions (direct use), and returns the level.
forcedinline float advance (const Shape& shape, Envelope& e, float ms) noexcept
{
    e.position += ms;

    // One large step may cross several stages, and the excess time is carried over. With attack 10
    // and decay 20, a step of 35 ms from the start leaves 25 ms for the decay and then 5 ms in the
    // sustain. The loop ends because sustain and idle have no transition here.
    for (;;)
    {
        if (e.stage == ADSRMod::attack && e.position >= shape.attack)
        {
            e.position -= shape.attack;
            e.stage = shape.decayEnabled ? ADSRMod::decay : ADSRMod::sustain;
        }
        else if (e.stage == ADSRMod::decay && e.position >= shape.decay)
        {
            e.position -= shape.decay;
            e.stage = ADSRMod::sustain;
        }
        else if (e.stage == ADSRMod::release && e.position >= shape.release)
        {
            e.stage = ADSRMod::idle;
            e.running = false;
            e.position = 0.0f;
        }
        else
        {
            break;
        }
    }

    return levelOf (shape, e);
}

// Advances one sample and tests one transition (the modulation pass).
forcedinline void stepOneSample (const Shape& shape, Envelope& e) noexcept
{
    // At most one transition happens per sample; if the carried time also exceeds the next stage,
    // that is seen on the next sample. Unlike advance, the end of the release leaves the position
    // as it is, which does no harm because the idle level ignores it and a new trigger sets it
    // again.
    e.position += shape.msPerSample;

    switch (e.stage)
    {
        case ADSRMod::attack:
            if (e.position >= shape.attack)
            {
                e.position -= shape.attack;
                e.stage = shape.decayEnabled ? ADSRMod::decay : ADSRMod::sustain;
            }
            break;
        case ADSRMod::decay:
            if (e.position >= shape.decay)
            {
                e.position -= shape.decay;
                e.stage = ADSRMod::sustain;
            }
            break;
        case ADSRMod::release:
            if (e.position >= shape.release)
            {
                e.stage = ADSRMod::idle;
                e.running = false;
            }
            break;
        case ADSRMod::idle:
            e.running = false;
            break;
        default:
            break;
    }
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
    // Set in the body because modType is inherited and cannot appear in this class's initialiser
    // list.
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
            // The weak reference is null if the envelope was destroyed before the message thread
            // ran this callback.
            if (auto* self = weak.get())
                for (auto* p : self->ownParams())
                    p->addChangeListener (self);
        });

    // Replaces the atomics' default values with ones derived from the parameters before anything
    // reads them.
    updateStageTimes();
}

ADSRMod::~ADSRMod()
{
    // The callback that registers the listener may not have run yet; JUCE ignores the removal of a
    // listener that was never added.
    for (auto* p : ownParams())
        p->removeChangeListener (this);
}

std::array<MidiParam*, 7> ADSRMod::ownParams() noexcept
{
    // getParams appends them in this order. rangeParam and syncParam are not included, so saving
    // and loading name them separately.
    return {&attackParam,      &decayParam,      &sustainParam,     &releaseParam,
            &attackSlopeParam, &decaySlopeParam, &releaseSlopeParam};
}

//==============================================================================
void ADSRMod::setSampleRate (int rate)
{
    // currentShape divides by the rate, so a 0 must not be stored.
    if (rate <= 0)
        return;
    sampleRate.store ((float)rate, std::memory_order_relaxed);
    updateStageTimes();
}

void ADSRMod::updateStageTimes()
{
    // A lambda, so the transport is read only when a stage time is actually given in measures.
    const auto measureMs = [this] { return TransportTiming::read (sharedTransport.get()).msPerMeasure(); };

    // Read straight from the value objects: this runs at the start of every block.
    using UnitKind = ParameterValueObject::UnitKind;
    // A missing value object, another unit or a non-finite result leaves the previous time in
    // place. Half a measure of 2000 ms gives 1000 ms; four measures of 3000 ms give 12000, which
    // is limited to 10000.
    const auto updateTime = [&measureMs] (const MidiParam& p, std::atomic<float>& time)
    {
        const auto* vo = p.getValueObject();
        if (vo == nullptr)
            return;
        double ms;
        const auto units = vo->getUnitKind();
        if (units == UnitKind::milliseconds)
            ms = vo->getValue();
        else if (units == UnitKind::measures)
            ms = vo->getValue() * measureMs();
        else
            return;
        if (std::isfinite (ms))
            time.store ((float)juce::jlimit ((double)minStageMs, (double)maxStageMs, ms), std::memory_order_relaxed);
    };

    updateTime (attackParam, attackTime);
    updateTime (decayParam, decayTime);
    updateTime (releaseParam, releaseTime);

    if (const auto* vo = sustainParam.getValueObject())
    {
        // Decibels become a gain, so -6 gives about 0.5 and -100 or below exactly 0. Percent is
        // divided by 100, and a value in any other unit is taken as the level itself.
        const auto v = vo->getValue();
        float level = v;
        const auto units = vo->getUnitKind();
        if (units == UnitKind::decibels)
            level = v <= -100.0f ? 0.0f : std::pow (10.0f, v * 0.05f);
        else if (units == UnitKind::percent)
            level = v / 100.0f;
        level = juce::jlimit (0.0f, 1.0f, level);
        if (level != sustainLevel.load (std::memory_order_relaxed))
            sustainLevel.store (level, std::memory_order_relaxed);
    }

    // The fallback of 0.5 gives a straight line.
    const auto normalised = [] (const MidiParam& p)
    {
        const auto* vo = p.getValueObject();
        return vo != nullptr ? vo->getMaxRange().convertTo0to1 (vo->getValue()) : 0.5f;
    };
    // Only the attack is inverted. Decay and release use 1 - curve, so this makes equal slope
    // settings bend all three levels the same way: a slope at a quarter of its range gives 0.625
    // halfway through the attack, and also 0.625 halfway through a decay to 0.
    attackCurve.store (1.0f - normalised (attackSlopeParam), std::memory_order_relaxed);
    decayCurve.store (normalised (decaySlopeParam), std::memory_order_relaxed);
    releaseCurve.store (normalised (releaseSlopeParam), std::memory_order_relaxed);
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (sampleRate.load (std::memory_order_relaxed) == 0.0f)
        return;
    // Must come before the change message, so that listeners find the new times and curves.
    updateStageTimes();
    sendChangeMessage();
}

//==============================================================================
ADSRMod::Shape ADSRMod::currentShape() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // The values are matched to Shape's members by position, so both lists must keep the same
    // order. At 44100 Hz, msPerSample is about 0.0227.
    return {attackTime.load (relaxed),   decayTime.load (relaxed),           releaseTime.load (relaxed),
            sustainLevel.load (relaxed), attackCurve.load (relaxed),         decayCurve.load (relaxed),
            releaseCurve.load (relaxed), 1000.0f / sampleRate.load (relaxed),
            decayStageEnabled.load (relaxed)};
}

float ADSRMod::levelAt (const ModState& state) const
{
    // Computed from stage and position, so it can differ from the last output if the parameters
    // have changed since.
    return levelFor (currentShape(), state.stage, state.position, state.startLevel);
}

float ADSRMod::findStagePosition (ModState* state) const
{
    // Finds the position in the state's current stage at which the level equals its last output,
    // the inverse of levelFor for attack and release. The caller must set the stage first.
    if (state == nullptr)
        state = current();
    if (state == nullptr)
        return 0.0f;

    const auto v = state->getLastOutput();
    const auto shape = currentShape();

    if (state->stage == attack)
    {
        const auto time = shape.attack;
        if (v <= 0.001f)
            return 0.0f;
        if (v >= 0.999f)
            return time;

        // Twelve halvings narrow the range to 1/4096 of the stage, about 1.5 ms for a 6000 ms
        // attack, and the interpolation below refines that. The attack level rises, so a level
        // above v means the position lies earlier.
        float lo = 0.0f, hi = time;
        for (int i = 0; i < 12; ++i)
        {
            const auto mid = 0.5f * (lo + hi);
            if (levelFor (shape, attack, mid, 0.0f) > v)
                hi = mid;
            else
                lo = mid;
        }
        // On a flat piece both levels are equal and the interpolation would divide by 0, so lo is
        // returned.
        const auto cL = levelFor (shape, attack, lo, 0.0f), cH = levelFor (shape, attack, hi, 0.0f);
        return cL >= cH ? lo : lo + (hi - lo) * (v - cL) / (cH - cL);
    }

    if (state->stage == release)
    {
        const auto time = shape.release;
        const auto start = current() != nullptr ? current()->startLevel : state->startLevel;
        // Right after noteOff, the start level is the last output itself, so the release begins at
        // position 0.
        if (v >= 0.999f * start)
            return 0.0f;
        if (v <= 0.001f)
            return time;

        // The release level falls, so the test is the reverse of the attack's: lo stays on the
        // louder side.
        float lo = 0.0f, hi = time;
        for (int i = 0; i < 12; ++i)
        {
            const auto mid = 0.5f * (lo + hi);
            if (levelFor (shape, release, mid, start) >= v)
                lo = mid;
            else
                hi = mid;
        }
        const auto cL = levelFor (shape, release, lo, start), cH = levelFor (shape, release, hi, start);
        return cH >= cL ? lo : lo + (hi - lo) * (v - cL) / (cH - cL);
    }

    // Decay, sustain and idle are not searched; their position counts as 0.
    return 0.0f;
}

//==============================================================================
void ADSRMod::setModState (ModState* state, bool restart)
{
    if (state != nullptr)
    {
        // The lock covers only the change of currentState; the trigger below runs outside it. A
        // null state leaves currentState alone, and noteOn then retriggers that one.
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

    // Must be set before findStagePosition runs, since that searches the stage it finds in the
    // state.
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
        // Keeps the last output and enters the attack where it has that level, so the sound does
        // not jump. At level 0.6 with a straight 100 ms attack, the position becomes 60 ms.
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
        // A second noteOff must not capture a new start level, or the release would begin again
        // from the lower level.
        if (state->stage == release)
            return;
        // Captured before the stage and position change, because findStagePosition compares the
        // last output with it.
        state->startLevel = state->getLastOutput();
        state->stage = release;
        state->position = findStagePosition (state);
    }
    else
    {
        // Without a release the level drops to 0 at once, with no fade.
        state->setLastOutput (0.0f);
        state->stage = idle;
        state->position = 0.0f;
        state->running = false;
    }
}

float ADSRMod::getNextValue (int numSamples)
{
    auto* state = current();
    if (state == nullptr || state->stage == idle)
        return 0.0f;

    const auto shape = currentShape();
    Envelope e (*state);
    // The whole span is one step, and the result is the level at its end: 441 samples at 44100 Hz
    // advance by 10 ms.
    const auto level = advance (shape, e, (float)numSamples * shape.msPerSample);
    e.storeInto (*state);
    state->setLastOutput (level);
    publishValue (state);
    return level;
}

void ADSRMod::applyToBuffer (juce::AudioBuffer<float>& buffer)
{
    updateStageTimes();
    // JUCE's clear does nothing on a buffer flagged as clear. Dropping the flag makes the call
    // below really write zeros, even if samples were written through raw pointers.
    buffer.setNotClear();

    auto* state = current();
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (state == nullptr || (state->getLastOutput() == 0.0f && state->stage == idle))
    {
        buffer.clear();
        return;
    }

    // The gain is applied to the first two channels only; a mono buffer leaves right null.
    auto* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const auto shape = currentShape();

    // Sample by sample as getNextValue (1) would go, storing the level once at the end and publishing once:
    // an envelope applied to audio is never in a list, so nothing reads its values in between.
    Envelope e (*state);
    float g = 0.0f;
    // Stays false when the block begins idle, so the last output is then not overwritten by the
    // initial 0 in g.
    bool advanced = false;
    int i = 0;
    while (i < numSamples)
    {
        if (e.stage == idle)
        {
            // getNextValue gives 0 from here on.
            for (auto* channel : {left, right})
                if (channel != nullptr)
                    juce::FloatVectorOperations::clear (channel + i, numSamples - i);
            // Also reached when the release ended earlier in this block; the last output then
            // becomes 0.
            g = 0.0f;
            break;
        }
        if (e.stage == sustain)
        {
            // No transition leaves the sustain: the rest of the block is one gain.
            e.position += (float)(numSamples - i) * shape.msPerSample;
            g = shape.sustain;
            advanced = true;
            for (auto* channel : {left, right})
                if (channel != nullptr)
                    juce::FloatVectorOperations::multiply (channel + i, g, numSamples - i);
            break;
        }

        // A run of samples inside the attack, decay or release: the same steps as advance, without the
        // transition tests until the step that reaches the stage's end.
        const auto run = [&] (float stageTime, auto&& levelAtPosition) noexcept
        {
            for (; i < numSamples; ++i)
            {
                // Tested before it is stored: at the stage's end the position stays one step back,
                // and advance below repeats that step with the transition. With a 10 ms attack,
                // 9.99 + 0.0227 stops here and advance enters the decay at about 0.0127.
                const auto next = e.position + shape.msPerSample;
                if (next >= stageTime)
                    return;
                e.position = next;
                g = levelAtPosition (next);
                advanced = true;
                if (left != nullptr)
                    left[i] *= g;
                if (right != nullptr)
                    right[i] *= g;
            }
        };
        if (e.stage == attack)
            run (shape.attack, [&] (float position) noexcept { return levelFor (shape, attack, position, e.startLevel); });
        else if (e.stage == decay)
            run (shape.decay, [&] (float position) noexcept { return levelFor (shape, decay, position, e.startLevel); });
        else if (e.stage == release)
            run (shape.release,
                 [&] (float position) noexcept { return levelFor (shape, release, position, e.startLevel); });
        // The run may have used up the block; going on would write past the end of the channels.
        if (i >= numSamples)
            break;

        // The step that ends a stage (or any other stage) goes through the transitions.
        g = advance (shape, e, shape.msPerSample);
        advanced = true;
        if (left != nullptr)
            left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
        ++i;
    }
    e.storeInto (*state);
    if (advanced)
        state->setLastOutput (g);
    publishValue (state);

    // Measured after the gain, so this is the level of the shaped signal.
    outputLevel.store (meanRmsOf (left, right, numSamples), std::memory_order_relaxed);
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
    // Stays true through the release, so an owner can keep calling until the sound has faded.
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
    // A disabled envelope is frozen: its stage and position stay, and nothing is published.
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
        // A trigger during the release restarts from 0, unlike noteOn without restart, which
        // continues from the present level. Both comparisons are strict: with a threshold of 0.5,
        // an input of 0.6 starts the envelope, 0.4 releases it, and exactly 0.5 changes nothing.
        state->stage = attack;
        state->running = true;
        state->setLastOutput (0.0f);
        state->position = 0.0f;
        if (state->publishes)
        {
            // Only a try-lock, so this pass never waits for setModState. If the lock is taken,
            // currentState stays as it is until a later trigger.
            const juce::ScopedTryLock lock (stateLock);
            if (lock.isLocked() && currentState.get() != state)
                currentState = state;
        }
    }
    else if (level < threshold && state->running && state->stage >= attack && state->stage <= sustain)
    {
        // The release falls from the last output, so letting go in the middle of an attack causes
        // no jump. The stage test in the condition depends on the numeric order of attack, decay
        // and sustain.
        state->startLevel = state->getLastOutput();
        state->stage = release;
        state->position = 0.0f;
    }

    if (state->running)
    {
        // Size first, then fetch the pointer, because resizing can move the storage.
        state->setOutputSize (state->blockSize);
        auto* out = state->output.getRawDataPointer();
        const auto shape = currentShape();
        Envelope e (*state);

        // Once the release ends the remaining samples, the last among them, are 0.
        for (int i = 0; i < state->blockSize; ++i)
        {
            stepOneSample (shape, e);
            out[i] = e.running ? levelOf (shape, e) : 0.0f;
        }
        e.storeInto (*state);
    }

    // Covers a release that ended in this block as well as a state that was not running at all.
    if (!state->running)
        state->stage = idle;

    publishValue (state);
}

//==============================================================================
void ADSRMod::saveToTree (juce::ValueTree tree)
{
    // The tree is passed by value, but a ValueTree is a handle to shared data, so the caller's
    // tree receives the properties.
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

    // Done after loadState, so these override whatever units and range it left, and
    // updateStageTimes below divides the value by 100.
    sustainParam.setUnits ("%");
    sustainParam.setRange (0.0f, 100.0f);
    sustainParam.setCurrentRange (0.0f, 100.0f);

    // A tree without the property keeps the present threshold.
    const auto stored = (float)tree.getProperty ("triggerLevel", triggerLevel.load());
    // A NaN threshold would make both comparisons in processMod false, and the envelope would
    // never start or release.
    if (std::isfinite (stored))
        triggerLevel.store (stored);

    updateStageTimes();
}

juce::Component* ADSRMod::createModUI()
{
    // No pointer to the component is kept here, so the caller has to own it.
    return new ADSRModUI (this);
}

juce::Array<MidiParam*> ADSRMod::getParams()
{
    // The base class's parameters come first, followed by this class's seven.
    auto list = AutoMod::getParams();
    for (auto* p : ownParams())
        list.add (p);
    return list;
}
