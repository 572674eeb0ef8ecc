// Online searches and their paging, the service address setting, secrets kept out of every log, and downloads
// that cannot reach the service.
#include "WebTestFixture.h"

using namespace ql::test;

namespace
{
struct Field
{
    const char* name;
    const char* value;
};

// Names and values are compared as two lists, so a failure shows whether a field is missing or
// merely has the wrong value.
void expectFields (const RecordedRequest& r, const juce::String& path, std::initializer_list<Field> fields)
{
    EXPECT_EQ (r.method, "POST") << r.describe();
    EXPECT_EQ (r.path, path) << r.describe();
    EXPECT_TRUE (r.query.isEmpty()) << r.describe();
    juce::StringArray names, values;
    for (const auto& f : fields)
    {
        names.add (f.name);
        values.add (f.value);
    }
    EXPECT_EQ (r.fieldNames, names) << r.describe();
    EXPECT_EQ (r.fieldValues, values) << r.describe();
}

SearchQuery q1()
{
    SearchQuery q;
    q.searchText = "kick";
    q.platform = "Quillon";
    q.artistName = "Ann";
    // Both the artist's name and id are set, and the id wins: the requests carry 7 and not Ann.
    q.artistId = 7;
    q.packName = "Drums";
    q.bpmLow = 79.5f;
    q.bpmHigh = 120.0f;
    q.genre = "house";
    q.page = 1;
    q.numPages = 1;
    q.kind = 0;
    return q;
}

// A plain int is enough, because JUCE delivers change messages on the message thread, where the
// test reads it too.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class ApiAdaptorSearch : public WebTest
{
protected:
    API_Adaptor adaptor;
};
} // namespace

//==============================================================================
TEST_F (ApiAdaptorSearch, AClipSearchAsksForClipsThenPacks)
{
    adaptor.search (q1(), true);
    settle (adaptor, 2);
    const auto r = service.requests();
    ASSERT_EQ (r.size(), 2u);
    // The two requests differ in their filters: the clip search has the pack name, the pack search
    // has bpm_low and the platform. 79.5 keeps its fraction, while 120.0 is sent as 120.
    expectFields (r[0], "audioclip/search_audio/",
                  {{"search", "kick"},
                   {"pack_name", "Drums"},
                   {"page", "1"},
                   {"bpm_high", "120"},
                   {"artist", "7"},
                   {"genre", "house"},
                   {"email", "u@x.org"}});
    expectFields (r[1], "clip/search_packs/",
                  {{"search", "kick"},
                   {"searchPlatform", "Quillon"},
                   {"page", "1"},
                   {"bpm_low", "79.5"},
                   {"bpm_high", "120"},
                   {"artist", "7"},
                   {"genre", "house"},
                   {"email", "u@x.org"}});
}

TEST_F (ApiAdaptorSearch, APresetSearchAsksForPresetsThenPacks)
{
    record.setProperty ("email", "", nullptr);
    SearchQuery q;
    q.platform = "Quillon";
    q.packId = 12;
    q.ownedOnly = true;
    q.page = 2;
    q.numPages = 5;
    q.kind = 2;
    adaptor.search (q, true);
    settle (adaptor, 2);
    const auto r = service.requests();
    ASSERT_EQ (r.size(), 2u);
    expectFields (
        r[0], "presets/get_presets/",
        {{"product_name", "Quillon"}, {"user_email", ""}, {"page", "2"}, {"pack_id", "12"}, {"owned_only", "1"}});
    // The pack search takes the same page but leaves out the email, pack id and ownership filter.
    expectFields (r[1], "presets/search_packs/", {{"search", ""}, {"product_name", "Quillon"}, {"page", "2"}});
}

TEST_F (ApiAdaptorSearch, NextPageStopsAtTheLastPage)
{
    auto q = q1();
    // Kind 1 sends a single request, so one reply is enough to settle.
    q.kind = 1;
    q.numPages = 5;
    adaptor.search (q, true);
    settle (adaptor, 1);

    service.clear();
    adaptor.loadNextPage();
    settle (adaptor, 1);
    auto r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].field ("page"), "2");

    service.clear();
    q.page = 5;
    // Set directly, without a search, to stand on page 5 of 5, where there is no next page to ask
    // for.
    adaptor.currentQuery = q;
    adaptor.loadNextPage();
    pumpFor (400);
    EXPECT_TRUE (service.requests().empty());
}

TEST_F (ApiAdaptorSearch, PackClipsAskForOnePackAndResetThePaging)
{
    adaptor.showPackClips (12, 3);
    settle (adaptor, 1);
    const auto r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    expectFields (r[0], "audioclip/search_audio/",
                  {{"pack", "12"}, {"search", ""}, {"searchPlatform", "Quillon"}, {"page", "3"}, {"email", "u@x.org"}});
    // The 3 goes into the request alone; the stored query is reset to page 0 of 1.
    EXPECT_EQ (adaptor.currentQuery.page, 0);
    EXPECT_EQ (adaptor.currentQuery.numPages, 1);
    EXPECT_EQ (adaptor.currentQuery.kind, 0);
    EXPECT_EQ (adaptor.currentQuery.packId, 12);
}

