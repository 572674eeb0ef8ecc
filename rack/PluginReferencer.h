#pragma once

#include "framework/ObjectWithParamArray.h"
#include "rack/PluginEffect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

class EffectsHost;
class MySharedData;
class ParameterVisitor;

// One slot of an effects chain as the chain and the rack see it: its number, the description of what it is to
// hold, ten automation parameters "FX<slot>.0".."FX<slot>.9" bound to the effect's mirrors, and the
// orchestration of loading, unloading and state. It always owns one PluginEffect; an empty slot is an effect
// without a processor. Loads run on the message thread, started by the description broadcaster's change
// message, so a description set from any thread is loaded after its caller has returned.
class PluginReferencer : public juce::ChangeBroadcaster,
                         public juce::ReferenceCountedObject,
                         public juce::ChangeListener,
                         public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;
    static constexpr int numOwnParams = 10;

    PluginReferencer (EffectsHost* host, int slotNumber);
    ~PluginReferencer() override;

    bool isLoaded() const noexcept { return effect->hasProcessor(); }
    // Loaded, or given a description whose load has yet to run: a new effect goes elsewhere.
    bool isTaken() const noexcept { return isLoaded() || queuedLoads.load() > 0; }
    bool isBusy();
    // A load asked for (a description or clearing) that the message thread has not run yet.
    bool isLoadQueued() const noexcept { return queuedLoads.load() > 0; }

    void loadDescription (const juce::PluginDescription& description, bool resetState);
    void loadFromMenu (int menuResult, bool effects, bool wholeList);
    void clear();
    void openEditor();

    // The slot's part of the two saved forms.
    void saveState (juce::ValueTree payload);
    void loadState (juce::ValueTree payload);
    void saveSettings (juce::ValueTree node);
    void loadSettings (juce::ValueTree node);
    // The slot's parameters for a walk from the chain's owner, at the slot's path: the slot's own ("ref") and its
    // effect's (PluginEffect::visitParameters). A slot with a load queued tells the visitor it is loading.
    bool visitParameters (ParameterVisitor& visitor, const juce::String& path);

    //==============================================================================
    // Audio thread. Tries the effect lock: while it is held elsewhere the slot leaves the block unchanged and
    // skips its MIDI. Offers the MIDI to the slot's own parameters, then runs the effect when one is loaded and
    // adds what it produced to gathered.
    void processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, juce::MidiBuffer& gathered);
    // The MIDI offer alone.
    void offerMidi (const juce::MidiBuffer& midi);

    //==============================================================================
    PluginEffect* getEffect() const noexcept { return effect.get(); }
    // The processor the effect holds, built-in or hosted, or null (message thread).
    juce::AudioProcessor* getProcessor() const noexcept { return effect->getProcessor(); }
    int getSlotNumber() const noexcept { return slotNumber; }
    // Shown by a view past its chain's end and not part of the chain yet (EffectsHost::getShownSlot).
    bool isHeldApart() const noexcept { return heldApart.load(); }
    void setHeldApart (bool apart) noexcept { heldApart.store (apart); }
    juce::PluginDescription getPendingDescription() const;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::String hostName{"host"};
    std::function<void()> onEffectLoaded;

private:
    void loadPendingPlugin();
    void unloadEffect();
    // Looks a saved "pluginName" up in the known list; a built-in's own identifier also finds its listed entry
    // by the id at the end of the string.
    std::unique_ptr<juce::PluginDescription> findSavedPlugin (const juce::String& identifier) const;

    PluginEffect::Ptr effect;
    std::shared_ptr<MySharedData> sharedData;
    juce::ChangeBroadcaster descriptionBroadcaster;
    juce::PluginDescription pendingDescription;
    // The chain may go before a panel lets go of its slot.
    juce::WeakReference<EffectsHost> host;
    int slotNumber;
    juce::MidiBuffer slotMidi;
    // Descriptions given and not yet taken up by a load.
    std::atomic<int> queuedLoads{0};
    std::atomic<bool> heldApart{false};

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginReferencer)
};
