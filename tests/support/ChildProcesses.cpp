/*
 * Finds, waits for and ends the child processes of the test process, and runs helper programs to
 * collect their output. Children are found by reading /proc and are reaped with waitpid, which
 * hands out each exit status once, so whichever function reaps a child first is the one that
 * learns how it ended. Both runTool overloads end in the argument-list one, which reads a pipe to
 * its end before it waits. RecordedWorkerArgument has the coordinator launch a shell script in
 * place of a worker and picks up the argument through a file.
 */
#include "support/ChildProcesses.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace ql::test
{
namespace
{
// /proc files report a size of 0, so they are read until their end rather than by their size.
std::string readProcFile (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}
} // namespace

std::vector<int> childProcessesRunning (const juce::File& executable)
{
    std::vector<int> found;
    const auto self = std::to_string (getpid());
    // The kernel keeps the first 15 characters of the program's name.
    const auto path = executable.getFullPathName().toStdString();
    const auto shortName = executable.getFileName().substring (0, 15).toStdString();

    std::error_code error;
    // With the error_code overload, a /proc that cannot be opened gives an empty result instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto pid = entry.path().filename().string();
        if (pid.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        // stat: pid (name) state ppid ...
        const auto stat = readProcFile (juce::File (entry.path().string() + "/stat"));
        // The name may itself hold spaces or parentheses, so it runs from the first '(' to the
        // last ')': "12 (a) b) S 7" gives the name "a) b" and the parent 7. A process that
        // vanished since the listing reads as empty and is skipped.
        const auto open = stat.find ('('), close = stat.rfind (')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest (stat.substr (close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent != self)
            continue;

        const auto name = stat.substr (open + 1, close - open - 1);
        const auto cmdline = readProcFile (juce::File (entry.path().string() + "/cmdline"));
        // Arguments in cmdline are separated by NULs, so c_str() cuts it to the first one. A
        // zombie's cmdline is empty, which leaves only the name to match.
        if (std::string (cmdline.c_str()) == path || name == shortName)
            found.push_back (std::stoi (pid));
    }
    return found;
}

int waitForChildExit (int pid, int ms)
{
    // Polls at 0, 20, 40... up to and including ms, so 0 still checks once. A pid already reaped
    // elsewhere never matches and yields -1 after the full wait.
    for (int waited = 0; waited <= ms; waited += 20)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        juce::Thread::sleep (20);
    }
    return -1;
}
ChildReaper::~ChildReaper()
{
    if (pid <= 0)
        return;
    int status = 0;
    // 0: still running; -1: reaped before (the id may belong to someone else by now).
    if (waitpid (pid, &status, WNOHANG) != 0)
        return;
    kill (pid, SIGKILL);
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

juce::String runTool (const juce::String& command, int* exitCode)
{
    return runTool (juce::StringArray::fromTokens (command, " ", ""), exitCode);
}

juce::String runTool (const juce::StringArray& arguments, int* exitCode)
{
    if (exitCode != nullptr)
        *exitCode = -1;
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return {};
    const auto pid = spawnProcess (arguments, fds[1]);
    // While this process held a write end, read would never report the end of the output.
    close (fds[1]);
    juce::MemoryOutputStream output;
    char buffer[4096];
    // Drained before waitpid, because a child blocked on a full pipe would never exit.
    for (;;)
    {
        const auto got = read (fds[0], buffer, sizeof (buffer));
        if (got > 0)
            output.write (buffer, (size_t) got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    close (fds[0]);
    if (pid <= 0)
        return {};
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (exitCode != nullptr)
        *exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return output.toString();
}
} // namespace ql::test

namespace ql::test
{
RecordedWorkerArgument::RecordedWorkerArgument (WorkerProcessCoordinator& coordinator,
                                                const juce::String& processId, int pingTimeoutMs)
    : folder (juce::File::createTempFile ("worker-argument"))
{
    folder.createDirectory();
    const auto script = folder.getChildFile ("record.sh");
    const auto path = folder.getFullPathName();
    // The mv makes "arg" appear only once its content is complete. exec keeps the shell's pid, so
    // the destructor's kill reaches the sleep itself.
    script.replaceWithText ("#!/bin/sh\necho \"$1\" > \"" + path
                            + "/arg.tmp\"\nmv \"" + path + "/arg.tmp\" \"" + path + "/arg\"\nexec sleep 120\n",
                            false, false, "\n");
    script.setExecutePermission (true);

    if (! coordinator.launchWorkerProcess (script, processId, pingTimeoutMs))
        return;
    pid = coordinator.getWorkerProcessId();

    // A loaded machine may take long over a shell's start: wait for the file or for the stand-in's end.
    const auto argFile = folder.getChildFile ("arg");
    while (! argFile.exists())
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) != 0)
        {
            pid = -1; // ended (and reaped) without writing
            return;
        }
        juce::Thread::sleep (10);
    }
    argument = argFile.loadFileAsString().trim();
}

RecordedWorkerArgument::~RecordedWorkerArgument()
{
    if (pid > 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
    folder.deleteRecursively();
}
} // namespace ql::test
