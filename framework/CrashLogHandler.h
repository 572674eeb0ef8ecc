#pragma once

#include <juce_core/juce_core.h>

// Writes the crashing thread's stack trace to a file when the process receives a fatal signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS), then restores the actions that were installed before and raises
// the signal again, so that a host's own handler, the sanitizers and core dumps still see the crash.
//
// The log: one line per frame that resolves to a symbol, at most 128 frames from the top, each
// "<frame>: <module>: <symbol> + 0x<offset>" (the module part left out when unknown), lines joined by CR LF.
//
// Installed at most once per process, whatever the file; later calls do nothing and return false.
bool installCrashLogHandler (const juce::File& logFile);
