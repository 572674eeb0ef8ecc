#include "effects/time/AudioVisualAP.h"

#include "framework/EffectEditorRegistry.h"
#include "framework/MySharedData.h"
#include "ui/AP_Editor.h"

AudioVisualAP::AudioVisualAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    analyser.autoLoadDefaultPreset = false;
    analyser.setFFTSize (4000);
    analyser.historyEnabled = true;
    effectTypeId = typeId;
    registerParameters();
}

AudioVisualAP::~AudioVisualAP()
{
    // The history stops its own thread, before the analyser it reads goes.
}

void AudioVisualAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void AudioVisualAP::prepareHook (double sampleRate, int blockSize)
{
    analyser.prepareToPlay (sampleRate, blockSize);

    if (getSharedData()->getCurrentSampleRate() == 0.0f)
        return;

    juce::WeakReference<InternalPlugin> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* p = dynamic_cast<AudioVisualAP*> (self.get()))
                if (!p->history.isThreadRunning())
                    p->history.startThread();
        });
}

void AudioVisualAP::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The analyser's own hook: it reads the block and leaves it as it is, where its whole callback would run
    // its channel strips over the audio a second time.
    if (getSharedData()->getCurrentSampleRate() != 0.0f)
        analyser.processHook (buffer, midi);
}

juce::AudioProcessorEditor* AudioVisualAP::createEditor()
{
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* AudioVisualAP::createUI()
{
    return EffectEditorRegistry::createPanel<AudioVisualAP> (*this);
}

void AudioVisualAP::loadStateExtras (juce::ValueTree)
{
    sendChangeMessage();
}
