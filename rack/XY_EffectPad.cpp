/*
 * Paints a pad whose colour and dot follow two of a slot's parameters. setSlot picks them and asks
 * for a repaint; drawGraph reads their values, taking 0 for an absent one, and drawInto paints the
 * picture over the whole image.
 */
#include "rack/XY_EffectPad.h"

#include "ui/StyleSheet.h"

XY_EffectPad::XY_EffectPad (PluginReferencer* slot) : XY_Graph (nullptr, -1, -1)
{
    setSlot (slot);
}

void XY_EffectPad::setSlot (PluginReferencer* slot)
{
    xParam = slot != nullptr && slot->getNumParams() > 0 ? slot->getParam (0) : nullptr;
    yParam = slot != nullptr && slot->getNumParams() > 1 ? slot->getParam (1) : nullptr;
    imageValid = false;
    repaint();
}

void XY_EffectPad::drawGraph()
{
    if (!isReadyToPaint())
        return;
    auto& target = images[bufferFlag ? 0 : 1];
    if (!target.isValid())
        return;
    const float vx = xParam != nullptr ? xParam->getValue() : 0.0f;
    const float vy = yParam != nullptr ? yParam->getValue() : 0.0f;
    drawInto (target, vx, vy);
}

void XY_EffectPad::drawInto (juce::Image& image, float vx, float vy) const
{
    juce::Graphics g (image);
    const float w = (float)image.getWidth(), h = (float)image.getHeight();
    g.fillAll (findColour (StyleSheet::trackColourId));

    // Image y grows downwards, so vy is flipped: on a 200 by 100 image, vx 0.25 and vy 0.75 put
    // the dot at (50, 25).
    const juce::Point<float> p (vx * w, (1.0f - vy) * h);
    const auto c = findColour (StyleSheet::accentColourId).withRotatedHue (0.1f * vy + 0.2f * vx + 0.3f);
    g.setGradientFill (juce::ColourGradient (c, p, c.withAlpha (0.1f), { 0.0f, 0.0f }, true));
    g.fillAll();

    const juce::Rectangle<float> dot (p.x - 2.0f, p.y - 2.0f, 4.0f, 4.0f);
    g.setColour (c.withAlpha (0.5f));
    g.fillEllipse (dot);
    g.setColour (c);
    g.drawEllipse (dot, 1.0f);
}
