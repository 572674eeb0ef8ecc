#pragma once

#include "effects/time/GrainBuffer.h"
#include "effects/time/ResamplingReader.h"
#include "framework/InternalPlugin.h"
#include "framework/SharedTicker.h"
#include "modulation/ADSRMod.h"
#include "sampler/AudioClip.h"
#include "sampler/CueControl.h"
#include "sampler/LoopRecordHelper.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class SamplePlayerMidiAdaptor;
class DeckLink;
class ScannerPresetUploader;

// One pending jump or stop of a player's block: the target (clip samples), the sample offset in the block, the
// press value and whether it stops.
struct PlayEvent
{
    double target = 0.0;
    float offset = 0.0f;
    float value = 0.0f;
    bool stop = false;
};

class SamplePlayer;

// The one message-thread clock, every 20 ms, that serves the requests of every player: one timer for them all
// instead of one each. Players join it as they are made and leave it as they go, from any thread; a player
// leaving while the clock serves the others may miss that tick.
class PlayerClock : private SharedTimer
{
public:
    void add (SamplePlayer* player);
    void remove (SamplePlayer* player);

private:
    void timerCallback() override;

    juce::CriticalSection lock;
    juce::Array<SamplePlayer*> players;
    // An empty player's recording room (megabytes) is made at most once in this time, so that the rooms of
    // several players made at once never fall into one piece of the message thread's work: the message loop runs
    // every message queued meanwhile (ticks of this clock among them) in one go.
    static constexpr juce::uint32 roomSpacingMs = 100;
    juce::uint32 lastRoomMs = 0;
};

// One sample player of the instrument, riding on a deck: one clip, eight hot cues, two loop points, an envelope
// and its own effects chain. Each block it turns presses of its pads and cues into sample-accurate jumps and
// stops, lets the bar clock launch and leave loops, reads the clip at its own rate times the deck's platter
// speed and cross-fades every jump through a grain. The deck adds what it rendered into the deck's mix.
//
// Threads: processHook and everything it calls run on the audio thread and allocate nothing. Jumps and stops
// scheduled from other threads pass through a lock-free inbox that the audio thread drains at the start of a
// block. What the audio thread would post (change messages, focusing, clearing after a long press) it raises as
// flags that the players' message-thread clock serves.
class SamplePlayer : public InternalPlugin, public LoopRecordOwner
{
public:
    enum ParamIndex
    {
        launchParam = 0,
        recordParam = 1,
        playParam = 2,
        stopParam = 3,
        stackParam = 4,
        clearParam = 5,
        firstCueParam = 6,
        firstClearCueParam = 14,
        volumeParam = 22,
        panParam = 23,
        muteParam = 24,
        soloParam = 25,
        stackDecayParam = 26,
        attackParam = 27,
        decayParam = 28,
        sustainParam = 29,
        releaseParam = 30,
        tempoParam = 31,
        pitchParam = 32,
        speedParam = 33,
        freqParam = 34,
        measureLengthParam = 35,
        sliceTriggerParam = 36,
        sliceLengthParam = 37,
        sliceOffsetParam = 38,
        resyncParam = 39,
        syncPositionParam = 40,
        syncLockParam = 41,
        numParams = 42
    };

    // Transport states.
    enum
    {
        idle = 0,
        playing = 2,
        armed = 8,
        stopped = 9
    };

    SamplePlayer();
    ~SamplePlayer() override;

    const juce::String getName() const override { return "Sample Player"; }

    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusy() override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;

    // The number of players built so far in this process: the next player's index.
    static int getPlayerCounter() noexcept;

    // The player's slot; its effects host's title is "Sampler " + (index + 1).
    void setPlayerIndex (int index);
    int getPlayerIndex() const noexcept { return playerIndex; }

    // The deck the player rides on (null: none): it reads the platter's speed from it each block.
    void setLinkedTurntable (DeckLink* deck);
    // Audio thread, set by the deck around each call of the player's callback: the deck's input block, which
    // the player records from. The deck passes the callback a silent block, so the player's dry side is
    // silence and nothing of the deck's input comes back into the deck's mix through the player.
    void setDeckInput (const juce::AudioBuffer<float>* input) noexcept { deckInput.store (input, std::memory_order_relaxed); }
    DeckLink* getLinkedTurntable() const noexcept { return linkedDeck.load(); }

