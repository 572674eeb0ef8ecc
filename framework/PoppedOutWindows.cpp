#include "framework/PoppedOutWindows.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
// A window that deletes itself (its close button) simply leaves its entry empty.
std::vector<std::pair<juce::Component::SafePointer<juce::Component>, const juce::AudioProcessor*>>& adopted()
{
    static std::vector<std::pair<juce::Component::SafePointer<juce::Component>, const juce::AudioProcessor*>> windows;
    return windows;
}
} // namespace

void adoptPoppedOutWindow (juce::Component& window, const juce::AudioProcessor& owner)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    auto& windows = adopted();
    windows.erase (std::remove_if (windows.begin(), windows.end(), [] (const auto& entry) { return entry.first == nullptr; }),
                   windows.end());
    windows.emplace_back (&window, &owner);
}

void deletePoppedOutWindowsOf (const juce::AudioProcessor& owner)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    // Taken out of the list first: a window's destructor may reach the list again.
    std::vector<juce::Component::SafePointer<juce::Component>> going;
    auto& windows = adopted();
    for (auto it = windows.begin(); it != windows.end();)
    {
        if (it->second == &owner || it->first == nullptr)
        {
            if (it->second == &owner)
                going.push_back (it->first);
            it = windows.erase (it);
        }
        else
        {
            ++it;
        }
    }
    for (auto& window : going)
        delete window.getComponent();
}
