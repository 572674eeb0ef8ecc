/*
 * Renders an LFO block by block. Each block first passes the knob settings to the generator, then
 * fills the output with phase angles, lets the generator's reader replace them with wave values in
 * place, and scales the result. The running phase is in radians and lives in the ModState, so
 * several states can run through one modulator at different phases, while the rate is shared
 * through an atomic. Saving and loading cover both the parameters and the generator's own
 * settings.
 */
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenModUI.h"

#include "framework/MySharedData.h"
#include "modulation/PhaseRun.h"
#include "modulation/TransportTiming.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
using UnitKind = ParameterValueObject::UnitKind;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

} // namespace

WaveGenMod::WaveGenMod()
    : generator (std::make_shared<WaveGenerator>())
    , freqParam ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f))
    , ampParam ("Amp", juce::NormalisableRange<float> (0.0f, 1.0f))
    , offsetParam ("Offset", juce::NormalisableRange<float> (0.0f, 1.0f))
    , phaseParam ("Phase", juce::NormalisableRange<float> (0.0f, 1.0f))
    , skewParam ("Skew", juce::NormalisableRange<float> (0.0f, 1.0f))
    , unitReset ([this]
                 {
                     // The number is read before the unit changes and written back after it, so a
                     // 2 in another unit ends up as 2 Hz.
                     const auto hz = freqParam.getPlainValue();
                     freqParam.setUnits ("Hz");
                     freqParam.setPlainValue (hz);
                 })
{
    modType = modTypeLfo;

    shapeParam (freqParam, {{}, "Hz", 0.1f, 10.0f, 0.5f, 0.5f, 1.0f, false});
    juce::NormalisableRange<float> beat (1.0f / 64.0f, 2.0f);
    // This skew puts half a measure at the middle of the travel: 1/64 + 0.24409449 * (2 - 1/64) =
    // 0.5.
    beat.skew = (float) (std::log (0.5) / std::log (0.24409449));
    freqParam.setModeRange (ParameterValueObject::BEAT, beat);
    shapeParam (ampParam, {{}, "%", 0.0f, 100.0f, 1.0f, 0.5f, 50.0f, false});
    shapeParam (offsetParam, {{}, {}, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false});
    shapeParam (phaseParam, {{}, juce::CharPointer_UTF8 ("\xc2\xb0"), -180.0f, 180.0f, 1.0f, 0.5f, 0.0f, false});
    shapeParam (skewParam, {{}, "%", -100.0f, 100.0f, 1.0f, 0.5f, 0.0f, false});

    generator->refreshWavetable();
}

WaveGenMod::~WaveGenMod() = default;

void WaveGenMod::updateRate()
{
    const auto sr = sharedData != nullptr ? (double) sharedData->sampleRate.load() : 0.0;
    // Without a sample rate the previous rate and increment stay in force.
    if (sr == 0.0)
        return;

    const auto v = (double) freqParam.getPlainValue();
    double f = v;
    // In this unit the value is a length, not a rate: 0.5 measures at 120 bpm and 4 beats per bar
    // give 1 Hz.
    if (freqParam.getUnitKind() == UnitKind::measures)
    {
        const auto timing = TransportTiming::read (sharedData.get());
        f = measuresToHz (v, timing.bpm, timing.numerator);
    }
    else if (freqParam.getUnitKind() != UnitKind::hertz)
    {
        unitReset.request(); // the value is read in hertz meanwhile
    }

    // A non-finite rate is dropped before it can reach the phase sums.
    if (! std::isfinite (f))
        return;
    rateHz.store (f, std::memory_order_relaxed);
    // The generator takes radians per sample.
    generator->setFrequency ((float) (f / sr * twoPi));
}

