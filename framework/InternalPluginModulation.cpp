#include "framework/InternalPlugin.h"
#include "framework/ModulationSource.h"
#include "modulation/ModulatorHost.h"

juce::Array<AudioSourceChoice> InternalPlugin::getAudioSourceChoices()
{
    return {AudioSourceChoice{"input", "Input", 0}, AudioSourceChoice{"sidechain", "Sidechain", 2}};
}

AutoMod::Ptr InternalPlugin::createModulator (int type)
{
    return modulators->createModulator (type);
}

AutoMod::Ptr InternalPlugin::getOrCreateModulatorFor (int type, MidiParam* param)
{
    return modulators->getOrCreateModulatorFor (type, param);
}

void InternalPlugin::setModulatorType (int index, int type)
{
    modulators->setModulatorType (index, type);
}

void InternalPlugin::setNumModulators (int n)
{
    modulators->setNumModulators (n);
}

void InternalPlugin::removeModulator (int index)
{
    modulators->removeModulator (index);
}

AutoMod::Ptr InternalPlugin::getOrCreateMetaMod()
{
    return modulators->getOrCreateMetaMod();
}

void InternalPlugin::clearModulation (AutoMod* modulator)
{
    modulators->clearModulation (modulator);
}

void InternalPlugin::runControlRateModulators (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    modulators->runControlRateModulators (buffer, midi);
}

void InternalPlugin::runAudioRateModulators (juce::AudioBuffer<float>& buffer)
{
    modulators->runAudioRateModulators (buffer);
}
