/*
 * Runs a block through an embedded graphic equaliser, an optional two-stage saturator and an
 * optional low-pass, working on a stereo copy that is written back at the end. The constructor
 * mirrors the equaliser's parameters into this processor's own list, so its knobs steer the
 * embedded object, while the two switches are read directly by processHook. The embedded
 * compressor gets the same preparation, play head and session handling as the equaliser but is not
 * called by processHook. prepareHook has to run first, as it sets the low-pass coefficients.
 */
#include "effects/time/ZorvellaProcessor.h"

#include "effects/dynamics/EqualiserParameters.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MidiParam.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using EffectParameters::addMirror;

namespace
{
// The compressor's session lives in a child of its own, apart from the equaliser's.
const juce::Identifier compressorChild ("compressor");

// About 1.3130, worked out once so that each sample costs a single tanh.
const float inverseTanhOfOne = 1.0f / std::tanh (1.0f);

// The first name identifies the parameter, the second is the one displayed, as with "Use Limiter"
// and "Limit". processHook takes any value other than 0 as on.
MidiParam& addSwitch (InternalPlugin& owner, const juce::String& name, const juce::String& shownAs, juce::Colour colour)
{
    auto& p = *owner.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    EffectParameters::makeButton (p);
    p.setParamName (shownAs);
    EffectParameters::setColour (p, colour);
    return p;
}
} // namespace

ZorvellaProcessor::ZorvellaProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    getEnabledParam().setPlainValue (0.0f);

    // The order from here to the band loop has to follow ParameterIndex, since processHook finds
    // its switches by position: enabled 0, mix 1, limiter 2, Q 3, filter 4.
    addMirror (*this, getEnabledParam(), EffectParameters::enabledMirrorName);
    EqualiserParameters::addMixMirror (*this, 1.0f)->setParamName ("Mix");
    addSwitch (*this, "Use Limiter", "Limit", juce::Colours::teal.withBrightness (0.5f));
    addMirror (*this, *graphicEq.params[GraphicEQProcessor::qIndex], "Q");
    auto& filter = addSwitch (*this, "Filter Mix", "Filter", juce::Colours::purple.withBrightness (0.3f));
    filter.setDefaultValue (1.0f, true);
    filter.setNormalisedValue (1.0f, true, 0.0);

    // Gains follow in the equaliser's order, so the first lands on firstBandIndex (5), the second
    // on 6 and so on.
    for (int i = GraphicEQProcessor::firstGainIndex; i < graphicEq.params.size(); ++i)
        addMirror (*this, *graphicEq.params[i], graphicEq.params[i]->getParamName());

    graphicEq.autoLoadDefaultPreset = false;
    compressor.autoLoadDefaultPreset = false;
    compressor.params[CompressorProcessor::autoReleaseIndex]->setPlainValue (1.0f);
    compressor.params[CompressorProcessor::attackIndex]->setPlainValue (0.25f);
    compressor.params[CompressorProcessor::softClipIndex]->setPlainValue (1.0f);
    compressor.params[CompressorProcessor::autoMakeupIndex]->setPlainValue (1.0f);

    registerParameters();
}

ZorvellaProcessor::~ZorvellaProcessor()
{
    // A running session load restores the embedded processors, which are destroyed before the base stops it.
    waitForLoadThread();
}

void ZorvellaProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // The embedded processors belong to no host or graph, so they learn of the play head only
    // through this call.
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    graphicEq.setPlayHead (newPlayHead);
}

void ZorvellaProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // Sized here so that processHook need not resize while blocks keep the announced length.
    workBuffer.setSize (2, blockSize, true, true, true);

    compressor.prepareToPlay (sampleRate, blockSize);
    graphicEq.prepareToPlay (sampleRate, blockSize);

    // The corner is fixed in Hz, so the coefficients depend on the sample rate and are recomputed
    // on each prepare. Each channel has a filter of its own because the filter carries state.
    for (auto& filter : lowPassFilters)
        filter.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, lowPassFrequency));
}

