#include "editors/WiveloUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/WiveloProcessor.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"

WiveloUI::WiveloUI (WiveloProcessor& processorToShow)
    : processor (&processorToShow), scope (processorToShow.getScopeQueue (0), processorToShow.getScopeQueue (1))
{
    addAndMakeVisible (scope);
    addKnobsFor (*this, processorToShow, sliders);
    processorToShow.addChangeListener (this);
    setSize (400, 300);
}

WiveloUI::~WiveloUI()
{
    processor->removeChangeListener (this);
}

void WiveloUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColourId));
}

void WiveloUI::resized()
{
    const auto W = getWidth(), H = getHeight();
    scope.setBounds (getLocalBounds().reduced (4));
    scope.toBack();

    if (sliders.empty())
        return;
    auto avail = juce::jmax (0, W - 20);
    const auto a = juce::jmax (0, H - 20);
    const auto step = avail / (int) sliders.size();
    // The scope keeps at most 150 pixels above the knobs, and never the knobs' strip: a low panel (a details
    // row) still shows every knob where a press reaches it.
    const auto m = juce::jmax (0, juce::jmin (a - knobStripHeight (H), 150));
    const auto knobHeight = a - m < 9 ? 0 : a - m - 8;
    auto x = 10;
    for (auto& knob : sliders)
    {
        const auto take = juce::jmin (avail, step);
        knob->setBounds (x + 4, m + 14, take < 9 ? 0 : take - 8, knobHeight);
        avail -= take;
        x += take;
    }
}
