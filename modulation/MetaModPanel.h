#pragma once

#include "modulation/MetaMod.h"
#include "modulation/LinkTargetPress.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"
#include "ui/SharedDrawing.h"

class InternalPlugin;

// The left-hand panel of a processor's modulation rack row: one knob per meta modulator of the processor, a
// link button that links the selected knob's modulator to the next slider pressed anywhere, and a collapse
// button that folds the panel to a narrow strip. It hears every press of the application.
class MetaModPanel : public ColorShiftingComponent
{
public:
    explicit MetaModPanel (InternalPlugin* processorToShow);
    ~MetaModPanel() override;

    // Re-creates the knobs when the processor's meta list no longer holds exactly the modulators shown.
    void rebuild();
    // The link button's visibility and toggle state.
    void updateLinkButton();

    void paint (juce::Graphics&) override;
    void resized() override;

    // Every press of the application, after the pressed component's own handling.
    void handleGlobalPress (const juce::MouseEvent& e);

    InternalPlugin* processor;
    bool collapsed = false;
    int selectedIndex = -1;
    juce::TextButton collapseButton{"<<", "<<"};
    juce::DrawableButton linkButton{"linkMeta", juce::DrawableButton::ImageFitted};
    juce::OwnedArray<QL_Slider> knobs;
    // Counted references: a session load may shrink the processor's meta list while the knobs still show them.
    juce::ReferenceCountedArray<MetaMod> metaMods;

private:
    void collapseStep();
    void linkButtonStep();
    void setCollapsed (bool shouldCollapse);
    void layOutRow();

    LinkTargetPress::GlobalPressListener pressListener;

    // What the paint keeps between frames: the title, its font, the face and the selected knob's plate.
    const juce::String title{"META"};
    const juce::Font titleFont{fontWithKerning (12.0f, 0.075f, juce::Font::italic)};
    juce::Path face, plate;
    juce::Rectangle<int> faceFor, plateFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModPanel)
};
