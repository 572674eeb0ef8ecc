#pragma once

#include <juce_core/juce_core.h>

// Starts a program with posix_spawn: arguments[0] is the executable (looked up on PATH when it holds no "/").
// Standard output goes to outputFd when it is 0 or more, else to /dev/null; standard input and error are kept,
// and no other descriptor of this process is open in the child. The child's SIGPIPE is set back to its default.
// The process id, or -1.
int spawnProcess (const juce::StringArray& arguments, int outputFd = -1);
