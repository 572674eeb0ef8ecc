#pragma once

#include <juce_events/juce_events.h>

namespace ql::test
{
// Pumps the message loop until the condition holds, giving up after thirty seconds: a sanitized run on a machine
// under heavy load takes seconds over what is a moment on a quiet one.
template <typename Condition> bool pumpUntil (Condition&& condition, int timeoutMs = 30000)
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