    // Loads an audio file into the clip (message thread; other threads are posted there). A store preview
    // ("x_p") is upgraded to a full-quality file beside it. The player changes only once the clip reports the
    // file loaded; a file that fails shows "Load Failed: <name>" and leaves the player as it was.
    void loadAudioFile (const juce::String& path) override;
    // A load asked for through loadAudioFile whose result the player has not applied yet.
    bool isLoadPending() const noexcept { return expectedLoad.path.isNotEmpty(); }
    // The meta tree's keys from the clip's file: names, tags, length, loop points and tempo guess.
    void readClipMetadata();
    juce::String getClipPath() const;
    // Applies a store reply of "clip/get_audio_info/" as clip info.
    void onApiResponse (const WebClient::Response& reply) override;
    // A finished download inside the download or preset folders: a preset (".fx") or the player's clip.
    void onDownloadFinished (const WebClient::Response& reply) override;
    // Sends the clip's file to the store when it has no asset id yet: only while a user is signed in, queued
    // without waiting, and at most once per file in this process.
    void uploadAsset (bool) override;
    // Loads the clip that a library or store record names: its file ("audioFile", else "path"), else the local
    // copy of its "download_link" (else "preview_link"), downloading it first when it is not here yet.
    void loadLibraryItem (const juce::ValueTree& record);
    // Asks the store for the full clip when the player holds an owned store preview.
    void fetchFullClipIfOwned();
    // Loads a store link's local copy, or starts its download unless that file is downloading already; false when
    // the link maps to no local file of the web client (nothing is touched then).
    bool loadOrDownload (const juce::URL& link);

    //==============================================================================
    // The load menu of the player's pad. Library entries take ids of their own: samples from
    // firstLibraryMenuId, tracks from firstTrackMenuId, each list at most libraryMenuEntries long, so no entry
    // shares an id with another or with a fixed item; ids from firstFreeMenuId up are left to menus that embed
    // this one.
    static constexpr int loadFileMenuId = 217, scanForAudioMenuId = 219, browseOnlineMenuId = 220,
                         scanAndUploadMenuId = 225, firstLibraryMenuId = 100000, libraryMenuEntries = 500000000,
                         firstTrackMenuId = firstLibraryMenuId + libraryMenuEntries,
                         firstFreeMenuId = firstTrackMenuId + libraryMenuEntries;
    // "Samples" and "Tracks" of the library, a separator, "Load File", "Scan for Audio" and "Browse Online"; the
    // player becomes the menu's target (getLoadMenuTarget).
    void buildLoadMenu (juce::PopupMenu& menu);
    void handleLoadMenuResult (int result);
    // Opens the "Load Audio" chooser; its choice loads through loadAudioFile.
    void triggerLoadDialog();
    // Replaces the chooser's launch in tests (title, pattern and flags are what the dialog would show).
    static inline std::function<void (const juce::String& title, const juce::String& pattern, int flags)> launchChooserForTesting;
    // Starts the preset scan-and-upload tool on this player (load menu entry 225, offered to developer
    // accounts only); nothing while one is still running on it.
    void openPresetScanUploader();
    ScannerPresetUploader* getPresetScanUploader() const noexcept { return scanUploader.get(); }

    // True while live recording; else false while the clip loads; else true when it names a file or is ready.
    bool hasAudio() const;
    // The clip is idle and holds samples.
    bool isReady() const;
    AudioClip& getClip() noexcept { return clip; }
    // Message thread: stops, forgets the clip and resets the transport, tempo and recording flags.
    void clearAudio();
    // The loop-mode bar count of a clip of this many seconds: 240 / s bpm doubled or halved into 80 ... 180,
    // the bars with it.
    static float guessBars (double seconds);

