#include "editors/StutterUI.h"

#include "effects/time/StutterProcessor.h"

StutterUI::StutterUI (StutterProcessor& processorToShow)
    : ParameterSlidersPanel (processorToShow, 700, 250), processor (processorToShow)
{
    gateButton.setToggleState (processor.gateEnabled.load(), juce::dontSendNotification);
    dynamicsButton.setToggleState (processor.dynamicsEnabled.load(), juce::dontSendNotification);
    gateButton.onClick = [this] { processor.setGateEnabled (gateButton.getToggleState()); };
    dynamicsButton.onClick = [this] { processor.dynamicsEnabled.store (dynamicsButton.getToggleState()); };
    addAndMakeVisible (gateButton);
    addAndMakeVisible (dynamicsButton);
    resized();
}

StutterUI::~StutterUI() = default;

void StutterUI::resized()
{
    // The switches take a strip at the bottom, the knobs the rest.
    auto area = getLocalBounds();
    auto strip = area.removeFromBottom (24);
    gateButton.setBounds (strip.removeFromLeft (100));
    dynamicsButton.setBounds (strip.removeFromLeft (100));
    layOutSliders (area);
}
