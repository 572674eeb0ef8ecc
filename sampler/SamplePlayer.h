#pragma once

#include "effects/time/ResamplingReader.h"
#include "framework/InternalPlugin.h"
#include "sampler/AudioClip.h"
#include "sampler/CueControl.h"

#include <array>
#include <atomic>

class Turntable;

// One pending jump or stop of a player's block: the target (clip samples), the sample offset in the block, the
// press value and whether it stops.
struct PlayEvent
{
    float target = 0.0f;
    float offset = 0.0f;
    float value = 0.0f;
    bool stop = false;
};

// One sample player of the instrument, riding on a deck. For now it carries its "Launch", "Tempo" and "Freq"
// parameters, its effects host, its slot index, its deck link, its cues, its clip (decoded in the background, not
// played yet) and a clip that tests hand it, which it reads at "Freq" times the deck's per-sample speed. Loading,
// play modes, events, grains, recording and the player's views come with the sampler's own work: jumps and
// stops are only kept until the block ends, and jump points and tempo syncs are only logged.
class SamplePlayer : public InternalPlugin
{
public:
    SamplePlayer();
    ~SamplePlayer() override;

    const juce::String getName() const override { return "Sample Player"; }

    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override { return nullptr; }

    // The player's slot; its effects host is named "Sampler " + (index + 1).
    void setPlayerIndex (int index);
    int getPlayerIndex() const noexcept { return playerIndex; }

    void setLinkedTurntable (Turntable* deck);
    Turntable* getLinkedTurntable() const noexcept { return linkedDeck.load(); }

    // Hands the path to the clip, which decodes it in the background.
    void loadAudioFile (const juce::String& path) override;
    juce::String getAudioFilePath() const;
    // True while the clip is loading or holds samples, or once a test clip was given.
    bool hasAudio() const noexcept;
    // The clip that decodes the given files at the player's rate.
    AudioClip& getClip() noexcept { return clip; }
    // Forgets the clip and switches "Launch" off.
    void clearAudio();

    // Writes "owned" into the meta tree.
    void setOwned (bool owned) override;
    // False for a store preview: a clip whose file name without extension ends in "_p".
    bool isPresetOwned() override;

    //==============================================================================
    // Transport, as the deck uses it. Audio thread unless noted.
    // Playing: a clip is held and the player was started and not stopped.
    bool isPlaying() const noexcept { return hasClip() && transportState.load() == 2; }
    bool isLiveRecording() const noexcept { return false; }
    double getPlayPosition() const noexcept { return playPosition.load(); }
    // The clip's length in samples; 0 without a clip.
    int getClipLength() const noexcept { return clipLength.load(); }
    // 0 loop, 1 one-shot, 2 gated, 3 track.
    int getPlayMode() const noexcept { return playMode.load(); }
    void setPlayMode (int mode) noexcept { playMode.store (mode); }

    // Appends a jump unless a jump within 0.1 samples of this offset is pending.
    void scheduleJump (float target, float offset, float value) noexcept;
    // The pending stop within 0.1 of the offset, else a new one; a negative offset means 0. Null when full.
    PlayEvent* scheduleStop (float offset) noexcept;
    int getNumPendingEvents() const noexcept { return numEvents.load(); }
    PlayEvent getPendingEvent (int i) const noexcept { return events[(size_t)juce::jlimit (0, maxEvents - 1, i)]; }

    // The sync target in bars from the current bar's start; logged only.
    void setSyncJumpPoint (double bars) noexcept;
    int getNumSyncJumpPoints() const noexcept { return numSyncJumpPoints.load(); }
    double getSyncJumpPoint (int i) const noexcept { return syncJumpPoints[(size_t)juce::jlimit (0, logSize - 1, i)]; }
    // The tempo resync; counted only.
    void syncToTempo() noexcept { syncToTempoCount.fetch_add (1); }
    int getSyncToTempoCount() const noexcept { return syncToTempoCount.load(); }

    // The drawing level around a clip sample (message thread).
    float getWaveformLevel (int sample, int samplesPerPixel, int channel) const noexcept;
    CueControl& getCueControl() noexcept { return cues; }

    // Adds what the player rendered for the deck into the deck's mix (channels 0 and 1).
    void addDeckOutputTo (juce::AudioBuffer<float>& mix) noexcept;

    // Puts this player into the process-wide focused-player reference.
    void makeFocusedSampler();

    //==============================================================================
    // Test hooks: a stereo clip (message thread, not while playing), a start and a flat waveform level.
    void setClipForTesting (const juce::AudioBuffer<float>& clip);
    void startForTesting (double position) noexcept;
    void setWaveformLevelForTesting (float level) noexcept { waveformLevel.store (level); }
    ResamplingReader& getReader (int channel) noexcept { return readers[(size_t)(channel == 1 ? 1 : 0)]; }

    // The child "samplePlayer" + slot index of the settings tree: the parameters' MIDI maps, inverted flags and
    // settings-only states.
    void loadSettings (juce::ValueTree settings);
    void saveSettings (juce::ValueTree settings);

    MidiParam& getLaunchParam() noexcept { return *params.getUnchecked (0); }
    MidiParam& getTempoParam() noexcept { return *params.getUnchecked (1); }
    MidiParam& getFreqParam() noexcept { return *params.getUnchecked (2); }

    static constexpr int maxEvents = 64;
    static constexpr int logSize = 32;

private:
    juce::Identifier getSettingsKey() const;
    bool hasClip() const noexcept { return clipLength.load() > 0; }

    int playerIndex = 0;
    std::atomic<Turntable*> linkedDeck{nullptr};
    mutable AudioClip clip;
    std::atomic<bool> audioGiven{false};

    juce::AudioBuffer<float> clipBuffer;
    std::atomic<int> clipLength{0};
    std::atomic<int> transportState{0}, playMode{1};
    std::atomic<double> playPosition{0.0};
    std::array<ResamplingReader, 2> readers;
    juce::Array<float> rates;
    int preparedBlock = 0;
    juce::AudioBuffer<float> renderBuffer;
    std::atomic<float> waveformLevel{0.0f};
    CueControl cues;

    std::array<PlayEvent, maxEvents> events{};
    std::atomic<int> numEvents{0};
    std::array<double, logSize> syncJumpPoints{};
    std::atomic<int> numSyncJumpPoints{0}, syncToTempoCount{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};

// The player last launched, or none.
SamplePlayer* getFocusedSamplePlayer();
