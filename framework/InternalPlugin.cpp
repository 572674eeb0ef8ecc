#include "framework/InternalPlugin.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"

namespace
{
// A base parameter whose display name differs from its learn id.
struct BaseParam : public MidiParam
{
    BaseParam (const juce::String& learnId, const juce::String& display)
        : MidiParam (learnId, juce::NormalisableRange<float> (0.0f, 1.0f))
    {
        setDisplayName (display);
    }
};

void ensureSize (juce::StringArray& names, int size)
{
    while (names.size() < size)
        names.add ({});
}
} // namespace

InternalPlugin::InternalPlugin()
    : juce::AudioPluginInstance (BusesProperties()
                                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , sharedData (MySharedData::getInstance())
    , enabledParam (std::make_unique<BaseParam> ("intPlugEnabled", "Enabled"))
    , liveParam (std::make_unique<BaseParam> ("Live", "Live"))
{
    ensureSize (quickLaunchNames, numQuickLaunchNames);

    enabledParam->setDefaultValue (1.0f, true);
    enabledParam->setPlainValue (1.0f);
    enabledParam->triggerMode = 1;
    enabledParam->tint = juce::Colours::gold;

    liveParam->setDefaultValue (0.0f, true);
    liveParam->setPlainValue (0.0f);
    liveParam->triggerMode = 1;
    liveParam->tint = juce::Colours::lightblue;
    liveParam->onValueChange = [this] { setLiveMode (liveParam->getPlainValue() != 0.0f); };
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

void InternalPlugin::sendStartSessionOnce()
{
    if (!isMaster || startSessionSent)
        return;

    startSessionSent = true;
    api.startSession (getName(), getPluginVersion());
}

void InternalPlugin::setLiveMode (bool live)
{
    enabledParam->tint = live ? juce::Colours::lightblue : juce::Colours::gold;
    enabledParam->triggerMode = live ? 2 : 1;

    const auto value = live ? 1.0f : 0.0f;
    if (liveParam->getPlainValue() != value)
        liveParam->setPlainValue (value);
}

void InternalPlugin::loadPluginSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    settings = sharedData->getSettings (getName());
    settings.setProperty ("pluginName", getName(), nullptr);

    liveParam->loadState (settings);
    setLiveMode (liveParam->getPlainValue() != 0.0f);

    armToRec = (bool)settings.getProperty ("armToRec", armToRec);

    ensureSize (quickLaunchNames, numQuickLaunchNames);
    for (int i = 0; i < numQuickLaunchNames; ++i)
        quickLaunchNames.set (i, settings.getProperty ("favorite" + juce::String (i)).toString());

    loadParamStatesAndMidiMaps (settings);

    sharedData->settingsReady = true;
}

void InternalPlugin::savePluginSettings()
{
    for (int i = 0; i < numQuickLaunchNames; ++i)
        settings.setProperty ("favorite" + juce::String (i), quickLaunchNames[i], nullptr);

    liveParam->saveState (settings);
    settings.setProperty ("armToRec", armToRec, nullptr);
    saveParamStatesAndInverted (settings);

    // The file is named after "pluginName", which only loading sets: a processor whose settings were never
    // loaded writes nothing. The section writer refuses names that are not one plain file name and replaces
    // the file through a temporary one, so a failed write leaves the previous file whole.
    if (settings.hasProperty ("pluginName"))
        sharedData->saveSettingsSection (settings.getProperty ("pluginName").toString(), settings);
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
