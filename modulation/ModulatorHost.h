#pragma once

#include "framework/ProcessorModulation.h"
#include "framework/SharedTicker.h"
#include "modulation/AutoMod.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class InternalPlugin;
class MetaMod;

// A processor's side of modulation: its three modulator lists (ordinary, meta, MIDI), each a live pair of
// modulators and states edited on the message thread (or the load-save thread during a session load), and the
// audio thread's snapshot of all three.
//
// Hand-over: every edit runs under the list's live modulator lock and then its state lock, and ends by building
// a new snapshot (counted copies of all three lists, with any missing state created) that it hands to the audio
// thread through an atomic slot. The audio thread adopts the newest snapshot at the start of a pass without
// waiting, and puts the one it replaced into a second slot from which the editing side releases it; so the
// audio thread never waits, allocates or destroys a modulator or state. Links are handed over by each modulator
// itself; their edits run here, under the live lock of the list that holds the modulator.
class ModulatorHost : public ProcessorModulation, public AutoMod::LinkEditHost, private SharedTimer
{
public:
    enum List
    {
        ordinary = 0,
        meta = 1,
        midi = 2
    };

    struct ListPair
    {
        AutoMod::ModList modulators;
        AutoMod::StateList states;
    };

    explicit ModulatorHost (InternalPlugin& owner);
    ~ModulatorHost() override;

    // Live lists, for the editing threads.
    ListPair& getLive (List list) noexcept { return live[(size_t)list]; }
    AutoMod::ModList& getModulators (List list = ordinary) noexcept { return live[(size_t)list].modulators; }
    AutoMod::StateList& getStates (List list = ordinary) noexcept { return live[(size_t)list].states; }

    // Bits of the lists edited since the audio thread last adopted a snapshot: 1 ordinary, 2 meta, 4 MIDI.
    std::atomic<int> dirtyMask{7};

    //==============================================================================
    // Editing operations (message thread, or the load-save thread during a session load).
    void addInitialEmptyModulator() override;
    AutoMod::Ptr createModulator (int type);
    AutoMod::Ptr getOrCreateModulatorFor (int type, MidiParam* param);
    // The modulator of the type that the parameter owns, or null: looks only, never retypes, links or creates.
    AutoMod::Ptr findModulatorFor (int type, MidiParam* param);
    void setModulatorType (int index, int type) override;
    void setNumModulators (int n) override;
    // The meta list's count: surplus meta modulators go from the end, missing ones are appended.
    void setNumMetaMods (int n);
    void removeModulator (int index) override;
    AutoMod::Ptr getOrCreateMetaMod();
    // Appends count meta modulators when the meta list is empty, all in one step under the list's lock: a load
    // that sets the meta count on its own thread meanwhile finds either none of them or all (and trims them to
    // its count). True when it added them.
    bool addMetaModsWhenNone (int count);
    // Appends a modulator built elsewhere (a session load, a test) to a list, with a new state for it.
    void addModulator (List list, AutoMod::Ptr modulator);
    void clearModulation (AutoMod* modulator) override;
    void removeLinksToParams (int firstIndex, int count) override;
    // Marks lists as edited, hands a new snapshot to the audio thread and sends the change message.
    void listsChanged (int mask);
    // Drops every modulator of every list (the owner is going).
    void releaseAll() override;

    void editModulatorLinks (AutoMod& modulator, const std::function<void()>& edit) override;

    //==============================================================================
    // Audio thread.
    // Adopts the newest snapshot when one is waiting and the previous one has been released.
    void refreshSnapshot() noexcept override;
    ListPair& getSnapshot (List list) noexcept { return current->lists[(size_t)list]; }
    // True when the lists hold more than the single empty modulator (counts read without locking).
    bool hasModulation() const noexcept;

