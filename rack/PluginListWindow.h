#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

// The window "Available Plugins": a plug-in list component on the shared known plug-in list. It keeps the
// shared state alive while it is open, deletes itself when closed and at shut-down at the latest.
class PluginListWindow : public juce::DocumentWindow, private juce::DeletedAtShutdown
{
public:
    explicit PluginListWindow (std::shared_ptr<MySharedData> sharedData);
    ~PluginListWindow() override;

    void closeButtonPressed() override;

private:
    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
