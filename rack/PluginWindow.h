#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A desktop window that shows the editor of one processor: a built-in effect or a hosted VST3 or VST plug-in.
// All open windows are listed in activeWindows, so a second request for the same processor brings its window
// forward and the windows of a processor can be closed before it goes. A window deletes itself when its close
// button is pressed.
class PluginWindow : public juce::DocumentWindow
{
public:
    enum EditorType : juce::uint8
    {
        normal = 0, // the processor's own editor
        generic = 1 // the generic parameter editor
    };

    // The processor's window of that type, brought to the front, or a new one; none only when no editor could be
    // made.
    static PluginWindow* openFor (juce::AudioProcessor* processor, EditorType type);
    // Deletes every window that shows the processor.
    static void closeFor (juce::AudioProcessor* processor);
    // Deletes every plug-in window.
    static void closeAll();

    ~PluginWindow() override;

    void closeButtonPressed() override;

    juce::AudioProcessor& getProcessor() const noexcept { return processor; }
    EditorType getEditorType() const noexcept { return type; }

    // The open windows, oldest first (not owned).
    static inline juce::Array<PluginWindow*> activeWindows;

private:
    PluginWindow (juce::AudioProcessor& processor, EditorType type, juce::AudioProcessorEditor* editor);

    static juce::AudioProcessorEditor* createEditorFor (juce::AudioProcessor& processor, EditorType type);

    juce::AudioProcessor& processor;
    const EditorType type;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
