#pragma once

#include <juce_events/juce_events.h>

namespace ql::test
{
// Pumps the message loop until the condition holds, giving up after ten seconds (a loaded, sanitized run is slow).
template <typename Condition> bool pumpUntil (Condition&& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace ql::test
