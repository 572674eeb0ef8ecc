#pragma once

#include "framework/LockFreeQueue.h"
#include "framework/MidiParam.h"
#include "framework/ModulationSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class MySharedData;
class StyleSheet;

// One link of a modulator to a parameter. An amount of exactly 0 keeps the link but makes it inert.
struct ModLink
{
    ParamHandle target;
    float amount = 0.0f;
};

// The base of every modulation source. A modulator computes one value per sample of each block into a
// processing state (one state per processor list entry) and moves the parameters it is linked to. It hands
// its latest value to the editors through a lock-free queue and names the state the editors show.
//
// Links: `links` is the editing side's array (message thread, or the load-save thread while a session loads).
// Every edit goes through editLinks, which runs it under the hosting processor's list lock (see LinkEditHost)
// and then publishes a copy for the audio thread; the audio thread picks the copy up without waiting
// (refreshAudioLinks) and reads only getAudioLinks. Replaced copies are released by the editing side.
class AutoMod : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster, public ModulationSource
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    static constexpr int maxBlockSamples = 8192;
    static constexpr int historySize = 70;

    // The running state of one modulator in one processor list entry.
    struct ModState : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;

        // Both arrays are reserved for 8192 samples (room for 12,296), so blocks up to 8192 never allocate.
        ModState();

        // The last element of output, 0 when it is empty.
        float getLastOutput() const noexcept { return output.isEmpty() ? 0.0f : output.getLast(); }
        // Sets the last element of output, appending one when it is empty.
        void setLastOutput (float v) noexcept;
        // Grows output to blockSize (new values 0) when it is shorter.
        void growOutputToBlock() noexcept;
        // Makes output exactly n values long without giving up its storage (content not kept when it
        // shrinks), so that its last element is always the value of the block just computed.
        void setOutputSize (int n) noexcept;

        juce::uint64 sampleClock = 0;
        bool publishes = true;
        float inputLevel = 0.0f;
        juce::Array<float> input;
        juce::Array<float> output;
        int blockSize = 0;
        float position = 0.0f;
        int stage = 0;
        bool running = false;
        float startLevel = 0.0f;
        float phase = 0.0f;
        float heldLevel = 0.0f;
        float holdCounter = 0.0f;
        // Samples into a one-shot sweep: positions derive from it, so long sweeps do not drift.
        juce::uint64 sweepSamples = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModState)
    };

    using StateList = juce::ReferenceCountedArray<ModState, juce::CriticalSection>;
    using ModList = juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>;

    // The contract between a modulator and the processor whose list holds it. The processor installs itself
    // (setLinkEditHost) when it lists the modulator and removes itself when the modulator leaves its lists
    // and when it is destroyed. editModulatorLinks must take the live lock of the list that holds the
    // modulator, run edit, mark that list changed and send the change message on the processor's modulator
    // change broadcaster. A modulator without a host runs its edits directly.
    class LinkEditHost
    {
    public:
        virtual ~LinkEditHost() = default;
        virtual void editModulatorLinks (AutoMod& modulator, const std::function<void()>& edit) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (LinkEditHost)
    };

    // An immutable copy of the links handed to the audio thread.
    struct LinkSet : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<LinkSet>;
        juce::Array<ModLink> links;
    };

    AutoMod();

    //==============================================================================
    // Virtual operations, in this order.
    ~AutoMod() override;
    // Makes a non-null state that differs from currentState current, then calls modStateChanged (restart).
    virtual void setModState (ModState* state, bool restart);
    virtual void modStateChanged (bool restart);
    // Computes one block (state->blockSize samples) into the state. Audio thread.
    virtual void processMod (ModState* state);
    // The base drops the links (and their counts on the parameters); kinds then restore their own values.
    virtual void loadFromTree (juce::ValueTree tree);
    virtual void saveToTree (juce::ValueTree tree);
    // The modulator's editor, owned by the caller: the kind chooser for a modulator without a kind.
    virtual juce::Component* createModUI();
    // The modulator's knobs, each a link target of its own: "Sync", "Range", "Loop Mode", then the kind's.
    virtual juce::Array<MidiParam*> getParams();

    //==============================================================================
    void setModType (int code);
    int getModType() const noexcept override { return modType.load (std::memory_order_relaxed); }
    juce::String getModTypeName() const;
    juce::Path getModTypeIcon() const;
    static juce::String getModTypeName (int code);

    void registerModState (ModState* state);
    void unregisterModState (ModState* state);
    // A counted reference to the current state, taken under stateLock (editors).
    ModState::Ptr getCurrentState() const;
    int getNumRegisteredStates() const;

    // Hands the state's current value to the editors. Never waits: returns when stateLock is held elsewhere.
    void publishValue (ModState* state);
    // The display history, oldest value first (70 values). Message thread: the only reader of valueQueue.
    juce::Array<float> readHistory();
    LockFreeQueue& getValueQueue() noexcept { return valueQueue; }

    //==============================================================================
    // Links. Editing side only.
    void setLinkEditHost (LinkEditHost* host);
    LinkEditHost* getLinkEditHost() const { return linkHost.get(); }
    // Runs edit on `links` through the host (or directly), then publishes the links to the audio thread.
    void editLinks (const std::function<void()>& edit);
    // Appends a link and counts it on the target's value object.
    void addLink (MidiParam* target, float amount);
    // Non-finite amounts are stored as 0.
    void setLinkAmount (int index, float amount);
    void removeLink (int index);
    // Drops every link, uncounting each from its value object, and frees the array's storage.
    void clearLinks();
    int getNumLinks() const noexcept { return links.size(); }
    ModLink getLink (int index) const { return links[index]; }

    // Audio thread: picks up the links last published by the editing side, when it can without waiting.
    void refreshAudioLinks() noexcept;
    // Audio thread: the links as of the last refreshAudioLinks.
    const juce::Array<ModLink>& getAudioLinks() const noexcept;

    //==============================================================================
    // Grows the state's output to its block size and fills the block with v (for kinds with a constant block).
    static void fillBlock (ModState& state, float v) noexcept;

    //==============================================================================
    // Members, in this order.
    std::atomic<bool> enabled{true};
    juce::Colour colour{juce::Colours::yellow};
    LockFreeQueue valueQueue;
    juce::Array<float> history;
    int historyWritePos = 0;
    juce::String customName;
    bool isBuiltIn = false;
    juce::ReferenceCountedArray<ModState> registeredStates;
    juce::CriticalSection stateLock;
    ModState::Ptr currentState;
    std::shared_ptr<MySharedData> sharedData;
    MidiParam syncParam;
    MidiParam rangeParam;
    MidiParam loopModeParam;
    juce::WeakReference<MidiParam> ownerParam;
    juce::Array<ModLink> links;
    std::atomic<int> modType{modTypeNone};
    // Reserved by an effect editor: retyping leaves a locked modulator alone.
    bool locked = false;

