#pragma once

#include "StateTestProcessor.h"

#include "library/LibraryManager.h"
#include "standin/StandInService.h"
#include "support/TestProcessor.h"
#include "ui/DisplayWindow.h"

#include <functional>
#include <thread>

namespace ql::test
{
// A "Test Synth" that counts its reply hooks.
struct WebTestProcessor : public StateTestProcessor
{
    // The base destructor stops replies too, but by then these counters are gone and the hook
    // overrides no longer apply.
    ~WebTestProcessor() override { stopReplies(); }

    void onApiResponse (const API_Adaptor::Response&) override { ++apiHooks; }
    void onDownloadFinished (const API_Adaptor::Response&) override { ++downloadHooks; }

    // Adds an empty child when meta has none, so even a read can change meta.
    juce::ValueTree asset() { return meta.getOrCreateChildWithName ("asset", nullptr); }

    std::atomic<int> apiHooks{0}, downloadHooks{0};
};

// Processor tests against the local stand-in service, signed out unless a test signs in.
class WebProcessorTest : public ProcessorStateTest
{
protected:
    void SetUp() override
    {
        ProcessorStateTest::SetUp();
        ASSERT_GT (service.getPort(), 0);
        // Has to follow the base SetUp, which points the service at a closed port.
        ASSERT_TRUE (API_Adaptor::setServiceBase (service.getBaseUrl()));
        API_Adaptor::resetProcessFlagsForTesting();
        InternalPlugin::resetWebStateForTesting();
        clearShownDisplayMessages();
        shared = MySharedData::getInstance();
    }

    void TearDown() override
    {
        // Dropped first so that this reference does not keep the shared data alive through the
        // base teardown.
        shared.reset();
        InternalPlugin::resetWebStateForTesting();
        ProcessorStateTest::TearDown();
    }

    void signIn (int id = 42, const juce::String& email = "u@x.org")
    {
        // Signs in without sending a request: the shared data gets the record first, then
        // API_Adaptor takes its user from there.
        juce::ValueTree record ("response");
        record.setProperty ("id", id, nullptr);
        record.setProperty ("email", email, nullptr);
        shared->setUserData (record);
        API_Adaptor::userData = shared->getUserData();
    }

    // The requests the service received for one path.
    std::vector<RecordedRequest> requestsTo (const juce::String& path) const { return service.requestsTo (path); }

    bool waitForRequestsTo (const juce::String& path, size_t count, int timeoutMs = 10000)
    {
        // More than count also passes, so a test for an exact number must compare the size itself.
        return pumpUntil ([&] { return requestsTo (path).size() >= count; }, timeoutMs);
    }

    // Pumps until the processor's client has nothing queued or running, then a little longer.
    void settleClient (InternalPlugin& p)
    {
        // Both counts must be zero in the same check, so an empty queue does not end the wait
        // while a download is unfinished.
        pumpUntil ([&]
                   { return API_Adaptor::from (p.getApi()).getNumQueuedRequests() == 0 && p.getApi().countUnfinishedDownloads() == 0; });
        pumpMessages (300);
    }

    juce::String link (const juce::String& path) const { return service.getBaseUrl() + path; }

    StandInService service;
    std::shared_ptr<MySharedData> shared;
};
} // namespace ql::test
