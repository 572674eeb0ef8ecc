#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

// The window "Available Plugins": JUCE's plug-in list component over the shared known plug-in list, from which
// the user scans for plug-ins and manages the list. It keeps the shared state alive while it is open and deletes
// itself when closed (at shut-down at the latest).
class PluginListWindow : public juce::DocumentWindow, private juce::DeletedAtShutdown
{
public:
    explicit PluginListWindow (std::shared_ptr<MySharedData> sharedData);
    ~PluginListWindow() override;

    void closeButtonPressed() override;

    juce::PluginListComponent* getListComponent() const;

    // The dead man's pedal of scans: the file being examined is named there until it has been examined, so a
    // scan that brought the process down is blacklisted at the next start.
    static juce::File getCrashFile();

private:
    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
