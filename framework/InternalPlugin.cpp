#include "framework/InternalPlugin.h"

#include "framework/CommonConstants.h"
#include "framework/EffectsChain.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"
#include "framework/PoppedOutWindows.h"
#include "framework/PresetSearcher.h"
#include "framework/ProcessorModulation.h"
#include "framework/ProgramViews.h"
#include "framework/SimpleLimiter.h"

namespace
{
// The processor's modulators, as the program's factory makes them: every entry point installs it before it
// builds a processor.
std::unique_ptr<ProcessorModulation> makeModulation (InternalPlugin& owner)
{
    auto* factory = ProcessorModulation::Factory::get();
    jassert (factory != nullptr);
    return factory->createModulation (owner);
}

// The processor's web client, made the same way.
std::unique_ptr<WebClient> makeWebClient()
{
    auto* factory = WebClient::Factory::get();
    jassert (factory != nullptr);
    return factory->createWebClient();
}

// A base parameter whose display name differs from its learn id.
struct BaseParam : public MidiParam
{
    BaseParam (const juce::String& learnId, const juce::String& display, float end = 1.0f)
        : MidiParam (learnId, juce::NormalisableRange<float> (0.0f, end))
    {
        setDisplayName (display);
    }
};

void ensureSize (juce::StringArray& names, int size)
{
    while (names.size() < size)
        names.add ({});
}

constexpr int numMasterEffectSlots = 4;
} // namespace

void InternalPlugin::ProgramStepper::handleAsyncUpdate()
{
    const auto direction = pending.exchange (0);
    if (direction > 0)
        owner.loadNextPreset();
    else if (direction < 0)
        owner.loadPreviousPreset();
}

//==============================================================================
juce::AudioProcessor::BusesProperties InternalPlugin::defaultBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

juce::WeakReference<InternalPlugin>& InternalPlugin::threadMasterReference()
{
    thread_local juce::WeakReference<InternalPlugin> reference;
    return reference;
}

InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses)
    , modulators (makeModulation (*this))
    , presetSearcher (std::make_unique<PresetSearcher> (*this))
    , loadSave (std::make_unique<PlugLoadSave> (*this))
    , api (makeWebClient())
    , sharedData (MySharedData::getInstance())
    , enabledParam (std::make_unique<BaseParam> ("intPlugEnabled", "Enabled"))
    , mixParam (std::make_unique<BaseParam> ("Mix", "Mix", 100.0f))
    , liveParam (std::make_unique<BaseParam> ("Live", "Live"))
    , programStepper (std::make_unique<ProgramStepper> (*this))
    , paramChangeHandOff (std::make_unique<PolledRequest> ([this] {
        for (auto* param : params)
            param->flushDeferredChanges();
    }))
{
    ensureSize (quickLaunchNames, numQuickLaunchNames);

    // The limiter the master runs on its output.
    limiter = std::make_unique<SimpleLimiter>();
    limiter->setThreshold (0.0f);
    limiter->setAttack (44.1f);
    limiter->setRelease (4410.0f);

    // Processors built while a preset loads on this thread belong to the processor that loads it.
    if (auto* master = threadMasterReference().get())
        ownerMaster = master;

    if (!MySharedData::isRunningInsideAuval())
        sharedData->ensureStyleSheet();

    inputStrip.setOwnerLabel ("Plugin");
    outputStrip.setOwnerLabel ("Plugin");

    mixParam->setUnits ("%");
    mixParam->setPlainValue (100.0f);
    mixParam->setDefaultValue (1.0f, true);

    liveParam->setPlainValue (0.0f);
    liveParam->triggerMode = 1;
    liveParam->tint = juce::Colours::lightblue;
    liveParam->setDefaultValue (0.0f, true);
    liveParam->onValueChange = [this] { setLiveMode (liveParam->getPlainValue() != 0.0f); };

    enabledParam->setPlainValue (1.0f);
    enabledParam->tint = juce::Colours::gold;
    enabledParam->triggerMode = 1;
    enabledParam->setDefaultValue (1.0f, true);

    // Icons come from the style sheet when it is the look-and-feel (the strips above have made sure it exists
    // wherever that is possible): "Live" has one, "Enabled" an off and an on image.
    if (auto* views = ProgramViews::get())
    {
        auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
        if (auto icon = views->getIcon (lookAndFeel, ProgramViews::Icon::live); ! icon.isEmpty())
        {
            if (auto* object = liveParam->getValueObject())
                object->setIcon (icon);
            if (auto* object = enabledParam->getValueObject())
            {
                object->setIcon (views->getIcon (lookAndFeel, ProgramViews::Icon::power));
                object->setSecondIcon (views->getIcon (lookAndFeel, ProgramViews::Icon::powerOn));
            }
        }
    }

    modulators->addInitialEmptyModulator();

    WebClient::Factory::get()->setUserData (sharedData->getUserData());
    sharedData->registerProcessor (this);

    // A weak reference is no guard across threads: the pass itself checks the "gone" flag under the lock.
    api->setOnResponse ([this] { runReplyPass(); });

    meta.addListener (this);
    state.addListener (this);
}

