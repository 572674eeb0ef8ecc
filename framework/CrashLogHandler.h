#pragma once

#include <juce_core/juce_core.h>

// Writes the crashing thread's stack trace to a file when the process receives a fatal signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS), then restores the actions that were installed before and raises
// the signal again, so that a host's own handler, the sanitizers and core dumps still see the crash.
//
// The log: first "build-id: <hex> <module>", the GNU build id of the module that holds this code (left out when
// it has none), then every frame, at most 128 from the top, each "<frame>: <module> + 0x<offset in the module>",
// followed by " (<symbol> + 0x<offset>)" when a dynamic symbol covers it, or "<frame>: 0x<address>" outside any
// module; lines joined by CR LF.
//
// Installed at most once per process, whatever the file; later calls do nothing and return false.
bool installCrashLogHandler (const juce::File& logFile);
