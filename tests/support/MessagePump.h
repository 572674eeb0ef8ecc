#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace ql::test
{
// Pumps the message loop until the condition holds or timeoutMs has passed; true when it held.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace ql::test
