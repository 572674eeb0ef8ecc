/*
 * Launches a program without waiting for it: arguments, descriptor actions and signal attributes
 * are prepared first, then handed to one posix_spawnp call.
 */
#include "framework/SpawnProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

int spawnProcess (const juce::StringArray& arguments, int outputFd)
{
    if (arguments.isEmpty())
        return -1;

    // Everything the child needs is made here, before the split.
    std::vector<std::string> strings;
    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());
    // Pointers are taken only once strings is complete, since a growing vector may move its
    // elements.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // The child runs these in the order added: an outputFd of 7 is first copied onto descriptor 1,
    // then closed with everything from 3 up.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, outputFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else this process holds open (sockets, files, pipes that libraries opened without close-on-exec)
    // reaches the child.
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // An ignored signal and the blocked mask survive exec, so both are reset for the child.
    sigset_t defaults, none;
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const auto result = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    // A failed spawn returns an error number, so pid counts only on 0.
    return result == 0 ? (int) pid : -1;
}
