/*
 * Builds a convolution reverb out of embedded processors and mixes it with the untouched dry
 * signal. A block is copied to a stereo work buffer, which goes through convolution, pre-delay,
 * equaliser and compressor in that order before being blended back and scaled by the output
 * volume. The parameters offered are mostly mirrors of knobs that belong to those processors. The
 * impulse response follows the asset of the loaded state, and the file the convolution holds as
 * current is what saving and uploading refer to. Preparation and the play head must be passed on
 * to the embedded processors as well.
 */
#include "effects/time/EchoThiefProcessor.h"

#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ParameterValueObject.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using EffectParameters::addMirror;

namespace
{
const juce::Identifier convFileProperty ("convFile");

bool isUploadableAudio (const juce::File& file)
{
    return file.hasFileExtension ("wav;aif;aiff;mp3") && file.getSize() <= EchoThiefProcessor::maxUploadBytes;
}

bool allFinite (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (samples[i]))
                return false;
    }
    return true;
}
} // namespace

EchoThiefProcessor::EchoThiefProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    // processHook looks these up by mixIndex, preDelayIndex and volumeIndex, so their order here
    // is fixed.
    addMirror (*this, getMixParam(), "Mix").setDefaultValue (0.85f, true);
    addMirror (*this, *compressor.params[CompressorProcessor::preGainIndex], "Push");

    auto& preDelayParam = *params.add (new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    preDelayParam.setCurrentRange (0.0f, 200.0f);
    preDelayParam.setUnits ("ms");
    preDelayParam.setDefaultValue (0.0f, true);
    preDelayParam.setSkewForCentre (15.0);

    addMirror (*this, *eq.params[MultiBandEQProcessor::hiIndex], "Hi");
    addMirror (*this, *eq.params[MultiBandEQProcessor::midHiIndex], "Mid Hi");
    addMirror (*this, *eq.params[MultiBandEQProcessor::midIndex], "Mid");
    addMirror (*this, *eq.params[MultiBandEQProcessor::lowIndex], "Lo");
    addMirror (*this, getOutputStrip().getVolume(), "Out").setDefaultValue (0.0f, false);

    compressor.params[CompressorProcessor::thresholdIndex]->setPlainValue (-16.0f);
    compressor.params[CompressorProcessor::ratioIndex]->setNormalisedValue (0.75f, true, 0.0);
    compressor.params[CompressorProcessor::autoReleaseIndex]->setPlainValue (1.0f);
    compressor.params[CompressorProcessor::softClipIndex]->setPlainValue (1.0f);
    compressor.params[CompressorProcessor::postGainIndex]->setPlainValue (0.0f);

    eq.autoLoadDefaultPreset = false;
    compressor.autoLoadDefaultPreset = false;
    autoLoadDefaultPreset = false;

    registerParameters();
    loadPresetFromFile ("Jfk Underpass");
}

EchoThiefProcessor::~EchoThiefProcessor()
{
    // A running session load restores the embedded processors, which are destroyed before the base stops it.
    waitForLoadThread();
}

void EchoThiefProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    convolution.setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    eq.setPlayHead (newPlayHead);
}

void EchoThiefProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    if (workBuffer.getNumSamples() != blockSize)
        workBuffer.setSize (2, blockSize, false, true, true);

    convolution.prepareToPlay (sampleRate, blockSize);
    compressor.prepareToPlay (sampleRate, blockSize);
    eq.prepareToPlay (sampleRate, blockSize);
    preDelay.prepare (sampleRate);
    // Read after the convolution is prepared, as its latency is the one reported for the whole
    // chain.
    setLatencySamples (convolution.getLatencySamples());
}

void EchoThiefProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Unprepared: the block passes unchanged.
    if (!preDelay.isPrepared())
        return;

    if (feedbackDetected.load())
    {
        buffer.clear();
        return;
    }

    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    if (workBuffer.getNumSamples() != n)
        workBuffer.setSize (2, n, true, true, true);

    // The chain runs in stereo; for a mono block the second channel is silenced, which also
    // removes what the last block left there.
    for (int c = 0; c < 2; ++c)
    {
        if (c < channels)
            workBuffer.copyFrom (c, 0, buffer, c, 0, n);
        else
            workBuffer.clear (c, 0, n);
    }

    convolution.processBlock (workBuffer, midi);
    // Only the work buffer is delayed, so the dry signal in buffer keeps its timing. The knob is
    // in milliseconds, up to 200.
    preDelay.process (workBuffer, PreDelayLine::samplesFor (getSharedData()->getCurrentSampleRate(),
                                                            params[preDelayIndex]->getPlainValue()));
    eq.processBlock (workBuffer, midi);

    // Whatever a preset or the user set, the compressor adds no gain of its own.
    if (auto* postGain = compressor.params[CompressorProcessor::postGainIndex]; postGain->getPlainValue() != 0.0f)
        postGain->setPlainValue (0.0f);
    compressor.processBlock (workBuffer, midi);

    // A mix of 0.85 gives 0.15 dry and 0.85 wet. While the processor is busy or saving, the wet
    // share drops to 0 and the dry share stays where it was.
    const auto m = params[mixIndex]->getNormalisedValue();
    const auto wet = isBusyOrSaving() ? 0.0f : m;
    buffer.applyGain (1.0f - m);
    for (int c = 0; c < juce::jmin (2, channels); ++c)
        buffer.addFrom (c, 0, workBuffer, c, 0, n, wet);

    const auto volumeDb = params[volumeIndex]->getPlainValue();
    // -100 dB and below count as true silence; -6 dB gives a gain of about 0.5.
    buffer.applyGain (volumeDb <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * volumeDb));

    // Checked on the finished output: one infinite or not-a-number sample silences the whole block
    // instead of reaching the host.
    if (!allFinite (buffer))
        buffer.clear();
}

juce::AudioProcessorEditor* EchoThiefProcessor::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        styleSheet->setSeedColour (juce::Colour (0xff202530).withBrightness (0.1f));
        styleSheet->applyJuceColourIds();
    }
    auto* editor = new AP_Editor (createUI(), this);
    if (auto* constrainer = editor->getConstrainer())
    {
        // A ratio of 0 lifts the fixed proportions, so width and height can be dragged
        // independently.
        constrainer->setFixedAspectRatio (0.0);
        constrainer->setMaximumSize (10000, 10000);
    }
    return editor;
}

ColorShiftingComponent* EchoThiefProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<EchoThiefProcessor> (*this);
}

bool EchoThiefProcessor::loadImpulseResponseFile (const juce::File& file)
{
    // Refused here or by the convolution, a file leaves the sounding impulse response in place.
    if (file == juce::File() || !file.existsAsFile())
        return false;
    return convolution.loadImpulseResponse (file);
}

// The impulse response follows the preset's asset; a stored "convFile" is never read.
void EchoThiefProcessor::loadStateExtras (juce::ValueTree tree)
{
    const auto asset = getAssetUrl();
    // Drops the current file but not the sound. Without it, a state whose asset is missing would
    // leave the previous file as current, and saving or uploading would then pick that up.
    convolution.reset();
    if (asset.existsAsFile())
        convolution.loadImpulseResponse (asset);

    // Reads from the same tree, not a child, to match addSessionToState in saveStateExtras.
    eq.loadStateTreeNow (tree);

    if (auto* mix = getMixParam().getValueObject())
        mix->integerSteps = true;

    // Meta with neither properties nor children describes no preset, so one is loaded by name.
    if (meta.getNumProperties() == 0 && meta.getNumChildren() == 0)
        loadPresetByName (false);

    sendChangeMessage();
}

void EchoThiefProcessor::saveStateExtras (juce::ValueTree tree)
{
    if (const auto file = convolution.getCurrentFile(); file.existsAsFile())
        tree.setProperty (convFileProperty, file.getFullPathName(), nullptr);
    eq.addSessionToState (tree);
}

// Only a file that loaded as an impulse response can be current, so nothing else is ever uploaded.
void EchoThiefProcessor::uploadAsset (bool waitForReply)
{
    const auto file = convolution.getCurrentFile();
    // Being accepted as an impulse response is not enough: the file must still exist and pass the
    // extension and size limits.
    if (!file.existsAsFile() || !isUploadableAudio (file))
        return;

    const auto reply = getApi().uploadAudioClip (file, ConvolutionProcessor::packName, waitForReply);
    // An invalid reply leaves the clip details as they were.
    if (reply.isValid())
        applyClipInfo (reply, false);
}
