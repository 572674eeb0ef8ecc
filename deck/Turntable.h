#pragma once

#include "deck/VinylAdaptor.h"
#include "framework/InternalPlugin.h"

#include <atomic>

class SamplePlayer;
class TurntableManager;

// The virtual deck. For now it carries the parameters that the main processor and the editor reach by index,
// its effects host, its vinyl adaptor and the list of players riding on it; the platter, the playback of the
// linked players and the deck's views come with the deck's own work. It makes no sound yet: its output
// channels 0 and 1 (the mix of players that play nothing) are silent.
class Turntable : public InternalPlugin
{
public:
    // Parameter indices used outside the deck.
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
        freqTargetParam = 8
    };

    explicit Turntable (TurntableManager* owner = nullptr);
    ~Turntable() override;

    const juce::String getName() const override { return "Turntable"; }

    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The deck has no editor content of its own.
    ColorShiftingComponent* createUI() override { return nullptr; }

    // Session and settings of the deck, called by the deck manager with its own child trees.
    void loadStateExtras (juce::ValueTree) override {}
    void saveStateExtras (juce::ValueTree) override {}
    void loadSettings (juce::ValueTree settings) { vinylAdaptor.loadSettings (settings); }
    void saveSettings (juce::ValueTree settings) { vinylAdaptor.saveSettings (settings); }

    // Copies the list of players linked to the deck; the first becomes the current player.
    void setSamplePlayers (const juce::Array<SamplePlayer*>& players);
    const juce::Array<SamplePlayer*>& getSamplePlayers() const noexcept { return linkedPlayers; }
    SamplePlayer* getCurrentPlayer() const;

    void setDebugTimecode (bool on) noexcept { debugTimecode.store (on); }
    bool isDebugTimecode() const noexcept { return debugTimecode.load(); }

    VinylAdaptor& getVinylAdaptor() noexcept { return vinylAdaptor; }
    TurntableManager* getOwner() const noexcept { return owner; }

private:
    TurntableManager* owner;
    juce::Array<SamplePlayer*> linkedPlayers;
    juce::WeakReference<InternalPlugin> currentPlayer;
    std::atomic<bool> debugTimecode{false};
    VinylAdaptor vinylAdaptor{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Turntable)
};
