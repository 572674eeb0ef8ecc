#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <utility>

namespace ql::test
{
// A sound card for tests: stereo out, inputs as named (stereo "L", "R" unless told), 44.1/48 kHz, 256/512-sample
// blocks. It opens at once; the inputs in inactiveInputs never become active. With a driver thread it calls its
// callback every few milliseconds with silent input, as a real driver would, otherwise it only announces start
// and stop.
class FakeAudioDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    FakeAudioDevice (const juce::String& name, bool runsDriverThread, juce::StringArray inputs = { "L", "R" },
                     juce::BigInteger inactive = {})
        : juce::AudioIODevice (name, "Fake"), juce::Thread ("fake audio"), threaded (runsDriverThread),
          inputNames (std::move (inputs)), inactiveInputs (std::move (inactive))
    {
    }
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return inputNames; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256, 512}; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int block) override
    {
        inputs = ins;
        inputs.setRange (inputNames.size(), juce::jmax (0, inputs.getHighestBit() + 1 - inputNames.size()), false);
        for (int i = 0; i < inputNames.size(); ++i)
            if (inactiveInputs[i])
                inputs.clearBit (i);
        outputs = outs;
        sampleRate = rate > 0.0 ? rate : 44100.0;
        bufferSize = block > 0 ? block : 512;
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
        if (newCallback == nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        if (threaded)
            startThread();
    }

    void stop() override
    {
        if (threaded)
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

    // Blocks run by every driver thread of the process so far.
    static inline std::atomic<int> blocksRun{0};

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

    const bool threaded;
    const juce::StringArray inputNames;
    const juce::BigInteger inactiveInputs;
    juce::BigInteger inputs, outputs;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool opened = false;
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
};

// A device type listing the given fake devices; the first is the default. Devices it creates from now on get the
// input names and inactive inputs set here.
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType (juce::StringArray names, bool runDriverThreads)
        : juce::AudioIODeviceType ("Fake"), devices (std::move (names)), threaded (runDriverThreads)
    {
    }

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
        return devices.contains (name) ? new FakeAudioDevice (name, threaded, inputNames, inactiveInputs) : nullptr;
    }

    juce::StringArray inputNames { "L", "R" };
    juce::BigInteger inactiveInputs;

private:
    juce::StringArray devices;
    const bool threaded;
};
} // namespace ql::test