    void runControlRateModulators (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) override;
    void runAudioRateModulators (juce::AudioBuffer<float>& buffer) override;
    // After the hook: clears the accumulators of audio-rate modulators that did not run in this block.
    void clearIdleAudioModulators (int numSamples) override;
    // The sums of the block moved into the parameters (on the master also as displayed offsets).
    void applySumsToParameters() override;
    // Publishes the modulation offsets of every meta modulator's knob.
    void publishMetaKnobs() override;

    static AutoMod::Ptr makeModulator (int type);

    //==============================================================================
    // Sessions and links (ModulatorHostLinks.cpp). A link to one of the processor's own parameters is stored by
    // its index in the processor's list; a link to any other knob by the path of the knob's owner from the top
    // processor. Links whose knob belongs to a part that is still loading wait in the top processor's host.
    bool visitModulatorParameters (ParameterVisitor& visitor, const juce::String& path) override;
    void saveModulators (juce::ValueTree session) override;
    bool loadModulators (juce::ValueTree session, const std::function<bool()>& stopRequested) override;
    void restoreParamModScalars (const juce::ValueTree& session) override;
    void retryPendingLinks() override;
    int getNumPendingLinks() const override;

private:
    struct LinkAddresses;
    struct PendingLink
    {
        juce::WeakReference<AutoMod> modulator;
        juce::String owner, learnId;
        int index = -1;
        bool viaMirror = false;
        float amount = 0.0f;
        int id = 0;
    };
    // The index of the owner's listed parameter that is the target, or else the first that shares its value
    // object; -1 when none.
    int findOwnParam (const MidiParam* target) const;
    int findParamSharingValueObject (const MidiParam* target) const;
    void writeLinks (AutoMod& modulator, juce::ValueTree child, std::shared_ptr<LinkAddresses>& addresses);
    void addPendingLink (PendingLink link);
    void dropPendingLinksOf (AutoMod& modulator);
    // Appends the links stored in a modulator child ("modLinks") whose parameter index is in the list.
    void restoreLinks (AutoMod& modulator, const juce::ValueTree& child);
    // The top processor's host, which keeps the links that wait.
    ModulatorHost& getTopHost();

    mutable juce::CriticalSection pendingLinksLock;
    // One retry at a time: two would both make a link that both found waiting.
    juce::CriticalSection pendingRetryLock;
    juce::Array<PendingLink> pendingLinks;
    int nextPendingLinkId = 0;

    struct Snapshot
    {
        std::array<ListPair, 3> lists;
        int mask = 0;
    };

    void timerCallback() override;
    // Audio thread: sets a value object's current value for modulation (its timed queue too, where it has one).
    static void moveModulatedValue (ParameterValueObject& vo, float value) noexcept;
    // Audio thread: remembers a value object that modulation moved in this pass.
    void trackModulatedTarget (ParameterValueObject* vo) noexcept;
    // Audio thread: returns every remembered value object that no enabled link with an amount moved in this
    // pass to its own value, and forgets it.
    void releaseQuietTargets() noexcept;
    void publishSnapshot();
    void collectRetired();
    ListPair* findListHolding (AutoMod& modulator);
    bool runsOwnModulators() const;
    AutoMod::Ptr createModulatorLocked (int type);
    void resizeList (List which, int n, const std::function<AutoMod::Ptr()>& makeModulator);
    void adopt (AutoMod* modulator);
    void release (AutoMod* modulator);
    void setAudioSourceChoicesOn (AutoMod* modulator);

    InternalPlugin& owner;
    std::array<ListPair, 3> live;

    std::unique_ptr<Snapshot> current;
    std::atomic<Snapshot*> pending{nullptr};
    std::atomic<Snapshot*> retired{nullptr};
    juce::CriticalSection publishLock;

    juce::uint32 passStamp = 0;
    // The value objects modulation has moved and not yet let go (audio thread; the storage never grows).
    std::vector<ParameterValueObject::Ptr> modulatedTargets = std::vector<ParameterValueObject::Ptr> (512);
    int numModulatedTargets = 0;
    AutoMod::StateList noExtraStates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorHost)
};
