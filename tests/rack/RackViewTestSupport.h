#pragma once

#include "rack/EffectChooser.h"
#include "rack/PluginEffect.h"

#include "../ui/ControlTestSupport.h"

#include <functional>
#include <vector>

namespace ql::test
{
// Records every effect chooser menu instead of opening a window; the recorded callbacks pick items.
struct ChooserMenus
{
    ChooserMenus()
    {
        setEffectMenuPresenter ([this] (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> callback)
                                {
                                    menus.push_back (std::move (menu));
                                    targets.push_back (&target);
                                    callbacks.push_back (std::move (callback));
                                });
    }
    ~ChooserMenus() { setEffectMenuPresenter ({}); }

    // The id of the first item with that text, sub-menus included; 0 when none.
    static int idOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        juce::PopupMenu::MenuItemIterator it (menu, true);
        while (it.next())
            if (it.getItem().text == text && it.getItem().itemID != 0)
                return it.getItem().itemID;
        return 0;
    }
    // The plug-in item texts of a menu in order, sub-menus included.
    static juce::StringArray texts (const juce::PopupMenu& menu)
    {
        juce::StringArray out;
        juce::PopupMenu::MenuItemIterator it (menu, true);
        while (it.next())
            if (it.getItem().itemID != 0)
                out.add (it.getItem().text);
        return out;
    }

    void pick (const juce::String& text)
    {
        ASSERT_FALSE (menus.empty());
        const int id = idOf (menus.back(), text);
        ASSERT_NE (id, 0) << text;
        callbacks.back() (id);
    }

    std::vector<juce::PopupMenu> menus;
    std::vector<juce::Component*> targets;
    std::vector<std::function<void (int)>> callbacks;
};

// A point of a rack row where the row itself, not one of its children, takes the press (a drag from there may
// pop the row out).
inline juce::Point<int> pointOnItself (juce::Component& row)
{
    for (int y = 4; y < row.getHeight() - 14; y += 3)
        for (int x = 24; x < row.getWidth() - 14; x += 3)
            if (row.getComponentAt (x, y) == &row)
                return { x, y };
    ADD_FAILURE() << "no free point on " << row.getName();
    return { 24, 4 };
}

// The rack's sort order, put back when the scope ends.
struct SortOrderKept
{
    SortOrderKept() : previous (getPluginMenuSortMethod()) {}
    ~SortOrderKept() { setPluginMenuSortMethod (previous); }
    int previous;
};
} // namespace ql::test