float ZorvellaProcessor::normalisedTanh (float x) noexcept
{
    return std::tanh (x) * inverseTanhOfOne;
}

// The cubic has slope 1.5 at zero and peaks at x = 1: 0.5 gives 0.6875, 1 gives 1. Beyond that it
// falls again, so 1.3130, the most normalisedTanh can deliver, gives about 0.84. The clamp matters
// only beyond +-2, where the cubic itself leaves -1 .. 1.
void ZorvellaProcessor::softClip (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto x = samples[i];
        samples[i] = juce::jlimit (-1.0f, 1.0f, 1.5f * (x - x * x * x * (1.0f / 3.0f)));
    }
}

void ZorvellaProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Both switches are read once, so a change takes effect at a block boundary and never inside
    // one.
    const auto limit = params[useLimiterIndex]->getPlainValue() != 0.0f;
    const auto filter = params[filterMixIndex]->getPlainValue() != 0.0f;

    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    // The equaliser processes the whole buffer it is handed, so the length has to match exactly. A
    // shorter block reuses the storage; one longer than it can hold allocates.
    if (n != workBuffer.getNumSamples())
        workBuffer.setSize (2, n, false, false, true);
    workBuffer.clear();

    // A one-channel block feeds both of our channels; only channel 0 goes back.
    for (int c = 0; c < 2; ++c)
        workBuffer.copyFrom (c, 0, buffer, juce::jmin (c, channels - 1), 0, n);

    graphicEq.processBlock (workBuffer, midi);

    if (limit)
    {
        // The tanh comes first because it bounds the samples before the cubic sees them. A sample
        // of 0.5 becomes 0.607, then about 0.80; 1 stays 1 through both.
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = workBuffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                samples[i] = normalisedTanh (samples[i]);
            softClip (samples, n);
        }
    }

    // Placed last, so it also softens the harmonics the saturator adds. While it is off, the
    // filters keep their old state.
    if (filter)
        for (int c = 0; c < 2; ++c)
            lowPassFilters[(size_t) c].processSamples (workBuffer.getWritePointer (c), n);

    // Only the first two channels are written; further ones pass unchanged.
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, workBuffer, c, 0, n);
}

juce::AudioProcessorEditor* ZorvellaProcessor::createEditor()
{
    // This restyles the application-wide default look, not just this editor. With any other
    // look-and-feel the cast gives null, the colours are skipped and the editor is still created.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        styleSheet->setSeedColour (juce::Colours::red.withBrightness (0.1f));
        const auto red = juce::Colours::red.withRotatedHue (-0.12f).withSaturation (0.6f);
        styleSheet->setColour (StyleSheet::panelColourId, red.withBrightness (0.0f));
        styleSheet->setColour (StyleSheet::sectionColourId, red.withBrightness (0.2f));
        styleSheet->setColour (StyleSheet::controlColourId, red.withBrightness (0.4f));
        styleSheet->setColour (StyleSheet::strongColourId,
                               juce::Colours::orangered.withRotatedHue (-0.12f).withSaturation (0.8f).withBrightness (0.4f));
        styleSheet->setColour (StyleSheet::accentColourId, juce::Colours::aliceblue);
        // Comes after the setColour calls so that it can work from the new colours.
        styleSheet->applyJuceColourIds();
    }
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* ZorvellaProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<ZorvellaProcessor> (*this);
}

// The compressor keeps a child of its own: restoring it from the equaliser's session would reset its settings.
// States without that child leave the compressor as the constructor set it.
void ZorvellaProcessor::saveStateExtras (juce::ValueTree tree)
{
    // A ValueTree is a handle to shared data, so although tree is passed by value, the child is
    // added to the caller's tree.
    auto child = tree.getOrCreateChildWithName (compressorChild, nullptr);
    compressor.addSessionToState (child);
    graphicEq.addSessionToState (tree);
}

void ZorvellaProcessor::loadStateExtras (juce::ValueTree tree)
{
    if (const auto child = tree.getChildWithName (compressorChild); child.isValid())
        compressor.loadStateTreeNow (child);
    graphicEq.loadStateTreeNow (tree);
}