    // Writes "owned" into the meta tree.
    void setOwned (bool owned) override;
    // False for a store preview: a clip whose file name without extension ends in "_p".
    bool isPresetOwned() override;
    // The player holds a store preview: a clip whose file name without extension ends in "_p".
    bool holdsStorePreview();

    //==============================================================================
    // Transport.
    bool isPlaying() const;
    bool isLiveRecording() const noexcept { return liveRecording.load(); }
    bool isStacking() const noexcept { return stacking.load(); }
    // A finished loop recording whose finisher has not completed yet.
    bool isFinishingRecording() const noexcept { return recordingFinishing.load(); }
    bool isLongClip() const;
    bool isPositionInClip() const;
    // The rate the last block ended on ("Freq" times the "Speed" ratio, smoothed), as the audio thread left it.
    float getSmoothedRate() const noexcept { return smoothedRate.load (std::memory_order_relaxed); }
    // Whether the player's web client has a download running, and its progress (0 ... 1), as the player's timer
    // last saw them.
    bool isDownloading() const noexcept { return downloading.load (std::memory_order_relaxed); }
    float getDownloadProgress() const noexcept { return downloadProgress.load (std::memory_order_relaxed); }
    // Holds the published download state at these values instead of the web client's (negative progress: follow
    // the web client again).
    void setDownloadStateForTesting (bool running, float progress) noexcept;
    float getPlayPositionFraction() const;
    double getPlayPosition() const noexcept { return playPosition.load(); }
    int getTransportState() const noexcept { return transportState.load(); }
    // The clip's length in samples; 0 without a clip.
    int getClipLength() const noexcept { return clipLength.load(); }
    // 0 loop, 1 one-shot, 2 gated, 3 track.
    int getPlayMode() const noexcept { return playMode.load(); }
    void setPlayMode (int mode) noexcept { playMode.store (mode); }
    bool isLaunched() const noexcept { return launched.load(); }
    bool getLaunchToggle() const noexcept { return launchToggle.load(); }
    float getVelocityGain() const noexcept { return velocityGain.load(); }

    // Appends a jump unless a jump within 0.1 samples of this offset is pending. From another thread than the
    // audio thread it goes through the inbox.
    void scheduleJump (double target, float offset, float value) noexcept;
    // The pending stop within 0.1 of the offset, else a new one; a negative offset means 0. Clears stacking.
    // The returned event is only meaningful on the audio thread (null elsewhere or when full).
    PlayEvent* scheduleStop (float offset) noexcept;
    // The pending events: first those of the block, then those waiting in the inbox.
    int getNumPendingEvents() const noexcept;
    PlayEvent getPendingEvent (int i) const noexcept;

    // A jump with velocity; a = -1 means cue 1.
    void jumpTo (int target, float velocity, bool focus);
    // Moves towards a sample within 0.1 s through "Freq", jumping when that needs more than 32 times speed.
    void scrubTo (int target);
    void stopIfFinished();
    void setCue (int index, float position) { cues.setCue (index, position); }
    // Empties a cue and broadcasts the player's change: at once on the message thread, else through the
    // player's timer (nothing is posted from the audio thread).
    void clearCue (int index);

    //==============================================================================
    // Recording from the input. Inside a block these act at once; called from anywhere else they become
    // commands that the next block runs before its presses.
    // Starts a live recording into an empty player, laid out on the bar grid in loop mode.
    void startLiveRecording() noexcept;
    // Record during a live recording: finishes it at once (one-shot modes) or arms the bar-locked end (loop).
    void armRecordStop() noexcept;
    // Ends a live recording: cuts the clip (one-shot modes) or starts the finisher (loop mode).
    void finishLiveRecording() noexcept;
    // Starts or ends writing a layer over the clip; from Record the layer starts where the player plays.
    void setStacking (bool on, bool fromRecord) noexcept;
    double getWritePosition() const override { return writePosition.load(); }
    int getRecordStartOffset() const override { return recordStartOffset.load(); }
    AudioClip& getRecordClip() override { return clip; }
    float getStackFade() const noexcept { return stackFade; }
    LoopRecordHelper& getLoopRecordHelper() noexcept { return *finisher; }

