#pragma once

#include "SharedDataTestSupport.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "modulation/ModulatorHost.h"
#include "framework/PlugLoadSave.h"
#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <atomic>

namespace ql::test
{
// A processor with a settable name and four parameters: "Cutoff" and "Res" travel with sessions, "Transport"
// (settingsMode 1) and "Zoom" (settingsMode 2) never do.
struct StateTestProcessor : public InternalPlugin, private juce::AudioProcessorListener
{
    explicit StateTestProcessor (const juce::String& processorName = "Test Synth") : name (processorName)
    {
        for (const auto* paramName : { "Cutoff", "Res", "Transport", "Zoom" })
            params.add (new MidiParam (paramName, juce::NormalisableRange<float> (0.0f, 1.0f)));
        params[2]->settingsMode = 1;
        params[3]->settingsMode = 2;
        registerParameters();

        API_Adaptor::from (getApi()).onPresetDownloadRequested = [this] (const juce::String& preset, const juce::String&, const juce::String&)
        {
            const juce::ScopedLock lock (requestLock);
            downloadRequests.add (preset);
        };
        addListener (this);
    }

    ~StateTestProcessor() override
    {
        stopReplies(); // a pass asks for the name
        removeListener (this);
        API_Adaptor::from (getApi()).onPresetDownloadRequested = nullptr;
    }

    const juce::String getName() const override { return name; }
    void prepareHook (double, int) override {}
    void processHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createUI() override { return new ColorShiftingComponent(); }

    MidiParam& param (int i) { return *params[i]; }
    AutoMod::Ptr modulator (int i) { return getModulatorHost().getModulators()[i]; }
    int numModulators() { return getModulatorHost().getModulators().size(); }

    juce::StringArray requests()
    {
        const juce::ScopedLock lock (requestLock);
        return downloadRequests;
    }

    // Restores a blob and pumps the message loop until the session load it starts has finished.
    bool restore (const juce::MemoryBlock& blob)
    {
        setStateInformation (blob.getData(), (int)blob.getSize());
        return settle();
    }

    // Runs what was posted to the message thread, then waits for the load-save job it started.
    bool settle()
    {
        pumpMessages (50);
        const bool ended = getLoadSaveThread().waitForThreadToExit (10000);
        pumpMessages (10);
        return ended;
    }

    bool restoreTree (const juce::ValueTree& root)
    {
        juce::MemoryOutputStream out;
        root.writeToStream (out);
        return restore (out.getMemoryBlock());
    }

    juce::String name;
    std::atomic<int> sessionLoads{0};
    std::atomic<bool> sawLatency{false}, sawParameterInfo{false}, sawProgram{false}, sawNonParameterState{false};

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details) override
    {
        if (details.latencyChanged)
        {
            sawLatency = true;
            sawParameterInfo = details.parameterInfoChanged;
            sawProgram = details.programChanged;
            sawNonParameterState = details.nonParameterStateChanged;
            ++sessionLoads;
        }
    }

    juce::CriticalSection requestLock;
    juce::StringArray downloadRequests;
};

// Every processor test runs with its own shared state, an empty user folder, an all-users presets folder of its
// own and the web service pointed at a closed local port, so no request leaves the machine.
class ProcessorStateTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        common = juce::File::createTempFile ("common-presets");
        common.createDirectory();
        setCommonPresetsFolderOverride (common);
        ASSERT_TRUE (API_Adaptor::setServiceBase ("http://127.0.0.1:9/"));
    }

    void TearDown() override
    {
        setCommonPresetsFolderOverride ({});
        common.deleteRecursively();
        juce::File::getSpecialLocation (juce::File::userDesktopDirectory).deleteRecursively();
        SharedDataTest::TearDown();
    }

    static juce::File writeFile (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    juce::File common;
};
} // namespace ql::test
