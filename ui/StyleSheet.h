#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's look-and-feel. Publishes the program's own colour ids; until the palette is built from a
// seed colour, each id holds a fixed neutral colour so that every findColour finds one.
class StyleSheet : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    enum ColourIds
    {
        panelColourId = 10000,
        sectionColourId = 10001,
        strongColourId = 10002,
        accentColourId = 10005,
        textColourId = 10006,
        secondTextColourId = 10007,
        textAccentColourId = 10008,
        controlColourId = 10020,
        seedColourId = 10021,
        linkColourId = 10023,
        greenColourId = 10025,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        tagFillColourId = 10031,
        tagTextColourId = 10032,
        trackColourId = 10034
    };

    StyleSheet();
    ~StyleSheet() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