protected:
    // How a kind shapes one of its parameters, in the order label, units, range, current range, skew, value,
    // reset value. An empty label keeps the name.
    struct ParamShape
    {
        juce::String label, units;
        float start = 0.0f, end = 1.0f, skew = 1.0f;
        float resetNormalised = 0.0f;
        float initial = 0.0f;
        bool initialIsNormalised = true;
    };
    static void shapeParam (MidiParam& param, const ParamShape& shape);
    // The default look-and-feel's style sheet, asked only on the message thread (null elsewhere).
    static StyleSheet* defaultStyleSheet();

    // The state each kind makes current at construction; kept so that switching the current state on the
    // audio thread never releases the last reference to a state there.
    ModState::Ptr ownState;

private:
    void publishLinks();
    void configureBaseParams();

    juce::WeakReference<LinkEditHost> linkHost;
    juce::SpinLock linkHandOverLock;
    LinkSet::Ptr audioLinks;   // audio thread
    LinkSet::Ptr pendingLinks; // under linkHandOverLock
    bool pendingFresh = false; // under linkHandOverLock
    // Whether registeredStates holds any state, set under stateLock: with none, publishing takes no lock.
    std::atomic<bool> anyRegisteredState{false};

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};

//==============================================================================
// Keeps a processor's state list as long as its modulator list: appends new states registered with the
// modulator of the same index, and unregisters (from every modulator of the list) and removes surplus states
// from the end. Takes the modulator list's lock, then the state list's.
void syncModStates (AutoMod::StateList& states, AutoMod::ModList& modulators);

// The modulator's index in the list, looked up under the list's lock; -1 when it is not listed.
int findModulatorIndex (AutoMod::ModList& modulators, const AutoMod* modulator);

// Applies one list's block to the linked parameters: modulation sums, per-sample buffers and tints. A
// modulator beyond the state list uses entry i of extraStates. With filter set, only links to that value
// object are applied. Audio thread: allocates nothing when the states were reserved.
void applyModulationToParams (AutoMod::ModList& modulators, AutoMod::StateList& states, AutoMod::StateList& extraStates,
                              int numSamples, bool ensureOutputSize, bool writePerSample,
                              ParameterValueObject* filter = nullptr);

// The link gesture: adds, re-arms or removes the link from modulator to parameter (or to the source it
// mirrors). With Shift, Ctrl or Alt held an armed link is removed. The two-argument form reads the modifier
// state at call time.
void linkModToParam (MidiParam* parameter, AutoMod* modulator, juce::ModifierKeys modifiers);
void linkModToParam (MidiParam* parameter, AutoMod* modulator);
