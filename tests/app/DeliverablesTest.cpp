// The two deliverables as a user or a host meets them: the VST3 plug-in loaded through JUCE's own
// hosting code, and the standalone program started as a real process under the test's X display.
#include "TestLocations.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "PerformerSet.h"
#include "app/QL_PluginStandaloneApp.h"
#include "framework/CommonConstants.h"
#include "support/AudioFixtures.h"
#include "support/ChildProcesses.h"
#include "support/ProcessorTestHelpers.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
juce::File vst3Bundle()
{
    // <bundle>/Contents/x86_64-linux/Quillon.so
    return juce::File (QL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::PluginDescription& descOut, double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3Bundle().getFullPathName());
    if (found.isEmpty())
        return nullptr;
    descOut = *found[0];
    juce::String error;
    auto instance = format.createInstanceFromDescription (descOut, rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}
} // namespace

TEST (Vst3Plugin, PublishesItsIdentityAndBuses)
{
    ASSERT_TRUE (vst3Bundle().isDirectory()) << vst3Bundle().getFullPathName();
    juce::PluginDescription desc;
    auto plugin = loadPlugin (desc, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (desc.name, "Quillon");
    EXPECT_EQ (desc.manufacturerName, "Pellowick Software");
    EXPECT_EQ (desc.version, "9.40");
    EXPECT_FALSE (desc.isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    ASSERT_GE (plugin->getBusCount (true), 1);
    ASSERT_GE (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Vinyl In");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Out");
}

TEST (Vst3Plugin, ProcessesNoiseAtEveryRateAndBlockSizeWithoutNonFiniteOutput)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int block : { 32, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            juce::PluginDescription desc;
            auto plugin = loadPlugin (desc, rate, block);
            ASSERT_NE (plugin, nullptr);

            ql::test::RenderSettings settings;
            settings.sampleRate = rate;
            settings.blockSize = block;
            settings.numBlocks = 200;
            settings.numChannels = 2;
            const auto out = ql::test::renderOffline (*plugin, ql::test::whiteNoise (7), settings);
            EXPECT_TRUE (ql::test::allFinite (out));
            plugin->releaseResources();
        }
    }
}

namespace
{
// Hands the plug-in a state and lets the host's message loop run while the plug-in applies it: the load runs
// on the plug-in's own threads and tells the host nothing when it ends, so the test gives it ample time.
void setStateAndLetItSettle (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    plugin.setStateInformation (block.getData(), (int)block.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5000);
}
} // namespace

TEST (Vst3Plugin, StateSurvivesARoundTripByteForByte)
{
    juce::PluginDescription desc;
    auto plugin = loadPlugin (desc, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock fresh;
    plugin->getStateInformation (fresh);
    ASSERT_GT (fresh.getSize(), 0u);

    // A loaded state, saved, loaded into a second instance and saved again, comes back unchanged.
    setStateAndLetItSettle (*plugin, fresh);
    juce::MemoryBlock first;
    plugin->getStateInformation (first);

    juce::PluginDescription desc2;
    auto second = loadPlugin (desc2, 48000.0, 512);
    ASSERT_NE (second, nullptr);
    setStateAndLetItSettle (*second, first);
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (first, again);
}

// A host reads a state back right after setting it (saving a project it just opened, duplicating a track): at
// 1, 10 and 100 ms after the set, finished loading or not, it gets the bytes it set.
TEST (Vst3Plugin, AStateSetIsTheStateReadBackAtAnyTimeAfter)
{
    juce::PluginDescription desc;
    auto source = loadPlugin (desc, 48000.0, 512);
    ASSERT_NE (source, nullptr);
    auto params = source->getParameters();
    ASSERT_GE (params.size(), 3);
    for (int i = 0; i < 3; ++i)
        params[i]->setValueNotifyingHost (params[i]->getValue() < 0.5f ? 0.9f : 0.1f);
    juce::MemoryBlock moved;
    source->getStateInformation (moved);

    auto target = loadPlugin (desc, 48000.0, 512);
    ASSERT_NE (target, nullptr);
    juce::MemoryBlock fresh;
    target->getStateInformation (fresh);
    ASSERT_NE (fresh, moved);

    for (const int ms : { 1, 10, 100 })
    {
        SCOPED_TRACE (juce::String (ms) + " ms");
        for (const auto* blob : { &moved, &fresh })
        {
            target->setStateInformation (blob->getData(), (int) blob->getSize());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
            juce::MemoryBlock got;
            target->getStateInformation (got);
            EXPECT_EQ (got, *blob) << (blob == &moved ? "the moved state" : "the fresh state");
        }
    }
}

namespace
{
// The host's view of every parameter: its name and normalised value.
std::vector<std::pair<juce::String, float>> hostParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<std::pair<juce::String, float>> values;
    for (auto* p : plugin.getParameters())
        values.push_back ({ p->getName (64), p->getValue() });
    return values;
}

juce::String describeDifferences (const std::vector<std::pair<juce::String, float>>& a,
                                  const std::vector<std::pair<juce::String, float>>& b)
{
    juce::String text;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::abs (a[i].second - b[i].second) > 1.0e-6f)
            text << a[i].first << ": " << a[i].second << " against " << b[i].second << "; ";
    return text;
}
} // namespace

