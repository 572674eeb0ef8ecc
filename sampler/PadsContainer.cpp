/*
 * Lays out one square pad per player in a grid below the title line. The container owns its pads
 * but only refers to the players. A layout that does not fit makes resized enlarge the component,
 * which runs resized again.
 */
#include "sampler/PadsContainer.h"

#include "ui/StyleSheet.h"

// At least one row, because the layout divides by it.
PadsContainer::PadsContainer (const juce::Array<SamplePlayer*>& list, int numRows)
    : DynamicControl ("Samplers"), players (list), rows (juce::jmax (1, numRows))
{
    // The pads take their own clicks; the row hears them too through its mouse listener on its children.
    setInterceptsMouseClicks (true, true);
    for (auto* player : players)
        addAndMakeVisible (pads.add (new SamplerPad (player)));
    constrainer.setSizeLimits (200, 50, 1000, 800);
    // Setting the size triggers the first layout, so it has to follow the creation of the pads.
    setSize (200, 50);
}

PadsContainer::~PadsContainer() = default;

void PadsContainer::resized()
{
    DynamicControl::resized();
    resizer.setVisible (false);
    const auto n = pads.size();
    if (n == 0)
        return;
    // Rounded down: 8 pads in 2 rows give 4 columns, while 7 pads give 3 and spill into a third
    // row. The lower limit covers fewer pads than rows.
    const auto columns = juce::jmax (1, n / rows);
    // Four columns in a width of 410 give pads of 100 pixels.
    const auto d = juce::jmax (25, (getWidth() - 10) / columns);
    for (int i = 0; i < n; ++i)
        pads[i]->setBounds ((i % columns) * d + 5, (i / columns) * d + 15, d, d);
    const auto last = pads.getLast()->getBounds();
    // At a width of 100, four columns fall back to 25 pixels and the last pad ends at 105. The
    // width becomes 110, and the second pass finds that it fits.
    if (last.getRight() + 5 > getWidth() || last.getBottom() + 5 > getHeight())
        setSize (last.getRight() + 5, last.getBottom() + 5);
}

void PadsContainer::drawPadsBackground (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto turn = w / 15000.0f;
    const auto panel = findColour (StyleSheet::panelColourId);
    g.setGradientFill (juce::ColourGradient (panel, 0.0f, 0.0f, panel.withMultipliedBrightness (0.75f).withRotatedHue (turn), 0.0f, h, false));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    const auto strong = findColour (StyleSheet::strongColourId);
    g.setGradientFill (juce::ColourGradient (strong, 0.0f, 0.0f, strong.withMultipliedBrightness (1.2f).withRotatedHue (turn), 0.0f, h, false));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.75f), 4.0f, 1.5f);
}

void PadsContainer::paint (juce::Graphics& g)
{
    // At 100 pixels of height or less there is no frame or title, only the pads.
    if (getHeight() <= 100)
        return;
    drawPadsBackground (g);
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (hasKeyboardFocus (true) ? text : text.withAlpha (0.5f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText (getName(), 5, 2, 100, 12, juce::Justification::centredLeft, true);
}
