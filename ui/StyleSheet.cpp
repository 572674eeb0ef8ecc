#include "ui/StyleSheet.h"

StyleSheet::StyleSheet()
{
    setColour (panelColourId, juce::Colour (0xff202428));
    setColour (sectionColourId, juce::Colour (0xff2c3238));
    setColour (strongColourId, juce::Colour (0xff4a545e));
    setColour (accentColourId, juce::Colour (0xffe0a040));
    setColour (textColourId, juce::Colour (0xf0e8ecf0));
    setColour (secondTextColourId, juce::Colour (0xf0e8ecf0));
    setColour (textAccentColourId, juce::Colour (0xf0e6d4b4));
    setColour (controlColourId, juce::Colour (0xff3a4249));
    setColour (seedColourId, juce::Colour (0xff202428));
    setColour (linkColourId, juce::Colour (0xffbcbfe6));
    setColour (greenColourId, juce::Colour (0xff008000));
    setColour (yellowColourId, juce::Colour (0xffffff00));
    setColour (lightBlueColourId, juce::Colour (0xffadd8e6));
    setColour (tagFillColourId, juce::Colour (0x26e6d4b4));
    setColour (tagTextColourId, juce::Colour (0xfff0e6d8));
    setColour (trackColourId, juce::Colour (0xff16191c));
}
