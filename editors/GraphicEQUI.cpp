/*
 * Draws the graphic equaliser and turns pointer positions into band values. The constructor makes
 * one bar for each processor parameter, in parameter order, but the first two are not bands:
 * layout and pointer handling both skip them. The panel listens to its children's mouse events, so
 * a drag can cross from bar to bar and set each band it passes. A bar keeps no level of its own
 * and reads its parameter when it paints.
 */
#include "editors/GraphicEQUI.h"

#include "effects/dynamics/GraphicEQProcessor.h"
#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

EQSlider::EQSlider (MidiParam* p) : QL_Slider (p)
{
    style = juce::Slider::RotaryHorizontalVerticalDrag;
    hideNameAndValueLabel();
}

void EQSlider::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    auto* p = getParam();
    if (w < 10.0f || h < 10.0f || p == nullptr)
        return;

    const float v = juce::jlimit (0.0f, 1.0f, p->getValue());
    // The column's top edge, measured down from the top: v = 0.75 in a bar 142 px high gives 35.5.
    // The limit of h - 2 leaves a column 1 px high at value 0, so an empty band still shows.
    const float top = juce::jlimit (0.0f, h - 2.0f, (1.0f - v) * h);
    const auto parentWidth = getParentComponent() != nullptr ? (float)juce::jmax (1, getParentWidth()) : w;
    // Brightness rises with the value, and the hue shifts with both the value and the bar's place
    // across the parent, so neighbouring bars differ in tint even at equal levels.
    const auto colour = findColour (StyleSheet::strongColourId, true)
                            .withBrightness (0.5f + 0.5f * v)
                            .withRotatedHue (0.1f * v + 0.15f * (float)getX() / parentWidth);
    const juce::Rectangle<float> bar (1.0f, top, w - 2.0f, h - top - 1.0f);
    g.setColour (colour.withAlpha (0.15f));
    g.fillRect (bar);
    g.setColour (colour.withSaturation (0.5f).withAlpha (0.7f));
    g.drawRect (bar, 1.0f);
}

GraphicEQUI::GraphicEQUI (GraphicEQProcessor& p) : processor (p)
{
    for (auto* param : processor.params)
    {
        auto slider = std::make_unique<EQSlider> (param);
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }
    // Every press and drag over a bar reaches the panel too, after the bar's own handler, so the pointer rule
    // has the last word wherever a press starts.
    addMouseListener (this, true);
    // Comes after the bars are made, because the size change runs resized, which places them.
    setSize (450, 150);
}

GraphicEQUI::~GraphicEQUI()
{
    removeMouseListener (this);
}

void GraphicEQUI::setBandFromPointer (juce::Point<float> position)
{
    const int bands = (int)sliders.size() - 2;
    const float w = (float)getWidth(), h = (float)getHeight();
    if (bands < 1 || w <= 8.0f || h <= 0.0f)
        return;

    // Uses the same 4 px margins as resized, so the two must change together. In a panel 450 px
    // wide with 10 bands, x = 225 gives 221 / 442 * 10 = 5, the sixth band. The limit sends the
    // margins and positions outside the panel to the first or last band.
    const int k = juce::jlimit (0, bands - 1, (int)((position.x - 4.0f) / (w - 8.0f) * (float)bands));
    const float value = juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h);
    if (auto* param = sliders[(size_t)(k + 2)]->getParam())
        param->setNormalisedValue (value, true, 0.0);
}

void GraphicEQUI::mouseDown (const juce::MouseEvent& e)
{
    // An event forwarded from a bar carries that bar's coordinates, so it is converted to the
    // panel's before a band is picked.
    if (e.mods.isLeftButtonDown())
        setBandFromPointer (e.getEventRelativeTo (this).position);
}

void GraphicEQUI::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        setBandFromPointer (e.getEventRelativeTo (this).position);
}

void GraphicEQUI::paint (juce::Graphics& g)
{
    drawRaisedPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::trackColourId, true), (float)getX());
}

void GraphicEQUI::resized()
{
    const int bands = (int)sliders.size() - 2;
    if (bands < 1)
        return;
    // The width stays fractional here and is cut to whole pixels per bar, so rounding does not add
    // up across the row: with 10 bands in 450 px, b is 44.2 and the last bar starts at 401.
    const float b = ((float)getWidth() - 8.0f) / (float)bands;
    for (int k = 0; k < bands; ++k)
        sliders[(size_t)(k + 2)]->setBounds ((int)(4.0f + (float)k * b), 4, (int)b, getHeight() - 8);
}

void drawRaisedPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour c, float hueX)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (c);
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f, 4.0f);

    // The dark end's hue is turned by w more than the bright end's, so a neighbour whose hueX is
    // larger by w starts with the turn at which this panel ends.
    const auto bright = c.withMultipliedBrightness (1.35f).withRotatedHue (hueX / 15000.0f);
    const auto dark = c.withMultipliedBrightness (0.75f).withRotatedHue ((w + hueX) / 15000.0f);
    const juce::Point<float> a (x + 0.2f * w, y + 0.2f * h), b (x + 0.9f * w, y + 0.9f * h);

    // The two outlines use the same radial gradient with its colours swapped, which makes the
    // bevel. They overlap, and the outer one, drawn last, covers part of the inner one.
    g.setGradientFill (juce::ColourGradient (bright, a, dark, b, true));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (dark, a, bright, b, true));
    g.drawRoundedRectangle (x + 0.75f, y + 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);
}
