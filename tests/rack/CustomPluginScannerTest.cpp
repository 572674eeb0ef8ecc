// The scanner on its own: files examined in children of the built program from a pool thread while the
// message loop runs, a crashing and a hanging plug-in among them; and the in-process mode of the deliverables.
#include "rack/ScannerTestSupport.h"

using namespace ql::test::rack;

namespace
{
struct Outcome
{
    bool result = false;
    int types = 0;
};

// A scan job on the pool for the scope: at its end the job is told to stop, waited for and deleted, however the
// test left it.
struct PooledScan
{
    PooledScan (juce::ThreadPool& p, CustomPluginScanner& scanner, juce::AudioPluginFormat& format, const juce::File& file)
        : pool (p), job (std::make_unique<ScanJob> (scanner, format, file.getFullPathName()))
    {
        pool.addJob (job.get(), false);
    }
    ~PooledScan() { pool.removeJob (job.get(), true, -1); }

    juce::ThreadPool& pool;
    std::unique_ptr<ScanJob> job;
};

// The safety net of the waits below: far beyond any scan's time on a loaded machine.
constexpr int scanCapMs = 300000;

// Runs one call on the pool and pumps the message loop until it returns.
Outcome scanOnPool (juce::ThreadPool& pool, CustomPluginScanner& scanner, juce::AudioPluginFormat& format,
                    const juce::File& file)
{
    const PooledScan scan (pool, scanner, format, file);
    EXPECT_TRUE (pumpUntil ([&scan] { return scan.job->done.load(); }, scanCapMs)) << file.getFullPathName();
    return {scan.job->result.load(), scan.job->found.size()};
}
} // namespace

TEST (CustomPluginScanner, ACrashOrAHangEndsOnlyItsOwnFile)
{
    CustomPluginScanner scanner;
    useChildProcesses (scanner, CustomPluginScanner::defaultTimeLimitMs);
    juce::VST3PluginFormat format;
    juce::ThreadPool pool (1);

    // The hanging file runs over a short limit; the others get the default one, which no healthy file on a
    // loaded machine comes near.
    struct Row
    {
        juce::File file;
        int limitMs;
        bool result;
        int types;
        int launches;
    };
    const Row rows[] = {
        {testPluginBundle(), CustomPluginScanner::defaultTimeLimitMs, true, 1, 1},
        {crashPluginBundle(), CustomPluginScanner::defaultTimeLimitMs, false, 0, 1},
        {testPluginBundle(), CustomPluginScanner::defaultTimeLimitMs, true, 1, 2},
        {hangPluginBundle(), 2000, false, 0, 2},
        {testPluginBundle(), CustomPluginScanner::defaultTimeLimitMs, true, 1, 3},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file.getFileName());
        scanner.setTimeLimitMs (row.limitMs);
        const auto started = juce::Time::getMillisecondCounter();
        const auto outcome = scanOnPool (pool, scanner, format, row.file);
        EXPECT_EQ (outcome.result, row.result);
        EXPECT_EQ (outcome.types, row.types);
        EXPECT_EQ (scanner.getLaunchCountForTests(), row.launches);
        if (row.file == hangPluginBundle())
            EXPECT_GE (juce::Time::getMillisecondCounter() - started, 2000u);
    }

    EXPECT_FALSE (scannerChildren().empty());
    scanner.scanFinished();
    EXPECT_TRUE (scannerChildren().empty()) << "a scanner child is left, running or unreaped";
}

TEST (CustomPluginScanner, StoppingTheScanWhileAPluginHangsEndsItsChild)
{
    CustomPluginScanner scanner;
    useChildProcesses (scanner, 60000);
    juce::VST3PluginFormat format;
    juce::ThreadPool pool (1);

    const PooledScan scan (pool, scanner, format, hangPluginBundle());
    auto& job = *scan.job;
    ASSERT_TRUE (pumpUntil ([] { return ! scannerChildren().empty(); }, scanCapMs));
    pumpMessages (1500);
    EXPECT_FALSE (job.done.load());

    job.signalJobShouldExit();
    ASSERT_TRUE (pumpUntil ([&job] { return job.done.load(); }, scanCapMs));
    EXPECT_TRUE (job.result.load());
    EXPECT_EQ (job.found.size(), 0);
    EXPECT_TRUE (scannerChildren().empty());
}

TEST (CustomPluginScanner, AChildThatStartsSlowerThanThePingTimeOutStillExaminesItsFile)
{
    // On a loaded machine the sanitized program can take longer to come up than the connection's ping time-out.
    // The stand-in executable waits out more than that time-out before it becomes the program.
    const auto folder = juce::File::createTempFile ("slow-worker");
    ASSERT_TRUE (folder.createDirectory());
    const auto script = folder.getChildFile ("slow.sh");
    const auto pause = WorkerProcessCoordinator::defaultPingTimeoutMs / 1000 + 2;
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nsleep " + juce::String (pause) + "\nexec \""
                                             + standaloneProgram().getFullPathName() + "\" \"$@\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    {
        CustomPluginScanner scanner;
        useChildProcesses (scanner, CustomPluginScanner::defaultTimeLimitMs);
        scanner.setWorkerExecutable (script);
        juce::VST3PluginFormat format;
        juce::ThreadPool pool (1);

        const auto outcome = scanOnPool (pool, scanner, format, testPluginBundle());
        EXPECT_TRUE (outcome.result);
        EXPECT_EQ (outcome.types, 1);
        EXPECT_EQ (scanner.getLaunchCountForTests(), 1);
        scanner.scanFinished();
    }
    EXPECT_TRUE (scannerChildren().empty());
    folder.deleteRecursively();
}

TEST (CustomPluginScanner, InProcessModeLaunchesNothing)
{
    CustomPluginScanner scanner; // a test program is not the standalone one: in process by default
    juce::ThreadPool pool (1);

    juce::VST3PluginFormat vst3;
    const auto testPlugin = scanOnPool (pool, scanner, vst3, testPluginBundle());
    EXPECT_TRUE (testPlugin.result);
    EXPECT_EQ (testPlugin.types, 1);

#if JUCE_PLUGINHOST_VST
    juce::VSTPluginFormat vst;
    const auto dragonfly = scanOnPool (pool, scanner, vst, dragonflyPlateFile());
    EXPECT_TRUE (dragonfly.result);
    EXPECT_EQ (dragonfly.types, 1);
#endif

    scanner.scanFinished();
    EXPECT_EQ (scanner.getLaunchCountForTests(), 0);
}
