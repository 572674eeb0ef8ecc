/*
 * Runs one slot of an effects chain. A request to fill or empty the slot is stored as a pending
 * description, counted and announced by a change message, whose callback then does the load. The
 * load replaces the processor while holding the effect lock, applies a preset or the pending state
 * and finally informs listeners. MIDI and audio calls only try that lock, so during a load they
 * return at once and the signal passes unchanged.
 */
#include "rack/PluginReferencer.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ParameterWalk.h"
#include "rack/EffectsHost.h"
#include "rack/InternalEffectFactory.h"
#include "rack/PluginWindow.h"

namespace
{
// Puts the calling thread's master-processor reference back on every exit.
struct MasterReferenceScope
{
    // The old reference is captured before the body overwrites it, so nested scopes unwind
    // correctly.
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
        // Slot 3 builds its first parameter with "FX3.0". All start unnamed and disabled until an
        // effect makes its controls active.
        auto* param = params.add (new MidiParam ("FX" + juce::String (slotNumber) + "." + juce::String (i),
                                                 juce::NormalisableRange<float> (0.0f, 1.0f)));
        param->setParamName ({});
        param->setEnabled (false);
    }

    // Reserved up front so that copying a block's MIDI on the audio thread normally needs no
    // allocation.
    slotMidi.ensureSize (PluginEffect::reservedMidiBytes);
    descriptionBroadcaster.addChangeListener (this);
    effect->addChangeListener (this);
}

PluginReferencer::~PluginReferencer()
{
    const juce::MessageManagerLock messageLock (juce::Thread::getCurrentThread());
    masterReference.clear();
    descriptionBroadcaster.removeChangeListener (this);
    // The effect is reference-counted and may outlive this slot through another holder, so it must
    // stop calling back here before the reference is dropped.
    effect->removeChangeListener (this);
    effect = nullptr;
}

//==============================================================================
bool PluginReferencer::isBusy()
{
    // A lock held by another thread also gives false, so false doesn't prove that the effect is
    // idle.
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

    // A slot a view showed past the chain's end becomes part of the chain when it is given an effect; emptying
    // it (id 0) leaves it apart.
    if (isHeldApart())
    {
        if (description.uniqueId == 0)
            return;
        if (host != nullptr)
            host->takeIntoChain (*this);
    }

    // With resetState false, the state already pending is kept and the load applies it to the new
    // effect.
    if (resetState)
    {
        effect->setPendingState ({});
        effect->getEnabledParam().setPlainValue (1.0f);
    }

    {
        const juce::ScopedLock lifetime (effect->getLifetimeLock());
        pendingDescription = description;
    }
    ++queuedLoads;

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

    // The menu result is a position in a list, so the flags must select the same list the menu was
    // built from. A result outside it gives a negative index and is ignored.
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
            // An empty description has id 0, which the load treats as an order to unload. It is
            // written directly because loadDescription turns away empty names.
            const juce::ScopedLock lifetime (effect->getLifetimeLock());
            pendingDescription = {};
        }
        effect->setPendingState (juce::ValueTree ("plugEffectNode"));
    }

    for (auto* param : params)
        param->setEnabled (false);

    ++queuedLoads;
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

    // The slot's own parameters get the MIDI even when no effect is loaded, because the processor
    // check comes afterwards.
    if (!midi.isEmpty())
        for (auto* param : params)
            param->handleIncomingMidi (midi, {}, -1.0f);

    if (!effect->hasProcessor())
        return;

    // The effect may change its MIDI buffer, so it works on a copy; the length -1 takes every
    // event. Only events inside the block are gathered afterwards: with 512 samples, positions 0
    // to 511.
    slotMidi.clear();
    slotMidi.addEvents (midi, 0, -1, 0);
    effect->processBlock (buffer, slotMidi);
    gathered.addEvents (slotMidi, 0, buffer.getNumSamples(), 0);
}

//==============================================================================
bool PluginReferencer::visitParameters (ParameterVisitor& visitor, const juce::String& path)
{
    // The visitor learns of a queued load before it sees parameters that the load may replace.
    if (isLoadQueued())
        visitor.partLoading (path);
    if (! visitor.visitAll (ParameterVisitor::join (path, "ref"), params))
        return false;
    return effect->visitParameters (visitor, path);
}

//==============================================================================
void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &descriptionBroadcaster)
    {
        // The load takes up the requests counted so far; those made while it runs stay counted and their own
        // message runs them again.
        loadPendingPlugin();
        // Links restored before this effect was there may name its knobs.
        if (host != nullptr)
            if (auto* owner = host->getOwner())
                owner->retryPendingLinks();
    }
    else if (source == effect.get())
    {
        const auto active = effect->areControlsActive();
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
    // Windows showing the processor must be closed before releaseProcessor deletes it.
    PluginWindow::closeFor (processor);

    effect->releaseProcessor();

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
    // The descriptions given so far are taken up by this load, whether it succeeds or not.
    struct TakenUp
    {
        // Change messages can merge, so one load may answer several requests. Two requests before
        // the callback give taken = 2; a third during the load raises the count to 3, and
        // subtracting leaves 1 rather than losing it.
        std::atomic<int>& count;
        const int taken;
        ~TakenUp() { count -= taken; }
    } takenUp{queuedLoads, queuedLoads.load()};

    auto* chain = host.get();
    const MasterReferenceScope master (chain != nullptr ? chain->getOwner() : nullptr);
    // Held until the method returns, early exits included. getPendingDescription takes the
    // lifetime lock inside it, which is the required order.
    const juce::ScopedLock lock (effect->getEffectLock());

    const auto pending = getPendingDescription();
    const auto current = effect->getPluginDescription();

    // Equal ids skip the installation and only reapply settings and state. The second test covers
    // a processor whose own id is 0: pending 0 equals current 0, yet the slot must still be
    // emptied.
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

            // Set before installation. The default preset is loaded further down instead, and only
            // when no state is pending.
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
    if (host != nullptr)
        host->loadSlotSettings (*this);

    const auto pendingState = effect->getPendingState();
    if (auto* internal = effect->getInternalEffect())
    {
        // Only properties count here, so a tree holding nothing but children still leads to the
        // default preset. A hosted plug-in needs just a valid tree.
        if (pendingState.getNumProperties() == 0)
        {
            internal->loadPresetFromFile (internal->defaultPresetName);
            // An effect chosen without a stored state comes up switched on, whatever state its class starts in:
            // its controls act from the first touch.
            effect->getEnabledParam().setPlainValue (1.0f);
        }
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
        // The effect's change message arrives later, so the flags are set here for the callback
        // below to find them current.
        const auto active = effect->areControlsActive();
        for (auto* param : params)
            param->setEnabled (active);
    }

    // Reached only when a processor is present, and called with the effect lock still held, so
    // audio bypasses the slot until it returns.
    if (onEffectLoaded)
        onEffectLoaded();
    sendChangeMessage();
}