    // The least recording room an empty prepared player holds.
    static constexpr double recordingRoomSeconds = 16.0;

    //==============================================================================
    // Tempo and play modes.
    double getTempoRatio() const;
    void syncToTempo();
    void updatePlayMode();
    void setLoopMode (bool on);
    void stepPlayMode();
    void setMeasureLength (float bars);
    void resetTempoParamModes();
    // The sync target: the start of the current bar of the play position plus the given bars.
    void setSyncJumpPoint (double bars) noexcept;
    double getSyncTarget() const noexcept { return syncTarget.load(); }
    int getNumSyncJumpPoints() const noexcept { return numSyncJumpPoints.load(); }
    double getSyncJumpPoint (int i) const noexcept { return syncJumpPoints[(size_t)juce::jlimit (0, logSize - 1, i)]; }
    int getSyncToTempoCount() const noexcept { return syncToTempoCount.load(); }

    // The tempo at which the clip is one bar of four beats, doubled or halved (at most 20 steps) into 80...200
    // bpm, else 120; 120 for an empty clip or rate, 0 for a clip over 60 s.
    static float estimateClipTempo (int numSamples, double sampleRate);

    // The drawing level around a clip sample (message thread).
    float getWaveformLevel (int sample, int samplesPerPixel, int channel);
    CueControl& getCueControl() noexcept { return cues; }
    ADSRMod& getEnvelope() noexcept { return envelope; }
    juce::Array<MidiParam*> getLoopPoints() const { return { loopIn.get(), loopOut.get() }; }
    bool isSyncLocked() const;
    juce::String getTitle() const;
    juce::Colour getDisplayColour();
    juce::Path getPadIcon();

    // Adds the block the player's callback returned (its first two channels, after the player's effects chain
    // and output strip) into the deck's mix, unless another player is soloed.
    void addDeckOutputTo (juce::AudioBuffer<float>& mix, const juce::AudioBuffer<float>& processed) noexcept;
    // The clip render alone, before the player's stages, under the same solo rule (benchmarks compare the two).
    void addRawRenderTo (juce::AudioBuffer<float>& mix) noexcept;
    // Audio thread, for the deck that runs the player: whether the deck may leave the player's callback out of
    // this block, its output being silence. So it is while the player is empty (no clip, none loading), records
    // nothing and has nothing armed, nothing waits for it (presses, cue presses, jumps, record commands, MIDI in
    // the block), it runs no modulators and no effects, and its output has been silent for a second. Counts the
    // blocks left out.
    bool restsFor (const juce::MidiBuffer& midi) noexcept;
    // Audio thread: after a block the deck ran, counts the silence of the output towards resting.
    void countSilence (const juce::AudioBuffer<float>& output) noexcept;
    juce::int64 getNumRestedBlocks() const noexcept { return restedBlocks.load (std::memory_order_relaxed); }
    const juce::AudioBuffer<float>& getRenderBuffer() const noexcept { return renderBuffer; }

    // Puts this player into the process-wide focused-player reference (message thread).
    void makeFocusedSampler();
    // Puts this player into the process-wide load-menu target reference (message thread).
    void makeLoadMenuTarget();

    // The held waveform stops tempo resyncs like a touched deck.
    std::atomic<bool> waveformHeld{false};
    int entranceType = 1;
    bool soloEntranceType = false;
    int tempoEntranceType = 1;

    //==============================================================================
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;
    // The loop points ("loop") and the envelope's knobs ("envelope").
    bool visitOwnParts (ParameterVisitor& visitor, const juce::String& path) override;
    // The child "samplePlayer" + slot index of the settings tree.
    void loadSettings (juce::ValueTree settings);
    void saveSettings (juce::ValueTree settings);

    MidiParam& getParam (int index) noexcept { return *params.getUnchecked (index); }
    MidiParam& getLaunchParam() noexcept { return getParam (launchParam); }
    MidiParam& getTempoParam() noexcept { return getParam (tempoParam); }
    MidiParam& getFreqParam() noexcept { return getParam (freqParam); }

