/*
 * Builds the vinyl set-up panel, binding each control to a parameter, the input strip or the deck
 * of one adaptor. The adaptor may be null: the helpers then pass null on to the controls, and the
 * button handlers do nothing. The two filter buttons take their state from the adaptor in the
 * constructor only and write it back on each click, so a later change made elsewhere does not show
 * in them.
 */
#include "deck/VinylSetupLayout.h"

#include "deck/VinylAdaptor.h"
#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

namespace
{
// This helper and the two below let the initialiser list run without an adaptor, where a direct
// member call would go through a null pointer.
MidiParam* adaptorParam (VinylAdaptor* adaptor, VinylAdaptor::ParamIndex index)
{
    return adaptor != nullptr ? &adaptor->getParam (index) : nullptr;
}

ChannelStrip* inputStrip (VinylAdaptor* adaptor)
{
    return adaptor != nullptr ? &adaptor->getInputLevelSource() : nullptr;
}

Turntable* deckOf (VinylAdaptor* adaptor)
{
    return adaptor != nullptr ? &adaptor->getDeck() : nullptr;
}
} // namespace

VinylSetupLayout::VinylSetupLayout (VinylAdaptor* a)
    : adaptor (a),
      cutoff (adaptorParam (a, VinylAdaptor::cutoffParam)),
      rmsSize (adaptorParam (a, VinylAdaptor::rmsSizeParam)),
      avgSize (adaptorParam (a, VinylAdaptor::avgSizeParam)),
      threshold (adaptorParam (a, VinylAdaptor::thresholdParam)),
      bend (adaptorParam (a, VinylAdaptor::bendParam)),
      meter (inputStrip (a), "vinyl"),
      gain (inputStrip (a) != nullptr ? &inputStrip (a)->getVolume() : nullptr),
      platter (deckOf (a)),
      speedGraph (deckOf (a)),
      freq (adaptorParam (a, VinylAdaptor::freqParam)),
      bandwidth (adaptorParam (a, VinylAdaptor::bwParam)),
      sharpness (adaptorParam (a, VinylAdaptor::sharpnessParam))
{
    // The layout spans the panel below its header, over the type and input lists: only its controls take clicks.
    setInterceptsMouseClicks (false, true);
    // Has to match the level that cutoffProportion puts at the bottom of the meter, or the cutoff
    // line and the meter would use different scales.
    meter.minDb = -80.0f;
    meter.adaptor = adaptor;

    addAndMakeVisible (speedGraph);

    addAndMakeVisible (meter);
    meter.setName ("In");
    if (auto* strip = inputStrip (adaptor))
        meter.attachGainSlider (&strip->getVolume(), true);
    meter.setLayoutMode (0);
    meter.minDb = -80.0f;

    addAndMakeVisible (gain);
    if (gain.getName() != "Gain")
        gain.setDisplayName ("Gain");

    addAndMakeVisible (cutoff);

    addAndMakeVisible (noiseFilter);
    noiseFilter.setButtonText ("Noise Filter");
    noiseFilter.setName ("Noise Filter");
    noiseFilter.setClickingTogglesState (true);
    noiseFilter.setToggleState (adaptor != nullptr && adaptor->getUseNoiseFilter(), juce::dontSendNotification);
    noiseFilter.onClick = [this]
    {
        if (adaptor == nullptr)
            return;
        adaptor->setUseNoiseFilter (noiseFilter.getToggleState());
        // This only posts a request. The tracker then rebuilds the filters at the start of a block
        // and clears their states, so a filter switched back on does not continue from old
        // samples.
        if (adaptor->getTracker().getSampleRate() > 0)
            adaptor->getTracker().updateBandFilters();
    };
    noiseFilter.setColour (StyleSheet::controlColourId, juce::Colours::lightblue);

    addAndMakeVisible (sharpness);
    // Of these, only freq and bandwidth are given bounds in resized; the other four keep an empty
    // area.
    for (auto* slider : { &rmsSize, &avgSize, &threshold, &bend, &freq, &bandwidth })
        addAndMakeVisible (slider);
    addAndMakeVisible (platter);

    addAndMakeVisible (controlFilter);
    controlFilter.setButtonText ("Control Filter");
    controlFilter.setName ("Control Filter");
    controlFilter.setToggleState (adaptor != nullptr && adaptor->getUseControlFilter(), juce::dontSendNotification);
    controlFilter.setClickingTogglesState (true);
    controlFilter.setColour (StyleSheet::controlColourId, juce::Colours::lightblue);
    controlFilter.onClick = [this]
    {
        if (adaptor != nullptr)
            adaptor->setUseControlFilter (controlFilter.getToggleState());
    };

    resized();
}

VinylSetupLayout::~VinylSetupLayout() = default;

void VinylSetupLayout::paintOverChildren (juce::Graphics& g)
{
    // Taken from the meter's bounds at each paint, so the label follows whatever resized decides.
    const auto m = meter.getBounds();
    g.setColour (findColour (StyleSheet::textColourId).withMultipliedAlpha (0.5f));
    g.drawText ("IN", juce::Rectangle<int> (m.getX() - 15, m.getY() - 15, m.getWidth() + 30, 15),
                juce::Justification::centred, false);
}

void VinylSetupLayout::resized()
{
    const int w = getWidth(), h = getHeight();

    // The order matters, as each position builds on bounds set before it. For 600 by 300 the meter
    // starts at x = 300 and ends at 330, and the gain spans 334 to 384.
    meter.setBounds (w / 2, 10, 30, h - 70);
    const int a = meter.getRight() + 4, b = meter.getHeight() / 3;
    gain.setBounds (a, 0, 50, b);
    cutoff.setBounds (a, gain.getBottom() + 2, 50, b);

    // What remains to the right of the gain after a gap of 12 is the side of the square platter:
    // 600 - 50 - 334 - 12 = 204. It only has a size when the panel is wider than 192.
    const int d = w - gain.getWidth() - gain.getX() - 12;
    platter.setBounds (w - d, 0, d, d);
    speedGraph.setBounds (platter.getX(), platter.getBottom(), d, h - platter.getBottom() - 30);

    // The lower controls on the right are laid out in quarters of the platter's width, so they
    // stay aligned with it.
    const int q = platter.getWidth() / 4, px = platter.getX();
    noiseFilter.setBounds (16, h - 30, 2 * q, 20);
    sharpness.setBounds (91, h - 50, 3 * q / 2, 50);
    controlFilter.setBounds (px, h - 30, 2 * q, 20);
    freq.setBounds (2 * q + px, h - 50, q, 50);
    bandwidth.setBounds (3 * q + px, h - 50, q, 50);
}
