#pragma once

#include "framework/WebProcessorTestSupport.h"
#include "library/SearchLayout.h"

namespace ql::test
{
// Waits until the browser's count of local passes has not grown for quietMs (a minute at most); true when
// it settled. The passes that change messages ask for must die out on their own.
inline bool localPassesSettle (SearchLayout& layout, juce::uint32 quietMs = 2000)
{
    int passes = -1;
    auto unchangedSince = juce::Time::getMillisecondCounter();
    return pumpUntil (
        [&]
        {
            const int now = layout.getLocalPassCount();
            if (now != passes)
            {
                passes = now;
                unchangedSince = juce::Time::getMillisecondCounter();
            }
            return juce::Time::getMillisecondCounter() - unchangedSince > quietMs;
        },
        60000);
}
} // namespace ql::test
