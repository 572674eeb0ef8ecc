#pragma once

#include "framework/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;
class MidiParam;

// One effect slot of a chain. No slot can load an effect yet: every slot stays empty.
class PluginReferencer : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    juce::String hostName;
    bool isLoading = false;
};

// A processor's chain of effect slots with its own "FX Mix" and "FX Enable" parameters. Until effects can be
// loaded into slots the chain is the identity and every description offered to it is left untaken.
class EffectsHost : public juce::ChangeBroadcaster, public ObjectWithParamArray
{
public:
    explicit EffectsHost (InternalPlugin* owner);
    ~EffectsHost() override;

    void setHostName (const juce::String& name);
    const juce::String& getHostName() const noexcept { return hostName; }
    juce::String displayName;

    // Appends an empty slot (under the message manager lock) and sends a change message.
    void addSlot();
    int getNumSlots() const noexcept { return slots.size(); }
    // The slot at the index, adding empty slots up to it; null for a negative index.
    PluginReferencer* getSlot (int slot);

    void prepareToPlay (double sampleRate, int blockSize);
    // Offers the block's MIDI to the chain's own parameters for MIDI learn.
    void handleIncomingMidi (juce::MidiBuffer& midi, juce::MidiBuffer& scratch);
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Loads the description into a slot when it can, taking it; leaves it with the caller otherwise.
    void addEffect (std::unique_ptr<juce::PluginDescription>& description);
    bool isAnyEffectBusy() const;
    void setPlayHead (juce::AudioPlayHead* playHead);
    juce::AudioProcessor* getEffectProcessor (int slot) const;

    // The chain in a processor's state and in the machine-local settings; the chain keeps nothing yet.
    void saveEffectsChain (juce::ValueTree) {}
    void loadEffectsChain (juce::ValueTree) {}
    void saveChainSettings (juce::ValueTree) {}
    void loadChainSettings (juce::ValueTree) {}

    MidiParam& getMixParam() noexcept { return *fxMix; }
    MidiParam& getEnableParam() noexcept { return *fxEnable; }

    InternalPlugin* getOwner() const noexcept { return owner; }

    int mixRampLength = 0;

private:
    InternalPlugin* owner;
    juce::String hostName;
    juce::ReferenceCountedArray<PluginReferencer> slots;
    MidiParam* fxMix = nullptr;
    MidiParam* fxEnable = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsHost)
};
