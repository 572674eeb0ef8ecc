#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace ql::test
{
// Runs the message loop until every message posted so far has been delivered, and every message those posted in
// turn, `hops` deep: a marker is posted behind them and waited for, once per hop (the queue is first in, first
// out). A change message whose listener sends another change message is two hops. Waits for the messages, not
// for a time, however slowly a loaded machine delivers them.
inline void deliverPostedMessages (int hops = 2)
{
    for (int hop = 0; hop < hops; ++hop)
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        while (! delivered->load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}
} // namespace ql::test
