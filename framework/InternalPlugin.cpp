#include "framework/InternalPlugin.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"

InternalPlugin::InternalPlugin()
    : juce::AudioPluginInstance (BusesProperties()
                                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , sharedData (MySharedData::getInstance())
{
}

InternalPlugin::~InternalPlugin()
{
    sharedData->unregisterProcessor (this);
    masterReference.clear();
}

void InternalPlugin::setAsMasterProcessor (bool shouldBeMaster)
{
    isMaster = shouldBeMaster;

    if (!shouldBeMaster)
        return;

    sharedData->registerProcessor (this);

    for (auto* param : params)
        param->isMasterParam = true;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = description.descriptiveName = description.fileOrIdentifier = getName();
    description.pluginFormatName = "custom";
    description.category = "Native";
    description.manufacturerName = "Pellowick Software";
    description.version = "9.37";
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
}
