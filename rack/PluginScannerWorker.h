#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>

// The plug-in scanner's process id on a command line: a program started with "--QlScanner:<pipe>" is the
// scanner child.
inline constexpr const char* pluginScannerProcessId = "QlScanner";

// True when the command line carries the scanner argument: such a process is a scanner child and nothing else,
// whether or not its connection can be made.
bool isPluginScannerCommandLine (const juce::String& commandLine);

// The child end of the scanner connection. A request (format name, file) is handed to the child's message
// thread, where plug-ins expect to be loaded; the reply, a "LIST" of the types found, is sent from there, so the
// connection thread keeps answering pings while a slow plug-in is examined.
class PluginScannerWorker : public juce::ChildProcessWorker
{
public:
    PluginScannerWorker();
    ~PluginScannerWorker() override;

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    // The scan step: the first of this worker's formats named formatName examines the file.
    void findTypes (const juce::String& formatName, const juce::String& identifier,
                    juce::OwnedArray<juce::PluginDescription>& results);

private:
    class ParentWatch;

    void answer (const juce::String& formatName, const juce::String& identifier);

    std::mutex requestMutex;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<ParentWatch> parentWatch;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginScannerWorker)
    JUCE_DECLARE_NON_COPYABLE (PluginScannerWorker)
};

// The scanner child's one worker, for the life of the child; the application releases it at shut-down.
extern std::unique_ptr<PluginScannerWorker> scannerWorker;

// Called first by the standalone program: makes the worker and connects it to the parent named on the command
// line. True when connected (this process is then the scanner child and must build nothing of the instrument).
bool startPluginScannerWorker (const juce::String& commandLine);
