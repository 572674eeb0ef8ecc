#pragma once

#include "deck/MidiControllerProfile.h"
#include "deck/MidiFeedback.h"
#include "framework/BiquadLowPass.h"
#include "framework/SharedTicker.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class MidiParam;
class MySharedData;
class Turntable;

// A speed the platter reached at a sample of the block: time in samples from the start of the block in which it
// is due (events not yet due keep their place and move back by a block at the end of each block).
struct PlatterEvent
{
    double time = 0.0;
    float speed = 0.0f;
};

// Lets a deck be scratched from a MIDI controller's jog wheel. Each block the deck hands the adaptor its MIDI;
// the chosen tracking mode turns platter messages into timed speeds (PlatterEvent), which are smoothed into one
// speed per sample. The deck adds (MIDI speed - base speed) to its own speed while its MIDI-touch flag is set;
// when the platter is let go the speed drifts back to the base speed at the deck's "Friction".
//
// Modes: 1 none, 2 relative ticks ("Tick Forward" / "Tick Back" plus "Touch"), 3 an absolute 7-bit counter on the
// message mapped to "Touch", 4 the 14-bit jog and revolution counter of the Hercules DJControl Inpulse T7.
//
// Threads: process and everything it calls run on the audio thread, allocate nothing after prepare and never
// wait. MIDI from outside is looked at only when it is a well-formed channel message. The panel's fields (mode,
// last controller value, learn flags and start) are atomics. A learn outcome goes through a one-slot hand-over
// and LED feedback through a fixed FIFO; the adaptor's 50 ms message-thread timer commits and sends them.
class TurntableMidiAdaptor : public juce::ChangeListener, private SharedTimer
{
public:
    static constexpr int modeNone = 1, modePosition = 2, modeVelocity = 3, modeHerculesT7 = 4;
    static constexpr const char* t7DeviceName = "DJControl Inpulse T7";

    explicit TurntableMidiAdaptor (Turntable& deck);
    ~TurntableMidiAdaptor() override;

    // Called by the deck once its parameters exist: makes the mirrors and hands the profile the parameters.
    void attachDeckParameters();

    // Message thread. The pending events get four times the block as reserve.
    void prepare (int sampleRate, int blockSize = 512);
    // Audio thread.
    void process (juce::MidiBuffer& midi, int numSamples);

    // (MIDI speed - base speed) per sample of the last rendered block.
    juce::Array<float>& getSpeedBuffer() noexcept { return speedBuffer; }

    //==============================================================================
    // What the MIDI control panel reads and writes.
    std::atomic<int> mode{modePosition};
    std::atomic<float> lastControllerValue{0.0f};
    std::atomic<bool> learningForward{false}, learningBack{false};
    std::atomic<juce::uint32> learnStart{0};
    std::atomic<bool> useControlFilter{true};

    // Message thread: stores the preferred MIDI input; in the plug-ins also enables the inputs it names.
    void listenToDevice (const juce::String& deviceName);
    juce::String getPreferredDevice() const;
    // Enables every MIDI input whose name the preferred device names (or all, for "all"); nothing once the
    // adaptor is gone. Returns whether the adaptor still existed.
    static bool enableDeviceInputs (juce::WeakReference<TurntableMidiAdaptor> adaptor, const juce::String& deviceName,
                                    juce::AudioDeviceManager* devices);

    //==============================================================================
    MidiParam& getFreqParam() noexcept { return *freq; }
    MidiParam& getBandwidthParam() noexcept { return *bandwidth; }
    // The mirrors of the deck's "Sensitivity", "Friction", "Tick Forward", "Tick Back", "freqTarget".
    MidiParam& getMirror (int index) noexcept { return *mirrors[index]; }
    int getNumMirrors() const noexcept { return mirrors.size(); }
    MidiControllerProfile& getProfile() noexcept { return profile; }