InternalPlugin::~InternalPlugin()
{
    pendingLinkTimer.reset();
    settingsChecker.reset();

    // 0. Views opened for this processor close first, while its trees are whole.
    for (auto* view : juce::Array<DependentView*> (dependentViews))
        view->processorIsGoing();
    dependentViews.clear();
    if (juce::MessageManager::existsAndIsCurrentThread())
        deletePoppedOutWindowsOf (*this);

    // The parameters may outlive this processor's hand-off (the processor base deletes the host's ones).
    for (auto* param : params)
        param->setChangeHandOff (nullptr);

    // 1. Forgotten by the shared state; replies no longer reach this processor.
    stopReplies();
    sharedData->unregisterProcessor (this);

    // 2. Hosted plug-in windows belong to the master.
    if (isMaster)
        if (auto* views = ProgramViews::get())
            views->closeAllPluginWindows();

    // 3. Worker threads, each stopped cooperatively.
    stopThreadCooperatively (*presetSearcher, 3000);
    if (contentRescanner != nullptr)
        stopThreadCooperatively (*contentRescanner, 10000);

    // 4.
    if (effectsHost != nullptr)
        effectsHost->getChangeBroadcaster().removeChangeListener (this);
    waitForLoadThread();
    masterReference.clear();
    meta.removeListener (this);
    state.removeListener (this);
    cancelPendingUpdate();
    programStepper->cancelPendingUpdate();
    stopThreadCooperatively (api->getConnectionThread(), 10000);

    // 5.
    if (isMaster && saveSettingsOnDestruction)
        savePluginSettings();

    // The modulators leave this processor before its parameters go.
    modulators->releaseAll();

    // The parameters handed to the host are owned by the JUCE base from then on: take them out of the own
    // array so each parameter is deleted exactly once.
    for (auto* param : getParameters())
        if (auto* midiParam = dynamic_cast<MidiParam*> (param))
            params.removeObject (midiParam, false);
}

//==============================================================================
void InternalPlugin::setAsMasterProcessor (bool shouldBeMaster)
{
    isMaster = shouldBeMaster;

    if (!shouldBeMaster)
        return;

    sharedData->registerProcessor (this);

    for (auto* param : params)
        param->isMasterParam = true;

    getEffectsHost();

    // The pass's file is read from now on; what the message thread applies of it comes with its first messages.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        startSettingsPass();
        return;
    }
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync (
        [weakThis]
        {
            if (auto* processor = weakThis.get())
                processor->startSettingsPass();
        });
}

void InternalPlugin::registerParameters()
{
    const auto alreadyKnown = getParameters();

    for (auto* param : params)
    {
        if (alreadyKnown.contains (param) || param->getParameterIndex() >= 0)
            continue;

        // The plug-in instance base hides addParameter; the processor base is the one place that adds them.
        static_cast<juce::AudioProcessor*> (this)->addParameter (param);
        param->addListener (this);
    }

    for (auto* param : params)
        param->setChangeHandOff (paramChangeHandOff.get());

    startUserIdFetch();
}

