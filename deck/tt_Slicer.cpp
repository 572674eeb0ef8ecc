/*
 * Builds a deck's slicing panel, with sliders and buttons bound to deck parameters, and stacks a
 * row of slice buttons, the waveform and two square sliders from top to bottom.
 */
#include "deck/tt_Slicer.h"

#include "deck/Turntable.h"

tt_Slicer::tt_Slicer (Turntable* d)
    : deck (d),
      stutterSlider (deckParam (d, Turntable::sliceLengthParam)),
      pitchSlider (deckParam (d, Turntable::playSpeedParam)),
      waveform (d)
{
    setName ("Slicer");
    setComponentID ("Slicer" + juce::String (deck != nullptr ? deck->getDeckIndex() : 0));
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    stutterSlider.setDisplayName ("Stutter");
    pitchSlider.setDisplayName ("Pitch");
    addAndMakeVisible (stutterSlider);
    addAndMakeVisible (pitchSlider);
    addAndMakeVisible (waveform);
    for (int k = 0; k < 8; ++k)
    {
        // Button k takes the parameter k places after firstSliceParam, so the eight slice
        // parameters must stay consecutive. The array owns the buttons.
        auto* button = sliceButtons.add (new QL_Button (deckParam (d, Turntable::firstSliceParam + k)));
        button->setSquare (3);
        addAndMakeVisible (button);
    }
    setSize (350, 200);
}

tt_Slicer::~tt_Slicer() = default;

juce::String tt_Slicer::getTooltip()
{
    return "Slicer \nJump between points in the last measure";
}

void tt_Slicer::resized()
{
    const int w = getWidth(), h = getHeight();
    // Integer division leaves a remainder at the right: at width 350 each button is 43 wide and
    // the eight end at 344.
    for (int k = 0; k < sliceButtons.size(); ++k)
        sliceButtons[k]->setBounds (k * (w / 8), 0, w / 8, 22);
    waveform.setBounds (0, 22, w, 55);
    // The 77 is the button row's 22 plus the waveform's 55, so a height of 200 gives squares of
    // 123.
    const int s = h - 77;
    stutterSlider.setBounds (0, 77, s, s);
    pitchSlider.setBounds (s, 77, s, s);
}
