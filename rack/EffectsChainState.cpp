#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "rack/EffectsHost.h"
#include "rack/InternalEffectFactory.h"
#include "rack/PluginReferencer.h"

// The two saved forms of a chain. The preset form ("effectsChain") says what each slot holds and its state;
// the settings form says how the chain is controlled (MIDI maps, inverted flags, settings-kept values).
// Readers only set what each slot is to load: the effects appear when the message thread runs each slot's
// load.

namespace
{
constexpr int maxSavedSlots = 12;

int readSlotCount (const juce::ValueTree& tree)
{
    return juce::jlimit (1, maxSavedSlots, (int)tree.getProperty ("numOfEffects", 1));
}

juce::ValueTree getOrCreateChild (juce::ValueTree tree, const juce::String& type)
{
    return tree.getOrCreateChildWithName (type, nullptr);
}

// Adds slots until the host has n; false when the calling thread was asked to stop first.
bool growTo (EffectsHost& host, int n)
{
    while (host.getNumSlots() < n)
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;

        const auto before = host.getNumSlots();
        host.addSlot();
        if (host.getNumSlots() == before)
            return false;
    }
    return true;
}
} // namespace

//==============================================================================
void EffectsHost::saveEffectsChain (juce::ValueTree tree)
{
    if (auto old = tree.getChildWithName ("effectsChain"); old.isValid())
        tree.removeChild (old, nullptr);

    juce::ValueTree chain ("effectsChain");
    tree.appendChild (chain, nullptr);

    const auto count = getNumSlots();
    chain.setProperty ("numOfEffects", count, nullptr);
    fxMix->saveState (chain);
    fxEnable->saveState (chain);

    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree payload ("effect" + juce::String (i));
        chain.appendChild (payload, nullptr);
        if (auto slot = getExistingSlot (i))
            slot->saveState (payload);
    }
}

void EffectsHost::loadEffectsChain (juce::ValueTree tree)
{
    auto chain = getOrCreateChild (tree, "effectsChain");
    const auto n = readSlotCount (chain);

    // Chains written before the chain's own knobs were kept leave them as they are.
    for (auto* param : { fxMix.get(), fxEnable.get() })
        if (chain.getChildWithName (param->getTreeKey()).isValid())
            param->loadState (chain);

    if (!growTo (*this, n))
        return;

    for (int i = n; i < getNumSlots(); ++i)
        if (auto slot = getExistingSlot (i))
            slot->clear();

    // From the host's last slot down: slots past the saved count were cleared above and read their own
    // (possibly empty) payloads, so a load stopped early has filled the tail of the chain.
    for (int i = getNumSlots(); --i >= 0;)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;

        if (auto slot = getExistingSlot (i))
            slot->loadState (getOrCreateChild (chain, "effect" + juce::String (i)));
    }
}

void EffectsHost::saveChainSettings (juce::ValueTree tree)
{
    keepSettingsNode (tree);
    tree.setProperty ("numOfEffects", getNumSlots(), nullptr);

    const juce::MessageManagerLock messageLock (juce::Thread::getCurrentThread());
    if (!messageLock.lockWasGained())
        return;

    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getExistingSlot (i))
            slot->saveSettings (getOrCreateChild (tree, "plugRef" + juce::String (i)));

    fxEnable->saveStateAndInverted (tree);
    fxMix->saveStateAndInverted (tree);
}

void EffectsHost::loadChainSettings (juce::ValueTree tree)
{
    // The settings say how the slots there are are controlled, never how many there are: that is the set's.
    // A slot added later reads its part when it takes an effect (loadSlotSettings).
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getExistingSlot (i))
            slot->loadSettings (getOrCreateChild (tree, "plugRef" + juce::String (i)));

    fxEnable->loadStateAndMidiMap (tree);
    fxMix->loadStateAndMidiMap (tree);

    // Kept only now that every slot has read its part: a slot that takes an effect from here on reads its own.
    keepSettingsNode (tree);
}

void EffectsHost::keepSettingsNode (const juce::ValueTree& tree)
{
    const juce::SpinLock::ScopedLockType lock (settingsNodeLock);
    settingsNode = tree;
}

