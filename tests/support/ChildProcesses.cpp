#include "support/ChildProcesses.h"

#include <csignal>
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
    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto pid = entry.path().filename().string();
        if (pid.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        // stat: pid (name) state ppid ...
        const auto stat = readProcFile (juce::File (entry.path().string() + "/stat"));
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
        if (std::string (cmdline.c_str()) == path || name == shortName)
            found.push_back (std::stoi (pid));
    }
    return found;
}

int waitForChildExit (int pid, int ms)
{
    for (int waited = 0; waited <= ms; waited += 20)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        juce::Thread::sleep (20);
    }
    return -1;
}
} // namespace ql::test

namespace ql::test
{
RecordedWorkerArgument::RecordedWorkerArgument (juce::ChildProcessCoordinator& coordinator,
                                                const juce::String& processId)
    : folder (juce::File::createTempFile ("worker-argument"))
{
    folder.createDirectory();
    const auto script = folder.getChildFile ("record.sh");
    const auto path = folder.getFullPathName();
    script.replaceWithText ("#!/bin/sh\necho \"$$\" > \"" + path + "/pid\"\necho \"$1\" > \"" + path
                            + "/arg.tmp\"\nmv \"" + path + "/arg.tmp\" \"" + path + "/arg\"\nexec sleep 120\n",
                            false, false, "\n");
    script.setExecutePermission (true);

    if (! coordinator.launchWorkerProcess (script, processId, 0, 0))
        return;

    const auto argFile = folder.getChildFile ("arg");
    for (int waited = 0; waited < 10000 && ! argFile.exists(); waited += 10)
        juce::Thread::sleep (10);
    argument = argFile.loadFileAsString().trim();
    pid = folder.getChildFile ("pid").loadFileAsString().trim().getIntValue();
}

RecordedWorkerArgument::~RecordedWorkerArgument()
{
    if (pid > 0)
    {
        kill (pid, SIGKILL);
        waitForChildExit (pid, 5000);
    }
    folder.deleteRecursively();
}
} // namespace ql::test
