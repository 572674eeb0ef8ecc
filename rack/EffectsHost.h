#pragma once

#include <map>

#include "framework/EffectsChain.h"
#include "framework/ObjectWithParamArray.h"
#include "rack/PluginReferencer.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class InternalPlugin;
class MidiParam;
class MySharedData;
class ParameterVisitor;

// A processor's chain of effect slots. The slots run in series on the owner's block, and the result is
// blended with the unprocessed block by "FX Mix" (ramped over 0.05 s); "FX Enable" fades the chain out and
// then bypasses it. The slot list only grows. The audio thread walks an immutable published snapshot of it,
// so appending a slot on the message thread never disturbs a block in progress and the audio thread never
// waits for the slot lock; old snapshots are kept until the host dies.
class EffectsHost : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public ObjectWithParamArray,
                    public EffectsChain
{
public:
    // The mix strip at the top of a rack.
    class EffectsMixUI : public ColorShiftingComponent
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::green); }
    };

    explicit EffectsHost (InternalPlugin* owner);
    ~EffectsHost() override;

    EffectsHost& getEffectsHost() noexcept override { return *this; }
    juce::ChangeBroadcaster& getChangeBroadcaster() noexcept override { return *this; }

    //==============================================================================
    // Virtual operations that the deck's and the sample player's hosts override.
    virtual juce::StringArray getPanelNames() { return {}; }
    virtual juce::Component* createPanel (int) { return nullptr; }
    virtual void activate() {}
    // Appends the mix strip, the "Control" row and one row per slot.
    virtual void createRowComponents (juce::Array<juce::Component*>& components);

    //==============================================================================
    // Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Offers the block's MIDI to the chain's own parameters and to every slot's own parameters.
    void handleIncomingMidi (juce::MidiBuffer& midi, juce::MidiBuffer& second) override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    double getPreparedSampleRate() const noexcept { return preparedRate.load(); }
    int getPreparedBlockSize() const noexcept { return preparedBlock.load(); }
    // The mix ramp's length in samples: floor (0.05 x the prepared rate), 0 before the first preparation.
    int getMixRampLength() const noexcept { return mixRampLength.load(); }

    //==============================================================================
    void setHostName (const juce::String& name);
    juce::String getHostName() const { return name.toString(); }
    juce::Value& getNameValue() noexcept { return name; }
    juce::String displayName;

    // Appends an empty slot (under the message manager lock; nothing when the calling thread is asked to stop).
    void addSlot();
    int getNumSlots() const override;
    // Slot index, adding slots up to it first; null for a negative index or when no slot could be added.
    PluginReferencer::Ptr getSlot (int index);
    // Slot index without adding any; null past the end.
    PluginReferencer::Ptr getExistingSlot (int index) const;
    // The slot a view shows at index: the chain's own, or past the chain's end an empty slot held apart from the
    // chain, which joins it (after empty slots up to it) only once it is given an effect. Showing a chain never
    // lengthens it. Message thread; null for a negative index.
    PluginReferencer::Ptr getShownSlot (int index);
    // A slot held apart joins the chain at its index; any other slot is left alone.
    void takeIntoChain (PluginReferencer& slot);
    juce::AudioProcessor* getEffectProcessor (int index) const override;
    // The first slot without a loaded effect takes the description; with every slot loaded a new last slot does.
    void addEffect (std::unique_ptr<juce::PluginDescription> description) override;
    bool isAnyEffectBusy() const override;
    // Audio thread: whether the chain the callback runs holds no effect, loaded or on its way (its slots, if
    // any, pass the block on as it is).
    bool runsNoEffects() const noexcept;
    void setPlayHead (juce::AudioPlayHead* playHead) override;

    //==============================================================================
    // Rack rows: 0 the mix strip, 1 the "Control" row, 2 and on the row of slot index - 2; null otherwise.
    juce::Component* createRowComponent (int index);
    void storeUIState (juce::Array<juce::Component*>& components);
    void restoreUIState (juce::Array<juce::Component*>& components);
    juce::ValueTree getUIState() const { return uiState; }

    //==============================================================================
    // The two saved forms: the preset form ("effectsChain") and the settings form.
    void saveEffectsChain (juce::ValueTree tree) override;
    void loadEffectsChain (juce::ValueTree tree) override;
    void saveChainSettings (juce::ValueTree tree);
    void loadChainSettings (juce::ValueTree tree);
    // The settings form last loaded or saved is kept: a slot that takes an effect afterwards reads its part of it
    // here (learned MIDI maps, inverted flags), so that what its parameters learn lands in the settings and
    // comes back with them. Nothing before the first load or save. Message thread.
    void loadSlotSettings (PluginReferencer& slot);

    // The chain's parameters for a walk from its owner at path: "FX Mix" and "FX Enable" under "fx", then each
    // slot under "fx" + its index (PluginReferencer::visitParameters). False when the visitor ended the walk.
    bool visitParameters (ParameterVisitor& visitor, const juce::String& path) override;

    //==============================================================================
    MidiParam& getMixParam() noexcept { return *fxMix; }
    MidiParam& getEnableParam() noexcept { return *fxEnable; }
    InternalPlugin* getOwner() const noexcept { return owner; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

protected:
    // One effect row per slot, in slot order: each slot is taken under the slot lock, its row built without it.
    void appendSlotRows (juce::Array<juce::Component*>& components);

private:
    struct SlotList
    {
        juce::Array<PluginReferencer*> slots;
    };

    void publishSlots();
    void keepSettingsNode (const juce::ValueTree& tree);

    InternalPlugin* owner;
    std::shared_ptr<MySharedData> sharedData;
    juce::Value name;
    juce::ValueTree uiState{"UIState"};
    // Written by the settings pass's thread, read on the message thread: only its handle is guarded.
    juce::ValueTree settingsNode;
    juce::SpinLock settingsNodeLock;
    std::unique_ptr<MidiParam> fxMix, fxEnable;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    juce::AudioBuffer<float> dryBuffer;
    juce::MidiBuffer gatheredMidi;

    juce::CriticalSection slotLock;
    juce::ReferenceCountedArray<PluginReferencer> slots;
    // Slots shown past the chain's end, by index: the chain takes each as it grows to its index.
    std::map<int, PluginReferencer::Ptr> heldApart;
    std::atomic<SlotList*> published{nullptr};
    juce::OwnedArray<SlotList> snapshots;

    std::atomic<double> preparedRate{0.0};
    std::atomic<int> preparedBlock{0};
    std::atomic<int> mixRampLength{0};

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsHost)
};
