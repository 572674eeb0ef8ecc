/*
 * Adds saturation and harmonics to a block in stereo scratch buffers and copies the result back at
 * the end. The constructor builds the parameter list that processHook reads by index, and ties
 * some entries to the embedded equaliser and compressor, which shape the scratch audio after the
 * harmonics are mixed in. Preparation has to come before processing, since it sets up the shapers,
 * DC blockers and smoothers for the sample rate. Smoothers and filters carry their state from
 * block to block.
 */
#include "effects/time/OverdriveProcessor.h"

#include "effects/dynamics/DynamicsHelpers.h"
#include "effects/dynamics/EqualiserParameters.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MidiParam.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using EffectParameters::addMirror;

using DynamicsHelpers::decibelsToGainOrZero;

OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    // Stage 0 gets mode 2 and stage 3 gets mode 5, the same order as "Dist B" to "Dist E", so
    // processHook can pair knob and shaper with one stage number.
    for (int i = 0; i < numStages; ++i)
        shapers[(size_t) i].setMode (2 + i);

    using EqualiserParameters::addRanged;

    // The parameters are found by ParameterIndex later, so they must be added in the order of that
    // enum; one out of place would make processHook read the wrong knob.
    addMirror (*this, getEnabledParam(), EffectParameters::enabledMirrorName);
    EqualiserParameters::addMixMirror (*this, 1.0f)->setParamName ("Mix");

    auto* preGain = params.add (new MidiParam ("Pre Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    preGain->setParamName ("Drive");
    setUpPreGain (*preGain);
    preGain->setPlainValue (0.0f);

    addRanged (*this, "Fatten", 0.0f, 100.0f, 0.0f, 0.0f, "%", 25.0);
    for (const auto* name : { "Dist B", "Dist C", "Dist D", "Dist E" })
        addRanged (*this, name, 0.0f, 100.0f, 0.0f, 0.0f, "%");

    const char* eqNames[] = { "Lo", "Mid", "Mid-Hi", "Hi" };
    for (int i = 0; i < 4; ++i)
        addMirror (*this, *equaliser.params[MultiBandEQProcessor::lowIndex + i], eqNames[i]);
    addMirror (*this, *compressor.params[CompressorProcessor::thresholdIndex], "Threshold");
    addMirror (*this, *compressor.params[CompressorProcessor::ratioIndex], "Ratio");

    addRanged (*this, "Gain", 0.0f, 24.0f, 0.0f, 0.0f, "dB")->setParamName ("Post Gain");

    compressor.autoLoadDefaultPreset = false;
    equaliser.autoLoadDefaultPreset = false;
    // Only threshold and ratio are mirrored as knobs; the compressor settings below are fixed
    // here. loadStateExtras does not restore the compressor, so it does not replace them.
    for (auto index : { CompressorProcessor::autoReleaseIndex, CompressorProcessor::softClipIndex,
                        CompressorProcessor::lookaheadIndex })
        compressor.params[index]->setNormalisedValue (0.0f, true, 0.0);
    compressor.params[CompressorProcessor::kneeIndex]->setNormalisedValue (0.5f, true, 0.0);
    compressor.params[CompressorProcessor::attackIndex]->setPlainValue (15.0f);
    compressor.params[CompressorProcessor::releaseIndex]->setPlainValue (350.0f);

    getEnabledParam().setPlainValue (0.0f);

    registerParameters();
}

OverdriveProcessor::~OverdriveProcessor()
{
    // A running session load restores the embedded processors, which are destroyed before the base stops it.
    waitForLoadThread();
}

// Shared by the constructor and loadStateExtras, so the knob has the same range, skew and default
// in a new instance and after a restore.
void OverdriveProcessor::setUpPreGain (MidiParam& preGain)
{
    preGain.setUnits ("dB");
    preGain.setRange (-100.0f, 24.0f);
    preGain.setCurrentRange (-100.0f, 24.0f);
    preGain.setSkewForCentre (0.0);
    preGain.setDefaultValue (preGainResetPosition, true);
}

void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    equaliser.setPlayHead (newPlayHead);
}

void OverdriveProcessor::sizeBuffers (int numSamples)
{
    // Shrinking keeps the allocated memory, while growing beyond the current length allocates.
    for (auto* b : { &stageBuffer, &harmonicsBuffer, &mainBuffer })
        b->setSize (2, numSamples, true, true, true);
}

void OverdriveProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    sizeBuffers (blockSize);

    compressor.prepareToPlay (sampleRate, blockSize);
    equaliser.prepareToPlay (sampleRate, blockSize);

    // The even shapers add an offset: for a full-scale sine, 2x^2 averages 1 and 8x^4 - 8x^2
    // averages -1. One filter per channel is needed because each holds its own history.
    for (auto& blocker : dcBlockers)
    {
        blocker.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 5.0));
        blocker.reset();
    }

    for (auto& shaper : shapers)
        shaper.prepare (sampleRate, blockSize);

    fattenSmoother.reset (sampleRate, 0.005);
    for (auto& smoother : distSmoothers)
        smoother.reset (sampleRate, 0.005);
}

void OverdriveProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getEnabledParam().getPlainValue() == 0.0f)
        return;

    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    // The shapers, equaliser and compressor take their length from the buffer they are given, so
    // the scratch buffers must be exactly n samples long, not merely long enough.
    if (n != mainBuffer.getNumSamples())
        sizeBuffers (n);

    const auto preGain = decibelsToGainOrZero (params[preGainIndex]->getPlainValue());
    // A cleared buffer needs no gain, but the rest of the chain still runs so that filter and
    // compressor states move on through silence.
    if (! buffer.hasBeenCleared())
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.applyGain (c, 0, n, preGain);

    // A one-channel block drives both of our channels, so the compressor's stereo detection sees no stale audio.
    for (int c = 0; c < 2; ++c)
        mainBuffer.copyFrom (c, 0, buffer, juce::jmin (c, channels - 1), 0, n);

    auto* left = mainBuffer.getWritePointer (0);
    auto* right = mainBuffer.getWritePointer (1);

    fattenSmoother.setTargetValue (params[fattenIndex]->getNormalisedValue());
    // At k = 0 the curve returns its input, so the loop can be skipped, but only once the ramp has
    // finished; stopping earlier would make the sound jump. At full knob k is 12, and a sample of
    // 0.5 becomes 13 x 0.5 / 7, about 0.93.
    if (fattenSmoother.isSmoothing() || fattenSmoother.getTargetValue() > 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto k = 12.0f * fattenSmoother.getNextValue();
            left[i] = fatten (left[i], k);
            right[i] = fatten (right[i], k);
        }
    }

    // The stages add into this buffer, so the previous block's harmonics have to go first.
    harmonicsBuffer.clear();
    auto* harmonicsLeft = harmonicsBuffer.getWritePointer (0);
    auto* harmonicsRight = harmonicsBuffer.getWritePointer (1);

    for (int stage = 0; stage < numStages; ++stage)
    {
        auto& smoother = distSmoothers[(size_t) stage];
        smoother.setTargetValue (params[distBIndex + stage]->getNormalisedValue());
        // The target is set before this test so that a knob just raised from zero is noticed in
        // the same block. A stage resting at zero skips its oversampling altogether.
        if (! smoother.isSmoothing() && smoother.getCurrentValue() <= 0.0f)
            continue;

        // The shaper overwrites its input, so each stage needs a fresh copy of the fattened
        // signal.
        for (int c = 0; c < 2; ++c)
            stageBuffer.copyFrom (c, 0, mainBuffer, c, 0, n);
        shapers[(size_t) stage].process (stageBuffer);

        const auto* stageLeft = stageBuffer.getReadPointer (0);
        const auto* stageRight = stageBuffer.getReadPointer (1);
        for (int i = 0; i < n; ++i)
        {
            // The gain comes after the shaper, so the knob sets how loud the harmonic is without
            // changing the level that drives the curve. Both channels share one ramp step per
            // sample.
            const auto g = smoother.getNextValue();
            harmonicsLeft[i] += g * stageLeft[i];
            harmonicsRight[i] += g * stageRight[i];
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        // The harmonics join the fattened signal instead of replacing it, and the offset is
        // removed before the compressor can react to it.
        mainBuffer.addFrom (c, 0, harmonicsBuffer, c, 0, n);
        dcBlockers[(size_t) c].processSamples (mainBuffer.getWritePointer (c), n);
    }

    // The compressor follows the equaliser, so band boosts count towards its threshold.
    equaliser.processBlock (mainBuffer, midi);
    compressor.processBlock (mainBuffer, midi);

    mainBuffer.applyGain (decibelsToGainOrZero (params[postGainIndex]->getPlainValue()));

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, mainBuffer, c, 0, n);
}

juce::AudioProcessorEditor* OverdriveProcessor::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::olivedrab.withBrightness (0.1f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* OverdriveProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<OverdriveProcessor> (*this);
}

// The compressor's session is written first and the equaliser's after it; only the equaliser is restored.
// The compressor's user-facing values travel as our own "Threshold" and "Ratio".
void OverdriveProcessor::saveStateExtras (juce::ValueTree tree)
{
    compressor.addSessionToState (tree);
    equaliser.addSessionToState (tree);
}

void OverdriveProcessor::loadStateExtras (juce::ValueTree tree)
{
    equaliser.loadStateTreeNow (tree);
    setUpPreGain (*params[preGainIndex]);
}
