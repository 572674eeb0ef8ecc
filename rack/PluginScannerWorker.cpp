#include "rack/PluginScannerWorker.h"

bool startPluginScannerWorker (const juce::String& commandLine)
{
    return commandLine.contains (pluginScannerProcessId);
}
