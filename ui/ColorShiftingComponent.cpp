/*
 * Derives a component's palette from its parent by shifting hue, saturation and brightness.
 * updateShiftedColours compares the seed colour first, and on a change sets the StyleSheet ids and
 * then the JUCE widget ids through updateWidgetColours. Because a nested component starts from its
 * parent's already shifted colours, the shift adds up with depth, and a parent must be updated
 * before its children.
 */
#include "ui/ColorShiftingComponent.h"

#include "ui/StyleSheet.h"

ColorShiftingComponent::ColorShiftingComponent() : sharedData (MySharedData::getInstance())
{
}

ColorShiftingComponent::ColorShiftingComponent (WithoutSharedState)
{
}

ColorShiftingComponent::~ColorShiftingComponent() = default;

void ColorShiftingComponent::setHueAndSaturationShift (float newHueShift, float newSaturationScale)
{
    hueShift = newHueShift;
    saturationScale = newSaturationScale;
}

juce::Colour ColorShiftingComponent::getShiftedParentColour (int colourId) const
{
    // With the default factors, a parent colour of hue 0.10 and brightness 0.80 becomes hue 0.12
    // and brightness 0.76.
    return getParentComponent()
        ->findColour (colourId, false)
        .withRotatedHue (hueShift)
        .withMultipliedSaturation (saturationScale)
        .withMultipliedBrightness (brightnessScale);
}

void ColorShiftingComponent::updateShiftedColours()
{
    if (getParentComponent() == nullptr)
        return;

    const auto seed = getShiftedParentColour (StyleSheet::seedColourId);
    // The seed stands for the whole palette: if another parent colour changes while the seed stays
    // the same, nothing is derived again. A new shift that alters the derived seed does get
    // through.
    if (findColour (StyleSheet::seedColourId) == seed)
        return;

    // The seed is part of this list, which stores the value that the next call compares against.
    for (auto id : { StyleSheet::seedColourId, StyleSheet::sectionColourId, StyleSheet::controlColourId,
                     StyleSheet::panelColourId, StyleSheet::strongColourId, StyleSheet::trackColourId,
                     StyleSheet::tagFillColourId, StyleSheet::tagTextColourId })
        setColour (id, getShiftedParentColour (id));

    updateWidgetColours();
}

void ColorShiftingComponent::updateWidgetColours()
{
    // Needed here as well, because this method is public and getShiftedParentColour uses the
    // parent without a check.
    if (getParentComponent() == nullptr)
        return;

    const auto text = getShiftedParentColour (StyleSheet::textColourId);
    const auto secondText = getShiftedParentColour (StyleSheet::secondTextColourId);
    // Reads from the parent each time, not from this component's own colours, so repeated calls do
    // not add up the shift.
    auto shiftSame = [this] (int id) { setColour (id, getShiftedParentColour (id)); };

    setColour (StyleSheet::textColourId, text);
    setColour (StyleSheet::secondTextColourId, secondText);

    shiftSame (juce::ComboBox::outlineColourId);
    setColour (juce::ComboBox::textColourId, text);

    shiftSame (juce::ListBox::backgroundColourId);
    shiftSame (juce::ListBox::outlineColourId);
    setColour (juce::ListBox::textColourId, text);

    for (auto id : { juce::Slider::backgroundColourId, juce::Slider::thumbColourId, juce::Slider::trackColourId,
                     juce::Slider::rotarySliderFillColourId, juce::Slider::rotarySliderOutlineColourId })
        shiftSame (id);
    setColour (juce::Slider::textBoxTextColourId, text);
    for (auto id : { juce::Slider::textBoxBackgroundColourId, juce::Slider::textBoxHighlightColourId,
                     juce::Slider::textBoxOutlineColourId })
        shiftSame (id);

    // Text editor and label colours take their values from StyleSheet ids instead of the parent's
    // matching widget ids, so they follow the panel, strong and control colours.
    setColour (juce::TextEditor::backgroundColourId, getShiftedParentColour (StyleSheet::panelColourId));
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::highlightColourId, text.withAlpha (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, secondText);
    setColour (juce::TextEditor::focusedOutlineColourId, getShiftedParentColour (StyleSheet::strongColourId));
    setColour (juce::TextEditor::outlineColourId, getShiftedParentColour (StyleSheet::controlColourId));

    setColour (juce::Label::backgroundColourId, getShiftedParentColour (StyleSheet::panelColourId));
    setColour (juce::Label::textColourId, text);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
}

bool ColorShiftingComponent::isReadyToPaint() const
{
    const auto* peer = getPeer();
    // The order of the tests matters: the peer and sharedData are checked for null before they are
    // used. sharedData is null for components built with WithoutSharedState.
    return peer != nullptr && peer->getNativeHandle() != nullptr
           && juce::Time::getApproximateMillisecondCounter() > 500 && sharedData != nullptr
           && sharedData->editorVisible.load()
           && getWidth() > 0 && getHeight() > 0;
}
