#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MidiParam;
class SamplePlayer;
class Turntable;

// The instrument's set of decks and the crossfader in front of them. It owns the decks and the "Crossfade"
// parameter (which the main processor mirrors for the host), keeps a non-owning list of the instrument's
// sample players and routes preparation, the audio block, the play head, session state and settings to every
// deck. The crossfader's curve, cut buttons and per-sample deck gains come with the deck's own work.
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

    void prepareToPlay (double sampleRate, int blockSize);
    // Offers the MIDI to the crossfader's learner, then runs every deck's whole callback with a copy of the MIDI.
    // Audio thread; allocates nothing after prepareToPlay for MIDI that fits the reserved space.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Session state: the child "turntableManager" of the session tree, handed to every deck.
    void loadState (juce::ValueTree session);
    void saveState (juce::ValueTree session);

    // Machine-local settings: the child "ttManager" of the settings tree.
    void loadSettings (juce::ValueTree settings);
    void saveSettings (juce::ValueTree settings);

    void setPlayHead (juce::AudioPlayHead* playHead);

    static constexpr int midiReserveBytes = 32768;

private:
    juce::OwnedArray<Turntable> turntables;
    juce::Array<SamplePlayer*> samplePlayers;
    std::unique_ptr<MidiParam> crossfade;
    juce::MidiBuffer deckMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableManager)
};
