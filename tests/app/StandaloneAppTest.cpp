// The standalone program's application object driven in process: the scanner child, a normal start on a
// machine without a sound card, and a start on a fake device type whose choice survives a restart.
#include "app/QL_PluginStandaloneApp.h"
#include "deck/Turntable.h"
#include "framework/MySharedData.h"
#include "framework/QuillonProcessor.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// A device that calls its callback from a thread of its own, as a sound card's driver would.
class FakeDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    FakeDevice() : juce::AudioIODevice ("Fake Device", "Fake"), juce::Thread ("fake audio") {}
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "L", "R" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int block) override
    {
        inputs = ins;
        outputs = outs;
        sampleRate = rate > 0.0 ? rate : 44100.0;
        bufferSize = block > 0 ? block : 512;
        isOpenFlag = true;
        return {};
    }
    void close() override
    {
        stop();
        isOpenFlag = false;
    }
    bool isOpen() override { return isOpenFlag; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        startThread();
    }
    void stop() override
    {
        stopThread (2000);
        if (auto* old = callback.exchange (nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    static inline std::atomic<int> blocksRun { 0 };

private:
    void run() override
    {
        juce::AudioBuffer<float> in (2, bufferSize), out (2, bufferSize);
        in.clear();
        while (! threadShouldExit())
        {
            if (auto* cb = callback.load())
            {
                cb->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2,
                                                      bufferSize, {});
                ++blocksRun;
            }
            wait (5);
        }
    }

    juce::BigInteger inputs, outputs;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool isOpenFlag = false;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType() : juce::AudioIODeviceType ("Fake") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Fake Device" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new FakeDevice(); }
};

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
    auto app = std::make_unique<QL_PluginStandaloneApp>();
    app->initialise ("--QlScanner:pipe0");
    EXPECT_EQ (app->getProcessor(), nullptr);
    EXPECT_EQ (app->getWindow(), nullptr);
    EXPECT_EQ (MySharedData::getInstance()->getAudioDeviceManager()->getCurrentAudioDevice(), nullptr);
    app->shutdown();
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
        shared->getAudioDeviceManager()->addAudioDeviceType (std::make_unique<FakeDeviceType>());

        auto app = std::make_unique<QL_PluginStandaloneApp>();
        app->initialise ({});
        auto* processor = dynamic_cast<QuillonProcessor*> (app->getProcessor());
        ASSERT_NE (processor, nullptr);
        auto* manager = shared->getAudioDeviceManager();
        ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);

        waitUntil ([&] { return FakeDevice::blocksRun.load() > 2; });
        EXPECT_DOUBLE_EQ (processor->getDeck().getSampleRate(), 88200.0);
        EXPECT_EQ (processor->getDeck().getBlockSize(), 1024);

        auto setup = manager->getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        EXPECT_TRUE (manager->setAudioDeviceSetup (setup, true).isEmpty());
        const int before = FakeDevice::blocksRun.load();
        waitUntil ([&] { return FakeDevice::blocksRun.load() > before + 2; });
        EXPECT_DOUBLE_EQ (processor->getDeck().getSampleRate(), 96000.0);
        EXPECT_EQ (processor->getDeck().getBlockSize(), 512);

        app->shutdown();
        EXPECT_TRUE (shared->getSettings ("Quillon").hasProperty ("audioDevice"));
        const int afterShutdown = FakeDevice::blocksRun.load();
        juce::Thread::sleep (50);
        EXPECT_EQ (FakeDevice::blocksRun.load(), afterShutdown);
        app.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    ASSERT_EQ (MySharedData::getInstanceIfAlive(), nullptr);

    auto shared = MySharedData::getInstance();
    shared->getAudioDeviceManager()->addAudioDeviceType (std::make_unique<FakeDeviceType>());
    auto app = std::make_unique<QL_PluginStandaloneApp>();
    app->initialise ({});
    auto* device = shared->getAudioDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_DOUBLE_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    app->shutdown();
    app.reset();
}
