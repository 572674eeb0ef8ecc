#pragma once

#include "framework/InternalPlugin.h"

// The processor's load-save thread: runs one job per start. Kind 0 is the settings pass's reading half (the
// per-processor settings section from its file; the message thread applies it); kind 2 is the session load of
// the tree handed over.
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
    // Ends a running session load before another job starts. The settings pass's reading half is left to end on its
    // own: it only reads a file, and whatever comes after it waits for the whole pass (InternalPlugin).
    void endRunningJob (int stopTimeOutMs);
    // Ends a running job, then starts the given one.
    void restart (int kind, juce::ValueTree tree, int stopTimeOutMs);

    std::atomic<int> jobKind{sessionLoad};
    juce::ValueTree treeToLoad;
    // The owner's count of handed-over sessions when the session load started: the load restores them all.
    std::atomic<int> requestsLoaded{0};

private:
    InternalPlugin& owner;
    // Made on the message thread (a weak reference's shared part is made by whichever thread asks first).
    juce::WeakReference<InternalPlugin> ownerReference;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugLoadSave)
};

// Stops a thread the cooperative way: signal, wait the time-out, and keep waiting when it still runs.
void stopThreadCooperatively (juce::Thread& thread, int timeOutMs);
