#pragma once

#include "framework/InternalPlugin.h"

// The processor's load-save thread: runs one job per start. Kind 0 is the settings pass (the per-processor
// settings, then the processor's change message); kind 2 is the session load of the tree handed over.
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    enum JobKind
    {
        settingsPass = 0,
        sessionLoad = 2
    };

    explicit PlugLoadSave (InternalPlugin& owner);
    ~PlugLoadSave() override;

    void run() override;

    // Signals the thread to stop and waits for it; a job that overruns the time-out is waited for until it
    // ends, never killed.
    void stopCooperatively (int timeOutMs);
    // Ends a running job before another starts: a session load is stopped, a settings pass (short, and run once
    // per instance) is waited for instead of being cut.
    void endRunningJob (int stopTimeOutMs);
    // Ends a running job, then starts the given one.
    void restart (int kind, juce::ValueTree tree, int stopTimeOutMs);

    std::atomic<int> jobKind{sessionLoad};
    juce::ValueTree treeToLoad;

private:
    InternalPlugin& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugLoadSave)
};

// Stops a thread the cooperative way: signal, wait the time-out, and keep waiting when it still runs.
void stopThreadCooperatively (juce::Thread& thread, int timeOutMs);