void EffectsHost::loadSlotSettings (PluginReferencer& slot)
{
    juce::ValueTree tree;
    {
        const juce::SpinLock::ScopedLockType lock (settingsNodeLock);
        tree = settingsNode;
    }
    if (tree.isValid())
        slot.loadSettings (getOrCreateChild (tree, "plugRef" + juce::String (slot.getSlotNumber() - 1)));
}

//==============================================================================
void PluginReferencer::saveState (juce::ValueTree payload)
{
    if (effect->hasProcessor())
        effect->saveState (payload);
}

std::unique_ptr<juce::PluginDescription> PluginReferencer::findSavedPlugin (const juce::String& identifier) const
{
    if (auto found = sharedData->knownPlugins.getTypeForIdentifierString (identifier))
        return found;

    // A built-in's own description carries its own name, which need not be its list entry's: the id at the
    // end of the identifier finds the listed built-in.
    if (!identifier.startsWith ("custom-"))
        return nullptr;

    const auto id = identifier.fromLastOccurrenceOf ("-", false, false);
    if (id.isEmpty() || !id.containsOnly ("0123456789abcdefABCDEF"))
        return nullptr;

    const auto uniqueId = id.getHexValue32();
    if (uniqueId == 0)
        return nullptr;

    for (const auto& type : sharedData->knownPlugins.getTypes())
        if (type.category == "Native" && type.uniqueId == uniqueId)
            return std::make_unique<juce::PluginDescription> (type);

    // A built-in the list does not offer (the chooser lists only some): its own description names it.
    if (! canCreateInternalEffect (uniqueId))
        return nullptr;

    auto description = std::make_unique<juce::PluginDescription>();
    description->name = description->descriptiveName = description->fileOrIdentifier
        = identifier.fromFirstOccurrenceOf ("custom-", false, false).upToLastOccurrenceOf ("-", false, false)
              .upToLastOccurrenceOf ("-", false, false);
    description->pluginFormatName = "custom";
    description->category = "Native";
    description->manufacturerName = "Pellowick Software";
    description->uniqueId = uniqueId;
    description->numInputChannels = 2;
    description->numOutputChannels = 2;
    return description;
}

void PluginReferencer::loadState (juce::ValueTree payload)
{
    effect->setPendingState (payload);

    const auto identifier = payload.getProperty ("pluginName").toString();
    if (identifier.isNotEmpty())
    {
        if (auto description = findSavedPlugin (identifier))
            loadDescription (*description, false);
    }
    else
    {
        clear();
    }

    if (!effect->hasProcessor())
        effect->getEnabledParam().setNormalisedValue (0.0f, true, 0.0);
}

void PluginReferencer::saveSettings (juce::ValueTree node)
{
    auto refNode = getOrCreateChild (node, "plugRefNode");
    auto effectNode = getOrCreateChild (refNode, "plugEffectNode");

    effect->saveParamStatesAndInverted (effectNode);
    effect->getEnabledParam().saveStateAndInverted (effectNode);
    effect->getMixParam().saveStateAndInverted (effectNode);
    effect->getLiveParam().saveStateAndInverted (effectNode);
    if (auto* internal = effect->getInternalEffect())
        internal->saveParamStatesAndInverted (getOrCreateChild (effectNode, "effectParams"));

    saveParamStatesAndInverted (refNode);
}

void PluginReferencer::loadSettings (juce::ValueTree node)
{
    auto refNode = getOrCreateChild (node, "plugRefNode");
    auto effectNode = getOrCreateChild (refNode, "plugEffectNode");

    effect->loadParamStatesAndMidiMaps (effectNode);
    effect->getEnabledParam().loadStateAndMidiMap (effectNode);
    effect->getMixParam().loadStateAndMidiMap (effectNode);
    effect->getLiveParam().loadStateAndMidiMap (effectNode);
    // A built-in effect's own parameters (the ones its panel shows) learn into a node of their own, apart from
    // the slot's mirrors, whose names they may share.
    if (auto* internal = effect->getInternalEffect())
        internal->loadParamStatesAndMidiMaps (getOrCreateChild (effectNode, "effectParams"));

    loadParamStatesAndMidiMaps (refNode);
}
