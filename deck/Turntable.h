#pragma once

#include "deck/CrossfadeSmoother.h"
#include "deck/SpeedHistory.h"
#include "deck/TurntableMidiAdaptor.h"
#include "deck/VinylAdaptor.h"
#include "framework/InternalPlugin.h"
#include "framework/LockFreeQueue.h"
#include "framework/SharedTicker.h"
#include "sampler/DeckLink.h"

#include <array>
#include <atomic>
#include <vector>

class SamplePlayer;
class TurntableManager;

// The virtual deck. Each block it gathers the platter gestures (its parameters, the mouse, the MIDI platter
// and the timecode vinyl) into one platter speed per sample, keeps the deck on the host's bar grid (sync, slip
// mode, the slicer's deck loop, its bar phase), runs every sample player linked to it at that speed, and writes
// the sum of what they route to the deck, times the crossfader's gain, to its output channels 0 and 1.
//
// Threads: processHook, updateSpeed and computeCrossfadeGain run on the audio thread and neither allocate nor
// wait after prepare; parameterValueChanged runs on whatever thread changed a parameter; views, the timer,
// state and settings on the message thread. Values shared across threads are atomics; a change the views
// should see raises a flag that the deck's timer turns into a change message on the message thread.
class Turntable : public InternalPlugin, public DeckLink, public SharedTimer
{
public:
    // Parameter indices: the parameter's number everywhere in the deck, its adaptors and views.
    enum ParamIndex
    {
        playParam = 0,
        stopParam = 1,
        syncTriggerParam = 2,
        slipModeParam = 3,
        fastForwardParam = 4,
        rewindParam = 5,
        playSpeedParam = 6,
        touchParam = 7,
        freqTargetParam = 8,
        useTicksParam = 9,
        tickForwardParam = 10,
        tickBackParam = 11,
        tempoShiftParam = 12,
        pitchShiftParam = 13,
        firstCueParam = 14,
        firstClearCueParam = 22,
        sliceTriggerParam = 30,
        sliceLengthParam = 31,
        sliceOffsetParam = 32,
        firstSliceParam = 33,
        sensitivityParam = 41,
        frictionParam = 42,
        numDeckParams = 43
    };

    static constexpr int numCues = 8;
    static constexpr int displayQueueSize = 1000;

    explicit Turntable (TurntableManager* owner = nullptr);
    ~Turntable() override;