TEST (Vst3Plugin, ARestoredInstanceShowsTheHostTheParametersOfItsSource)
{
    // A user's DAW: instance A plays for two seconds, its state goes into a new instance B (a duplicated track).
    juce::PluginDescription desc;
    auto a = loadPlugin (desc, 48000.0, 512);
    ASSERT_NE (a, nullptr);
    ql::test::RenderSettings settings;
    settings.numBlocks = 188; // 2 s
    ql::test::renderOffline (*a, ql::test::whiteNoise (3), settings);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    juce::MemoryBlock state;
    a->getStateInformation (state);
    juce::PluginDescription desc2;
    auto b = loadPlugin (desc2, 48000.0, 512);
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    a->setStateInformation (state.getData(), (int) state.getSize());

    // The loads end on the plug-ins' own threads: wait until the two agree, with a generous cap.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (describeDifferences (hostParameters (*a), hostParameters (*b)).isNotEmpty()
           && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (describeDifferences (hostParameters (*a), hostParameters (*b)), "");
}

namespace
{
// Runs the standalone program with `args` (spawned: a fork of this process could stop before it executes the
// program); returns its pid.
pid_t startStandalone (const std::vector<std::string>& args)
{
    // The audio back ends dlopen and unload their plug-ins; leaks inside them can't be attributed.
    setenv ("ASAN_OPTIONS", "halt_on_error=1:detect_leaks=0", 1);
    juce::StringArray arguments { QL_STANDALONE_BINARY };
    for (const auto& a : args)
        arguments.add (a);
    return spawnProcess (arguments, STDOUT_FILENO);
}

// True once the process has installed its own handler for the signal (JUCE installs SIGINT's when its
// message loop starts); until then the signal would simply kill it.
bool waitUntilCatchingInterrupt (pid_t pid, int ms, int signalNumber = SIGINT)
{
    for (int waited = 0; waited <= ms; waited += 50)
    {
        const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
        const auto caught = status.fromFirstOccurrenceOf ("SigCgt:", false, false).trim().upToFirstOccurrenceOf ("\n", false, false);
        if (caught.isNotEmpty() && (caught.getHexValue64() & (1ll << (signalNumber - 1))) != 0)
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

using ql::test::runTool;

// Titles of the top-level windows that the process `pid` has on the test's display, with their sizes.
juce::StringArray windowTitlesOf (pid_t pid, juce::Array<juce::Point<int>>* sizes = nullptr)
{
    juce::StringArray titles;
    for (auto line : juce::StringArray::fromLines (runTool ("xwininfo -root -children")))
    {
        line = line.trim();
        if (! line.startsWith ("0x") || ! line.contains ("\""))
            continue;
        const auto id = line.upToFirstOccurrenceOf (" ", false, false);
        const auto pidLine = runTool ("xprop -id " + id + " _NET_WM_PID");
        if (pidLine.fromLastOccurrenceOf ("=", false, false).trim().getIntValue() == (int) pid)
        {
            titles.add (line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
            if (sizes != nullptr)
            {
                const auto info = runTool ("xwininfo -id " + id);
                auto field = [&info] (const char* name)
                { return info.fromFirstOccurrenceOf (name, false, false).trim().getIntValue(); };
                sizes->add ({ field ("Width:"), field ("Height:") });
            }
        }
    }
    return titles;
}
} // namespace

TEST (StandaloneProgram, ShowsItsWindowKeepsRunningAndQuitsCleanly)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the test needs an X display (run under xvfb-run)";
    const pid_t pid = startStandalone ({});
    ASSERT_GT (pid, 0);
    const ql::test::ChildReaper reaper (pid);

    const auto settingsFile = settingsFolder().getChildFile ("Quillon.settings");
    const auto crashLog = userDataFolder().getChildFile ("crashLog");
    settingsFile.deleteFile();

    // The window may be mapped before its content has sized it: wait for the size too. The caps of the waits in
    // these tests are safety nets only: a loaded machine starts and ends the sanitized program slowly.
    bool sawWindow = false;
    juce::Point<int> windowSize;
    for (int i = 0; i < 1500 && (windowSize.x < 500 || windowSize.y < 200); ++i)
    {
        juce::Array<juce::Point<int>> sizes;
        const auto titles = windowTitlesOf (pid, &sizes);
        const auto index = titles.indexOf ("Quillon");
        if (index >= 0)
        {
            sawWindow = true;
            windowSize = sizes[index];
        }
        if (windowSize.x < 500 || windowSize.y < 200)
            juce::Thread::sleep (100);
    }
    EXPECT_TRUE (sawWindow);
    EXPECT_GE (windowSize.x, 500);
    EXPECT_GE (windowSize.y, 200);

    juce::Thread::sleep (2000);
    EXPECT_EQ (ql::test::waitForChildExit (pid, 0), -1) << "the program ended by itself";

    EXPECT_TRUE (waitUntilCatchingInterrupt (pid, 120000));
    kill (pid, SIGINT); // JUCE turns an interrupt into a normal application quit
    const int status = ql::test::waitForChildExit (pid, 120000);
    if (status == -1)
        kill (pid, SIGKILL);
    EXPECT_EQ (status, 0);
    EXPECT_TRUE (settingsFile.existsAsFile());
    EXPECT_FALSE (crashLog.exists());
}

TEST (StandaloneProgram, ALogOutOrAServiceStopQuitsAsTheCloseButtonDoes)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the test needs an X display (run under xvfb-run)";
    const auto settingsFile = settingsFolder().getChildFile ("Quillon.settings");
    for (const int signalNumber : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber == SIGTERM ? "SIGTERM" : "SIGHUP");
        settingsFile.deleteFile();
        const pid_t pid = startStandalone ({});
        ASSERT_GT (pid, 0);

        // The window is up once the program has finished starting; the signal is sent after that.
        bool sawWindow = false;
        for (int i = 0; i < 600 && ! sawWindow; ++i)
        {
            sawWindow = windowTitlesOf (pid).contains ("Quillon");
            if (! sawWindow)
                juce::Thread::sleep (100);
        }
        EXPECT_TRUE (sawWindow);
        EXPECT_TRUE (waitUntilCatchingInterrupt (pid, 60000, signalNumber));

        kill (pid, signalNumber);
        int status = ql::test::waitForChildExit (pid, 120000);
        if (status == -1)
        {
            kill (pid, SIGKILL);
            status = ql::test::waitForChildExit (pid, 120000);
        }
        EXPECT_EQ (status, 0) << "128 + signal means the signal killed it";
        EXPECT_TRUE (settingsFile.existsAsFile()) << "the settings were saved on the way out";
    }
}

