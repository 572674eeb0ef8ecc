// The standalone program's application object driven in process: the scanner child, a normal start on a
// machine without a sound card, and a start on a fake device type whose choice survives a restart.
#include "PerformerSet.h"
#include "app/QL_PluginStandaloneApp.h"
#include "deck/Turntable.h"
#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "app/QuillonProcessor.h"
#include "rack/PluginScannerWorker.h"
#include "support/AudioFixtures.h"
#include "support/ChildProcesses.h"
#include "support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using ql::test::FakeAudioDevice;

// One fake sound card, "Fake Device", driven from a thread of its own as a driver would.
std::unique_ptr<juce::AudioIODeviceType> makeFakeDeviceType()
{
    // A new object for each start, because addAudioDeviceType takes ownership and the type goes
    // with the device manager it was given to.
    return std::make_unique<ql::test::FakeAudioDeviceType> (juce::StringArray{"Fake Device"}, true);
}

// Runs the application object inside the test process, so process-wide state and queued messages
// have to be settled between one test and the next.
struct AppFixture : public ::testing::Test
{
    void TearDown() override
    {
        // This static belongs to the whole process: a wrapper type left in it would still be
        // reported by PluginHostType in later tests.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        // Messages still queued by the shut-down are delivered here rather than during the next
        // test.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    // Pumps the message loop for at most 200 turns of 20 ms, about four seconds, and stops as soon
    // as the condition holds. A timeout is not reported, so the caller must check the result with
    // expectations of its own.
    static void waitUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 200 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
};
} // namespace

TEST_F (AppFixture, ScannerChildBuildsNothing)
{
    // A real coordinator's argument: the worker connects, and nothing of the instrument is built, not even the
    // shared state.
    WorkerProcessCoordinator coordinator;
    ql::test::RecordedWorkerArgument recorded (coordinator, "QlScanner");
    ASSERT_TRUE (recorded.argument.startsWith ("--QlScanner:"));

    auto app = std::make_unique<QL_PluginStandaloneApp>();
    // The recorded argument stands in the place of the command line, which is what sends
    // initialise down the scanner's path.
    app->initialise (recorded.argument);
    EXPECT_NE (scannerWorker, nullptr);
    EXPECT_EQ (app->getProcessor(), nullptr);
    EXPECT_EQ (app->getWindow(), nullptr);
    // Asked with getInstanceIfAlive, since getInstance is how the other tests obtain the state and
    // could not show that there is none.
    EXPECT_EQ (MySharedData::getInstanceIfAlive(), nullptr);

    // The worker goes at shut-down, which touches nothing else.
    app->shutdown();
    // Checked before the application object is destroyed, so it is shutdown itself that must
    // release the worker.
    EXPECT_EQ (scannerWorker, nullptr);
    EXPECT_EQ (MySharedData::getInstanceIfAlive(), nullptr);
    app.reset();
}

TEST_F (AppFixture, NormalStartWithoutASoundCard)
{
    // Held for the whole test, so that the settings can still be read after the application has
    // shut down.
    auto shared = MySharedData::getInstance();
    auto app = std::make_unique<QL_PluginStandaloneApp>();
    EXPECT_EQ (app->getApplicationName(), "Quillon");
    EXPECT_EQ (app->getApplicationVersion(), "9.37");
    // An argument that is not the scanner's must lead to a normal start.
    app->initialise ("--unknown x");

    auto* processor = dynamic_cast<QuillonProcessor*> (app->getProcessor());
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (processor->isMasterProcessor());
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // Compares addresses: the processor has to use the shared play head itself, not one of its
    // own.
    EXPECT_EQ (processor->getPlayHead(), &shared->playHead);
    EXPECT_EQ (app->getApplicationVersion(), "9.37");

    auto* window = app->getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Quillon");
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    ASSERT_NE (window->getContentComponent(), nullptr);
    EXPECT_EQ (window->getContentComponent(), processor->getActiveEditor());
    EXPECT_GE (window->getWidth(), 500);
    EXPECT_GE (window->getHeight(), 200);
    EXPECT_TRUE (window->isVisible());

    // The device manager has no state XML until a setup has been chosen explicitly, so the test
    // asks first and then expects a saved property exactly when there was something to save. It
    // must be asked before the shut-down.
    const bool hasState = shared->getAudioDeviceManager()->createStateXml() != nullptr;
    app->shutdown();
    EXPECT_EQ (shared->getSettings ("Quillon").hasProperty ("audioDevice"), hasState);
    app.reset();
}

