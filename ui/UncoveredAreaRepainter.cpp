/*
 * Each look lists the visible desktop windows anew and compares them with the previous list, then
 * passes the old area of a window that vanished, moved or changed size to the windows overlapping
 * it.
 */
#include "ui/UncoveredAreaRepainter.h"

#include <algorithm>

void UncoveredAreaRepainter::check()
{
    auto& desktop = juce::Desktop::getInstance();
    now.clear();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible() && window->isOnDesktop())
            now.push_back ({ window, window, window->getScreenBounds() });

    for (const auto& before : shown)
    {
        // The identity pointer is only compared, never dereferenced, so it may outlast its window.
        const auto stays = std::any_of (now.begin(), now.end(), [&before] (const Shown& s)
                                        { return s.identity == before.identity && s.window != nullptr && s.area == before.area; });
        if (stays)
            continue;
        for (const auto& other : now)
            if (other.identity != before.identity && other.window != nullptr && other.area.intersects (before.area))
                other.window->repaint (other.window->getLocalArea (nullptr, before.area));
    }
    std::swap (shown, now);
}