    //==============================================================================
    // Test hooks: a stereo clip put straight into the clip (message thread, not while playing), a start, a
    // millisecond-clock offset, and the clip readers.
    void setClipForTesting (const juce::AudioBuffer<float>& clip);
    void startForTesting (double position) noexcept;
    static void setClockOffsetForTesting (juce::int64 offsetMs) noexcept;
    // A flat waveform level instead of the clip's tables (negative: the tables).
    void setWaveformLevelForTesting (float level) noexcept { waveformLevelOverride.store (level); }
    ResamplingReader& getReader (int channel) noexcept { return readers[(size_t)(channel == 1 ? 1 : 0)]; }
    // Runs the message-thread requests now instead of on the next timer tick.
    void serviceRequestsForTesting()
    {
        bool roomMade = false;
        serviceRequests (roomMade);
    }
    // Recording rooms of this many seconds, each later room that much larger (0: the normal sizes), and a hold
    // on offering larger rooms.
    void setRecordingRoomSecondsForTesting (double seconds) noexcept { testRoomSeconds.store (seconds); }
    void holdRoomTakeOverForTesting (bool hold) noexcept { roomHeld.store (hold); }
    int getRoomTakeOverCount() const noexcept { return roomTakeOvers.load(); }
    // The recorder's write of one block of input as a block would make it, and a rewind of the write position
    // to the clip's start (benchmarks).
    void recordInputForTesting (const juce::AudioBuffer<float>& input, int n) noexcept { recordInput (input, n); }
    void rewindWriteForTesting() noexcept { writePosition.store (0.0); }

    static constexpr int maxEvents = 64;
    static constexpr int inboxSize = 1024;
    static constexpr int logSize = 32;

private:
    friend class PlayerClock;
    // Message thread, every 20 ms on the clock all players share: the requests the audio thread and other threads
    // left for the message thread. roomMade: whether an empty player's recording room may not be made now.
    void serviceRequests (bool& roomMade);
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    // Message thread: the asset's local file loads into an empty player, or its download starts.
    void loadOrDownloadAsset();
    // A restored clip without an asset asks the store by its file name; the asset is then loaded or fetched.
    void requestAssetOnRestore (const juce::String& savedPath);
    void loadPendingDownload();
    void resetPlayerState();
    // Message thread: the clip has finished a load.
    void onClipBroadcast();
    void onClipLoaded (bool fromLoad);
    void requestClipInfo();

    // Recording (audio thread).
    void runRecordCommands() noexcept;
    bool inAudioBlock() const noexcept;
    void recordInput (const juce::AudioBuffer<float>& input, int n) noexcept;
    void writeLive (const juce::AudioBuffer<float>& input, int n) noexcept;
    void writeStack (const juce::AudioBuffer<float>& input, int n) noexcept;
    void processRecordEnds (const juce::AudioPlayHead::PositionInfo& position, int n) noexcept;
    void handleRecordPress() noexcept;
    void startPendingStack() noexcept;
    void setRecordParams (bool on) noexcept;
    // Refreshes the block's view of the clip after its length changed.
    void refreshClipView() noexcept;
    double samplesPerBar() const noexcept;
    // Message thread: keeps an empty player's recording room and offers larger ones while recording. An empty
    // player's room is made only while roomMade is false (it is then set): the clock spaces them out.
    void serviceRecordingRoom (bool& roomMade);
    int recordingRoomFrames() const noexcept;
    // Message thread: the finisher has folded the loop; tempo, bars, loop mode and the jump into phase.
    void completeLoopRecording();
    juce::Identifier getSettingsKey() const;
    bool isAudioThread() const noexcept;
    void addEvent (const PlayEvent& event) noexcept;
    void pushToInbox (const PlayEvent& event) noexcept;
    void drainInbox() noexcept;
    bool playingNow() const noexcept;
    // Audio thread: empty, not recording, nothing armed, pending or queued, no modulators and no effects.
    bool hasNothingToDo() noexcept;
    float paramValue (int index) const noexcept;
    static juce::uint32 nowMs() noexcept;
    void setVelocity (float velocity) noexcept;
    void updateSoloCount();
    void setTempo (float value);
    void applyEnvelopeMode();
    // Where a recording is kept: mediaCacheFolder / user id / pack / title ".wav", names checked.
    juce::File getRecordingFile() const;
    // A clip with samples and no file is written there (32-bit float WAV) and becomes that file's.
    void saveRecordingToMediaCache();
    // Message thread: the clip again at the rate prepared last, from the rate it was held at.
    void applyRateChange (float fromRate);

