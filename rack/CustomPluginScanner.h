#pragma once

#include "framework/WorkerProcessCoordinator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// The known plug-in list's scanner. In the standalone program every file is examined in a child copy of the
// program (started with the scanner argument), so a plug-in that crashes or hangs while it is loaded takes only
// that child with it; in the plug-in deliverables the file is examined in process, on the calling thread.
//
// findPluginTypesFor blocks its thread until the child answers, is lost, runs over the time limit or the scan is
// told to stop. The coordinator's loss of a child can arrive through the message thread, so it must never be
// called there.
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    // The parent end of the connection to one scanner child.
    class Superprocess : public WorkerProcessCoordinator
    {
    public:
        explicit Superprocess (CustomPluginScanner& owner);
        ~Superprocess() override;

        void handleMessageFromWorker (const juce::MemoryBlock& message) override;
        void handleConnectionLost() override;

    private:
        CustomPluginScanner& owner;

        JUCE_DECLARE_NON_COPYABLE (Superprocess)
    };

    CustomPluginScanner();
    ~CustomPluginScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override;

    // The executable launched as the child: the program's own by default.
    void setWorkerExecutable (const juce::File& executable);
    // Whether files are examined in a child at all: by default only in the standalone program.
    void setUsesChildProcess (bool shouldUseChild);
    // How long one file may take in the child before the child is treated as lost. The time counts from the
    // request, which goes once the child is up: starting the program is not part of it.
    void setTimeLimitMs (int milliseconds);

    // How many children this scanner has launched so far.
    int getLaunchCountForTests() const noexcept { return launches.load(); }

    // The time limit when none is set.
    static constexpr int defaultTimeLimitMs = 60000;

private:
    void launchChild();
    // Deletes the connection (with the lock released: a loss reported meanwhile takes the lock), then makes
    // sure the child process is gone and reaped.
    void dropChild();
    void endChildProcess();
    bool childHasExited();

    std::unique_ptr<Superprocess> superprocess;
    std::mutex lock;
    std::condition_variable wakeUp;
    std::unique_ptr<juce::XmlElement> replyXml;
    bool replyReceived = false;
    bool workerLost = false;

    // Whole calls are serialised: requests of several scanning threads must not interleave on one child.
    std::mutex callMutex;
    juce::File workerExecutable;
    bool usesChildProcess;
    int timeLimitMs = defaultTimeLimitMs;
    std::atomic<int> launches{0};
    int childPid = -1; // the process launched last, until it is reaped

    JUCE_DECLARE_NON_COPYABLE (CustomPluginScanner)
};
