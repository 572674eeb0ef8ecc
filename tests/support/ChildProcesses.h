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
} // namespace ql::test

#include <juce_events/juce_events.h>

namespace ql::test
{
// Launches, through the coordinator, a stand-in child that only records the argument it was started with, so a
// worker inside this process can connect to the coordinator with that argument. The stand-in ends with this.
class RecordedWorkerArgument
{
public:
    RecordedWorkerArgument (juce::ChildProcessCoordinator& coordinator, const juce::String& processId);
    ~RecordedWorkerArgument();

    juce::String argument; // empty when the stand-in did not start

private:
    juce::File folder;
    int pid = -1;
};
} // namespace ql::test