namespace
{
// The program's main window on the test's display, once it is up with its content: its X window id and bounds.
struct ProgramWindow
{
    juce::String id;
    juce::Rectangle<int> bounds;
};

ProgramWindow waitForProgramWindow (pid_t pid)
{
    for (int i = 0; i < 1500; ++i)
    {
        for (auto line : juce::StringArray::fromLines (runTool ("xwininfo -root -children")))
        {
            line = line.trim();
            if (! line.startsWith ("0x") || ! line.contains ("\"Quillon\": (\"Quillon\""))
                continue;
            const auto id = line.upToFirstOccurrenceOf (" ", false, false);
            if (runTool ("xprop -id " + id + " _NET_WM_PID").fromLastOccurrenceOf ("=", false, false).trim().getIntValue() != (int) pid)
                continue;
            const auto info = runTool ("xwininfo -id " + id);
            auto field = [&info] (const char* name) { return info.fromFirstOccurrenceOf (name, false, false).trim().getIntValue(); };
            const juce::Rectangle<int> bounds (field ("Absolute upper-left X:"), field ("Absolute upper-left Y:"), field ("Width:"), field ("Height:"));
            if (bounds.getWidth() >= 500 && bounds.getHeight() >= 200)
                return { id, bounds };
        }
        juce::Thread::sleep (100);
    }
    return {};
}

// Quits the program as a user does, with its window's close button (the rightmost of the title bar's three), and
// waits for it to end; its exit status.
int quitWithTheCloseButton (pid_t pid, const ProgramWindow& window)
{
    const auto x = window.bounds.getRight() - 10, y = window.bounds.getY() + 10;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        runTool ("xdotool mousemove " + juce::String (x - 4) + " " + juce::String (y));
        runTool ("xdotool mousemove " + juce::String (x) + " " + juce::String (y) + " click 1");
        const int status = ql::test::waitForChildExit (pid, 6000);
        if (status != -1)
            return status;
    }
    kill (pid, SIGINT);
    return ql::test::waitForChildExit (pid, 120000);
}
} // namespace

