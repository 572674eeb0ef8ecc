#pragma once

#include <gtest/gtest.h>

#include "effects/dynamics/GainProcessor.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "modulation/AutoMod.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

namespace ql::test
{
inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A gain effect whose "Gain" (-100..24 dB) is the target of the link and application tests.
struct GainTarget : public GainProcessor
{
    explicit GainTarget (bool master = false) : gain (params[0])
    {
        if (master)
            setAsMasterProcessor (true);
    }

    MidiParam* gain;
};

// A state whose output holds the given values.
inline AutoMod::ModState::Ptr stateWithOutput (std::initializer_list<float> values)
{
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    for (auto v : values)
        state->output.add (v);
    return state;
}

// A state whose output is a block of n values ending in last (the others 0).
inline AutoMod::ModState::Ptr stateEndingIn (float last, int n = 64)
{
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    state->output.resize (n);
    state->setLastOutput (last);
    return state;
}

// Sets the shared sample rate for the scope of a test and puts the previous one back.
struct ScopedSharedRate
{
    explicit ScopedSharedRate (float rate)
        : shared (MySharedData::getInstance())
        , previous (shared->sampleRate.load())
        , previousDeviceRate (shared->deviceSetup.sampleRate)
    {
        shared->sampleRate = rate;
        if (rate <= 0.0f)
            shared->deviceSetup.sampleRate = 0.0;
    }
    ~ScopedSharedRate()
    {
        shared->sampleRate = previous;
        shared->deviceSetup.sampleRate = previousDeviceRate;
    }

    std::shared_ptr<MySharedData> shared;
    float previous;
    double previousDeviceRate;
};
// Runs fn while another thread holds lock (the locks are re-entrant: holding them here would not block).
template <typename Fn>
void whileHeldElsewhere (const juce::CriticalSection& lock, Fn&& fn)
{
    std::atomic<bool> held{false}, release{false};
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (lock);
            held = true;
            while (!release)
                std::this_thread::yield();
        });
    while (!held)
        std::this_thread::yield();
    fn();
    release = true;
    holder.join();
}
} // namespace ql::test
