/*
 * Multiplies the input by an internally generated carrier, then runs the product through an
 * embedded flanger, chorus and widener, in that order, before it replaces the block. The embedded
 * processors hold the actual settings; params exposes a chosen set of them as mirrors, found by
 * position. Prepare, playhead, busy, save and load calls are passed on to the embedded processors.
 * prepareHook must run before processHook, as it sizes the two scratch buffers that the block is
 * computed in.
 */
#include "effects/time/RingModProcessor.h"

#include "framework/EffectEditorRegistry.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// A mirror of source under the given name, labelled with it.
void addNamedMirror (InternalPlugin& owner, const char* name, MidiParam& source)
{
    auto* p = owner.params.add (new MidiParam (name, source));
    p->setParamName (name);
}
} // namespace

RingModProcessor::RingModProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    carrierBuffer.clear();
    workBuffer.clear();

    // The carrier: a mono sine whose rate spans 1/256 to 2 measures on the straight rhythm grid.
    carrier.refreshWavetable();
    carrier.generator->waveType.store (0);
    carrier.generator->stereo.store (false);
    juce::NormalisableRange<float> beat (1.0f / 256.0f, 2.0f);
    // Places a quarter measure at the middle of the control. The range is 511/256 wide, so
    // 0.12328767 of it is about 63/256, and adding the start of 1/256 gives 64/256 = 0.25. The
    // skew comes to about 0.331, and 0.12328767 raised to that power is 0.5.
    beat.skew = (float) (std::log (0.5) / std::log (0.12328767));
    carrier.params[WaveGenProcessor::freqIndex]->setModeRange (ParameterValueObject::BEAT, beat);
    carrier.params[WaveGenProcessor::freqIndex]->setSyncType (3);
    carrier.params[WaveGenProcessor::toneDepthIndex]->setNormalisedValue (0.0f, true, 0.0);

    // These seven mirrors come first and the named ones follow. Index constants such as
    // flangerFreqIndex rely on that order, so inserting or moving an entry shifts the ones after
    // it.
    for (auto* source : {&getEnabledParam(), &getMixParam(), carrier.params[WaveGenProcessor::freqIndex],
                         carrier.params[WaveGenProcessor::warpIndex], carrier.params[WaveGenProcessor::phaseIndex],
                         carrier.params[WaveGenProcessor::toneIndex], carrier.params[WaveGenProcessor::toneDepthIndex]})
        params.add (new MidiParam ({}, *source));

    addNamedMirror (*this, "Flanger Enable", flanger.getEnabledParam());
    addNamedMirror (*this, "Flanger Mix", *flanger.params[FlangerProcessor::mixIndex]);
    addNamedMirror (*this, "Flanger F", *flanger.params[FlangerProcessor::freqIndex]);
    addNamedMirror (*this, "Flanger Feedback", *flanger.params[FlangerProcessor::feedbackIndex]);
    addNamedMirror (*this, "Chorus Enable", chorus.getEnabledParam());
    addNamedMirror (*this, "Chorus Mix", *chorus.params[ChorusProcessor::mixIndex]);
    addNamedMirror (*this, "Chorus F", *chorus.params[ChorusProcessor::freqIndex]);
    addNamedMirror (*this, "Chorus Depth", *chorus.params[ChorusProcessor::depthIndex]);
    addNamedMirror (*this, "Stereo Enable", widener.getEnabledParam());
    addNamedMirror (*this, "Stereo Mix", *widener.params[WiveloProcessor::mixIndex]);
    addNamedMirror (*this, "Stereo Width", *widener.params[WiveloProcessor::widthIndex]);
    addNamedMirror (*this, "Stereo Min", *widener.params[WiveloProcessor::minFreqIndex]);
    addNamedMirror (*this, "Stereo Max", *widener.params[WiveloProcessor::maxFreqIndex]);
    // The flanger's rate gets the same sync type as the carrier's.
    params[flangerFreqIndex]->setSyncType (3);

    // The embedded effects' starting points.
    flanger.params[FlangerProcessor::mixIndex]->setNormalisedValue (1.0f, true, 0.0);
    flanger.params[FlangerProcessor::feedbackIndex]->setNormalisedValue (0.2f, true, 0.0);
    flanger.params[FlangerProcessor::depthIndex]->setNormalisedValue (0.03f, true, 0.0);
    flanger.params[FlangerProcessor::spreadIndex]->setPlainValue (1.0f);
    flanger.isSlotEffect = true;
    widener.params[WiveloProcessor::mixIndex]->setNormalisedValue (1.0f, true, 0.0);
    widener.params[WiveloProcessor::widthIndex]->setPlainValue (0.5f);
    chorus.params[ChorusProcessor::stereoIndex]->setPlainValue (1.0f);
    chorus.params[ChorusProcessor::depthIndex]->setValue (0.66f);

    // Each embedded effect mixes its own "Mix" against this block's input, once, inside its own callback.
    for (InternalPlugin* effect : {(InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &widener})
    {
        effect->autoLoadDefaultPreset = false;
        effect->usesBaseMix = true;
        // All three start disabled, so processHook skips them and the plain product is heard until
        // one is switched on.
        effect->getEnabledParam().setPlainValue (0.0f);
    }

    registerParameters();
}