// The real program keeps the performer's set: a set handed to it as its last one comes back whole after a quit with
// the close button, a restart and a quit by the system (as a log-out ends it), and a first start without any set
// leaves one for the next.
TEST (StandaloneProgram, KeepsTheSetAcrossQuitsAndRestarts)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the test needs an X display (run under xvfb-run)";
    ASSERT_EQ (runTool ("xdotool version").isEmpty(), false) << "the test drives the window with xdotool";
    const auto setFile = QL_PluginStandaloneApp::getSetFile();
    setFile.deleteFile();

    {
        SCOPED_TRACE ("first start, no set");
        const pid_t pid = startStandalone ({});
        ASSERT_GT (pid, 0);
        const ql::test::ChildReaper reaper (pid);
        const auto window = waitForProgramWindow (pid);
        ASSERT_TRUE (window.id.isNotEmpty());
        EXPECT_EQ (quitWithTheCloseButton (pid, window), 0);
        EXPECT_TRUE (setFile.existsAsFile());
    }

    // The set, built in an instrument of this process and handed to the program as its last set.
    const auto clip = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("program-set-clip.wav");
    ASSERT_TRUE (ql::test::writeAudioFixture (clip, ql::test::FixtureFormat::wav16, {}));
    ql::test::PerformerSet built;
    {
        auto processor = ql::test::rack::makeStandaloneMaster();
        ASSERT_TRUE (ql::test::settledSet (*processor));
        built = ql::test::buildPerformerSet (*processor, clip);
        ASSERT_EQ (built.clip, clip.getFullPathName());
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        ASSERT_TRUE (setFile.replaceWithData (state.getData(), state.getSize()));
    }

    // What the program left is read back by an instrument here, item by item.
    const auto storedSet = [&setFile]
    {
        juce::MemoryBlock state;
        EXPECT_TRUE (setFile.loadFileAsData (state));
        auto processor = ql::test::rack::makeStandaloneMaster();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        ql::test::pumpUntil ([&] { return ! processor->getSamplePlayer (0).getClipPath().isEmpty(); }, 30000);
        ql::test::settledSet (*processor);
        return ql::test::PerformerSet::of (*processor);
    };

    for (const bool closeButton : { true, false })
    {
        SCOPED_TRACE (closeButton ? "quit with the close button" : "quit by the system");
        const pid_t pid = startStandalone ({});
        ASSERT_GT (pid, 0);
        const ql::test::ChildReaper reaper (pid);
        const auto window = waitForProgramWindow (pid);
        ASSERT_TRUE (window.id.isNotEmpty());
        int status = -1;
        if (closeButton)
        {
            status = quitWithTheCloseButton (pid, window);
        }
        else
        {
            EXPECT_TRUE (waitUntilCatchingInterrupt (pid, 120000, SIGTERM));
            kill (pid, SIGTERM);
            status = ql::test::waitForChildExit (pid, 120000);
        }
        EXPECT_EQ (status, 0);
        EXPECT_EQ (storedSet(), built);
    }
    setFile.deleteFile();
    clip.deleteFile();
}

