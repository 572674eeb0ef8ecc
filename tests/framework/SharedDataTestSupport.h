#pragma once

#include <gtest/gtest.h>

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"

#include <juce_events/juce_events.h>

namespace ql::test
{
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pumps the message loop until the condition holds, giving up after ten seconds (a loaded, sanitized run is slow).
template <typename Condition> bool pumpUntil (Condition&& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (10);
    }
    return true;
}

// Every test starts with no shared state alive and an empty user folder, and leaves the same behind.
class SharedDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (MySharedData::getInstanceIfAlive(), nullptr);
        userDataFolder().deleteRecursively();
    }

    void TearDown() override
    {
        pumpMessages (20);
        EXPECT_EQ (MySharedData::getInstanceIfAlive(), nullptr);
        userDataFolder().deleteRecursively();
    }
};
} // namespace ql::test
