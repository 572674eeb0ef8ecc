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

// Runs one call on the pool and pumps the message loop until it returns.
Outcome scanOnPool (juce::ThreadPool& pool, CustomPluginScanner& scanner, juce::AudioPluginFormat& format,
                    const juce::File& file)
{
    auto* job = new ScanJob (scanner, format, file.getFullPathName());
    pool.addJob (job, false);
    EXPECT_TRUE (pumpUntil ([job] { return job->done.load(); }, 60000)) << file.getFullPathName();
    Outcome outcome{job->result.load(), job->found.size()};
    pool.removeJob (job, true, 10000);
    delete job;
    return outcome;
}
} // namespace

TEST (CustomPluginScanner, ACrashOrAHangEndsOnlyItsOwnFile)
{
    CustomPluginScanner scanner;
    useChildProcesses (scanner, 2000);
    juce::VST3PluginFormat format;
    juce::ThreadPool pool (1);

    struct Row
    {
        juce::File file;
        bool result;
        int types;
        int launches;
    };
    const Row rows[] = {
        {testPluginBundle(), true, 1, 1},
        {crashPluginBundle(), false, 0, 1},
        {testPluginBundle(), true, 1, 2},
        {hangPluginBundle(), false, 0, 2},
        {testPluginBundle(), true, 1, 3},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file.getFileName());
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

    auto* job = new ScanJob (scanner, format, hangPluginBundle().getFullPathName());
    pool.addJob (job, false);
    ASSERT_TRUE (pumpUntil ([] { return ! scannerChildren().empty(); }, 10000));
    pumpMessages (1500);
    EXPECT_FALSE (job->done.load());

    job->signalJobShouldExit();
    ASSERT_TRUE (pumpUntil ([job] { return job->done.load(); }, 10000));
    EXPECT_TRUE (job->result.load());
    EXPECT_EQ (job->found.size(), 0);
    EXPECT_TRUE (scannerChildren().empty());

    pool.removeJob (job, true, 10000);
    delete job;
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
