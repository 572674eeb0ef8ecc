#pragma once

#include "framework/InternalPlugin.h"
#include "sampler/AudioClip.h"

class Turntable;

// One sample player of the instrument, riding on a deck. For now it carries its "Launch" parameter, its effects
// host, its slot index, its deck link and its clip, which decodes the files it is given at the player's rate;
// it makes no sound yet. Playback, recording and the player's views come with the sampler's own work.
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
    Turntable* getLinkedTurntable() const;

    // Hands the path to the clip, which decodes it in the background.
    void loadAudioFile (const juce::String& path) override;
    // The file whose audio the clip holds.
    juce::String getAudioFilePath() const;
    // True while the clip holds audio or is loading a file.
    bool hasAudio() const;
    AudioClip& getClip() noexcept { return clip; }
    // Forgets the clip and switches "Launch" off.
    void clearAudio();

    // Writes "owned" into the meta tree.
    void setOwned (bool owned) override;
    // False for a store preview: a clip whose file name without extension ends in "_p".
    bool isPresetOwned() override;

    // The child "samplePlayer" + slot index of the settings tree: the parameters' MIDI maps, inverted flags and
    // settings-only states.
    void loadSettings (juce::ValueTree settings);
    void saveSettings (juce::ValueTree settings);

    MidiParam& getLaunchParam() noexcept { return *params.getUnchecked (0); }

private:
    juce::Identifier getSettingsKey() const;

    int playerIndex = 0;
    juce::WeakReference<InternalPlugin> linkedDeck;
    AudioClip clip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
