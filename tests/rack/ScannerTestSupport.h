#pragma once

#include "TestLocations.h"
#include "rack/CustomPluginScanner.h"
#include "support/ChildProcesses.h"
#include "rack/RackTestSupport.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace ql::test::rack
{
inline juce::File standaloneProgram()
{
    return juce::File (QL_STANDALONE_BINARY);
}

// <bundle>/Contents/x86_64-linux/Quillon.so
inline juce::File quillonVst3Bundle()
{
    return juce::File (QL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline juce::File crashPluginBundle()
{
    return juce::File (QL_TEST_CRASH_VST3);
}

inline juce::File hangPluginBundle()
{
    return juce::File (QL_TEST_HANG_VST3);
}

// Scanner children are the sanitized program: their leaks at exit would only change their exit code.
inline void childrenWithoutLeakDetection()
{
    setenv ("ASAN_OPTIONS", "halt_on_error=1:detect_leaks=0:detect_odr_violation=0", 1);
}

inline std::vector<int> scannerChildren()
{
    return childProcessesRunning (standaloneProgram());
}

// A scanner set to examine files in children of the built program.
inline void useChildProcesses (CustomPluginScanner& scanner, int timeLimitMs)
{
    childrenWithoutLeakDetection();
    scanner.setWorkerExecutable (standaloneProgram());
    scanner.setUsesChildProcess (true);
    scanner.setTimeLimitMs (timeLimitMs);
}

// One call of the scanner on a pool thread while this (the message) thread runs its loop, as the list window's
// scans do.
class ScanJob : public juce::ThreadPoolJob
{
public:
    ScanJob (CustomPluginScanner& s, juce::AudioPluginFormat& f, juce::String file)
        : juce::ThreadPoolJob ("scan"), scanner (s), format (f), identifier (std::move (file))
    {
    }

    JobStatus runJob() override
    {
        result = scanner.findPluginTypesFor (format, found, identifier);
        done = true;
        return jobHasFinished;
    }

    CustomPluginScanner& scanner;
    juce::AudioPluginFormat& format;
    const juce::String identifier;
    juce::OwnedArray<juce::PluginDescription> found;
    std::atomic<bool> result{false};
    std::atomic<bool> done{false};
};

// A coordinator of the test's own that records every reply and the loss of its child.
class RecordingCoordinator : public WorkerProcessCoordinator
{
public:
    ~RecordingCoordinator() override { killWorkerProcess(); }

    void handleMessageFromWorker (const juce::MemoryBlock& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        replies.push_back (message);
        changed.notify_all();
    }

    void handleConnectionLost() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        lost = true;
        changed.notify_all();
    }

    // Waits until the worker has connected (its first ping); false on time-out.
    bool waitUntilConnected (int ms = 120000)
    {
        return pumpUntil ([this] { return hasHeardFromWorker(); }, ms);
    }

    // Waits until `count` replies in all have arrived; false on time-out.
    bool waitForReplies (size_t count, int ms)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (ms), [&] { return replies.size() >= count; });
    }

    std::vector<juce::MemoryBlock> takeReplies()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::move (replies);
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<juce::MemoryBlock> replies;
    bool lost = false;
};

inline juce::MemoryBlock scanRequest (const juce::String& formatName, const juce::String& file)
{
    juce::MemoryOutputStream out;
    out.writeString (formatName);
    out.writeString (file);
    return out.getMemoryBlock();
}
} // namespace ql::test::rack