void WaveGenMod::processMod (ModState* state)
{
    if (state == nullptr || ! enabled.load (std::memory_order_relaxed) || getModType() == modTypeNone)
        return;

    // 2. Settings the generator saves and its graph shows. The table itself is requested where the wave type
    // changes, never here.
    updateRate();
    const auto amp = ampParam.getPlainValue() / 100.0f;
    generator->volume.store (juce::jlimit (0.0f, 1.0f, amp), std::memory_order_relaxed);
    generator->skew.store (skewParam.getPlainValue() / 100.0f, std::memory_order_relaxed);
    // Degrees to radians: 90 becomes pi / 2.
    const auto o = (double) phaseParam.getPlainValue() / 180.0 * juce::MathConstants<double>::pi;
    generator->phaseAngleTarget.store ((float) o, std::memory_order_relaxed);

    // 3.
    const auto sr = sharedData != nullptr ? (double) sharedData->sampleRate.load() : 0.0;
    if (! (sr > 0.0))
        return;

    // 4. and 5.
    const auto n = juce::jmax (0, state->blockSize);
    // Sized before the raw pointer is taken below, since a resize may move the storage.
    state->setOutputSize (n);
    const auto f = getRateHz();
    const auto g = f / sr * twoPi;
    // A range of 0 lifts the wave by 1 before it is halved. At 50% amplitude the output then spans
    // 0 to 0.5, otherwise -0.25 to 0.25.
    const auto u = rangeParam.getNormalisedValue() == 0.0f ? 1.0f : 0.0f;
    const auto a = amp;

    // 6. The start phase: the state's own, or the cycles since the transport's start.
    double t = state->phase;
    if (syncParam.getNormalisedValue() != 0.0f)
    {
        const auto timing = TransportTiming::read (sharedData.get());
        // At 120 bpm a 1 Hz cycle lasts 2 beats, so quarter note 5 is 2.5 cycles in and the block
        // starts at pi. Using floor keeps the fraction within 0..1 for negative positions too.
        const auto beatsPerCycle = f > 0.0 ? timing.bpm / 60.0 / f : 1.0;
        const auto cycles = timing.ppq / beatsPerCycle;
        t = (cycles - std::floor (cycles)) * twoPi;
    }

    // 7. and 8. The angles first, in the output, then the shape read over the block and scaled in place.
    const auto reader = generator->getBlockReader (generator->getWavetable());
    auto* out = state->output.getRawDataPointer();
    if (PhaseRun::handles (t, g))
    {
        // The phases a stretch at a time, each as the serial sum gives it: phases[0] is the stretch's start.
        constexpr int stretch = 256;
        std::array<double, stretch + 1> phases;
        for (int start = 0; start < n; start += stretch)
        {
            const auto length = juce::jmin (stretch, n - start);
            phases[0] = t;
            // The returned phase opens the next stretch; the array's extra element leaves room for
            // it after a full one.
            t = PhaseRun::run (t, g, phases.data() + 1, length);
            PhaseRun::anglesWithOffset (phases.data(), o, out + start, length);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            // The offset can be as low as -pi; the added turn keeps the sum from going negative
            // before it is wrapped. The angle is taken before the phase advances.
            out[i] = (float) WaveGenerator::wrapTwoPi (t + o + twoPi);
            t = WaveGenerator::wrapTwoPi (t + g);
        }
    }
    reader.read (out, n);
    for (int i = 0; i < n; ++i)
        out[i] = (out[i] + u) * 0.5f * a;

    // 9. to 11.
    state->phase = (float) t;
    state->sampleClock += (juce::uint64) n;
    publishValue (state);
    // The graph follows a single phase, so only a publishing state writes it, with the offset
    // included.
    if (state->publishes)
        generator->phase.store ((float) WaveGenerator::wrapTwoPi (t + o + twoPi), std::memory_order_relaxed);
}

void WaveGenMod::saveToTree (juce::ValueTree tree)
{
    for (auto* p : {&freqParam, &ampParam, &skewParam, &phaseParam, &offsetParam, &rangeParam, &syncParam})
        p->saveState (tree);
    generator->saveState (tree);
}

void WaveGenMod::loadFromTree (juce::ValueTree tree)
{
    AutoMod::loadFromTree (tree);

    for (auto* p : {&freqParam, &ampParam, &offsetParam, &phaseParam, &skewParam, &rangeParam, &syncParam})
        p->loadState (tree);

    const auto child = tree.getChildWithName ("WaveGenProcessor");
    // saveToTree hands the generator this same tree, so without a child node the properties are
    // read from the tree itself.
    generator->loadState (child.isValid() ? child : tree);
    // Needs the loaded frequency and unit, so it comes last.
    updateRate();
}

juce::Component* WaveGenMod::createModUI()
{
    return new WaveGenModUI (this);
}

juce::Array<MidiParam*> WaveGenMod::getParams()
{
    auto list = AutoMod::getParams();
    list.addArray (juce::Array<MidiParam*> { &freqParam, &ampParam, &offsetParam, &phaseParam, &skewParam });
    return list;
}