    // The road's steps.
    void processSlicing (int n) noexcept;
    void processEvents (int n) noexcept;
    void processCuePresses() noexcept;
    void processVelocity() noexcept;
    void processBarSync (const juce::AudioPlayHead::PositionInfo& position, int n) noexcept;
    void renderAudio (int n, bool ready, const juce::AudioBuffer<float>& input) noexcept;
    void buildSpeedBuffer (int n) noexcept;
    void readSegment (int from, int to, double& c, bool read) noexcept;
    // The block's loop span: a loop player (not recording live) reads around "In" ... "Out" (the clip's end when
    // "Out" is not after "In"); other players read the clip in clamp mode.
    void refreshLoopSpan() noexcept;
    // Reads the clip from c at the speeds into the outputs and returns the distance moved; a loop position
    // wraps into the loop span afterwards (wrapIntoLoop).
    double readClip (float* const* outputs, double c, const juce::Array<float>& speeds) noexcept;
    double wrapIntoLoop (double c) const noexcept;
    // The readers start afresh at c: their next index is c rounded towards the direction of play.
    void placeReaders (double c, bool backwards) noexcept;
    // The first sample of from ... to at which a one-shot read from c comes within one grain of the clip's end
    // (so that the last grain fades out the clip's last samples), or -1.
    int clipEndWithin (int from, int to, double c) const noexcept;
    // The old position c fades out through one grain starting at the block's sample g.
    void addTailGrain (int g, double c) noexcept;
    void setSegmentSpeeds (const float* values, int count) noexcept;
    void fillSegmentSpeeds (float value, int count) noexcept;
    int takeQueue (int index, float* values, double* times, int count) noexcept;

    int playerIndex = 0;
    std::atomic<DeckLink*> linkedDeck{nullptr};
    std::atomic<const juce::AudioBuffer<float>*> deckInput{nullptr};
    mutable AudioClip clip;
    CueControl cues;
    ADSRMod envelope;
    std::unique_ptr<MidiParam> loopIn, loopOut;

    std::array<ResamplingReader, 2> readers;
    GrainBuffer grains;
    juce::AudioBuffer<float> renderBuffer, grainSource;
    juce::Array<float> speedBuffer, segmentSpeeds;
    juce::LinearSmoothedValue<float> speedSmoother{1.0f};
    double preparedRate = 48000.0;
    int speedRoom = 0, segmentRoom = 0;
    const float* clipChannels[2]{};
    int clipSamples = 0;

    std::atomic<int> clipLength{0};
    std::atomic<int> transportState{idle}, playMode{1};
    std::atomic<double> playPosition{0.0};
    std::atomic<bool> launched{false}, launchToggle{false}, liveRecording{false}, stacking{false};
    std::atomic<float> velocityGain{1.0f};
    double sliceStart = -1.0;
    float sliceElapsed = 0.0f;
    // The block's loop span (audio thread).
    bool looping = false;
    int loopFrom = 0, loopTo = 0;
    juce::uint32 lastPressTime = 0;
    // The value of each cue parameter that the player last acted on (audio thread).
    std::array<float, CueControl::numCues> cueActedValues{};
    static constexpr float clipTempo = 120.0f;
    bool stopArmed = false;

