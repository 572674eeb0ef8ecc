/*
 * Paints three fixed text rows around the view's middle, with a timer that runs from construction
 * to destruction asking for the repaints.
 */
#include "deck/TT_Info.h"

#include "ui/StyleSheet.h"

TT_Info::TT_Info (Turntable* d) : deck (d)
{
    startTimer (100);
}

TT_Info::~TT_Info()
{
    stopTimer();
}

void TT_Info::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // With h = 60 this gives 17, so the rows start at 4, 23 and 42; below a height of 9 nothing is
    // drawn.
    const auto b = juce::jmin (h / 3 - 2, 17);
    if (b <= 0)
        return;
    const auto y0 = (int) ((float) h / 2.0f - 1.5f * (float) b);
    const juce::String texts[] = { "-", "-", "- " + juce::StringArray ({ "0", "0", "0" }).joinIntoString (":") };

    g.setFont ((float) (b - 2));
    for (int row = 0; row < 3; ++row)
    {
        const auto y = y0 + row * (b + 2);
        g.setColour (findColour (StyleSheet::panelColourId));
        g.fillRect (0, y, w, b);
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (texts[row], row == 2 ? 0 : 2, y + 1, w / 2, b, juce::Justification::centred, true);
    }
}
