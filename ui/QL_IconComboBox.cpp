/*
 * Keeps three parallel lists, icons, ids and names, in which one index describes one item, plus
 * the index of the selected item. A press builds a popup menu from the lists; its result, the
 * index plus one, arrives later and goes through setSelectedIndex, which notifies and repaints.
 * Painting draws the selected icon, with its name beside it when the box is wide enough.
 */
#include "ui/QL_IconComboBox.h"

#include "ui/CustomMenuItem.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

QL_IconComboBox::QL_IconComboBox (const juce::String& name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

QL_IconComboBox::~QL_IconComboBox()
{
    // Invalidates the weak references first, so a menu that is still open finds null instead of a
    // box being destroyed.
    masterReference.clear();
}

void QL_IconComboBox::addItem (const juce::DrawablePath& icon, int itemId, const juce::String& name)
{
    auto* copy = icons.add (new juce::DrawablePath());
    copy->setPath (icon.getPath());
    copy->setFill (icon.getFill());
    copy->setStrokeFill (icon.getStrokeFill());
    copy->setStrokeType (icon.getStrokeType());
    // The icon is in the list by now, so size() is the position counted from 1: the first item
    // added with -1 gets id 1.
    itemIds.add (itemId == -1 ? icons.size() : itemId);
    names.add (name);
}

void QL_IconComboBox::clear()
{
    icons.clear();
    itemIds.clear();
    names.clear();
    repaint();
}

void QL_IconComboBox::setSelectedIndex (int index)
{
    if (index == selectedIndex)
        return;

    selectedIndex = index;
    // The callback runs inside this call; change listeners are told later, from the message loop.
    if (onChange)
        onChange();
    sendChangeMessage();
    repaint();
}

void QL_IconComboBox::setSelectedId (int itemId)
{
    // An unknown id gives -1, which leaves the selection alone.
    const auto index = itemIds.indexOf (itemId);
    if (index >= 0 && index != selectedIndex)
    {
        selectedIndex = index;
        repaint();
    }
}

juce::PopupMenu QL_IconComboBox::buildMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < icons.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (*icons[i], names[i], i == selectedIndex), nullptr,
                            "title");
    return menu;
}

void QL_IconComboBox::handleMenuResult (int result)
{
    if (result == 0 || result - 1 == selectedIndex)
        return;
    setSelectedIndex (result - 1);
}

void QL_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    if (icons.isEmpty())
        return;

    // The menu outlives this call, so its callback may not hold a plain pointer to the box.
    juce::WeakReference<QL_IconComboBox> weakThis (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options()
                                   .withTargetComponent (this)
                                   .withMinimumWidth (getWidth())
                                   .withMaximumNumColumns (1)
                                   .withStandardItemHeight (juce::jlimit (20, 30, getHeight())),
                               [weakThis] (int result)
                               {
                                   if (auto* box = weakThis.get())
                                       box->handleMenuResult (result);
                               });
}

void QL_IconComboBox::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    paintComboBackground (g, *this);

    // clear() leaves selectedIndex as it was, so the index is checked against the list before use.
    if (icons.isEmpty() || w <= 9 || h <= 5 || !juce::isPositiveAndBelow (selectedIndex, icons.size()))
        return;

    auto& icon = *icons[selectedIndex];
    // With a height of 24, s is 16: the icon fills 4 to 20 and the name starts at x = 24.
    const auto s = (float)juce::jmax (h - 8, 0);
    const auto& name = names[selectedIndex];

    if (name.isNotEmpty() && w > 35)
    {
        if (icon.getDrawableBounds().getWidth() > 0.0f)
            icon.drawWithin (g, { 4.0f, 4.0f, s, s }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (name, juce::Rectangle<int> (h, 0, w - h, h), juce::Justification::centredLeft, true);
        return;
    }

    icon.drawWithin (g, { 4.0f, 4.0f, (float)juce::jmax (w - 8, 0), s }, juce::RectanglePlacement::stretchToFit, 1.0f);
}