TEST_F (AppFixture, FakeDeviceDrivesTheProcessorAndItsChoiceSurvivesARestart)
{
    {
        auto shared = MySharedData::getInstance();
        // A device choice saved by an earlier run would decide the rate and block size expected
        // below.
        shared->changeSettings ("Quillon", [&] (juce::ValueTree& section) { section.removeProperty ("audioDevice", nullptr); });
        // The type has to be registered before initialise, which opens the device.
        shared->getAudioDeviceManager()->addAudioDeviceType (makeFakeDeviceType());

        auto app = std::make_unique<QL_PluginStandaloneApp>();
        app->initialise ({});
        auto* processor = dynamic_cast<QuillonProcessor*> (app->getProcessor());
        ASSERT_NE (processor, nullptr);
        auto* manager = shared->getAudioDeviceManager();
        ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);

        waitUntil ([&] { return FakeAudioDevice::blocksRun.load() > 2; });
        // The deck runs at twice the device's rate and block size: 44100 Hz and 512 samples give
        // 88200 and 1024, and the 48000 and 256 set below give 96000 and 512.
        EXPECT_DOUBLE_EQ (processor->getDeck().getSampleRate(), 88200.0);
        EXPECT_EQ (processor->getDeck().getBlockSize(), 1024);

        auto setup = manager->getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        // An empty string means success. The second argument marks the setup as the user's
        // explicit choice, which is what makes the manager keep it in its state XML.
        EXPECT_TRUE (manager->setAudioDeviceSetup (setup, true).isEmpty());
        // Read after the change, so the blocks waited for have run with the new setup.
        const int before = FakeAudioDevice::blocksRun.load();
        waitUntil ([&] { return FakeAudioDevice::blocksRun.load() > before + 2; });
        EXPECT_DOUBLE_EQ (processor->getDeck().getSampleRate(), 96000.0);
        EXPECT_EQ (processor->getDeck().getBlockSize(), 512);

        app->shutdown();
        EXPECT_TRUE (shared->getSettings ("Quillon").hasProperty ("audioDevice"));
        const int afterShutdown = FakeAudioDevice::blocksRun.load();
        // A block of 256 samples at 48000 Hz lasts about 5.3 ms, so a device still running at that
        // pace would count several blocks in these 50 ms.
        juce::Thread::sleep (50);
        EXPECT_EQ (FakeAudioDevice::blocksRun.load(), afterShutdown);
        app.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    // The shared state must really be gone, or the second start would find the old manager and
    // settings in memory and prove nothing about what was stored.
    ASSERT_EQ (MySharedData::getInstanceIfAlive(), nullptr);

    auto shared = MySharedData::getInstance();
    shared->getAudioDeviceManager()->addAudioDeviceType (makeFakeDeviceType());
    auto app = std::make_unique<QL_PluginStandaloneApp>();
    app->initialise ({});
    auto* device = shared->getAudioDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // Neither value is what the first start came up with, so they can only come from the saved
    // choice. The device is asked here, not the deck, so nothing is doubled.
    EXPECT_DOUBLE_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    app->shutdown();
    app.reset();
}