    // Control filter (message thread): rebuilt from "Freq" and "BW" once prepared.
    void updateControlFilter();
    double getControlCutoff() const noexcept { return controlCutoff.load(); }
    double getControlQ() const noexcept { return controlQ.load(); }

    // The sink that receives LED and profile feedback; null keeps them silent. Message thread.
    void setFeedbackSink (std::unique_ptr<MidiFeedbackSink> sink);
    // For developer accounts only: opens the output named exactly t7DeviceName among the source's devices as the
    // feedback sink. The constructor runs it on the system's outputs. Message thread.
    void openFeedbackOutput (MidiOutputSource& outputs);
    bool isT7ModeOn() const noexcept { return t7ModeFlag.load(); }

    // Audio-thread state, for the views and tests.
    float getSmootherTarget() const noexcept { return smoother.getTargetValue(); }
    const std::vector<PlatterEvent>& getPendingEvents() const noexcept { return events; }
    int getEventReserve() const noexcept { return eventCapacity; }

    //==============================================================================
    void saveSettings (juce::ValueTree settings);
    void loadSettings (juce::ValueTree settings);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Commits a pending learn outcome and sends the queued feedback (message thread; the timer calls it).
    void handOverToMessageThread();

    Turntable& getDeck() noexcept { return deck; }

private:
    void timerCallback() override { handOverToMessageThread(); }

    void renderSpeed (int n);
    void trackPosition (const juce::MidiBuffer& midi, int n);
    void trackVelocity (const juce::MidiBuffer& midi, int n);
    void trackHerculesT7 (const juce::MidiBuffer& midi, int n);
    void learn (const juce::MidiBuffer& midi);
    void sendModeLeds (bool flag, int deckNumber);
    void addEvent (double time, float speed) noexcept;
    void applyPendingFilter() noexcept;

    // Calls fn (message, time) for each well-formed channel message, its time clamped to 0 .. n - 1.
    template <typename Fn>
    int forEachMessage (const juce::MidiBuffer& midi, int n, Fn&& fn) const;

    Turntable& deck;
    std::shared_ptr<MySharedData> sharedData;

    // Audio-thread state.
    float carriedSamples = 0.0f;
    double lastTickTime = -1.0;
    bool direction = true;
    double sampleRate = 0.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother{0.0f};
    std::vector<PlatterEvent> events;
    int eventCapacity = 64;
    juce::Array<float> speedBuffer;
    BiquadLowPass controlFilter;

    // Hercules T7 jog state.
    int revolutionSteps = 1, lastJogValue = 0, samplesSinceRevolution = 0, previousInterval = 0,
        previousRevolutionSteps = 1;
    bool ratioCheckArmed = true;
    std::atomic<bool> t7ModeFlag{false};

    // Control filter coefficients, published by the message thread and taken at the start of a block.
    juce::SpinLock filterLock;
    std::array<double, 6> pendingCoefficients{};
    std::atomic<bool> filterPending{false};
    std::atomic<double> controlCutoff{0.0}, controlQ{0.0};

    juce::OwnedArray<MidiParam> mirrors;
    std::unique_ptr<MidiParam> freq, bandwidth;
    MidiControllerProfile profile;

    mutable juce::CriticalSection deviceLock;
    juce::String preferredDevice{"all"};

    // Learn hand-over: free, being written, or ready with a mapping or a time-out.
    enum LearnSlot
    {
        learnFree,
        learnWriting,
        learnMapped,
        learnTimedOut
    };
    std::atomic<int> learnSlot{learnFree};
    juce::uint8 learnedBytes[3]{};
    bool learnedForward = true;

    MidiFeedbackQueue feedback;
    std::unique_ptr<MidiFeedbackSink> feedbackSink;
    std::atomic<MidiFeedbackSink*> activeSink{nullptr};

    JUCE_DECLARE_WEAK_REFERENCEABLE (TurntableMidiAdaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableMidiAdaptor)
};
