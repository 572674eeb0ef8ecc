// The standalone program's application object driven in process: the scanner child, a normal start on a
// machine without a sound card, and a start on a fake device type whose choice survives a restart.
#include "app/QL_PluginStandaloneApp.h"
#include "deck/Turntable.h"
#include "framework/MySharedData.h"
#include "framework/QuillonProcessor.h"
#include "rack/PluginScannerWorker.h"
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
    return std::make_unique<ql::test::FakeAudioDeviceType> (juce::StringArray{"Fake Device"}, true);
}

struct AppFixture : public ::testing::Test
{
    void TearDown() override
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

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
    app->initialise (recorded.argument);
    EXPECT_NE (scannerWorker, nullptr);
    EXPECT_EQ (app->getProcessor(), nullptr);
    EXPECT_EQ (app->getWindow(), nullptr);
    EXPECT_EQ (MySharedData::getInstanceIfAlive(), nullptr);

    // The worker goes at shut-down, which touches nothing else.
    app->shutdown();
    EXPECT_EQ (scannerWorker, nullptr);
    EXPECT_EQ (MySharedData::getInstanceIfAlive(), nullptr);
    app.reset();
}

TEST_F (AppFixture, NormalStartWithoutASoundCard)
{
    auto shared = MySharedData::getInstance();
    auto app = std::make_unique<QL_PluginStandaloneApp>();
    EXPECT_EQ (app->getApplicationName(), "Quillon");
    EXPECT_EQ (app->getApplicationVersion(), "9.37");
    app->initialise ("--unknown x");

    auto* processor = dynamic_cast<QuillonProcessor*> (app->getProcessor());
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (processor->isMasterProcessor());
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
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

    const bool hasState = shared->getAudioDeviceManager()->createStateXml() != nullptr;
    app->shutdown();
    EXPECT_EQ (shared->getSettings ("Quillon").hasProperty ("audioDevice"), hasState);
    app.reset();
}

TEST_F (AppFixture, FakeDeviceDrivesTheProcessorAndItsChoiceSurvivesARestart)
{
    {
        auto shared = MySharedData::getInstance();
        shared->getSettings ("Quillon").removeProperty ("audioDevice", nullptr);
        shared->getAudioDeviceManager()->addAudioDeviceType (makeFakeDeviceType());

        auto app = std::make_unique<QL_PluginStandaloneApp>();
        app->initialise ({});
        auto* processor = dynamic_cast<QuillonProcessor*> (app->getProcessor());
        ASSERT_NE (processor, nullptr);
        auto* manager = shared->getAudioDeviceManager();
        ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);

        waitUntil ([&] { return FakeAudioDevice::blocksRun.load() > 2; });
        EXPECT_DOUBLE_EQ (processor->getDeck().getSampleRate(), 88200.0);
        EXPECT_EQ (processor->getDeck().getBlockSize(), 1024);

        auto setup = manager->getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        EXPECT_TRUE (manager->setAudioDeviceSetup (setup, true).isEmpty());
        const int before = FakeAudioDevice::blocksRun.load();
        waitUntil ([&] { return FakeAudioDevice::blocksRun.load() > before + 2; });
        EXPECT_DOUBLE_EQ (processor->getDeck().getSampleRate(), 96000.0);
        EXPECT_EQ (processor->getDeck().getBlockSize(), 512);

        app->shutdown();
        EXPECT_TRUE (shared->getSettings ("Quillon").hasProperty ("audioDevice"));
        const int afterShutdown = FakeAudioDevice::blocksRun.load();
        juce::Thread::sleep (50);
        EXPECT_EQ (FakeAudioDevice::blocksRun.load(), afterShutdown);
        app.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    ASSERT_EQ (MySharedData::getInstanceIfAlive(), nullptr);

    auto shared = MySharedData::getInstance();
    shared->getAudioDeviceManager()->addAudioDeviceType (makeFakeDeviceType());
    auto app = std::make_unique<QL_PluginStandaloneApp>();
    app->initialise ({});
    auto* device = shared->getAudioDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_DOUBLE_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    app->shutdown();
    app.reset();
}