TEST_F (ApiAdaptorSearch, ANewSearchDropsTheReplyOfOneInFlight)
{
    std::atomic<int> searchReplies{0};
    adaptor.setOnResponse ([&] { ++searchReplies; });
    service.setFault (StandInService::Fault::delayHeaders, 1, 500, 500, "audioclip/search_audio/");
    adaptor.search (q1(), true);
    // The first clip search must have reached the service. If it were still queued, the new search
    // would just remove it, and no late reply would be tested.
    waitFor (1);

    auto second = q1();
    second.page = 2;
    second.numPages = 3;
    adaptor.search (second, true);
    // Three requests: the first clip search, then the second search's clips and packs.
    settle (adaptor, 3);
    // Longer than the 500 ms delay, so the late reply has arrived before the count is read.
    pumpFor (700);

    // the first search's clip reply is dropped, its pack search was cleared from the queue
    EXPECT_EQ (searchReplies.load(), 2);
    const auto stored = adaptor.getResponseForURL (API_Adaptor::endpoint ("audioclip/search_audio/"));
    EXPECT_EQ (stored.status, 200);
    EXPECT_EQ ((int)stored.tree.getChildWithName ("pagination").getProperty ("page"), 2);
    // The callback refers to a local counter, and the adaptor outlives it.
    adaptor.clearOnResponse();
}

//==============================================================================
TEST_F (ApiAdaptorSearch, ServiceAddressAcceptsOnlySecureOrLocalAddresses)
{
    const auto local = "http://127.0.0.1:" + juce::String (service.getPort()) + "/";
    EXPECT_TRUE (API_Adaptor::setServiceBase (local));
    EXPECT_EQ (API_Adaptor::getServiceBase(), local);
    // Plain http is accepted for the local machine but not for another host, and a refused address
    // leaves the current one in place.
    EXPECT_FALSE (API_Adaptor::setServiceBase ("http://example.org/"));
    EXPECT_EQ (API_Adaptor::getServiceBase(), local);
    EXPECT_TRUE (API_Adaptor::setServiceBase ("https://example.org/api"));
    // A missing final slash is added, so endpoint paths can be appended directly.
    EXPECT_EQ (API_Adaptor::getServiceBase(), "https://example.org/api/");
    // The address is static, so it is put back for later calls in the process.
    EXPECT_TRUE (API_Adaptor::setServiceBase (local));
}

namespace
{
struct CapturingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        // Messages may come from several threads, hence the lock.
        const std::lock_guard<std::mutex> lock (mutex);
        text << message << "\n";
    }
    std::mutex mutex;
    juce::String text;
};
} // namespace

TEST_F (ApiAdaptorSearch, SecretsNeverReachAnyLog)
{
    const juce::StringArray secrets{"pw-Secret-4711", "code-Secret-4711", "tok-Secret-4711"};
    service.setSsoToken ("tok-Secret-4711");
    juce::String trace;
    std::mutex traceMutex;
    service.setTrace (
        [&] (const juce::String& line)
        {
            const std::lock_guard<std::mutex> lock (traceMutex);
            trace << line << "\n";
        });
    CapturingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    const auto loggedIn = adaptor.login ("u@x.org", "pw-Secret-4711");
    const auto google = adaptor.googleLogin ("code-Secret-4711", "http://127.0.0.1/done");

    // Capturing ends before the first check, so failure messages are printed and not swallowed.
    const juce::String out (testing::internal::GetCapturedStdout());
    const juce::String err (testing::internal::GetCapturedStderr());
    // The logger is a local object, so JUCE must let go of it before it is destroyed.
    juce::Logger::setCurrentLogger (nullptr);

    // Both logins must succeed; otherwise the secrets might not have passed through, and clean
    // logs would prove nothing.
    EXPECT_TRUE (loggedIn.hasProperty ("id"));
    EXPECT_EQ (google.getProperty ("sso_token").toString(), "tok-Secret-4711");
    for (const auto& secret : secrets)
    {
        EXPECT_FALSE (out.contains (secret));
        EXPECT_FALSE (err.contains (secret));
        EXPECT_FALSE (logger.text.contains (secret));
        const std::lock_guard<std::mutex> lock (traceMutex);
        EXPECT_FALSE (trace.contains (secret));
    }
    const auto r = service.requests();
    ASSERT_EQ (r.size(), 2u);
    for (const auto& request : r)
        EXPECT_TRUE (request.query.isEmpty()) << request.path;
}

//==============================================================================
TEST_F (ApiAdaptorSearch, AnUnreachableDownloadTakesTheFailurePath)
{
    int port = 0;
    {
        StandInService closed;
        // Stopping the service leaves a port number on which nothing listens.
        port = closed.getPort();
        closed.stop();
    }
    ChangeCounter changes;
    adaptor.addChangeListener (&changes);
    adaptor.downloadMedia ("http://127.0.0.1:" + juce::String (port) + "/img/x.wav");
    // The number of downloads could be zero before this one has started, so two change messages
    // are required as well.
    EXPECT_TRUE (pumpUntil ([&] { return changes.count >= 2 && adaptor.countUnfinishedDownloads() == 0; }, 20000));
    pumpFor (200);
    EXPECT_EQ (adaptor.getResponses().size(), 0);
    EXPECT_EQ (adaptor.downloadProgress.load(), 0);
    EXPECT_FALSE (downloads().getChildFile ("img/x.wav").exists());
    adaptor.removeChangeListener (&changes);
}
