#pragma once

#include "framework/ChannelStrip.h"
#include "framework/ObjectWithParamArray.h"
#include "framework/ParameterWalk.h"
#include "framework/PolledRequest.h"
#include "framework/SharedTicker.h"
#include "framework/WebClient.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

class MySharedData;
class SimpleLimiter;
class EffectsChain;
class EffectsHost;
class LockFreeQueue;
class ColorShiftingComponent;
class AutoMod;
class ModulatorHost;
class ProcessorModulation;
struct AudioSourceChoice;

// The base of every audio processor: the main instrument, the deck, the sample players and every built-in
// effect. It owns what they all share (channel strips, the base parameters "Enabled", "Mix" and "Live", the
// preset trees, the modulator lists, the limiter, the optional effects chain, its web client and worker
// threads), runs the one audio callback around the subclass's processHook and registers with the process-wide
// shared state. Exactly one processor per plug-in instance or standalone program is the master processor.
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    class PlugLoadSave;
    class PresetSearcher;

    explicit InternalPlugin (const BusesProperties& buses = defaultBuses());
    ~InternalPlugin() override;

    static BusesProperties defaultBuses();

    //==============================================================================
    // JUCE processor interface.
    const juce::String getName() const override { return "Plugin"; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 1; }
    void setCurrentProgram (int) override {}
    // The current preset's name, or the processor's name when no preset is loaded: hosts list the one program
    // by this name and reject a program without one.
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getParameterName (int parameterIndex) override;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    void fillInPluginDescription (juce::PluginDescription& description) const override;

    //==============================================================================
    // Own virtual operations, in slot order.
    // Hands the description to the effects host; deletes it when the host did not take it.
    virtual bool addEffect (std::unique_ptr<juce::PluginDescription> description);
    // Called on every registered processor when the shared state's focused processor changes.
    virtual void focusedProcessorChanged() {}
    // True while a session or settings load runs, or while an effect slot loads.
    virtual bool isBusy();
    // True from the moment a session is handed over (a host state, a preset, the program's last set) until its load
    // has run to its end and the message thread has taken up what that load posted to it.
    bool isRestorePending() const noexcept { return stateRequestsRestored.load() < stateRequests.load(); }
    virtual bool isSaving() { return false; }
    // The audio inputs offered to audio-rate modulators: "input" from channel 0 and "sidechain" from channel 2.
    virtual juce::Array<AudioSourceChoice> getAudioSourceChoices();
    // The subclass's preparation, with the internal (oversampled) rate and block size.
    virtual void prepareHook (double sampleRate, int blockSize) = 0;
    // The subclass's processing of the working block.
    virtual void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    // The ownership rule applied to "meta" for the signed-in user.
    virtual bool isPresetOwned();
    // Sets the "meta" tree's "owned" when it differs.
    virtual void setOwned (bool owned);
    // True without an asset; writes ownership through between the asset record and the library.
    virtual bool isAssetOwned();
    virtual void setAssetOwned (bool owned);
    // "<meta plugin_version> <asset plugin_version>", 0 for each that is absent.
    virtual juce::var getPluginVersionInfo();
    // Reads the current preset again: from another copy or the store when it can come back, else from its file.
    virtual void refreshPresetName();
    virtual void uploadAsset (bool) {}
    // The processor's panel; the editor frame owns it.
    virtual ColorShiftingComponent* createUI() = 0;
    virtual juce::Component* createDebugUI() { return nullptr; }
    virtual void loadAudioFile (const juce::String&) {}
    // A reply pass calls these (and other virtual functions) on the thread that stored the reply: a subclass that
    // overrides one calls stopReplies first in its destructor.
    virtual void onApiResponse (const WebClient::Response&) {}
    virtual void onDownloadFinished (const WebClient::Response&) {}
    // The machine-local settings: MIDI maps, inverted flags, settings-only parameter states, "Live",
    // arm-to-record and the quick-launch names. Loading makes "settings" this processor's own copy of the shared
    // section named after the processor (other instances, editor frames and the device state share that
    // section); saving writes back into the section what this processor changed since it read it, and the
    // section to its file. Only a master processor runs these.
    virtual void loadPluginSettings();
    virtual void savePluginSettings();
    virtual void loadStateExtras (juce::ValueTree) {}
    virtual void saveStateExtras (juce::ValueTree) {}
    // The parameters of the parts a subclass holds beyond the base's (its deck, its players, groups of its own),
    // each under an owner path below path. False when the visitor ended the walk.
    virtual bool visitOwnParts (ParameterVisitor&, const juce::String&) { return true; }
    // A session load was asked for (a host state, a preset, an owner's tree), before anything of it is applied.
    virtual void sessionLoadRequested() {}
    // The version reported to the web service and shown in the processor's description.
    virtual float getPluginVersion() const { return 9.37f; }

    //==============================================================================
    // Stores the flag; when true, registers with the shared state, marks every listed parameter as a master
    // parameter, gives the master its four-slot effects host and queues the settings pass.
    void setAsMasterProcessor (bool isMaster);
    bool isMasterProcessor() const noexcept { return isMaster; }

    // Makes every listed parameter the host does not know yet a host parameter, in list order, and listens to
    // its gestures, then (once per process, while a user is signed in) asks for the user record. Called at the end
    // of every processor's construction.
    void registerParameters();

    // The effects chain; on the master it is created on first use.
    EffectsHost* getEffectsHost();
    EffectsHost* getEffectsHostIfCreated() const noexcept { return effectsHostView; }
    // Takes the chain: an EffectsHost of the rack or one of its kinds.
    void setEffectsHost (std::unique_ptr<EffectsChain> host);

    //==============================================================================
    // Every parameter this processor holds or reaches, by owner path and index (ParameterWalk.h): its own list
    // (the owner path itself), "base" (Enabled, Mix, Live), the strips "in" and "out", its modulators ("mod",
    // "metaMod", "midiMod" + index), its chain ("fx" + slot, ParameterVisitor in EffectsHost) and the parts a
    // subclass adds (visitOwnParts). False when the visitor ended the walk.
    bool visitParameters (ParameterVisitor& visitor, const juce::String& path = {});
    // The processor that holds this one: the main processor for its deck and players, the chain's owner for the
    // effect in a slot. Links are stored by paths from the top of that line.
    void setParentProcessor (InternalPlugin* parent) { parentProcessor = parent; }
    InternalPlugin* getParentProcessor() const { return parentProcessor.get(); }
    InternalPlugin& getTopProcessor();
    // Links restored from a session whose knob belongs to a part that appears later (an effect a chain is still
    // loading) wait here, on the top processor, and are made when the knob is there. A link whose knob does not
    // come (its part is loaded, or gone, without it) is dropped. Any thread that edits modulators.
    void retryPendingLinks();
    // Retries from the message thread, every 50 ms until none waits (any thread may ask).
    void retryPendingLinksSoon();
    int getNumPendingLinks() const;

    // The base dry/wet stage alone, for subclasses that run it themselves.
    void applyDryWet (juce::AudioBuffer<float>& buffer);

    void loadNextPreset();
    void loadPreviousPreset();
    void clearPreset();
    void removeLinksToParams (int firstIndex, int count);
    // "Live": "Enabled" becomes a momentary button coloured light blue, or a gold toggle again.
    void setLiveMode (bool live);
    void waitForLoadThread();
    // From then on no reply pass runs; returns once the passes in progress have ended. A pass runs on the thread
    // that stored a reply and calls virtual functions, so it must have ended before any subclass destructor
    // starts: the base destructor calls it too late. Whoever deletes a processor calls prepareForDeletion first
    // (the effect slots, the deck's owner), and a processor deleted by a host calls this first of all in its own
    // destructor. Calling it again does nothing more.
    void stopReplies();
    // Ends the work of other threads that calls into the subclass (reply passes, a state load); call it before
    // deleting the processor.
    void prepareForDeletion();
    void notifyStateChanged();
    void startSettingsPass();
    // Restarts the load-save thread on a session load of the "state" tree.
    void restartStateLoad();

    //==============================================================================
    // Modulator hosting: the ordinary, meta and MIDI lists and their audio-thread snapshot live in the
    // processor's modulation (ProcessorModulation.h); these are the processor's operations on them (editing
    // threads unless noted). Those that hand out modulators are defined in modulation/, where AutoMod is known.
    using ModulatorPtr = juce::ReferenceCountedObjectPtr<AutoMod>;
    ModulatorPtr createModulator (int type);
    ModulatorPtr getOrCreateModulatorFor (int type, MidiParam* param);
    void setModulatorType (int index, int type);
    void setNumModulators (int n);
    void removeModulator (int index);
    ModulatorPtr getOrCreateMetaMod();
    void clearModulation (AutoMod* modulator);
    // The two passes of the audio callback (audio thread).
    void runControlRateModulators (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void runAudioRateModulators (juce::AudioBuffer<float>& buffer);

    //==============================================================================
    // Host state and sessions.
    // The processor's name reduced to a-z, A-Z, 0-9 and "_": the type of its session tree.
    juce::Identifier getStateIdentifier() const;
    // Puts the processor's session tree (and the current asset record) into the given tree.
    void addSessionToState (juce::ValueTree target);
    juce::ValueTree buildSessionTree (bool withSession);
    // Takes a loaded tree's root properties and asset record into "meta"; skipped while the lock is held elsewhere.
    void copyMetaFromState (juce::ValueTree source);
    // Takes the session out of a loaded tree and starts the session load.
    void LoadStateNode (juce::ValueTree source);
    // The complete load for owners of embedded processors.
    void loadStateTree (juce::ValueTree source);
    // The same load run to its end on the calling thread, on a private copy of the tree, for an owner whose own
    // load job restores its embedded processors: their trees are then touched by that one thread only, never by
    // a load-save thread of theirs racing the owner's thread (or the message thread) over trees the two share.
    // The processor counts as busy meanwhile.
    void loadStateTreeNow (juce::ValueTree source);
    void resetPresetTrees();
    // The session load job, run by the load-save thread (or, without a thread, by loadStateTreeNow's caller).
    // It loads a copy of the tree handed over, which it completes and publishes as "state" at its end.
    void runSessionLoad (juce::Thread* thread, juce::ValueTree handedOver);

    //==============================================================================
    // Preset files.
    // Writes the current session as a preset into its pack folder, its metadata first changed by `change` (on a
    // copy, under the processor lock, published whole before the file is written and put back when nothing is
    // written). The file written, or the invalid file when none was.
    juce::File savePreset (const std::function<void (juce::ValueTree& meta)>& change = {});
    // Changes the current preset's metadata the same way, without saving: `change` edits a copy, which then
    // replaces "meta" whole. Nothing else edits "meta" in place.
    void changePresetMetadata (const std::function<void (juce::ValueTree& meta)>& change);
    // Where savePreset would write a preset of this metadata: presets/<processor>/<pack>/<name>.fx, with the
    // pack "User" unless the account is a developer's; the invalid file when a name is missing or not one plain
    // part of a path.
    juce::File getPresetSaveTarget (const juce::ValueTree& metadata);
    void loadPresetFromFile (const juce::String& presetName, bool force = false);
    void loadPresetAt (int index);
    void deletePreset (const juce::String& presetName);
    // The look-up by display name: the user's copies first, the newest of several; the invalid file when none.
    juce::File findPresetFile (const juce::String& processorName, const juce::String& presetName) const;
    juce::File findPresetFile (const juce::String& presetName) const;
    juce::File findUserPresetFile (const juce::String& presetName) const;
    // The file's "Preset" tree; an unreadable file is moved aside as "<name>.broken" and the tree is invalid.
    static juce::ValueTree loadPresetTree (const juce::File& file);
    // The catalogue entry of a name, created when missing.
    juce::ValueTree findPresetInList (const juce::String& presetName);
    // Merges a record into the catalogue entry of its name. Only tried: false when the processor's lock is held
    // elsewhere (a load or a save), so nothing was looked at and the caller may hand it over again later.
    bool setPresetMetadata (juce::ValueTree metadata, bool fromStore);
    juce::String getPresetName() const;
    // Any thread: a load thread replaces "meta" while views read it, so its handle is copied under metaHandleLock.
    juce::ValueTree getMetaTree() const;
    double getVersion() const;
    // Asks the store for a missing preset file; repeated unforced asks for one name go out every second time.
    void requestPresetDownload (const juce::String& presetName);

    //==============================================================================
    // Assets and ownership.
    // The asset's clip id: the record's "id", else the meta tree's "asset_id", else its "asset_clip", else -1.
    int getAssetId() const;
    // The asset's web link (download, audio, then preview link); a link to an outdated store asks again.
    juce::URL getAssetInfo();
    // The local file of the asset link, in the user folder; the invalid file without a link.
    juce::File getAssetUrl();
    // Merges a clip record into the library and the asset record; dropped while the processor lock is busy.
    void applyClipInfo (const juce::ValueTree& clipInfo, bool force);
    // Asks the store for the asset's clip record, by id, asset id or sample-bank name.
    void fetchSampleBank (bool waitForReply);

    //==============================================================================
    // Web replies.
    // One pass over the stored replies, newest first. The reply callback runs it under the processor lock and
    // then loads a downloaded preset that was waited for.
    void handleApiResponses();
    // Asks the store for the current preset's record (master only; skipped while the processor lock is busy).
    void loadPresetByName (bool waitForReply);
    // Asks for the signed-in user's record when it has no "userId".
    void fetchUserIdOnce();
    bool isFocused() const;
    void makeFocused();
    static double getBpmOr120 (const juce::AudioPlayHead::PositionInfo& position);
    // The most passes of handleApiResponses that ever ran at once on this processor.
    int getMostConcurrentReplyPasses() const noexcept { return mostConcurrentPasses.load(); }
    // Forgets the process-wide user-id fetch and the last requested preset download.
    static void resetWebStateForTesting();

    //==============================================================================
    // Content rescanner: 0 refresh current, 1 refresh all, 2 download pack presets, 3 export current, 4 export
    // all packs. A running command is stopped first.
    class Preset_Scanner;
    void rescanContent (int mode);

    //==============================================================================
    // Preset catalogue.
    void startPresetSearch();
    // Brings one preset file into the catalogue: its entry (in the library's tree of the master's presets) takes
    // the file's properties and its path.
    void getPresetFile (const juce::File& file);
    juce::StringArray getPresetList() const;
    juce::StringArray getPresetsOfThisPlugin() const;
    juce::StringArray getPresetsInPack (const juce::String& pack) const;
    juce::ValueTree findPresetsOfPack();
    juce::String getProgramNameOrDefault (int index);
    void setPresetListEntry (int index, const juce::String& name);
    bool isBusyOrSaving();

    // On the master processor, the first time only: asks this processor's web client to report the start of a
    // usage session with the processor's name and version (the client itself reports once per process).
    void sendStartSessionOnce();
    bool hasSentStartSession() const noexcept { return startSessionSent; }

    //==============================================================================
    // Views opened for this processor that must not outlive it (its preset browser, its save panel). The
    // destructor (message thread) tells each one, before it lets go of its trees; a view then lets go of the
    // processor, stops its work and closes. Register and unregister on the message thread.
    struct DependentView
    {
        virtual ~DependentView() = default;
        virtual void processorIsGoing() = 0;
    };
    void addDependentView (DependentView* view);
    void removeDependentView (DependentView* view);

    //==============================================================================
    std::shared_ptr<MySharedData> getSharedData() const { return sharedData; }
    MidiParam& getEnabledParam() noexcept { return *enabledParam; }
    MidiParam& getMixParam() noexcept { return *mixParam; }
    MidiParam& getLiveParam() noexcept { return *liveParam; }
    // The stereo scope queue of that index (0 left, 1 right), null for any other index and for a processor that
    // feeds no scope. Only returns it: an effect that feeds its scope makes both queues in its constructor, so
    // the audio thread never allocates one and the editor never sees the pointer change.
    LockFreeQueue* getScopeQueue (int index) const noexcept
    {
        return index == 0 || index == 1 ? displayQueues[(size_t) index].get() : nullptr;
    }
    WebClient& getApi() noexcept { return *api; }
    ChannelStrip& getInputStrip() noexcept { return inputStrip; }
    ChannelStrip& getOutputStrip() noexcept { return outputStrip; }
    SimpleLimiter& getLimiter() noexcept { return *limiter; }
    // The modulators in modulation/'s own form (defined there).
    ModulatorHost& getModulatorHost() noexcept;
    juce::ChangeBroadcaster& getModulationBroadcaster() noexcept { return modulationBroadcaster; }
    PlugLoadSave& getLoadSaveThread() noexcept { return *loadSave; }
    PresetSearcher& getPresetSearcher() noexcept { return *presetSearcher; }
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    juce::CriticalSection& getProcessorLock() noexcept { return processorLock; }
    InternalPlugin* getOwnerMaster() const { return ownerMaster.get(); }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    bool isInstrument() const;

    // The processor whose preset is being loaded on the calling thread; processors built meanwhile record it
    // as their owner master.
    static juce::WeakReference<InternalPlugin>& threadMasterReference();

    //==============================================================================
    // Listener callbacks.
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override {}
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeParentChanged (juce::ValueTree&) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    //==============================================================================
    // Members shared with subclasses and the other parts of the framework.
    std::unique_ptr<juce::Thread> contentRescanner;
    bool followHostTransport = true;
    float hostSampleRate = 44100.0f;
    bool isSlotEffect = false;
    std::atomic<int> heldNoteCount{0};
    float midiInLevel = 0.0f, midiOutLevel = 0.0f;
    int lastProgramNumber = -1;
    bool armToRec = false;
    int oversamplingThreshold = 96000;

    juce::ValueTree packs{"packs"}, presets{"presets"}, meta{"meta"}, state{"state"}, settings{"settings"},
        referenceState{"state"};
    // Guards the handle of "meta" (not its contents) between a thread that replaces it and readers on others.
    mutable juce::SpinLock metaHandleLock;
    // Makes a tree that is complete (and that this thread no longer edits) the new "meta", under metaHandleLock.
    void publishMetaTree (juce::ValueTree complete);
    // Guards the handles of "state" and "referenceState" in the same way: load threads replace them while
    // views, the web client's thread and the host read them. A session load fills a copy aside and publishes it.
    mutable juce::SpinLock stateHandleLock;
    // Any thread: the session tree as last published.
    juce::ValueTree getStateTree() const;
    // Makes a complete session tree the new "state" and a reference (the session as last loaded or saved) the
    // new "referenceState", both at once under stateHandleLock; an invalid tree leaves its handle as it is.
    void publishSessionTrees (juce::ValueTree complete, juce::ValueTree reference);
    // Any thread: whether the session differs from the one last loaded or saved (views mark the name then).
    bool hasUnsavedChanges() const;
    // Written under the processor lock and presetNamesLock; read under either. The message thread reads it
    // through getPresetList, which takes only presetNamesLock: a load holds the processor lock while it waits
    // for the message thread. Nothing else is taken while presetNamesLock is held.
    juce::StringArray presetNames;
    mutable juce::CriticalSection presetNamesLock;
    juce::StringArray quickLaunchNames;
    static constexpr int numQuickLaunchNames = 10;

    bool autoLoadDefaultPreset = true;
    juce::String defaultPresetName{"Default"};
    juce::String pendingPresetName;
    std::atomic<bool> presetRequested{false};
    int effectTypeId = -1;
    bool isInstrumentProcessor = false;
    bool usesBaseMix = false;

    std::array<juce::ReferenceCountedObjectPtr<LockFreeQueue>, 2> displayQueues;

protected:
    // A state handed over: the host's blob as read (set by setStateInformation) and the session tree the load
    // job restores. Until that job has run to its end, and after it for as long as nothing has changed since,
    // reading the state back gives these as they were stored, so a host that saves right after a load saves
    // what it loaded, not the defaults nor a re-encoding of it.
    struct PendingState
    {
        juce::CriticalSection lock;
        juce::ValueTree root, session, target;
        // Once restored: the session and metadata as the processor gave them right after the load.
        bool restored = false;
        juce::ValueTree restoredSession, restoredMeta;

        // Call with the lock held.
        void reset()
        {
            root = session = target = restoredSession = restoredMeta = {};
            restored = false;
        }
    };
    PendingState pendingState;
    // Clears the pending state; an invalid tree clears it whatever it was (a load run straight on the caller
    // supersedes it), a valid one only when it is the session the pending load restores.
    void clearPendingSession (const juce::ValueTree& restoredSession);
    // Called by the load job when it has restored the given session tree to its end.
    void markPendingSessionRestored (const juce::ValueTree& restoredSession);
    // The session tree as the processor's current state gives it.
    juce::ValueTree collectSessionTree (bool withSession);
    // The stored form of a pending state while nothing has changed since it was set, else an invalid tree (and
    // a pending state whose restored processor has since changed is dropped). Root or session form.
    juce::ValueTree storedFormIfUnchanged (bool wantRoot);

    // The settings as this processor last read them from or wrote them to the shared section: a save writes
    // back what differs from it. The settings pass takes it once the whole load is done, as a save would write
    // it then, so that what a load merely fills in (defaults, ranges) never counts as a change.
    juce::ValueTree settingsBase;
    // Set while savePluginSettings only brings "settings" up to date for settingsBase: nothing is written back.
    bool collectingSettings = false;
    void takeSettingsBase();
    // Raised on the message thread when the settings pass is queued; it is never queued again.
    std::atomic<bool> settingsPassQueued{false};
    // The settings pass in two halves: the load-save thread reads the section from its file (the disk is never
    // waited for on the message thread), then the message thread applies it and takes the settings base, in
    // one go and never waiting for another thread (the chain's slots are the message thread's own). While this
    // is raised the processor is busy; a preset or session load asked for meanwhile starts once it is over,
    // so nothing of either is lost and neither thread ever waits for the other.
    std::atomic<bool> settingsPassRunning{false};
    // What waits for the settings pass (a preset may be asked for from a reply's thread). A state handed over
    // after the preset was asked for supersedes it: stateRequests counts them.
    struct AfterSettingsPass
    {
        juce::CriticalSection lock;
        juce::String preset;
        bool forced = false;
        int stateRequestsThen = 0;
        bool sessionLoad = false;
    } afterSettingsPass;
    std::atomic<int> stateRequests{0};
    // The count of handed-over sessions that were restored, posted work included; stateRequests once none waits.
    std::atomic<int> stateRequestsRestored{0};
    // Called on the load thread by a session load that ran to its end, covering the requests up to `requests`.
    void finishRestoreAfterPostedWork (int requests);
    // The message thread's half of the settings pass, then whatever load waited for it.
    void finishSettingsPass();
    // A session load, a load run straight on its caller, or an effect slot loading: what the callback fades for.
    bool isLoadRunning();

    // Cleared by a subclass whose destructor has already dealt with the settings (saved them, or found a load
    // running and saved nothing): the base destructor then writes no settings file.
    bool saveSettingsOnDestruction = true;

    // The machine's settings are written soon after they change, not only when the master goes: a crash, or
    // another instance of the same project, then finds what was learned and chosen. Once the settings pass has
    // run, a message-thread timer brings "settings" up to date every settingsCheckMs and saves it when it differs
    // from what was last read or written; nothing while a load runs.
    static constexpr int settingsCheckMs = 1000;
    void saveSettingsIfChanged();
    // Stops the timer (a subclass whose destructor saves, first of all).
    void stopSettingsChecks();
    // The callback's pieces, in the order processBlock runs them.
    void processMidi (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // The processor's own chain in a tree ("effectsChain"): written always, read only when the tree holds one.
    void saveOwnChain (juce::ValueTree tree);
    void loadOwnChain (juce::ValueTree tree);

private:
    // Preset stepping asked for by MIDI program changes: the audio thread stores the direction and triggers
    // the update; the message thread steps. A member of its own, because subclasses override the processor's
    // own asynchronous update handler.
    struct ProgramStepper : public juce::AsyncUpdater
    {
        explicit ProgramStepper (InternalPlugin& p) : owner (p) {}
        ~ProgramStepper() override { cancelPendingUpdate(); }

        void request (int direction) noexcept
        {
            pending.store (direction);
            triggerAsyncUpdate();
        }

        void handleAsyncUpdate() override;

        InternalPlugin& owner;
        std::atomic<int> pending{0};
    };

    // One piece of a host block, at most the prepared length: steps 4 to 24 of the callback.
    void runChunk (juce::AudioBuffer<float>& hostBlock, juce::MidiBuffer& hostMidi);
    void rebuildOversampler (int numChannels, int blockSize);
    static float updateMidiLevel (float level, const juce::MidiBuffer& midi);
    void stepPreset (int direction);
    // Sets the host parameters to the values a session holds (hosts read them as soon as a restore returns).
    void applyHostValues (const juce::ValueTree& session);
    // LoadStateNode's work before its hop to the message thread: the "state", reference and meta trees it sets.
    // Returns the session tree it leaves published, the one handed over or else the one before.
    juce::ValueTree takeSessionFrom (juce::ValueTree source);
    // The end of a session load: the copy it filled becomes "state" (and the reference, where that was the tree
    // loaded), unless a later load has replaced the tree handed over meanwhile.
    void publishLoadedSession (const juce::ValueTree& handedOver, juce::ValueTree loaded);

    ChannelStrip inputStrip{"in"}, outputStrip{"out"};
    std::unique_ptr<ProcessorModulation> modulators;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> busyFade{-100.0f};
    // The crossfade's level as the callback last left it, for the session load's wait.
    std::atomic<float> busyFadeLevelDb{-100.0f};
    std::array<float*, 64> oversampledChannels{};
    juce::MidiKeyboardState keyboardState;
    std::unique_ptr<PresetSearcher> presetSearcher;
    bool isMaster = false;
    juce::WeakReference<InternalPlugin> ownerMaster;
    juce::WeakReference<InternalPlugin> parentProcessor;
    std::unique_ptr<juce::Timer> pendingLinkTimer;
    juce::Array<int> touchedParameters;
    int oversamplingFactor = 1;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversamplerChannels = 0;
    juce::AudioBuffer<float> workingBuffer;
    std::unique_ptr<PlugLoadSave> loadSave;
    // Loads run by loadStateTreeNow on the caller's thread.
    std::atomic<int> directLoads{0};
    struct ScopedDirectLoad
    {
        explicit ScopedDirectLoad (InternalPlugin& p) : owner (p) { owner.directLoads.fetch_add (1); }
        ~ScopedDirectLoad() { owner.directLoads.fetch_sub (1); }
        InternalPlugin& owner;
    };
    juce::CriticalSection processorLock;
    std::unique_ptr<WebClient> api;
    std::shared_ptr<MySharedData> sharedData;
    juce::ChangeBroadcaster modulationBroadcaster;
    std::unique_ptr<SimpleLimiter> limiter;
    std::unique_ptr<EffectsChain> effectsHost;
    // The same chain in the rack's own form (EffectsChain::getEffectsHost).
    EffectsHost* effectsHostView = nullptr;
    // The chain, made on first use on the master.
    EffectsChain* getOrCreateChain();
    std::unique_ptr<MidiParam> enabledParam;
    std::unique_ptr<MidiParam> mixParam;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
    std::unique_ptr<MidiParam> liveParam;

    // Audio-thread scratch, sized in prepareToPlay.
    juce::MidiBuffer midiCopy, scratchMidi, chunkMidi, hostMidiOut;
    juce::AudioBuffer<float> chunkView;
    juce::AudioSource* previewPlayer = nullptr;
    int preparedBlockSize = 0;
    int chunkLength = 0;
    bool startSessionSent = false;
    std::unique_ptr<ProgramStepper> programStepper;
    struct SettingsChecker : public SharedTimer
    {
        explicit SettingsChecker (InternalPlugin& p) : owner (p) {}
        ~SettingsChecker() override { stopTimer(); }
        void timerCallback() override { owner.saveSettingsIfChanged(); }
        InternalPlugin& owner;
    };
    std::unique_ptr<SettingsChecker> settingsChecker;
    // Carries the listed parameters' changes made off the message thread (the audio callback's among them) to
    // the message thread: their change messages, tree writes and value object notifications.
    std::unique_ptr<PolledRequest> paramChangeHandOff;
    // Set under the processor lock when destruction begins: reply passes no longer run.
    bool gone = false;
    juce::String presetToLoadAfterPass;
    juce::Array<DependentView*> dependentViews;
    std::atomic<int> runningPasses{0}, mostConcurrentPasses{0};
    void runReplyPass();
    // Makes "presets" the library's tree of this processor's presets (once, on the master), so that an entry made
    // before any folder walk is the library's too. Message thread.
    void linkPresetsToLibrary();
    std::atomic<bool> presetsLinked{false};
    // Called by registerParameters: starts fetchUserIdOnce once per process, while a user is signed in.
    void startUserIdFetch();
    static void forgetLastRequestedDownload();
    void handleFinishedDownload (const WebClient::Response& reply);

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
