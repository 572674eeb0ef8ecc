/*
 * Puts the equaliser's editor on the left and stacks two switches and two knobs in a fixed column
 * on the right, all of them bound to the one processor passed in.
 */
#include "editors/ZorvellaProcessorUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/ZorvellaProcessor.h"
#include "ui/QL_Slider.h"

using ZorvellaIndex = ZorvellaProcessor::ParameterIndex;

ZorvellaProcessorUI::ZorvellaProcessorUI (ZorvellaProcessor& processorToShow)
    : processor (&processorToShow)
    , equaliserEditor (processorToShow.graphicEq.createUI())
    , limitButton (processorToShow.params[ZorvellaIndex::useLimiterIndex])
    , filterButton (processorToShow.params[ZorvellaIndex::filterMixIndex])
{
    addKnobsFor (*this, processorToShow, sliders);
    for (auto& knob : sliders)
        knob->alwaysKnob = true;
    if (equaliserEditor != nullptr)
        addAndMakeVisible (*equaliserEditor);
    addAndMakeVisible (limitButton);
    addAndMakeVisible (filterButton);
    setSize (670, 280);
}

ZorvellaProcessorUI::~ZorvellaProcessorUI() = default;

void ZorvellaProcessorUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    // The 58 pixels left free are a gap of 4, the 50 of the switches and a margin of 4.
    const juce::Rectangle<int> editorArea (0, 4, W - 58, H - 4);
    if (equaliserEditor != nullptr)
        equaliserEditor->setBounds (editorArea);
    const auto right = editorArea.getRight() + 4;
    limitButton.setBounds (right, 4, 50, 22);
    filterButton.setBounds (right, limitButton.getBottom(), 50, 22);
    const auto top = filterButton.getBottom() + 4;
    // Two knobs share what is left below the switches, with 4 pixels between them and 4
    // underneath: at H = 280, top is 52 and h is 110, so the second knob spans 166 to 276.
    const auto h = (H - top - 8) / 2;
    if (sliders.size() > (size_t) ZorvellaIndex::qIndex)
    {
        sliders[ZorvellaIndex::qIndex]->setBounds (right, top, W - right - 4, h);
        sliders[ZorvellaIndex::mixIndex]->setBounds (right, top + h + 4, W - right - 4, h);
    }
}