EffectsChain* InternalPlugin::getOrCreateChain()
{
    if (effectsHost == nullptr && isMaster)
        if (auto* factory = EffectsChain::Factory::get())
            setEffectsHost (factory->createMasterChain (*this, numMasterEffectSlots));

    return effectsHost.get();
}

EffectsHost* InternalPlugin::getEffectsHost()
{
    getOrCreateChain();
    return effectsHostView;
}

void InternalPlugin::setEffectsHost (std::unique_ptr<EffectsChain> host)
{
    if (effectsHost != nullptr)
        effectsHost->getChangeBroadcaster().removeChangeListener (this);

    effectsHost = std::move (host);
    effectsHostView = effectsHost != nullptr ? &effectsHost->getEffectsHost() : nullptr;

    if (effectsHost != nullptr)
        effectsHost->getChangeBroadcaster().addChangeListener (this);
}

void InternalPlugin::saveOwnChain (juce::ValueTree tree)
{
    if (effectsHost != nullptr)
        effectsHost->saveEffectsChain (tree);
}

void InternalPlugin::loadOwnChain (juce::ValueTree tree)
{
    // Sessions written before the chain was kept leave it as it is.
    if (tree.getChildWithName ("effectsChain").isValid())
        if (auto* chain = getOrCreateChain())
            chain->loadEffectsChain (tree);
}

bool InternalPlugin::visitParameters (ParameterVisitor& visitor, const juce::String& path)
{
    // A restore handed over but not yet run (its load is posted) still builds knobs: modulators, chains.
    if (isBusy() || isRestorePending())
        visitor.partLoading (path);
    if (! visitor.visitAll (path, params))
        return false;
    if (! visitor.visitAll (ParameterVisitor::join (path, "base"),
                            std::initializer_list<MidiParam*> { enabledParam.get(), mixParam.get(), liveParam.get() }))
        return false;

    for (auto* strip : { &inputStrip, &outputStrip })
        if (! visitor.visitAll (ParameterVisitor::join (path, strip == &inputStrip ? "in" : "out"),
                                std::initializer_list<MidiParam*> { &strip->getVolume(), &strip->getPan(),
                                                                    &strip->getMute(), &strip->getSolo() }))
            return false;

    if (! modulators->visitModulatorParameters (visitor, path))
        return false;

    if (effectsHost != nullptr)
        if (! effectsHost->visitParameters (visitor, path))
            return false;

    return visitOwnParts (visitor, path);
}

bool InternalPlugin::addEffect (std::unique_ptr<juce::PluginDescription> description)
{
    if (auto* chain = getOrCreateChain())
        chain->addEffect (std::move (description));

    return true;
}

bool InternalPlugin::isBusy()
{
    return settingsPassRunning.load() || isLoadRunning();
}

bool InternalPlugin::isLoadRunning()
{
    if (directLoads.load() > 0)
        return true;

    if (loadSave->isThreadRunning() && loadSave->jobKind.load() == PlugLoadSave::sessionLoad)
        return true;

    // Never creates the effects host: the master already has it.
    return effectsHost != nullptr && effectsHost->isAnyEffectBusy();
}

bool InternalPlugin::isInstrument() const
{
    return getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
}

//==============================================================================
juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    auto* views = ProgramViews::get();
    return views != nullptr ? views->createEditorFrame (createUI(), *this) : nullptr;
}

