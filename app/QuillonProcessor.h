#pragma once

#include "deck/DeckInstrument.h"
#include "framework/SharedTicker.h"
#include "framework/SimpleLimiter.h"

#include <memory>

class TurntableManager;
class Turntable;
class SamplePlayer;

// The instrument's main processor, the one every deliverable builds: a deck manager with one deck, five sample
// players riding on it, the seven host parameters that mirror the crossfader, the deck's scratch target and the
// players' launch buttons, its own output limiter and the vinyl input bus. Preparation, the audio block, state,
// settings, the play head and the editor are routed to those children; everything else is the processor base.
class QuillonProcessor : public DeckInstrument
{
public:
    static constexpr int numSamplePlayers = 5;

    QuillonProcessor();
    ~QuillonProcessor() override;

    const juce::String getName() const override { return "Quillon"; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int channelIndex) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::AudioProcessorEditor* createEditor() override;

    //==============================================================================
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    juce::Component* createDebugUI() override;
    // Gives the file to the first player without audio and focuses it; "No Empty Players" when all hold audio.
    void loadAudioFile (const juce::String& path) override;
    void loadStateExtras (juce::ValueTree session) override;
    void saveStateExtras (juce::ValueTree session) override;
    // The crossfader ("xfader"), the deck ("deck") and the players ("Sampler" + index).
    bool visitOwnParts (ParameterVisitor& visitor, const juce::String& path) override;
    void loadPluginSettings() override;
    void savePluginSettings() override;
    void onApiResponse (const WebClient::Response& reply) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    //==============================================================================
    TurntableManager& getDeckManager() noexcept override { return *deckManager; }
    SamplePlayer& getSamplePlayer (int index) { return *samplePlayers[index]; }
    SimpleLimiter& getOwnLimiter() noexcept { return limiter; }

    bool liveScratch = false;

private:
    static BusesProperties quillonBuses();

    std::unique_ptr<TurntableManager> deckManager;
    std::array<std::unique_ptr<SamplePlayer>, numSamplePlayers> samplePlayers;
    SimpleLimiter limiter;
    juce::MidiBuffer hookMidi;

    // The host parameters' values that moved without reaching the host (the deck's speed mirrored in "Scratch",
    // a load on the load-save thread) are handed to it on the message thread.
    struct HostValueReporter : private SharedTimer
    {
        static constexpr int periodMs = 50;
        explicit HostValueReporter (QuillonProcessor& p) : processor (p) { startTimer (periodMs); }
        ~HostValueReporter() override { stopTimer(); }
        void timerCallback() override;
        QuillonProcessor& processor;
    };
    std::unique_ptr<HostValueReporter> hostValueReporter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillonProcessor)
};

// The processor factory shared by the standalone program and the plug-in wrappers: a master QuillonProcessor
// with its host parameters registered.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