    // Recording.
    std::unique_ptr<LoopRecordHelper> finisher;
    // Reacts to the player's parameters; built once they are registered, gone before they are.
    std::unique_ptr<SamplePlayerMidiAdaptor> midiAdaptor;
    juce::AudioBuffer<float> inputCopy;
    std::atomic<double> writePosition{0.0};
    std::atomic<int> recordStartOffset{0};
    float stackFade = 0.0f;
    bool stackAfterLive = false;
    // Stacking asked for while the finisher works, and whether it then ends after one pass.
    bool stackAfterFinish = false, stackAfterFinishArmed = false, stackWhenJumped = false;
    std::atomic<bool> recordingFinishing{false}, recordingFull{false}, completionCommand{false};
    // Commands from other threads: start, arm-stop, and stacking (-1 none, else on | fromRecord << 1).
    std::atomic<bool> startCommand{false}, armStopCommand{false}, finishCommand{false};
    std::atomic<int> stackCommand{-1};
    std::atomic<bool> prepared{false};
    std::atomic<bool> assetCheckRequest{false}, levelTablesReady{false};
    std::unique_ptr<juce::FileChooser> loadChooser;
    // The scan-and-upload tool last started on this player; it drives the player, so it goes first.
    std::unique_ptr<ScannerPresetUploader> scanUploader;
    juce::SpinLock pendingLoadLock;
    juce::String pendingLoad;
    bool pendingIsPreset = false;
    // The load asked for through loadAudioFile, applied when the clip reports it.
    struct ExpectedLoad
    {
        juce::String path;
        bool upgrade = false, nameChanged = false;
    };
    ExpectedLoad expectedLoad;
    // The bar grid of the block being processed, and whether a jump was made in it.
    double blockSamplesPerBar = 0.0, blockBarPhase = 0.0;
    bool jumpedThisBlock = false;
    // Set while the audio thread runs a block: recording state changes only there.
    std::atomic<bool> insideBlock{false};
    // Whether the clip's and the finisher's broadcasts reach the player (set on the message thread).
    bool listening = false;
    juce::SharedResourcePointer<PlayerClock> clock;
    // Silent output counted in samples while the player had nothing to do (audio thread), and the blocks rested.
    juce::int64 silentSamples = 0;
    std::atomic<juce::int64> restedBlocks{0};
    std::atomic<double> testRoomSeconds{0.0};
    std::atomic<bool> roomHeld{false};
    std::atomic<int> roomTakeOvers{0}, offeredRoomFrames{0};

    // The block's events (audio thread) and the inbox from other threads.
    std::array<PlayEvent, maxEvents> events{};
    std::atomic<int> numEvents{0};
    std::array<PlayEvent, inboxSize> inbox{};
    std::atomic<juce::uint32> inboxWrite{0}, inboxRead{0};
    juce::SpinLock producerLock;
    std::atomic<juce::Thread::ThreadID> audioThread{nullptr};

    // Requests raised on the audio thread, served by the timer on the message thread.
    std::atomic<bool> broadcastRequest{false}, focusRequest{false}, clearRequest{false}, syncRequest{false},
        resyncDropRequest{false};
    std::atomic<bool> soloCounted{false};
    // Bits of cues cleared from another thread, and of cue parameters whose change is to be announced.
    std::atomic<int> cueClearRequests{0}, cueParamBroadcasts{0};
    // The rate the clip was held at when a prepare changed it; 0 when nothing waits.
    std::atomic<float> rateChangeFrom{0.0f};
    // Set when a clip is loaded again at a new rate: the audio thread scales the play position by it once the
    // new samples are in, so the clip goes on from the same moment of it.
    std::atomic<double> positionScale{0.0};
    std::atomic<float> waveformLevelOverride{-1.0f};
    std::atomic<float> smoothedRate{1.0f}, downloadProgress{0.0f};
    std::atomic<bool> downloading{false}, downloadStateHeld{false};

    std::atomic<double> syncTarget{0.0};
    std::array<double, logSize> syncJumpPoints{};
    std::atomic<int> numSyncJumpPoints{0}, syncToTempoCount{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};

// The player last launched, or none: checked against the live players when read.
SamplePlayer* getFocusedSamplePlayer();
// The player whose load menu was built last, or none: checked against the live players when read.
SamplePlayer* getLoadMenuTarget();
