/*
 * Puts the step sequence in the upper half of the panel and the two envelope knobs side by side
 * below it. The knobs are made before setSize, because that call runs resized, which places them.
 */
#include "editors/OskelUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/dynamics/GaterProcessor.h"
#include "ui/QL_Slider.h"

OskelUI::OskelUI (GaterProcessor& processorToShow) : sequenceView (processorToShow.sequence), processor (&processorToShow)
{
    addAndMakeVisible (sequenceView);
    addKnobsFor (*this, processorToShow, sliders);

    setTooltip ("Oskel\nA simple Gater effect, used to stutter short portions of the audio");
    setSize (450, 200);
}

OskelUI::~OskelUI() = default;

void OskelUI::resized()
{
    sequenceView.setBounds (0, 0, getWidth(), getHeight() / 2);
    const auto bottom = sequenceView.getBottom();
    const auto side = getHeight() - bottom;
    // Knobs are found by parameter index; the size check skips one that was not created.
    if (sliders.size() > (size_t) GaterProcessor::attackIndex)
        sliders[GaterProcessor::attackIndex]->setBounds (0, bottom + 5, side, side);
    if (sliders.size() > (size_t) GaterProcessor::releaseIndex)
        sliders[GaterProcessor::releaseIndex]->setBounds (side, bottom + 5, side, side);
}
