#pragma once

#include <juce_core/juce_core.h>

// The plug-in scanner's process id on a command line: a program started with it is the scanner child.
inline constexpr const char* pluginScannerProcessId = "QlScanner";

// Called first by the standalone program: true when the command line carries the scanner id, in which case the
// program is the scanner child and must build nothing of the instrument. The child's worker itself comes with
// the out-of-process scanning of the effects rack.
bool startPluginScannerWorker (const juce::String& commandLine);
