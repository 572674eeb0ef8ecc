#pragma once

#include <gtest/gtest.h>

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "support/PumpUntil.h"

#include <juce_events/juce_events.h>

namespace ql::test
{
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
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
