/*
 * Shows the effect of one slot as a line of text beside a small down arrow and opens the chooser
 * on a press. It listens to the slot: a change message schedules an async update, which repaints,
 * and paint reads the text from the slot afresh, so no name is kept here.
 */
#include "rack/EffectSelector.h"

#include "rack/EffectChooser.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

EffectSelector::EffectSelector (PluginReferencer* slotToShow)
{
    setSlot (slotToShow);
}

EffectSelector::~EffectSelector()
{
    cancelPendingUpdate();
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

void EffectSelector::setSlot (PluginReferencer* newSlot)
{
    if (newSlot == slot.get())
        return;
    // The listener comes off before the pointer is reassigned, which may release the last
    // reference to the old slot.
    if (slot != nullptr)
        slot->removeChangeListener (this);
    slot = newSlot;
    if (slot != nullptr)
        slot->addChangeListener (this);
    repaint();
}

juce::String EffectSelector::getShownText() const
{
    if (slot == nullptr)
        return " - ";
    if (slot->getEffect() == nullptr)
        return "<load>";
    return slot->getEffect()->getName();
}

void EffectSelector::mouseDown (const juce::MouseEvent&)
{
    showEffectChooser (*this, slot.get());
}

void EffectSelector::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRect (1, 1, w - 2, h - 2);

    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (fontWithKerning (12.0f, 0.075f));
    const juce::Rectangle<int> area (3, 2, w - h, h - 4);
    const bool loaded = slot != nullptr && slot->getEffect() != nullptr && slot->getEffect()->hasProcessor();
    // A holder without a processor has its text cut off at the edge; other text is first squeezed,
    // down to half its width.
    if (slot != nullptr && slot->getEffect() != nullptr && !loaded)
        g.drawText (getShownText(), area, juce::Justification::centredLeft, false);
    else
        g.drawFittedText (getShownText(), area, juce::Justification::centredLeft, 1, 0.5f);

    // At 100 x 20, s is 20 and d is 80: the triangle spans x 86 to 94, clear of the text area,
    // which ends at 83.
    const float s = (float)juce::jmin (w, h), d = (float)w - s;
    juce::Path arrow;
    arrow.addTriangle (d + 0.5f * s, 0.65f * s, d + 0.7f * s, 0.45f * s, d + 0.3f * s, 0.45f * s);
    g.setColour (text.withAlpha (0.15f * (isEnabled() ? 1.0f : 0.3f)));
    g.fillPath (arrow);
}
