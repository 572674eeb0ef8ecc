#include "rack/PluginReferencer.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "rack/EffectsHost.h"
#include "rack/InternalEffectFactory.h"
#include "rack/PluginWindow.h"

namespace
{
// Puts the calling thread's master-processor reference back on every exit.
struct MasterReferenceScope
{
    explicit MasterReferenceScope (InternalPlugin* master) : previous (InternalPlugin::threadMasterReference())
    {
        InternalPlugin::threadMasterReference() = master;
    }

    ~MasterReferenceScope() { InternalPlugin::threadMasterReference() = previous; }

    juce::WeakReference<InternalPlugin> previous;
};
} // namespace

PluginReferencer::PluginReferencer (EffectsHost* ownerHost, int number)
    : sharedData (MySharedData::getInstance()), host (ownerHost), slotNumber (number)
{
    const juce::MessageManagerLock messageLock (juce::Thread::getCurrentThread());

    effect = new PluginEffect (ownerHost);
    if (ownerHost != nullptr)
        hostName = ownerHost->displayName;

    for (int i = 0; i < numOwnParams; ++i)
    {
        auto* param = params.add (new MidiParam ("FX" + juce::String (slotNumber) + "." + juce::String (i),
                                                 juce::NormalisableRange<float> (0.0f, 1.0f)));
        param->setParamName ({});
        param->setEnabled (false);
    }

    slotMidi.ensureSize (PluginEffect::reservedMidiBytes);
    descriptionBroadcaster.addChangeListener (this);
    effect->addChangeListener (this);
}

PluginReferencer::~PluginReferencer()
{
    const juce::MessageManagerLock messageLock (juce::Thread::getCurrentThread());
    masterReference.clear();
    descriptionBroadcaster.removeChangeListener (this);
    effect->removeChangeListener (this);
    effect = nullptr;
}

//==============================================================================
bool PluginReferencer::isBusy()
{
    const juce::ScopedTryLock lock (effect->getEffectLock());
    if (!lock.isLocked())
        return false;

    auto* internal = effect->getInternalEffect();
    return internal != nullptr && internal->isBusy();
}

juce::PluginDescription PluginReferencer::getPendingDescription() const
{
    const juce::ScopedLock lifetime (effect->getLifetimeLock());
    return pendingDescription;
}

void PluginReferencer::loadDescription (const juce::PluginDescription& description, bool resetState)
{
    if (description.name.isEmpty())
        return;

    if (resetState)
    {
        effect->setPendingState ({});
        effect->getEnabledParam().setPlainValue (1.0f);
    }

    {
        const juce::ScopedLock lifetime (effect->getLifetimeLock());
        pendingDescription = description;
    }

    // A "Native" description with id 0 empties the slot (the load sees id 0). The shared known list is left
    // alone: rebuilding it from the built-ins would drop every scanned plug-in from "plugins.xml".
    descriptionBroadcaster.sendChangeMessage();
}

void PluginReferencer::loadFromMenu (int menuResult, bool effects, bool wholeList)
{
    juce::Array<juce::PluginDescription> list;
    if (wholeList && effects)
        list = sharedData->knownPlugins.getTypes();
    else if (wholeList)
        list = sharedData->findPluginDescriptionById();
    else if (effects)
        list = sharedData->findPluginDescription();
    else
        return;

    const auto index = juce::KnownPluginList::getIndexChosenByMenu (list, menuResult);
    if (juce::isPositiveAndBelow (index, list.size()))
        loadDescription (list.getReference (index), true);
}

void PluginReferencer::clear()
{
    if (auto* processor = effect->getProcessor())
    {
        processor->suspendProcessing (true);
        effect->getEnabledParam().setPlainValue (0.0f);
        {
            const juce::ScopedLock lifetime (effect->getLifetimeLock());
            pendingDescription = {};
        }
        effect->setPendingState (juce::ValueTree ("plugEffectNode"));
    }

    for (auto* param : params)
        param->setEnabled (false);

    descriptionBroadcaster.sendChangeMessage();
}

