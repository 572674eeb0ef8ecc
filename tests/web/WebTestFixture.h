#pragma once

#include "standin/StandInService.h"
#include "ui/DisplayWindow.h"
#include "framework/CommonConstants.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

#include <functional>

namespace ql::test
{
// Runs the message loop until the condition holds or the time is up; true when it held.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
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

inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The field names of a request, in order (values are not printed: some are secrets).
inline juce::StringArray namesOf (const RecordedRequest& r) { return r.fieldNames; }

// A stand-in service, the web client pointed at it and the user record {"id" 42, "email" "u@x.org"}.
class WebTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT (service.getPort(), 0);
        ASSERT_TRUE (API_Adaptor::setServiceBase (service.getBaseUrl()));
        API_Adaptor::resetProcessFlagsForTesting();
        API_Adaptor::setClockForTesting (nullptr);
        record = juce::ValueTree ("userData");
        record.setProperty ("id", 42, nullptr);
        record.setProperty ("email", "u@x.org", nullptr);
        API_Adaptor::setUserData (record);
        clearShownDisplayMessages();
        downloads().deleteRecursively();
        presets().deleteRecursively();
    }

    void TearDown() override
    {
        API_Adaptor::setClockForTesting (nullptr);
        downloads().deleteRecursively();
        presets().deleteRecursively();
    }

    static juce::File downloads() { return userDownloadsFolder(); }
    static juce::File presets() { return presetsFolder(); }

    juce::String base() const { return service.getBaseUrl(); }

    // Waits for n requests at the stand-in, pumping the message loop meanwhile (queued requests need the timer).
    std::vector<RecordedRequest> waitFor (size_t n, int timeoutMs = 5000)
    {
        pumpUntil ([&] { return service.requests().size() >= n; }, timeoutMs);
        return service.requests();
    }

    // Waits for n requests at the stand-in, then until the client has no queued request or running download.
    void settle (API_Adaptor& adaptor, size_t n)
    {
        waitFor (n);
        pumpUntil ([&] { return adaptor.countUnfinishedDownloads() == 0 && adaptor.getNumQueuedRequests() == 0; });
        pumpFor (300);
    }

    StandInService service;
    juce::ValueTree record;
};
} // namespace ql::test
