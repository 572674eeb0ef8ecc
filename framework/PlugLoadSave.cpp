#include "framework/PlugLoadSave.h"

void stopThreadCooperatively (juce::Thread& thread, int timeOutMs)
{
    thread.signalThreadShouldExit();
    thread.notify();

    if (thread.waitForThreadToExit (timeOutMs))
        return;

    // Killing a thread here would leave the processor lock and the trees it was using broken; a job checks
    // threadShouldExit often, so it ends soon after the time-out.
    while (!thread.waitForThreadToExit (100))
        thread.signalThreadShouldExit();
}

InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& ownerProcessor)
    : juce::Thread ("Plug Load-Save Thread")
    , owner (ownerProcessor)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    stopCooperatively (10000);
}

void InternalPlugin::PlugLoadSave::stopCooperatively (int timeOutMs)
{
    stopThreadCooperatively (*this, timeOutMs);
}

void InternalPlugin::PlugLoadSave::endRunningJob (int stopTimeOutMs)
{
    if (! isThreadRunning())
        return;

    // A settings pass is let finish rather than cut, but one of its steps may be waiting for the message manager's
    // lock while the caller holds the message thread here (a chain growing its slots does): after the time-out it
    // is asked to stop like any other job, which ends that wait, so neither thread waits for the other for ever.
    if (jobKind.load() == settingsPass && waitForThreadToExit (stopTimeOutMs))
        return;
    stopCooperatively (stopTimeOutMs);
}

void InternalPlugin::PlugLoadSave::restart (int kind, juce::ValueTree tree, int stopTimeOutMs)
{
    endRunningJob (stopTimeOutMs);

    jobKind = kind;
    treeToLoad = tree;
    startThread();
}

void InternalPlugin::PlugLoadSave::run()
{
    if (jobKind.load() == sessionLoad)
    {
        owner.runSessionLoad (this, treeToLoad);
        if (! threadShouldExit())
            owner.markPendingSessionRestored (treeToLoad);
        return;
    }

    if (jobKind.load() != settingsPass)
        return;

    {
        const juce::ScopedLock lock (owner.getProcessorLock());
        if (threadShouldExit())
            return;
        owner.loadPluginSettings();
        if (! threadShouldExit())
            owner.takeSettingsBase();
    }

    owner.sendChangeMessage();
}
