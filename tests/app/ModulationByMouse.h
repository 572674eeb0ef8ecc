#pragma once

#include "modulation/ModulatorHost.h"
#include "app/QuillonProcessor.h"
#include "modulation/ADSR_ControlUI.h"
#include "modulation/AutoModUI.h"
#include "modulation/ModRow.h"
#include "ui/PeerPressSupport.h"

#include <gtest/gtest.h>

namespace ql::test
{
// The first slider of a tree whose parameter is the given one or mirrors it.
inline QL_Slider* sliderOf (juce::Component& root, const MidiParam& param)
{
    if (auto* slider = dynamic_cast<QL_Slider*> (&root); slider != nullptr && slider->getParam() != nullptr
        && (slider->getParam() == &param || slider->getParam()->getMirrorSource() == &param))
        return slider;
    for (auto* child : root.getChildren())
        if (auto* found = sliderOf (*child, param))
            return found;
    return nullptr;
}

inline bool rowAtRest (ModRow& row)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (int i = 0; i < row.getNumSlots(); ++i)
        if (animator.isAnimating (row.getSlot (i)))
            return false;
    return true;
}

// Scrolls the row's strip, as a user drags its scroll bar, until a component inside it lies in view.
inline void scrollIntoView (ModRow& row, juce::Component& c)
{
    auto& viewport = row.getViewport();
    const auto area = viewport.getViewedComponent()->getLocalArea (&c, c.getLocalBounds());
    if (! viewport.getViewArea().contains (area))
        viewport.setViewPosition (juce::jmax (0, area.getCentreX() - viewport.getViewWidth() / 2), 0);
}

// A user adds a modulator of a kind to a rack row shown in a window: "+", then the new slot's kind button, both
// clicked through the window's peer. Returns the new modulator once its slot shows it (null on failure).
inline AutoMod::Ptr addModulatorByMouse (juce::Component& window, ModRow& row, int kind)
{
    auto& list = row.getProcessor()->getModulatorHost().getModulators();
    const auto before = row.getNumSlots();
    clickThroughPeer (window, row.getAddButton());
    if (! pumpUntil ([&] { return row.getNumSlots() == before + 1 && rowAtRest (row); }))
    {
        ADD_FAILURE() << "no new slot";
        return nullptr;
    }
    const auto index = row.getNumSlots() - 1;
    auto* chooser = dynamic_cast<BlankModUI*> (row.getSlot (index)->getEditor());
    if (chooser == nullptr)
    {
        ADD_FAILURE() << "the new slot shows no kind chooser";
        return nullptr;
    }
    BlankModUI::ModTypeSelector* button = nullptr;
    for (auto* b : chooser->buttons)
        if (b->modType == kind)
            button = b;
    if (button == nullptr)
    {
        ADD_FAILURE() << "no button for kind " << kind;
        return nullptr;
    }
    scrollIntoView (row, *button);
    clickThroughPeer (window, *button);
    AutoMod::Ptr made;
    {
        const juce::ScopedLock lock (list.getLock());
        made = list[index];
    }
    if (made == nullptr || made->getModType() != kind
        || ! pumpUntil ([&] { return row.getSlot (index) != nullptr && row.getSlot (index)->getModulator() == made.get()
                                     && rowAtRest (row); }))
    {
        ADD_FAILURE() << "the slot does not show a modulator of kind " << kind;
        return nullptr;
    }
    return made;
}

// A point over the sustain stage of an envelope graph, after the pointer has moved there (the move picks the
// stage the drag then edits).
inline juce::Point<float> overSustain (PeerMouse& mouse, ADSR_GenGraph& graph)
{
    auto& window = *mouse.window;
    const auto y = (float) graph.getHeight() * 0.5f;
    const auto first = window.getLocalPoint (&graph, juce::Point<float> (2.0f, y));
    mouse.move (first.x, first.y);
    const juce::Point<float> at ((graph.fractions[0] + graph.fractions[1] + 0.1f) * (float) graph.getWidth(), y);
    const auto p = window.getLocalPoint (&graph, at);
    mouse.move (p.x, p.y);
    return at;
}

// Brings up a slot's buttons as a user does: a press on its title selects (and so widens) a collapsed slot, and
// the pointer resting over it shows them. True once its link button is shown.
inline bool showSlotButtons (juce::Component& window, ModRow& row, ModRow::ModContainer& slot)
{
    const auto title = [&] { return window.getLocalPoint (&slot, juce::Point<float> ((float) slot.getWidth() * 0.5f, 12.0f)); };
    scrollIntoView (row, slot);
    if (! slot.isExpanded())
    {
        pressThroughPeer (window, title());
        if (! pumpUntil ([&] { return slot.isExpanded() && rowAtRest (row); }))
            return false;
        scrollIntoView (row, slot);
    }
    hoverThroughPeer (window, title());
    return pumpUntil ([&] { return slot.linkButton.isVisible() && slot.linkButton.getAlpha() > 0.5f; });
}

// The slot of a row that shows a modulator.
inline ModRow::ModContainer* slotOf (ModRow& row, const AutoMod* modulator)
{
    for (int i = 0; i < row.getNumSlots(); ++i)
        if (row.getSlot (i)->getModulator() == modulator)
            return row.getSlot (i);
    return nullptr;
}
} // namespace ql::test
