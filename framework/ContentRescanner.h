#pragma once

#include "framework/InternalPlugin.h"

#include <atomic>

// The developer's maintenance thread of a processor: refreshes the store records of presets, saves and uploads
// them again, loads every preset of a pack from the store and exports packs with their audio into zipped
// installers on the desktop. It waits for the processor to finish loading, saving and downloading between
// steps, and checks its exit request in every wait.
class InternalPlugin::Preset_Scanner : public juce::Thread
{
public:
    explicit Preset_Scanner (InternalPlugin& owner);
    ~Preset_Scanner() override;

    void run() override;

    void refreshAllPresets();
    void downloadPackPresets();
    void exportPreset (const juce::String& presetName);
    void exportAllPacks();
    void zipPackInstallers();
    void loadPresetAndWait (const juce::String& presetName);
    void savePresetAndUpload (bool upload);

    std::atomic<int> mode{0};
    std::atomic<bool> working{false};

    const juce::File brokenClipList;
    const juce::File packInstallers;

private:
    // Polls until the owner is neither busy nor saving; false when the thread is asked to exit.
    bool waitForOwner (int pollMs = 30);
    // Steps 2 to 4 of a load: wait for the owner to start loading, to finish, then for everything to settle.
    void waitForLoadToSettle();
    juce::File installerRoot() const;

    InternalPlugin& owner;
    std::unique_ptr<WebClient> api;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preset_Scanner)
};