const juce::String InternalPlugin::getProgramName (int)
{
    const auto name = getPresetName();
    return name.isNotEmpty() ? name : getName();
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    juce::AudioPluginInstance::setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && !in.isDisabled() && in.size() <= 2;
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
const juce::String InternalPlugin::getParameterName (int parameterIndex)
{
    auto* param = getParameters()[parameterIndex];
    if (param == nullptr)
        return {};

    // The whole name: hosts that ask for a short one truncate it themselves.
    auto name = param->getName (1024);

    if (effectsHost != nullptr)
    {
        for (int slot = 0; slot < juce::jmin (numMasterEffectSlots, effectsHost->getNumSlots()); ++slot)
        {
            auto* effect = effectsHost->getEffectProcessor (slot);
            if (effect != nullptr && effect->getParameters().contains (param))
                return "(" + effect->getName() + ") " + name;
        }
    }

    return name;
}

const juce::String InternalPlugin::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String InternalPlugin::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = description.descriptiveName = description.fileOrIdentifier = getName();
    description.pluginFormatName = "custom";
    description.category = "Native";
    description.manufacturerName = "Pellowick Software";
    description.version = "9.37";
    description.uniqueId = effectTypeId;
    description.deprecatedUid = effectTypeId;
    description.lastFileModTime = juce::Time (0);
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
    description.isInstrument = isInstrument();
}

//==============================================================================
void InternalPlugin::setLiveMode (bool live)
{
    enabledParam->tint = live ? juce::Colours::lightblue : juce::Colours::gold;
    enabledParam->triggerMode = live ? 2 : 1;

    const auto value = live ? 1.0f : 0.0f;
    if (liveParam->getPlainValue() != value)
        liveParam->setPlainValue (value);
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (gestureIsStarting)
        touchedParameters.addIfNotAlreadyThere (parameterIndex);
    else
        touchedParameters.removeFirstMatchingValue (parameterIndex);

    if (liveParam->getPlainValue() != 1.0f)
        return;

    const bool wanted = !touchedParameters.isEmpty();
    const bool isOn = enabledParam->getPlainValue() != 0.0f;

    if (wanted != isOn)
    {
        enabledParam->beginChangeGesture();
        enabledParam->setPlainValue (wanted ? 1.0f : 0.0f);
        enabledParam->endChangeGesture();
    }
}

void InternalPlugin::waitForLoadThread()
{
    if (loadSave->isThreadRunning())
        loadSave->stopCooperatively (6000);
}

void InternalPlugin::notifyStateChanged()
{
    if (meta.isValid())
        sendChangeMessage();
}

void InternalPlugin::startSettingsPass()
{
    if (!isMaster || settingsPassQueued.load() || settings.getNumProperties() > 0)
        return;

    // A session load in progress is never cut for the settings: its end asks for the settings pass again.
    if (loadSave->isThreadRunning() && loadSave->jobKind.load() == PlugLoadSave::sessionLoad)
        return;

    settings.setProperty ("loaded", true, nullptr);
    settingsPassQueued = true;
    settingsPassRunning = true;
    loadSave->restart (PlugLoadSave::settingsPass, {}, 1000);

    if (settingsChecker == nullptr)
        settingsChecker = std::make_unique<SettingsChecker> (*this);
    settingsChecker->startTimer (settingsCheckMs);
}

void InternalPlugin::stopSettingsChecks()
{
    settingsChecker.reset();
}

void InternalPlugin::saveSettingsIfChanged()
{
    // Until the settings pass is over its thread owns "settings"; a load in progress may rebuild what the
    // settings describe (effect slots, players).
    if (!isMaster || collectingSettings || !settings.hasProperty ("pluginName") || isBusy() || loadSave->isThreadRunning())
        return;

    {
        const juce::ScopedValueSetter<bool> collecting (collectingSettings, true);
        savePluginSettings();
    }
    if (!settings.isEquivalentTo (settingsBase))
        savePluginSettings();
}

void InternalPlugin::restartStateLoad()
{
    {
        const juce::ScopedLock lock (afterSettingsPass.lock);
        if (settingsPassRunning.load())
        {
            afterSettingsPass.sessionLoad = true;
            return;
        }
    }
    loadSave->requestsLoaded = stateRequests.load();
    loadSave->restart (PlugLoadSave::sessionLoad, getStateTree(), 3000);
}