void PluginReferencer::openEditor()
{
    if (auto* processor = effect->getProcessor())
        PluginWindow::openFor (processor, PluginWindow::normal);
}

//==============================================================================
void PluginReferencer::offerMidi (const juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;

    const juce::ScopedTryLock lock (effect->getEffectLock());
    if (!lock.isLocked())
        return;

    for (auto* param : params)
        param->handleIncomingMidi (midi, {}, -1.0f);
}

void PluginReferencer::processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                     juce::MidiBuffer& gathered)
{
    const juce::ScopedTryLock lock (effect->getEffectLock());
    if (!lock.isLocked())
        return;

    if (!midi.isEmpty())
        for (auto* param : params)
            param->handleIncomingMidi (midi, {}, -1.0f);

    if (!effect->hasProcessor())
        return;

    slotMidi.clear();
    slotMidi.addEvents (midi, 0, -1, 0);
    effect->processBlock (buffer, slotMidi);
    gathered.addEvents (slotMidi, 0, buffer.getNumSamples(), 0);
}

//==============================================================================
void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &descriptionBroadcaster)
    {
        loadPendingPlugin();
    }
    else if (source == effect.get())
    {
        const auto active = effect->hasProcessor() && effect->getEnabledParam().getPlainValue() != 0.0f;
        for (auto* param : params)
            param->setEnabled (active);
    }

    sendChangeMessage();
}

void PluginReferencer::unloadEffect()
{
    auto* processor = effect->getProcessor();
    if (processor == nullptr)
        return;

    processor->suspendProcessing (true);
    PluginWindow::closeFor (processor);

    if (auto* internal = effect->getInternalEffect())
    {
        const juce::ScopedLock presetLock (internal->getProcessorLock());
        effect->releaseProcessor();
    }
    else
    {
        effect->releaseProcessor();
    }

    for (int i = 0; i < params.size(); ++i)
    {
        auto* param = params.getUnchecked (i);
        param->wrapHostParameter (nullptr, false);
        param->setParamName ("p." + juce::String (i));
        param->setRange (0.0f, 1.0f);
        param->setCurrentRange (0.0f, 1.0f);
        param->setUnits ({});
        param->setEnabled (false);
        param->sendChangeMessage();
    }

    sendChangeMessage();
}

void PluginReferencer::loadPendingPlugin()
{
    const MasterReferenceScope master (host != nullptr ? host->getOwner() : nullptr);
    const juce::ScopedLock lock (effect->getEffectLock());

    const auto pending = getPendingDescription();
    const auto current = effect->getPluginDescription();

    if (pending.uniqueId != current.uniqueId || (pending.uniqueId == 0 && effect->hasProcessor()))
    {
        if (pending.uniqueId == 0)
        {
            unloadEffect();
            return;
        }

        if (pending.category == "Native")
        {
            auto* created = createInternalEffect (pending.uniqueId);
            if (created == nullptr)
                return;

            created->isSlotEffect = true;
            created->autoLoadDefaultPreset = false;
            effect->setProcessor (created);
        }
        else
        {
            const auto identifier = pending.createIdentifierString();
            if (effect->getPluginName() != identifier)
            {
                if (!effect->loadPlugin (identifier))
                    return;
                effect->getEnabledParam().setPlainValue (1.0f);
            }
        }

        if (!effect->hasProcessor())
            return;
    }
    else if (!effect->hasProcessor())
    {
        return;
    }

    effect->updateParameterMirrors();

    const auto pendingState = effect->getPendingState();
    if (auto* internal = effect->getInternalEffect())
    {
        if (pendingState.getNumProperties() == 0)
            internal->loadPresetFromFile (internal->defaultPresetName);
        else
            effect->loadState (pendingState);
    }
    else if (pendingState.isValid())
    {
        effect->loadState (pendingState);
    }
    effect->sendChangeMessage();

    syncWithProcessor (effect.get());
    {
        const auto active = effect->getEnabledParam().getPlainValue() != 0.0f;
        for (auto* param : params)
            param->setEnabled (active);
    }

    if (onEffectLoaded)
        onEffectLoaded();
    sendChangeMessage();
}
