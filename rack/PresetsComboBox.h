#pragma once

#include "framework/SharedTicker.h"
#include "rack/PluginReferencer.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class InternalPlugin;

// The preset chooser of the top bar and of each rack row: it shows the current preset's name and, on a click,
// one sub-menu per preset pack with the processor's presets of that pack; choosing one loads it. A hosted
// plug-in's own programs are listed instead. The menu is built on the message thread, after every change the
// processor reports and again on a click.
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener,
                        private SharedTimer
{
public:
    // Top-bar variant, for the processor being edited (may be null).
    explicit PresetsComboBox (InternalPlugin* processor);
    // Rack-row variant: follows whatever processor the slot's effect holds.
    explicit PresetsComboBox (PluginReferencer* slot);
    ~PresetsComboBox() override;

    // Builds the text and the menu; nothing while not ready to paint or without a processor.
    void rebuild();
    // Loads the entry of a menu result (id = index + 1); 0 and below change nothing.
    void handleMenuResult (int result);

    const juce::PopupMenu& getMenu() const noexcept { return menu; }
    const juce::String& getShownText() const noexcept { return shownText; }
    // The text as drawn: " presets " without a processor or without a name.
    juce::String getDrawnText() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    // From any thread, the audio thread included: only raises a flag that the box's timer turns into a rebuild.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void timerCallback() override;
    juce::AudioProcessor* getCurrentProcessor() const;
    void buildForInternalPlugin (InternalPlugin& plugin);
    void buildForHostedProcessor (juce::AudioProcessor& hosted);

    juce::PopupMenu menu;
    InternalPlugin* ownProcessor = nullptr;
    PluginReferencer::Ptr slot;
    juce::String shownText;
    // What the menu was last built for: compared, never followed.
    const juce::AudioProcessor* builtFor = nullptr;
    int builtProgram = -1, builtProgramCount = -1;
    std::atomic<bool> changePending{false};
    struct PackPositions;
    std::unique_ptr<PackPositions> positions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
