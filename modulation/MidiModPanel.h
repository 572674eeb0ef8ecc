#pragma once

#include "modulation/CurveEditor.h"
#include "modulation/LinkTargetPress.h"
#include "modulation/MidiMod.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// The right-hand panel of a processor's modulation rack row, for its MIDI modulators: six source buttons, the
// response curve of the shown MIDI modulator, a link button that links that modulator to the next slider pressed
// anywhere, and a collapse button. It hears every press of the application, shown or hidden.
class MidiModPanel : public ColorShiftingComponent
{
public:
    static constexpr const char* sourceNames[MidiMod::numSources] = {"Velocity", "Aftertouch", "MPE X", "MPE Y", "Note", "Release"};

    explicit MidiModPanel (InternalPlugin* processorToShow);
    ~MidiModPanel() override;

    // Re-reads the processor's MIDI-modulator list when its length differs from the number of source buttons.
    void rebuild();
    // Source buttons on exactly at the shown modulator's source (no notification).
    void updateSourceButtons();
    // The link button's visibility and toggle state.
    void updateLinkButton();

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    // Every press of the application, after the pressed component's own handling.
    void handleGlobalPress (const juce::MouseEvent& e);

    InternalPlugin* processor;
    bool collapsed = false;
    juce::TextButton collapseButton{">>", ">>"};
    juce::DrawableButton linkButton{"linkMidi", juce::DrawableButton::ImageFitted};
    // A counted reference: the list may drop the modulator while its curve is still being edited here.
    MidiMod::Ptr currentMidiMod;
    std::unique_ptr<CurveEditor> curveEditor;
    AutoMod::ModList* midiModList = nullptr;
    juce::OwnedArray<juce::DrawableButton> sourceButtons;

private:
    void collapseStep();
    void sourceStep (int index);
    void linkButtonStep();
    void expand();
    void layOutRow();
    void buildSourceButtons();

    LinkTargetPress::GlobalPressListener pressListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModPanel)
};
