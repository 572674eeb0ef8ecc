#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ql::test
{
// The processes that are children of this test process and run the given executable, by /proc: running ones by
// their command line, unreaped (zombie) ones by their short command name.
std::vector<int> childProcessesRunning (const juce::File& executable);

// Waits up to ms for the child to end and reaps it; its exit status (128 + signal when killed), or -1 while it
// still runs.
int waitForChildExit (int pid, int ms);

// Ends the child at the end of the scope when it still runs (SIGKILL), and reaps it, so that no test leaves a
// process behind even when it stops early. A child reaped before is left alone.
class ChildReaper
{
public:
    explicit ChildReaper (int childPid) : pid (childPid) {}
    ~ChildReaper();

private:
    const int pid;
    JUCE_DECLARE_NON_COPYABLE (ChildReaper)
};

// Runs a program to its end (started with posix_spawn, never a fork of this process) and returns what it wrote
// to standard output; exitCode receives its status (128 + signal when killed, -1 when it could not start).
// command is split at spaces.
juce::String runTool (const juce::String& command, int* exitCode = nullptr);
juce::String runTool (const juce::StringArray& arguments, int* exitCode = nullptr);
} // namespace ql::test

#include "framework/WorkerProcessCoordinator.h"

namespace ql::test
{
// Launches, through the coordinator, a stand-in child that only records the argument it was started with, so a
// worker inside this process can connect to the coordinator with that argument. The stand-in ends with this.
class RecordedWorkerArgument
{
public:
    RecordedWorkerArgument (WorkerProcessCoordinator& coordinator, const juce::String& processId,
                            int pingTimeoutMs = WorkerProcessCoordinator::defaultPingTimeoutMs);
    ~RecordedWorkerArgument();

    juce::String argument; // empty when the stand-in did not start

private:
    juce::File folder;
    int pid = -1;
};
} // namespace ql::test
