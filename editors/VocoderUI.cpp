/*
 * Registers the panel with its processor for as long as it lives and lays the knobs out again on a
 * change message, provided isReadyToPaint() holds.
 */
#include "editors/VocoderUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/Vocoder.h"
#include "ui/QL_Slider.h"

VocoderUI::VocoderUI (Vocoder& processorToShow) : processor (&processorToShow)
{
    addKnobsFor (*this, processorToShow, sliders);
    processorToShow.addChangeListener (this);
    setSize (600, 250);
    if (isReadyToPaint())
        resized();
}

VocoderUI::~VocoderUI()
{
    // The processor must still exist at this point.
    processor->removeChangeListener (this);
}

void VocoderUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isReadyToPaint())
        resized();
}

void VocoderUI::resized()
{
    const int xs[] = { 10, 120, 240 };
    // With fewer than three knobs, those present are placed.
    for (size_t k = 0; k < 3 && k < sliders.size(); ++k)
        sliders[k]->setBounds (xs[k], 10, 80, 80);
}