// The program keeps the performer's set across a quit and a restart, and loads its default preset only when it has
// no set (a set without a preset name too). The fake sound card runs, so the processor is prepared as on a stage.
TEST_F (AppFixture, TheSetSurvivesAQuitAndARestartAndKeepsTheDefaultPresetAway)
{
    const auto setFile = QL_PluginStandaloneApp::getSetFile();
    setFile.deleteFile();
    const auto defaultPreset = presetsFolder().getChildFile ("Quillon/User/Default.fx");
    ASSERT_TRUE (defaultPreset.getParentDirectory().createDirectory());
    ASSERT_TRUE (defaultPreset.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"Default\" "
                                                "product_name=\"Quillon\" product_version=\"9.37\"><asset/><Quillon>"
                                                "<Scratch value=\"0.25\"/></Quillon></Preset>"));
    const auto clip = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("set-clip.wav");
    ASSERT_TRUE (ql::test::writeAudioFixture (clip, ql::test::FixtureFormat::wav16, {}));

    // Drops the saved device choice so that each start opens the fake card afresh. The local
    // handle goes when this returns, so from then on the application object must keep the shared
    // state alive.
    const auto start = []
    {
        auto shared = MySharedData::getInstance();
        shared->changeSettings ("Quillon", [] (juce::ValueTree& section) { section.removeProperty ("audioDevice", nullptr); });
        shared->getAudioDeviceManager()->addAudioDeviceType (makeFakeDeviceType());
        auto app = std::make_unique<QL_PluginStandaloneApp>();
        app->initialise ({});
        return app;
    };
    // The application object's own quit would end this process's message loop: the quit is its shutdown.
    const auto stop = [] (std::unique_ptr<QL_PluginStandaloneApp>& app)
    {
        // Shutdown comes before destruction, and the loop then delivers what both have queued
        // before another start. Processor pointers taken from the application must not be used
        // after this.
        app->shutdown();
        app.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    };
    const auto presetNameIs = [] (QuillonProcessor& processor, const juce::String& name)
    { return ql::test::pumpUntil ([&] { return processor.getPresetName() == name; }, 30000); };

    // Lives outside the first run's block, because the restarted processor is compared with it.
    ql::test::PerformerSet built;
    {
        auto app = start();
        auto* processor = dynamic_cast<QuillonProcessor*> (app->getProcessor());
        ASSERT_NE (processor, nullptr);
        // No set yet: the default preset comes.
        EXPECT_TRUE (presetNameIs (*processor, "Default"));
        ASSERT_TRUE (ql::test::settledSet (*processor));
        built = ql::test::buildPerformerSet (*processor, clip);
        // Guards the comparison below: a set that was never built could equal one that was never
        // restored.
        ASSERT_EQ (built.clip, clip.getFullPathName());
        ASSERT_EQ (built.firstModulatorKind, 1);
        ASSERT_EQ (built.effectGainDb, -9.0f);
        stop (app);
    }
    // The file was deleted at the beginning, so this one was written by the run that has just
    // quit.
    ASSERT_TRUE (setFile.existsAsFile());

    // The order matters: the second round deletes the file that the first one restores from.
    for (const bool withSet : { true, false })
    {
        SCOPED_TRACE (withSet ? "restart with the set" : "restart without a set");
        // Deleted only now, since the quit at the end of the previous round can write the set
        // again.
        if (! withSet)
            setFile.deleteFile();
        auto app = start();
        auto* processor = dynamic_cast<QuillonProcessor*> (app->getProcessor());
        ASSERT_NE (processor, nullptr);
        if (withSet)
        {
            // Polled, because the set may still be loading when initialise returns.
            EXPECT_TRUE (ql::test::pumpUntil ([&] { return ql::test::PerformerSet::of (*processor) == built; }, 30000))
                << ql::test::PerformerSet::of (*processor);
            // The blocks run on: a default preset loaded at the start would have come by now. It does not.
            const int blocks = FakeAudioDevice::blocksRun.load();
            ASSERT_TRUE (ql::test::pumpUntil ([&] { return FakeAudioDevice::blocksRun.load() > blocks + 20; }, 30000));
            ASSERT_TRUE (ql::test::settledSet (*processor));
            // Compared a second time, so that a set which was reached only in passing and then
            // replaced does not count.
            EXPECT_EQ (ql::test::PerformerSet::of (*processor), built);
            EXPECT_NE (processor->getPresetName(), "Default");
        }
        else
        {
            EXPECT_TRUE (presetNameIs (*processor, "Default"));
        }
        stop (app);
    }
    // A default preset or set left on the disk would change what a later start loads.
    defaultPreset.deleteFile();
    setFile.deleteFile();
    clip.deleteFile();
}
