#pragma once

#include "rack/EffectsReferencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class MidiParam;
class MySharedData;
class SamplePlayer;
class Turntable;

// The instrument's set of decks and the crossfader in front of them. It owns the decks and the crossfader's
// parameters ("Crossfade", which the main processor mirrors for the host, "CrossfadeCurve", "CrossfadeOffset"
// and the three cut buttons "crossPoint0..2"), keeps a non-owning list of the instrument's sample players and
// routes preparation, the audio block, the play head, session state and settings to every deck. Each block it
// turns crossfader moves and cuts into one crossfader value per sample, sample-accurately, and gives each
// deck its per-sample gain.
//
// Threads: processBlock and updateCrossfader run on the audio thread and neither allocate nor wait after
// prepareToPlay; everything else on the message thread.
class TurntableManager
{
public:
    TurntableManager();
    ~TurntableManager();

    // Creates that many decks; deck k's effects host is named "Turntable k".
    void createTurntables (int count);
    int getNumTurntables() const noexcept { return turntables.size(); }
    Turntable* getTurntable (int index) const noexcept { return turntables[index]; }

    // Appends the players to the manager's list; no ownership.
    void addSamplePlayers (const juce::Array<SamplePlayer*>& players);
    const juce::Array<SamplePlayer*>& getSamplePlayers() const noexcept { return samplePlayers; }

    MidiParam& getCrossfaderParam() noexcept { return *crossfade; }
    MidiParam& getCurveParam() noexcept { return *curve; }
    MidiParam& getOffsetParam() noexcept { return *offset; }
    MidiParam& getCutParam (int i) noexcept { return *cuts[(size_t)juce::jlimit (0, 2, i)]; }
    EffectsReferencer& getFocusedItem() noexcept { return *focusedItem; }

    void prepareToPlay (double sampleRate, int blockSize);
    // Learn and control of the crossfader parameters, the crossfader of the block, then every deck's whole
    // callback with its own copy of the MIDI. All decks work on the same block in place.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // The block's crossfader with the cuts applied, and each deck's gain from it.
    void updateCrossfader (juce::AudioBuffer<float>& buffer);
    // The last block's crossfader values (audio thread; for tests and the benchmarks).
    const float* getCrossfaderBuffer() const noexcept { return crossfaderBuffer; }
    // The crossfader position kept while a cut is held; -1 when none.
    double getSavedCrossfade() const noexcept { return savedCrossfade; }

    // Session state: the child "turntableManager" of the session tree, handed to every deck.
    void loadState (juce::ValueTree session);
    void saveState (juce::ValueTree session);

    // Machine-local settings: the child "ttManager" of the settings tree.
    void loadSettings (juce::ValueTree settings);
    void saveSettings (juce::ValueTree settings);

    void setPlayHead (juce::AudioPlayHead* playHead);

    // Message thread: the change messages and gestures that the audio thread left to it (the first deck's timer
    // calls this).
    void flushDeferredChanges();

    static constexpr int midiReserveBytes = 32768;

private:
    void processCutQueue (int button, const float* values, const double* times, int count, double blockEnd);
    void moveCrossfader (float value, double time);

    juce::OwnedArray<Turntable> turntables;
    std::shared_ptr<MySharedData> sharedData;
    double savedCrossfade = -1.0;
    juce::Array<SamplePlayer*> samplePlayers;
    EffectsReferencer::Ptr focusedItem;
    std::unique_ptr<MidiParam> crossfade, curve, offset;
    std::array<std::unique_ptr<MidiParam>, 3> cuts;
    juce::MidiBuffer localMidi, deckMidi;
    double sampleRate = 44100.0;
    const float* crossfaderBuffer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableManager)
};
