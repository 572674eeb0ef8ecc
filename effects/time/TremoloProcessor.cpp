/*
 * Scales up to two channels in place by a gain computed per sample from an embedded LFO. The
 * constructor mirrors the LFO's own parameters as the effect's, so processHook only has to render
 * a stretch of LFO and multiply. The LFO is a plain member, so the play head, the prepare call and
 * the saved state are all passed on to it from here.
 */
#include "effects/time/TremoloProcessor.h"

#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using EffectParameters::addMirror;

TremoloProcessor::TremoloProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    getEnabledParam().setPlainValue (1.0f);

    lfo.generator->waveType.store (0);
    lfo.refreshWavetable();

    // These calls follow the order of ParameterIndex, because params is later indexed with those
    // constants.
    addMirror (*this, getMixParam(), "Mix");
    addMirror (*this, *lfo.params[WaveGenProcessor::ampIndex], "Depth");
    auto& freq = addMirror (*this, *lfo.params[WaveGenProcessor::freqIndex], "Freq");
    addMirror (*this, *lfo.params[WaveGenProcessor::warpIndex], "Skew");

    freq.setParamName ("Freq");
    freq.setUnits ("Hz");
    freq.setCurrentRange (0.1f, 10.0f);
    freq.setNormalisedValue (0.1f, true, 0.0);
    juce::NormalisableRange<float> beat (1.0f / 256.0f, 0.5f);
    // This skew puts 0.25 at the middle of the control: (0.25 - 1/256) / (0.5 - 1/256) is
    // 0.496063, and raising that to the skew gives 0.5.
    beat.skew = (float) (std::log (0.5) / std::log (0.496063));
    freq.setModeRange (ParameterValueObject::BEAT, beat);
    freq.setSyncType (5);

    lfo.generator->stereo.store (false);
    registerParameters();

    params[depthIndex]->setPlainValue (8.0f);
    freq.setPlainValue (0.1f);
}

TremoloProcessor::~TremoloProcessor()
{
    // Waits here, while lfo and lfoBuffer still exist and virtual calls still reach this class; by
    // the base destructor both would be gone.
    waitForLoadThread();
}

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void TremoloProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    lfoBuffer.setSize (2, juce::jmax (1, blockSize), false, true, false);
    lfo.prepareToPlay (sampleRate, blockSize);
}

void TremoloProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto n = juce::jmin (buffer.getNumSamples(), lfoBuffer.getNumSamples());
    if (n <= 0)
        return;

    if (lfo.getPlayHead() == nullptr)
        if (auto* playHead = getPlayHead())
            lfo.setPlayHead (playHead);

    // The view borrows the first n samples of lfoBuffer, so the LFO is asked for exactly as many
    // samples as the gain loop uses.
    juce::AudioBuffer<float> view (lfoBuffer.getArrayOfWritePointers(), 2, n);
    lfo.processBlock (view, midi);

    // The gain 0.5 (lfo + 1 - d) and the product in one pass over each channel.
    const auto offset = 1.0f - params[depthIndex]->getNormalisedValue();
    // An LFO value equal to the normalised depth gives a gain of 0.5 at any depth; with depth
    // 0.25, an LFO value of -0.25 gives 0.25.
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        const auto* lfoValues = view.getReadPointer (c);
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            samples[i] *= (lfoValues[i] + offset) * 0.5f;
    }
}

juce::AudioProcessorEditor* TremoloProcessor::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::aquamarine.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    auto* content = createUI();
    if (content != nullptr)
        content->setSize (600, 300);
    return new AP_Editor (content, this);
}

ColorShiftingComponent* TremoloProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<TremoloProcessor> (*this);
}

void TremoloProcessor::loadStateExtras (juce::ValueTree tree)
{
    lfo.loadStateExtras (tree);
}

void TremoloProcessor::saveStateExtras (juce::ValueTree tree)
{
    // A juce::ValueTree is a handle to shared data, so what is written through this copy shows up
    // in the caller's tree.
    lfo.saveStateExtras (tree);
}
