#include "SharedDataTestSupport.h"

#include "framework/SafeValueTreeReader.h"

using ql::test::pumpUntil;
using ql::test::SharedDataTest;

namespace
{
// A device that opens at once and runs no thread.
class FakeDevice : public juce::AudioIODevice
{
public:
    explicit FakeDevice (const juce::String& name) : juce::AudioIODevice (name, "Fake") {}
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {"L", "R"}; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256, 512}; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int bufferSize) override
    {
        inputs = ins;
        outputs = outs;
        sampleRate = rate > 0 ? rate : 44100.0;
        blockSize = bufferSize > 0 ? bufferSize : 512;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger inputs, outputs;
    double sampleRate = 0;
    int blockSize = 0;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    explicit FakeDeviceType (juce::StringArray names) : juce::AudioIODeviceType ("Fake"), devices (std::move (names)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return devices; }
    int getDefaultDeviceIndex (bool) const override { return devices.isEmpty() ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? devices.indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        return devices.contains (name) ? new FakeDevice (name) : nullptr;
    }

private:
    juce::StringArray devices;
};

juce::AudioDeviceManager& addFakeDevices (MySharedData& shared, juce::StringArray names = {"Dev A", "Dev B"})
{
    auto& manager = *shared.getAudioDeviceManager();
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (std::move (names)));
    return manager;
}

juce::File programSectionFile()
{
    return settingsFolder().getChildFile ("Quillon.settings");
}

// Chooses "Dev B" explicitly, which creates the state to store.
void chooseSecondDevice (juce::AudioDeviceManager& manager)
{
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "Dev B";
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
}
} // namespace

TEST_F (SharedDataTest, DefaultDeviceWithoutSavedState)
{
    auto shared = MySharedData::getInstance();
    auto& manager = addFakeDevices (*shared);

    EXPECT_FALSE (shared->settingsReady);
    EXPECT_FALSE (shared->initAudioDevice (2, 2));
    EXPECT_TRUE (shared->settingsReady);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Dev A");
}

TEST_F (SharedDataTest, ChosenDeviceIsStoredAndRestored)
{
    {
        auto shared = MySharedData::getInstance();
        auto& manager = addFakeDevices (*shared);
        EXPECT_FALSE (shared->initAudioDevice (2, 2));
        chooseSecondDevice (manager);

        ASSERT_TRUE (pumpUntil (
            [] { return SafeValueTreeReader::readFromFile (programSectionFile()).hasProperty ("audioDevice"); }));
        const auto stored = SafeValueTreeReader::readFromFile (programSectionFile());
        EXPECT_TRUE (stored.hasType ("Quillon"));
        auto xml = juce::parseXML (stored["audioDevice"].toString());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
        EXPECT_EQ (shared->getSettings ("Quillon")["audioDevice"], stored["audioDevice"]);
    }

    auto rebuilt = MySharedData::getInstance();
    auto& manager = addFakeDevices (*rebuilt);
    EXPECT_TRUE (rebuilt->initAudioDevice (2, 2));
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Dev B");
}

TEST_F (SharedDataTest, UnreadableDeviceStateOpensTheDefault)
{
    auto shared = MySharedData::getInstance();
    shared->getSettings ("Quillon").setProperty ("audioDevice", "not xml", nullptr);
    auto& manager = addFakeDevices (*shared);

    EXPECT_FALSE (shared->initAudioDevice (2, 2));
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Dev A");
}

TEST_F (SharedDataTest, NoDeviceAtAllIsNotACrash)
{
    auto shared = MySharedData::getInstance();
    auto& manager = addFakeDevices (*shared, {});

    EXPECT_FALSE (shared->initAudioDevice (2, 2));
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (shared->settingsReady);
}
