#pragma once

#include "framework/ChannelStrip.h"
#include "framework/ObjectWithParamArray.h"
#include "framework/ParameterValueObject.h"
#include "framework/SharedTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class EffectsHost;
class InternalPlugin;
class MidiParam;
class MySharedData;
class ParameterValueObject;
class ParameterVisitor;

// What one effect slot holds: a built-in effect or a hosted VST3/VST plug-in, or nothing. It runs the
// processor on the chain's block with its own dry/wet mix ("enabled", "Mix", "Live") and mirrors the
// processor's parameters as its own parameters, so that they can be learned, automated and saved. The effect
// is itself the slot's level strip (named ""): the wet signal passes through it after the mix, for metering.
//
// Locks. The effect lock guards the processor and every rebinding of the parameters; the audio thread only
// tries it (processBlock's caller holds it). The lifetime lock guards the processor's existence and the
// pending description and state against the load-save thread; the audio thread never takes it, and where
// both are held the effect lock comes first.
class PluginEffect : public juce::AudioProcessorListener,
                     public juce::ReferenceCountedObject,
                     public ChannelStrip,
                     public juce::ChangeBroadcaster,
                     public ObjectWithParamArray,
                     public juce::ChangeListener,
                     private ParameterValueObject::Listener,
                     private SharedTimer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginEffect>;

    static constexpr int mixRampSamples = 1000;
    static constexpr int numFixedMirrors = 10;
    static constexpr int reservedMidiBytes = 4096;

    explicit PluginEffect (EffectsHost* host);
    ~PluginEffect() override;

    //==============================================================================
    // Audio thread. The caller holds the effect lock (tried, never waited for).
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // Offers a block's MIDI to "Mix", "enabled" and every mirror.
    void offerMidi (const juce::MidiBuffer& midi);

    // Prepares the held processor and reserves the block's scratch (message thread or host preparation).
    void prepareToPlay (double sampleRate, int blockSize);

    //==============================================================================
    // Message thread.
    // Loads the listed hosted plug-in of that identifier string; true when it is now the processor. On failure
    // the previous processor and plugin name stay.
    bool loadPlugin (const juce::String& identifier);
    // Installs a built-in effect (ownership passes).
    void setProcessor (InternalPlugin* effect);
    void releaseProcessor();
    void updateParameterMirrors();
    void setLiveMode (bool live);

    //==============================================================================
    // The preset payload of the slot (load-save thread or message thread).
    void saveState (juce::ValueTree payload);
    void loadState (juce::ValueTree payload);

    //==============================================================================
    bool hasProcessor() const noexcept { return processorPresent.load(); }
    // Whether the effect's controls take gestures: a loaded effect that is switched on, and any loaded effect
    // while "Live" is on, where touching a control is what switches the effect on.
    bool areControlsActive() const;
    juce::AudioPluginInstance* getProcessor() const noexcept { return processor.get(); }
    bool isInternalEffect() const noexcept { return hasProcessor() && internalEffect; }
    // The held built-in effect, or null.
    InternalPlugin* getInternalEffect() const noexcept;
    juce::PluginDescription getPluginDescription() const;
    juce::String getName() const;
    int getSlotIndex() const;
    juce::String getPluginName() const;
    // The chain the effect belongs to; null once the chain has gone (a panel may hold its slot longer).
    EffectsHost* getHost() const noexcept { return host.get(); }

    juce::ValueTree getPendingState() const;
    void setPendingState (juce::ValueTree state);

    // The effect's parameters for a walk, at the slot's path: "slot" (enabled, Mix, Live), "strip" (the slot's level
    // strip), "mirror" (a hosted plug-in's mirrors), then a built-in effect's own walk at the same path.
    bool visitParameters (ParameterVisitor& visitor, const juce::String& path);

    MidiParam& getEnabledParam() noexcept { return *enabledParam; }
    MidiParam& getMixParam() noexcept { return *mixParam; }
    MidiParam& getLiveParam() noexcept { return *liveParam; }

    juce::CriticalSection& getEffectLock() noexcept { return effectLock; }
    juce::CriticalSection& getLifetimeLock() noexcept { return lifetimeLock; }

    // Rows showing this effect register here; called with the processor just before it is deleted.
    std::function<void (juce::AudioProcessor*)> onProcessorReleased;

    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor* source, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor* source, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override {}
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

    ParameterValueObject* getParamValueObject (int i) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void timerCallback() override;
    // The block shape the held processor is prepared with: the host's last preparation, else the device's.
    std::pair<double, int> getPreparationShape() const;
    void installProcessor (std::unique_ptr<juce::AudioPluginInstance> next, bool isInternal);
    void destroyProcessor (std::unique_ptr<juce::AudioPluginInstance> old);
    static void deleteProcessor (std::unique_ptr<juce::AudioPluginInstance> old);
    void unbindOwnParameters();
    // Mirror i of a hosted plug-in, created when missing.
    MidiParam* getOrCreateMirror (int index);
    // Hosted plug-ins: takes every parameter's current value into its mirror (call with the effect lock).
    void rereadMirrorsFromPlugin();
    void allocateReports (int count);
    // Makes every mirror active exactly while areControlsActive holds.
    void updateMirrorsActive();
    // Listens to the value that "enabled" is bound to now (its own, or a built-in effect's "intPlugEnabled").
    void followEnabledValue();
    // A change of that value, from whichever parameter sharing it: on the message thread the mirrors follow it
    // at once, so the effect's knobs take a gesture the moment it is switched on. Other threads leave it to the
    // change message of "enabled".
    void valueObjectChanged (ParameterValueObject&) override;

    juce::WeakReference<EffectsHost> host;
    std::shared_ptr<MySharedData> sharedData;
    juce::ValueTree pendingState{"plugEffectNode"};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    juce::AudioBuffer<float> wetBuffer;
    juce::MidiBuffer midiCopy;
    juce::CriticalSection effectLock, lifetimeLock;

    std::unique_ptr<MidiParam> enabledParam, mixParam, liveParam;
    juce::ReferenceCountedObjectPtr<ParameterValueObject> ownEnabledValue, ownMixValue, ownLiveValue;
    ParameterValueObject::Ptr followedEnabledValue;

    std::unique_ptr<juce::AudioPluginInstance> processor;
    std::atomic<bool> processorPresent{false};
    bool internalEffect = false;
    int wetChannels = 2;
    juce::String pluginName;

    // Hosted plug-ins: per parameter, the last report of the plug-in not yet taken into its mirror (NaN when
    // none), and the last value exchanged with the plug-in in either direction.
    std::unique_ptr<std::atomic<float>[]> reports, exchanged;
    std::atomic<int> numReports{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};

// The sort order of the plug-in menus, shared by every row (starts at juce::KnownPluginList::sortByManufacturer).
int getPluginMenuSortMethod();
void setPluginMenuSortMethod (int method);
