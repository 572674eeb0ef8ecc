/*
 * Turns three slider positions into a seed colour and spreads it through the whole window. Slider
 * changes and mouse drags both end in applyColour, which updates the StyleSheet and then tells the
 * top-level component to refresh. A timer started in the constructor watches the keyboard focus
 * and ends the object's life, so it must be created with new.
 */
#include "ui/ColorShifter.h"

#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

ColorShifter::ColorShifter (juce::Colour seed) : colour (seed)
{
    auto setUp = [this] (juce::Slider& s, double low, double high, double value)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setRange (low, high);
        // Set silently and before the listener is added, so opening the picker changes no colour.
        // A seed outside the range is clamped: a saturation of 0.9 starts at 0.66, and the first
        // slider move applies that.
        s.setValue (juce::jlimit (low, high, value), juce::dontSendNotification);
        s.addListener (this);
        addAndMakeVisible (s);
    };
    setUp (hueSlider, 0.0, 1.0, seed.getHue());
    setUp (saturationSlider, 0.1, 0.66, seed.getSaturation());
    setUp (brightnessSlider, 0.05, 0.95, seed.getBrightness());

    // Listening to nested children too brings drags on the sliders to mouseDrag.
    addMouseListener (this, true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    startTimer (100);
}

ColorShifter::~ColorShifter()
{
    removeMouseListener (this);
}

void ColorShifter::applyColour()
{
    colour = juce::Colour ((float) hueSlider.getValue(), (float) saturationSlider.getValue(),
                           (float) brightnessSlider.getValue(), 1.0f);
    repaint();
    // The seed must be set before the change is sent, since components read their new colours in
    // response to it.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->setSeedColour (colour);
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::sliderValueChanged (juce::Slider*)
{
    applyColour();
}

void ColorShifter::mouseDrag (const juce::MouseEvent&)
{
    applyColour();
}

void ColorShifter::focusGained (FocusChangeType)
{
    hadFocus = true;
}

void ColorShifter::timerCallback()
{
    // True also while one of the sliders has the focus, so moving between them does not close the
    // picker.
    if (hasKeyboardFocus (true))
    {
        hadFocus = true;
        return;
    }
    if (! hadFocus)
    {
        if (auto* peer = getPeer(); peer != nullptr && peer->isFocused() && isShowing())
            grabKeyboardFocus();
        return;
    }
    stopTimer();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    // Must stay the last statement, as no member may be touched after it.
    delete this;
}

void ColorShifter::resized()
{
    // Splits the height into three bands and starts each slider at the middle of its own. A height
    // of 128 gives r = 40 and tops of 24, 64 and 104.
    const auto r = (float) (getHeight() - 8) / 3.0f;
    const auto w = getWidth() - 20;
    hueSlider.setBounds (10, (int) (0.5f * r + 4.0f), w, 15);
    saturationSlider.setBounds (10, (int) (1.5f * r + 4.0f), w, 15);
    brightnessSlider.setBounds (10, (int) (2.5f * r + 4.0f), w, 15);
}

void ColorShifter::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::sectionColourId));

    const auto hue = hueSlider.getBounds();
    juce::ColourGradient rainbow (juce::Colours::red, (float) hue.getX(), 0.0f, juce::Colours::red,
                                  (float) hue.getRight(), 0.0f, false);
    // Nine stops from 0.1 to 0.9 turn the hue in equal steps. Both ends are red, as hue 0 and hue
    // 1 are the same colour.
    for (int i = 1; i <= 9; ++i)
        rainbow.addColour (i / 10.0, juce::Colours::red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (rainbow);
    g.fillRect (hue.getX(), hue.getBottom(), hue.getWidth(), 4);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const std::pair<juce::Slider*, const char*> labels[] = { { &hueSlider, "Color" },
                                                             { &saturationSlider, "Saturation" },
                                                             { &brightnessSlider, "Brightness" } };
    for (auto [slider, text] : labels)
        g.drawText (text, slider->getX(), slider->getY() - 14, slider->getWidth(), 12, juce::Justification::centred, true);

    paintGradientFrame (g, *this);
}