RingModProcessor::~RingModProcessor()
{
    // A session load writes into the embedded processors, which are destroyed before the base
    // class destructor runs, so the load has to finish here.
    waitForLoadThread();
}

bool RingModProcessor::isBusy()
{
    return InternalPlugin::isBusy() || flanger.isBusy() || chorus.isBusy() || widener.isBusy() || carrier.isBusy();
}

void RingModProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    carrier.setPlayHead (newPlayHead);
    widener.setPlayHead (newPlayHead);
    flanger.setPlayHead (newPlayHead);
    chorus.setPlayHead (newPlayHead);
}

void RingModProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    widener.prepareToPlay (sampleRate, blockSize);
    const auto b = juce::jmax (1, blockSize);
    // setSize does not promise silence in the new memory, hence the clear after it.
    carrierBuffer.setSize (2, b);
    carrierBuffer.clear();
    workBuffer.setSize (2, b);
    workBuffer.clear();
    carrier.prepareToPlay (sampleRate, blockSize);
    flanger.prepareToPlay (sampleRate, blockSize);
    chorus.prepareToPlay (sampleRate, blockSize);
}

void RingModProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto c = buffer.getNumChannels();
    // With more than two channels, the third and later ones pass through unchanged. Zero channels
    // would give k = 1, but the check below returns first.
    const auto k = juce::jlimit (1, 2, c);
    // Limited to the prepared length, so the views below stay inside the memory of both scratch
    // buffers.
    const auto n = juce::jmin (buffer.getNumSamples(), carrierBuffer.getNumSamples(), workBuffer.getNumSamples());
    if (n <= 0 || c <= 0)
        return;

    // Views on the prepared buffers: nothing is reallocated and the carrier advances by exactly n samples.
    juce::AudioBuffer<float> carrierView (carrierBuffer.getArrayOfWritePointers(), 2, n);
    carrier.processBlock (carrierView, midi);

    // Twice the product, on the channels the block has, in one pass.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), k, n);
    // Multiplying by a full-scale sine splits each input sine into a sum and a difference
    // frequency at half its amplitude; the factor 2 brings both back to the input's level. For
    // single samples, 0.5 * 0.5 * 2 = 0.5.
    for (int ch = 0; ch < k; ++ch)
    {
        auto* out = work.getWritePointer (ch);
        const auto* in = buffer.getReadPointer (ch);
        const auto* carried = carrierView.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * carried[i] * 2.0f;
    }

    // Each enabled effect works in place on the previous one's output. A disabled one is not
    // called at all, so its processing does not advance during that time.
    for (InternalPlugin* effect : {(InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &widener})
        if (effect->getEnabledParam().getPlainValue() != 0.0f)
            effect->processBlock (work, midi);

    // Overwrites the input instead of adding to it, so any dry signal has to be blended outside
    // this method.
    for (int ch = 0; ch < k; ++ch)
        buffer.copyFrom (ch, 0, work, ch, 0, n);
}

juce::AudioProcessorEditor* RingModProcessor::createEditor()
{
    // This recolours the application-wide default look, before createUI builds the panel. With any
    // other look-and-feel class the cast gives null and the colours stay as they are.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::aquamarine.withBrightness (0.1f).withSaturation (0.1f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* RingModProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<RingModProcessor> (*this);
}

void RingModProcessor::saveStateExtras (juce::ValueTree tree)
{
    // All four write into the same tree; loadStateExtras reads them back in the same order, with
    // the matching call for each.
    carrier.addSessionToState (tree);
    flanger.saveStateExtras (tree);
    chorus.saveStateExtras (tree);
    widener.saveStateExtras (tree);
}

void RingModProcessor::loadStateExtras (juce::ValueTree tree)
{
    carrier.loadStateTreeNow (tree);
    // Forces the carrier back to mono, as in the constructor, whatever the session held. It has to
    // follow the load, which could otherwise overwrite it.
    carrier.generator->stereo.store (false);
    flanger.loadStateExtras (tree);
    chorus.loadStateExtras (tree);
    widener.loadStateExtras (tree);
    // Reopens both rate parameters to their full range once the embedded effects are restored, so
    // a range set earlier does not stay in force.
    for (auto index : {flangerFreqIndex, chorusFreqIndex})
    {
        auto& p = *params[index];
        const auto range = p.getMaxRange();
        p.setCurrentRange (range.start, range.end);
    }
    // Change messages are delivered asynchronously on the message thread, so listeners respond
    // after this method has finished restoring.
    sendChangeMessage();
}
