/*
 * Runs a SimpleLimiter as a stereo effect with three knobs. The constructor makes one parameter
 * per row of the knob table, prepareHook keeps the sample rate, and processHook hands the current
 * knob values to the limiter before it limits the block in place. The knobs are read back by
 * ParameterIndex, so the table's rows have to stay in that enum's order.
 */
#include "effects/dynamics/LimiterProcessor.h"

#include "framework/EffectParameters.h"
#include "ui/ParameterSlidersPanel.h"

namespace
{
struct Knob
{
    const char* name;
    const char* units;
    float low, high, centre, initial;
};

// Threshold in dBFS; attack and release in milliseconds, starting where the instrument's own output limiter is.
constexpr Knob knobs[] = {
    { "Threshold", "dB", -30.0f, 0.0f, -15.0f, SimpleLimiter::defaultThresholdDb },
    { "Attack", "ms", 0.1f, 50.0f, 5.0f, 1.0f },
    { "Release", "ms", 1.0f, 1000.0f, 100.0f, 100.0f },
};
} // namespace

LimiterProcessor::LimiterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    getEnabledParam().setPlainValue (1.0f);

    for (const auto& knob : knobs)
    {
        auto& param = EffectParameters::addOwn (*this, knob.name);
        param.setUnits (knob.units);
        param.setRange (knob.low, knob.high);
        param.setCurrentRange (knob.low, knob.high);
        param.setSkewForCentre (knob.centre);
        param.setPlainValue (knob.initial);
        param.setDefaultValue (knob.initial, false);
    }
    registerParameters();
}

LimiterProcessor::~LimiterProcessor()
{
    waitForLoadThread();
}

void LimiterProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // A zero or negative rate falls back to 44100, so the attack and release lengths derived from
    // it stay above zero.
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
}

void LimiterProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Turns milliseconds into samples: at 44100 Hz the factor is 44.1, so a release of 100 ms
    // becomes 4410 samples.
    const auto samplesPerMs = (float) (rate / 1000.0);
    limiter.setThreshold (params[thresholdIndex]->getPlainValue());
    limiter.setAttack (params[attackIndex]->getPlainValue() * samplesPerMs);
    limiter.setRelease (params[releaseIndex]->getPlainValue() * samplesPerMs);
    limiter.process (buffer);
}

ColorShiftingComponent* LimiterProcessor::createUI()
{
    return new ParameterSlidersPanel (*this, 240, 120);
}
