#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

class InternalPlugin;

// The one object every processor, editor and service of a process shares. It lives while any holder keeps
// the shared pointer from getInstance and is built anew for the next caller after the last one let go.
class MySharedData
{
public:
    static constexpr int recentMidiSize = 20;

    MySharedData();
    ~MySharedData();

    // The process's object, created when none lives.
    static std::shared_ptr<MySharedData> getInstance();
    // The process's object when one lives, else null; never builds one.
    static std::shared_ptr<MySharedData> getInstanceIfAlive();

    // The registry of live processors; its lock is the registry lock.
    void registerProcessor (InternalPlugin* processor);
    void unregisterProcessor (InternalPlugin* processor);
    juce::Array<InternalPlugin*, juce::CriticalSection> processors;

    // The most recent MIDI messages the master processor saw, newest first.
    juce::Array<juce::MidiMessage> getRecentMidi() const;

private:
    std::array<juce::MidiMessage, recentMidiSize> recentMidi;
    int recentMidiIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};
