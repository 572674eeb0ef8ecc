#pragma once

#include "framework/SpawnProcess.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// The parent end of a connection to a worker process that runs a juce::ChildProcessWorker: the same command line
// ("--<id>:<pipe>") and the same messages (start, ping, quit) as juce::ChildProcessCoordinator, so the worker side
// is JUCE's. The difference is the start: JUCE forks and then builds the argument list in the forked copy, which
// allocates there; in a process with other threads running, that copy can stop forever on a lock another thread
// held at the fork (the sanitizers' allocator lock is one). Here the worker is started with posix_spawn, which
// runs nothing of this program between the split and the new program.
//
// The process is not reaped here: its id is given out so the owner can wait for it.
class WorkerProcessCoordinator
{
public:
    WorkerProcessCoordinator();
    // Subclasses call killWorkerProcess in their own destructor, while their callbacks can still be reached.
    virtual ~WorkerProcessCoordinator();

    // Starts executable with "--<processId>:<pipe>" and opens the pipe; returns at once. startAllowanceMs bounds
    // the wait for the worker to connect and send its first message (a loaded machine starts a large program
    // slowly); after that the worker is lost when nothing arrives for pingTimeoutMs. Messages sent before the
    // worker has connected wait for it up to startAllowanceMs: wait for hasHeardFromWorker first. False when the
    // program could not be started.
    bool launchWorkerProcess (const juce::File& executable, const juce::String& processId,
                              int pingTimeoutMs = defaultPingTimeoutMs, int startAllowanceMs = defaultStartAllowanceMs);

    // Tells the worker to quit and closes the connection; the loss is not reported. The process is left to end.
    void killWorkerProcess();

    bool sendMessageToWorker (const juce::MemoryBlock& message);

    // The process started last, or -1.
    int getWorkerProcessId() const noexcept { return workerPid.load(); }
    // True once the worker started last has sent anything (its pings start as soon as it is connected).
    bool hasHeardFromWorker() const noexcept;

    // On the connection's threads.
    virtual void handleMessageFromWorker (const juce::MemoryBlock&) {}
    virtual void handleConnectionLost() {}

    static constexpr int defaultPingTimeoutMs = 8000;
    static constexpr int defaultStartAllowanceMs = 120000;

private:
    class Connection;
    std::unique_ptr<Connection> connection;
    std::atomic<int> workerPid{-1};

    JUCE_DECLARE_NON_COPYABLE (WorkerProcessCoordinator)
};

