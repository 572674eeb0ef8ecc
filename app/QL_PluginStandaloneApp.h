#pragma once

#include "app/QuitSignalWatcher.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class InternalPlugin;
class MySharedData;

// The standalone program's window: JUCE-drawn title bar, resizable without a corner resizer, the processor's
// editor as its content (the window follows the content's size); the close button asks the application to quit.
class QL_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    QL_Plugin_Standalone_Window (InternalPlugin& processor, std::shared_ptr<MySharedData> sharedData);
    ~QL_Plugin_Standalone_Window() override;

    void closeButtonPressed() override;
    void paint (juce::Graphics& g) override;

private:
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QL_Plugin_Standalone_Window)
};

// The standalone program: opens the audio and MIDI devices through the shared state, plays the main processor
// through an AudioProcessorPlayer and shows its editor in a window. Started with the plug-in scanner's id on its
// command line it builds nothing and only serves as the scanner child.
class QL_PluginStandaloneApp : public juce::JUCEApplication, public juce::ChangeListener
{
public:
    QL_PluginStandaloneApp();
    ~QL_PluginStandaloneApp() override;

    const juce::String getApplicationName() override { return "Quillon"; }
    // The processor's version with two decimals; the same text before the processor exists.
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // The device manager announced a change: refresh the shared set-up copy and follow the MIDI input selection.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The set kept from one run of the program to the next: the processor's whole state (players and their
    // clips, chains, modulators, parameters) as a host would store it, written at every quit and given back to
    // the processor at the next start, before anything plays. Without one the processor loads its default preset.
    static juce::File getSetFile();

    InternalPlugin* getProcessor() const noexcept { return processor.get(); }
    QL_Plugin_Standalone_Window* getWindow() const noexcept { return window.get(); }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }

private:
    void updateMidiInputCallbacks();
    void restoreSet();
    void saveSet();

    // Declaration order is destruction order reversed: shared data, player, window (editor first), processor.
    // The shared state is taken only by an ordinary start, never by the scanner child.
    std::unique_ptr<InternalPlugin> processor;
    std::unique_ptr<QL_Plugin_Standalone_Window> window;
    juce::AudioProcessorPlayer player{false};
    std::shared_ptr<MySharedData> sharedData;
    bool listeningToDevices = false;
    // Kept to the end, so a second signal during the saves at exit cannot cut them short.
    std::unique_ptr<QuitSignalWatcher> quitSignals;
};
