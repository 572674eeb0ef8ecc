#include "framework/PlugLoadSave.h"

#include "framework/MySharedData.h"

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

    // The settings pass's half on this thread only reads a file, and whatever would replace it waits for the
    // whole pass on its own: it is neither cut nor waited for.
    if (jobKind.load() == settingsPass)
        return;
    stopCooperatively (stopTimeOutMs);
}

void InternalPlugin::PlugLoadSave::restart (int kind, juce::ValueTree tree, int stopTimeOutMs)
{
    endRunningJob (stopTimeOutMs);
    // Nothing restarts the thread before the settings pass's reading half has handed over: at most its return from
    // run() is waited for here.
    stopCooperatively (stopTimeOutMs);

    jobKind = kind;
    treeToLoad = tree;
    ownerReference = &owner;
    startThread();
}

void InternalPlugin::PlugLoadSave::run()
{
    if (jobKind.load() == sessionLoad)
    {
        owner.runSessionLoad (this, treeToLoad);
        if (! threadShouldExit())
        {
            owner.markPendingSessionRestored (treeToLoad);
            owner.finishRestoreAfterPostedWork (requestsLoaded.load());
        }
        return;
    }

    if (jobKind.load() != settingsPass)
        return;

    // Reads the section's file (without keeping the section: a processor gone before its settings were applied
    // leaves no file behind), so that applying it on the message thread finds it read. Short and harmless, so it
    // runs to its end even when asked to stop: the message thread's half always follows.
    owner.sharedData->readSettingsSection (owner.getName());

    auto weakOwner = ownerReference;
    juce::MessageManager::callAsync (
        [weakOwner]
        {
            if (auto* processor = weakOwner.get())
                processor->finishSettingsPass();
        });
}
