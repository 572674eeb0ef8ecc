#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The standalone program: opens the audio and MIDI devices, plays the main processor through an
// AudioProcessorPlayer and shows its editor in a window. Started with the plug-in scanner's
// argument it builds nothing and only serves as the scanner child.
class QL_PluginStandaloneApp : public juce::JUCEApplication
{
public:
    QL_PluginStandaloneApp() = default;

    const juce::String getApplicationName() override { return "Quillon"; }
    const juce::String getApplicationVersion() override { return "9.40"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // True when the command line carries the plug-in scanner child's argument.
    static bool isScannerCommandLine (const juce::String& commandLine);

private:
    class MainWindow;

    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<MainWindow> window;
};
