#pragma once

#include "framework/SharedTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class MySharedData;
class SamplePlayer;

// Turns changes of a player's parameters (from the host, automation, MIDI learn or the panels) into the player's
// transport actions: recording, stacking, stopping, clearing and resynchronising. It reacts by parameter index.
//
// Threads: recording and stacking calls are the player's own thread-safe commands, and Stop goes through the
// player's event inbox. Reactions that need the message thread run at once there; from any other thread (the
// audio thread included) they are flags that the player's message-thread timer serves through serviceRequests.
class SamplePlayerMidiAdaptor : public SharedTimer, public juce::AudioProcessorParameter::Listener
{
public:
    explicit SamplePlayerMidiAdaptor (SamplePlayer& player);
    ~SamplePlayerMidiAdaptor() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override {}

    // Message thread: the reactions asked for from other threads.
    void serviceRequests();

    // While one lives on a thread, the player's own writes to its parameters on that thread are not reacted to:
    // they report what the player did, not a press.
    class OwnChange
    {
    public:
        explicit OwnChange (const SamplePlayer& player) noexcept;
        ~OwnChange() noexcept;

    private:
        const SamplePlayer* previous;
    };

private:
    void clearNow();
    void measureChangedNow();
    void syncLockChangedNow();

    std::shared_ptr<MySharedData> sharedData;
    SamplePlayer& player;
    std::atomic<bool> clearRequest{false}, playModeRequest{false}, measureRequest{false}, resyncRequest{false},
        syncLockRequest{false};
    std::atomic<int> clearedCues{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerMidiAdaptor)
};
