#pragma once

#include "framework/ObjectWithParamArray.h"
#include "web/API_Adaptor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MySharedData;

// The base of every audio processor: a plug-in instance that owns its parameter array and registers with the
// process-wide shared state when it becomes the master processor. The audio callback and the rest of the
// processor's services are added on top of this base.
class InternalPlugin : public juce::AudioPluginInstance, public ObjectWithParamArray
{
public:
    InternalPlugin();
    ~InternalPlugin() override;

    const juce::String getName() const override { return "Plugin"; }

    // Stores the flag; when true, registers with the shared state and marks every parameter of the list as a
    // master parameter.
    void setAsMasterProcessor (bool isMaster);
    bool isMasterProcessor() const noexcept { return isMaster; }

    std::shared_ptr<MySharedData> getSharedData() const { return sharedData; }

    // Called on every registered processor when the shared state's focused processor changes.
    virtual void focusedProcessorChanged() {}

    //==============================================================================
    // The machine-local settings: MIDI maps, inverted flags, settings-only parameter states, "Live",
    // arm-to-record and the quick-launch names. After loading, "settings" is the shared section named after the
    // processor; saving writes it to that section's file. Only a master processor runs these.
    virtual void loadPluginSettings();
    virtual void savePluginSettings();

    // On the master processor, the first time only: asks this processor's web client to report the start of a
    // usage session with the processor's name and version (the client itself reports once per process).
    void sendStartSessionOnce();
    bool hasSentStartSession() const noexcept { return startSessionSent; }
    // The version reported to the web service and shown in the processor's description.
    virtual float getPluginVersion() const { return 9.37f; }

    // "Live": "Enabled" becomes a momentary button coloured light blue, or a gold toggle again.
    void setLiveMode (bool live);

    MidiParam& getEnabledParam() noexcept { return *enabledParam; }
    MidiParam& getLiveParam() noexcept { return *liveParam; }
    API_Adaptor& getApi() noexcept { return api; }

    static constexpr int numQuickLaunchNames = 10;

    juce::ValueTree settings{"settings"};
    bool armToRec = false;
    juce::StringArray quickLaunchNames;

    void fillInPluginDescription (juce::PluginDescription& description) const override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor api;
    std::unique_ptr<MidiParam> enabledParam;
    std::unique_ptr<MidiParam> liveParam;
    bool isMaster = false;
    bool startSessionSent = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
