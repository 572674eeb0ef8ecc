#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ColorShiftingComponent;
class InternalPlugin;

// The editor frame of every processor: holds the processor's panel and takes its size. The top bar, the
// modulation row and the popped-out windows come with the editor frame's own work.
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    // Takes ownership of the panel; a null panel gives an empty editor.
    AP_Editor (ColorShiftingComponent* panel, InternalPlugin* processor);
    ~AP_Editor() override;

    void resized() override;

    ColorShiftingComponent* getPanel() const noexcept { return panel.get(); }
    InternalPlugin* getProcessor() const noexcept { return processor; }

    // Appends a control to the top bar's list of extra controls and adds it to the frame without changing its
    // visibility. The caller keeps ownership.
    void addTopBarComponent (juce::Component* component);
    const juce::Array<juce::Component*>& getTopBarComponents() const noexcept { return topBarComponents; }

private:
    std::unique_ptr<ColorShiftingComponent> panel;
    InternalPlugin* processor;
    juce::Array<juce::Component*> topBarComponents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