    const juce::String getName() const override { return "Turntable"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The deck has no editor content of its own.
    ColorShiftingComponent* createUI() override { return nullptr; }

    // Session state: the child "Turntable" + deck index of the manager's tree.
    void loadStateExtras (juce::ValueTree parent) override;
    void saveStateExtras (juce::ValueTree parent) override;
    // The MIDI platter's knobs ("midi") and the vinyl input's ("vinyl").
    bool visitOwnParts (ParameterVisitor& visitor, const juce::String& path) override;
    // Settings: the parameters in the manager's tree, the adaptors and the chain in its "turntable" + index child.
    void loadSettings (juce::ValueTree parent);
    void saveSettings (juce::ValueTree parent);

    void parameterValueChanged (int index, float newValue) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    //==============================================================================
    // Players.
    // Copies the list of players linked to the deck; the first becomes the current player.
    void setSamplePlayers (const juce::Array<SamplePlayer*>& players);
    const juce::Array<SamplePlayer*>& getSamplePlayers() const noexcept { return linkedPlayers; }
    // The owner's player list (the deck's own without an owner).
    juce::Array<SamplePlayer*> getLinkedSamplePlayers() const;
    SamplePlayer* getCurrentPlayer() const noexcept;
    // Benchmarks only: the mix takes each player's clip render instead of the block its callback returns.
    void setRawPlayerRoadForBenchmark (bool raw) noexcept { rawPlayerRoad.store (raw); }
    // The deck's place in its owner's list; 0 without an owner, -1 when the owner does not list it.
    int getDeckIndex() const final;
    TurntableManager* getOwner() const noexcept { return owner; }

    //==============================================================================
    // Speed (audio thread unless noted).
    float getBaseSpeed() const;
    bool isTouched() const final;
    bool isAtBaseSpeed() const;
    // A mouse touch holds the record where it is: each touch starts a gesture from a standstill, which
    // setMouseTravel then moves (any thread).
    void setMouseTouch (bool on);
    bool isMouseTouch() const noexcept { return mouseTouch.load(); }
    // How far the mouse has moved the record since its touch began, in samples of platter travel at normal
    // speed ("Sensitivity" 100 %); positive plays forward. While touched the platter follows it sample by
    // sample, closing the distance with a 5 ms time constant (at most 16 times normal speed), so a gesture moves
    // the players by exactly this far.
    void setMouseTravel (double samples) noexcept { mouseTravel.store (samples, std::memory_order_relaxed); }
    double getMouseTravel() const noexcept { return mouseTravel.load (std::memory_order_relaxed); }
    void setMidiTouch (bool on);
    bool isMidiTouch() const noexcept { return midiTouch.load(); }
    void setDebugTimecode (bool on) noexcept { debugTimecode.store (on); }
    bool isDebugTimecode() const noexcept { return debugTimecode.load(); }

    void updateSpeed (int numSamples);
    void fillSpeedBuffer (int numSamples);
    void applyDeckLoop (const float* speeds, int numSamples);
    void syncNow();
    bool isInSync();

    // The block's speed per sample, valid until the next block.
    const float* getSpeedBuffer() const noexcept final { return speedBuffer.data(); }
    int getSpeedBufferSize() const noexcept final { return speedBufferSize; }
    float getLastSpeed() const noexcept final { return lastSpeed.load (std::memory_order_relaxed); }
    float getSpeedTarget() const noexcept { return speedSmoother.getTargetValue(); }
    float getSpeedCurrent() const noexcept { return speedSmoother.getCurrentValue(); }

    float getBarPhase() const noexcept { return barPhase.load (std::memory_order_relaxed); }
    void setBarPhase (float phase);
    double getLoopLength() const noexcept { return loopLength.load (std::memory_order_relaxed); }
    double getLoopPosition() const noexcept { return loopPosition.load (std::memory_order_relaxed); }
    void setLoop (double length, double position);
    float getOnSpeedCount() const noexcept { return onSpeedCount; }

    const SpeedHistory& getSpeedHistory() const noexcept { return speedHistory; }
    LockFreeQueue& getSpeedDisplayQueue() noexcept { return *speedQueue; }
    LockFreeQueue& getCrossfadeDisplayQueue() noexcept { return *crossfadeQueue; }

    //==============================================================================
    // Crossfader gain of this deck for the block (audio thread), and what the mix is multiplied by. The caller
    // may tell that the crossfader block holds one value throughout, so that it is not scanned for changes.
    void computeCrossfadeGain (const float* crossfader, int numSamples, bool crossfaderHoldsOneValue = false);
    const float* getGainBuffer() const noexcept { return gainBuffer.data(); }
    void renderLinkedPlayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Display levels of the linked players around their play positions (message thread).
    const std::vector<float>& getDisplayLevels (int numPoints, float barsShown);
    // The clip samples such a display spans, and the samples one of its points stands for.
    int getDisplaySpan (float barsShown) const;
    int getDisplayStep (int numPoints, float barsShown) const;

    // Drops on the waveform, handed to the library.
    void downloadFromURL (const juce::URL& url);
    void addScanFolder (const juce::String& path);

    VinylAdaptor& getVinylAdaptor() noexcept { return vinylAdaptor; }
    TurntableMidiAdaptor& getMidiAdaptor() noexcept { return midiAdaptor; }
    MidiParam& getParam (int index) noexcept { return *params.getUnchecked (index); }
    float paramValue (int index) const noexcept;

private:
    // The host position of this block, or none.
    juce::Optional<juce::AudioPlayHead::PositionInfo> readPosition() const;
    double currentSamplesPerBar() const;
    double hostBarPhase() const;
    bool onAudioThread() const noexcept;
    void applyPendingRequests();
    void flagChange() noexcept { changePending.store (true, std::memory_order_relaxed); }
    void updateParamIcons();
    void setParam (int index, float plainValue);

    TurntableManager* owner;
    juce::Array<SamplePlayer*> linkedPlayers;
    std::atomic<int> currentPlayerIndex{-1};
    std::atomic<bool> rawPlayerRoad{false};

    std::atomic<bool> debugTimecode{false}, mouseTouch{false}, midiTouch{false};
    std::atomic<double> mouseTravel{0.0};
    std::atomic<int> mouseGesture{0};
    std::atomic<float> lastSpeed{0.0f};
    std::atomic<float> barPhase{0.0f};
    std::atomic<double> loopLength{0.0}, loopPosition{0.0};
    std::atomic<bool> changePending{false};
    // Set while a session state is being restored: the restored values do not act as gestures.
    std::atomic<bool> restoringState{false};
    std::atomic<juce::Thread::ThreadID> audioThread{nullptr};

    // Requests from other threads, applied at the start of the next block.
    std::atomic<bool> jumpSpeedRequested{false}, phaseRequested{false}, loopRequested{false};
    std::atomic<float> requestedPhase{0.0f};
    std::atomic<double> requestedLoopLength{0.0}, requestedLoopPosition{0.0};

    VinylAdaptor vinylAdaptor{*this};
    TurntableMidiAdaptor midiAdaptor{*this};

    // Audio-thread state.
    float sampleRate = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> speedSmoother{0.0f};
    CrossfadeSmoother gainSmoother{1.0f};
    juce::dsp::IIR::Filter<double> speedLowPass;
    std::vector<float> speedBuffer, loopScratch, gainBuffer;
    int speedBufferSize = 0, preparedBlock = 0;
    float onSpeedCount = 0.0f;
    // The mouse gesture the platter follows, the travel it has made of it, and the follower's step per sample.
    int followedGesture = 0;
    double mouseFollowed = 0.0, mouseFollowStep = 1.0;
    bool followingMouse = false;
    float lastHostBeat = 0.0f;
    float lastReportedGain = -1.0f;
    // The held crossfader's gains with the inputs they came from (bit patterns), so that a crossfader and a
    // volume standing still cost no curve per block; and how many leading values of gainBuffer equal its
    // first one, so that a held gain is not written again.
    struct HeldGains
    {
        juce::uint32 x = 0, offset = 0, curve = 0, volume = 0;
        float curveGain = 0.0f, volumeGain = 0.0f;
        bool curveKnown = false, volumeKnown = false;
        int gainBufferHeld = 0;
    } heldGains;
    juce::AudioBuffer<float> mixBuffer, playerBuffer;
    juce::MidiBuffer localMidi;
    juce::Optional<juce::AudioPlayHead::PositionInfo> blockPosition;

    SpeedHistory speedHistory;
    LockFreeQueue::Ptr speedQueue, crossfadeQueue;

    std::vector<float> displayLevels;
    float displayBarsShown = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Turntable)
};

// The deck's parameter at an index, or null without a deck: for the views, which may be built without one.
inline MidiParam* deckParam (Turntable* deck, int index)
{
    return deck != nullptr ? &deck->getParam (index) : nullptr;
}