TEST (StandaloneProgram, AsScannerChildItAnswersOpensNoWindowAndQuitsWithItsCoordinator)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr);
    // Scanner children are the sanitized program: leaks at its exit would only change its exit code.
    setenv ("ASAN_OPTIONS", "halt_on_error=1:detect_leaks=0", 1);
    const juce::File program (QL_STANDALONE_BINARY);
    const auto crashLog = userDataFolder().getChildFile ("crashLog");
    const auto userFile = userDataFolder().getChildFile ("user");
    const auto pluginsFile = userDataFolder().getChildFile ("plugins.xml");

    struct Coordinator : public WorkerProcessCoordinator
    {
        ~Coordinator() override { killWorkerProcess(); }
        void handleMessageFromWorker (const juce::MemoryBlock&) override { ++replies; }
        std::atomic<int> replies{0};
    };
    auto coordinator = std::make_unique<Coordinator>();
    ASSERT_TRUE (coordinator->launchWorkerProcess (program, "QlScanner"));
    const pid_t pid = coordinator->getWorkerProcessId();
    ASSERT_GT (pid, 0);
    const ql::test::ChildReaper reaper (pid);
    // The request goes once the child is up; a loaded machine starts the sanitized program slowly.
    for (int i = 0; i < 2400 && ! coordinator->hasHeardFromWorker(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (coordinator->hasHeardFromWorker());

    juce::MemoryOutputStream request;
    request.writeString ("VST3");
    request.writeString (juce::File (QL_TEST_PLUGIN_VST3).getParentDirectory().getParentDirectory()
                             .getParentDirectory().getFullPathName());
    ASSERT_TRUE (coordinator->sendMessageToWorker (request.getMemoryBlock()));
    for (int i = 0; i < 6000 && coordinator->replies == 0; ++i)
        juce::Thread::sleep (50);
    EXPECT_EQ (coordinator->replies, 1);

    juce::Thread::sleep (500);
    EXPECT_TRUE (windowTitlesOf (pid).isEmpty());
    EXPECT_FALSE (userFile.exists());
    EXPECT_FALSE (pluginsFile.exists());
    EXPECT_FALSE (crashLog.exists());
    EXPECT_TRUE (settingsFolder().findChildFiles (juce::File::findFiles, false, "*.settings").isEmpty());

    coordinator.reset();
    const int status = ql::test::waitForChildExit (pid, 120000);
    if (status == -1)
        kill (pid, SIGKILL);
    EXPECT_EQ (status, 0);
    EXPECT_FALSE (crashLog.exists());
}

TEST (StandaloneProgram, AsScannerChildWithoutItsParentItQuits)
{
    const pid_t pid = startStandalone ({ "--QlScanner:ql-test-pipe" });
    ASSERT_GT (pid, 0);
    const ql::test::ChildReaper reaper (pid);
    const int status = ql::test::waitForChildExit (pid, 120000);
    if (status == -1)
        kill (pid, SIGKILL);
    EXPECT_EQ (status, 0);
    EXPECT_TRUE (windowTitlesOf (pid).isEmpty());
    EXPECT_FALSE (userDataFolder().getChildFile ("crashLog").exists());
}