void InternalPlugin::finishRestoreAfterPostedWork (int requests)
{
    // Behind everything the load posted (the message thread takes posted work in order): once this runs, that
    // work has begun and shows in isBusy and the parts' own loads.
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync (
        [weakThis, requests]
        {
            if (auto* processor = weakThis.get())
                if (processor->stateRequestsRestored.load() < requests)
                    processor->stateRequestsRestored = requests;
        });
}

void InternalPlugin::finishSettingsPass()
{
    if (! settingsPassRunning.load())
        return;

    // No load runs now (they wait for this), so the message thread is the only one at the settings and what
    // they describe, and it waits for no other thread here.
    loadPluginSettings();
    takeSettingsBase();

    // A preset asked for during the pass loads now (its own session load follows it); a session handed over
    // meanwhile without one starts its load.
    juce::String preset;
    bool forced = false, sessionLoad = false;
    {
        const juce::ScopedLock lock (afterSettingsPass.lock);
        settingsPassRunning = false;
        if (afterSettingsPass.stateRequestsThen == stateRequests.load())
            preset = afterSettingsPass.preset;
        forced = afterSettingsPass.forced;
        sessionLoad = afterSettingsPass.sessionLoad;
        afterSettingsPass.preset.clear();
        afterSettingsPass.sessionLoad = false;
    }
    sendChangeMessage();
    const auto requestsBefore = stateRequests.load();
    if (preset.isNotEmpty())
        loadPresetFromFile (preset, forced);
    else if (sessionLoad)
        restartStateLoad();
    // A preset that could not load leaves the sessions handed over before it unrestored, and none waits any more.
    if (preset.isNotEmpty() && stateRequests.load() == requestsBefore && ! loadSave->isThreadRunning())
        stateRequestsRestored = requestsBefore;
}

void InternalPlugin::removeLinksToParams (int firstIndex, int count)
{
    modulators->removeLinksToParams (firstIndex, count);
    modulationBroadcaster.sendChangeMessage();
}

void InternalPlugin::sendStartSessionOnce()
{
    if (!isMaster || startSessionSent)
        return;

    startSessionSent = true;
    api->startSession (getName(), getPluginVersion());
}

//==============================================================================
void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    triggerAsyncUpdate();

    if (effectsHost != nullptr && source == &effectsHost->getChangeBroadcaster())
        if (auto* playHead = getPlayHead())
            effectsHost->setPlayHead (playHead);
}

void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (hasUnsavedChanges() || isBusy() || isSaving())
        return;

    for (auto* param : params)
    {
        if (tree == param->stateTree)
        {
            if (!param->isMetaParameter())
                sendChangeMessage();
            return;
        }
    }
}

void InternalPlugin::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    sendChangeMessage();
}

void InternalPlugin::valueTreeParentChanged (juce::ValueTree&)
{
    sendChangeMessage();
}

void InternalPlugin::valueTreeRedirected (juce::ValueTree&)
{
    sendChangeMessage();
}

//==============================================================================
void InternalPlugin::loadPluginSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    // The section is named after the processor in its file too; this processor then works on its own copy.
    sharedData->changeSettings (getName(), [this] (juce::ValueTree& shared)
                                { shared.setProperty ("pluginName", getName(), nullptr); });
    auto section = sharedData->copySettings (getName());
    settingsBase = section.createCopy();
    settings = section;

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
    if (collectingSettings || !settings.hasProperty ("pluginName"))
        return;

    const auto sectionName = settings.getProperty ("pluginName").toString();
    const auto merged = sharedData->mergeIntoSettings (sectionName, settingsBase, settings);
    settingsBase = settings.createCopy();
    sharedData->saveSettingsSection (sectionName, merged);
}

void InternalPlugin::takeSettingsBase()
{
    if (!settings.hasProperty ("pluginName"))
        return;

    const juce::ScopedValueSetter<bool> collecting (collectingSettings, true);
    savePluginSettings();
    settingsBase = settings.createCopy();
}

void InternalPlugin::addDependentView (DependentView* view)
{
    dependentViews.addIfNotAlreadyThere (view);
}

void InternalPlugin::removeDependentView (DependentView* view)
{
    dependentViews.removeFirstMatchingValue (view);
}
