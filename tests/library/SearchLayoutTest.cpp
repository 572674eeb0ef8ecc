// The browser's search layout on a test processor: local results from the library, replies of the stand-in
// web service, paging, ownership, the hand-over of downloads, its threads and its layout.
#include "SearchTestSupport.h"

#include "framework/PresetSearcher.h"
#include "library/LibraryManager.h"
#include "library/SearchLayout.h"
#include "support/MessageThreadWatch.h"
#include "ui/ControlTestSupport.h"
#include "ui/StyleSheet.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace search_layout_test
{

using namespace ql::test;

namespace
{
// Holds the browser's worker threads at a hook until released.
struct Gate
{
    void hold()
    {
        std::unique_lock<std::mutex> lock (mutex);
        ++arrivals;
        arrived.notify_all();
        released.wait (lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock (mutex);
        open = true;
        released.notify_all();
    }
    bool hasArrived()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return arrivals > 0;
    }
    // From now on, the first local match of a browser's pass waits here.
    void holdFirstLocalMatch()
    {
        SearchLayout::beforeLocalMatch = [this]
        {
            if (first.exchange (false))
                hold();
        };
    }

    std::mutex mutex;
    std::condition_variable arrived, released;
    int arrivals = 0;
    bool open = false;
    std::atomic<bool> first { true };
};

struct DownloadProcessor : public WebTestProcessor
{
    explicit DownloadProcessor (const juce::String& n = "Test Synth") { name = n; }
    void onDownloadFinished (const API_Adaptor::Response& reply) override
    {
        handedOver.add (reply.body);
        WebTestProcessor::onDownloadFinished (reply);
    }
    juce::StringArray handedOver;
};

juce::ValueTree node (std::initializer_list<std::pair<const char*, juce::var>> properties, const char* type = "preset")
{
    juce::ValueTree tree (type);
    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);
    return tree;
}

class SearchLayoutTest : public WebProcessorTest
{
protected:
    void SetUp() override
    {
        WebProcessorTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
        signIn (101, "u@x.org");
        library = shared->getLibraryManager();
        ASSERT_NE (library, nullptr);
        pumpUntil ([this] { return library->isLoaded(); });
        processor = std::make_unique<DownloadProcessor>();
    }

    void TearDown() override
    {
        SearchLayout::beforeLocalMatch = nullptr;
        SearchLayout::beforeParsingReply = nullptr;
        processor.reset();
        pumpMessages (50);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        library = nullptr;
        WebProcessorTest::TearDown();
    }

    void fillPresets (std::initializer_list<juce::ValueTree> items)
    {
        const juce::ScopedLock lock (library->libraryLock);
        auto tree = library->getPresetTree (processor->getName());
        tree.removeAllChildren (nullptr);
        for (const auto& item : items)
            tree.appendChild (item, nullptr);
    }

    // Switches "Online" off, so only the library is searched.
    static void localOnly (SearchLayout& layout)
    {
        layout.getOnlineButton().setToggleState (false, juce::dontSendNotification);
        layout.buttonClicked (&layout.getOnlineButton());
    }

    static void settle (SearchLayout& layout)
    {
        pumpMessages (30);
        ASSERT_TRUE (pumpUntil ([&] { return ! layout.isSearching(); }));
        pumpMessages (30);
    }

    // Types the text into the box; the pass it asks for waits at its first match.
    static void typeAndHold (SearchLayout& layout, Gate& gate, const juce::String& text)
    {
        gate.holdFirstLocalMatch();
        layout.getSearchBox().setText (text, juce::sendNotificationSync);
        ASSERT_TRUE (pumpUntil ([&] { return gate.hasArrived(); }));
    }

    // "pack name {item names}" for each pack of the results, in order.
    static juce::StringArray describe (SearchLayout& layout)
    {
        const juce::ScopedLock lock (searchResultsLock);
        juce::StringArray lines;
        for (const auto& pack : layout.getResults().getChildWithName ("packs"))
        {
            juce::StringArray names;
            for (const auto& item : pack.getChildWithName ("presets"))
                names.add (item.getProperty ("name").toString());
            lines.add (pack.getProperty ("name").toString() + " {" + names.joinIntoString (",") + "}");
        }
        return lines;
    }

    StyleSheet sheet;
    LibraryManager* library = nullptr;
    std::unique_ptr<DownloadProcessor> processor;
};
} // namespace

TEST_F (SearchLayoutTest, LocalResults)
{
    const auto downloads = userDownloadsFolder();
    const auto hat = downloads.getChildFile ("API/Media/12/Drum Kit/hat.wav");
    const auto tom = downloads.getChildFile ("Other/tom.wav");
    for (const auto& f : { hat, tom })
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText ("x"));
    }
    const auto gone = downloads.getChildFile ("API/Media/12/Kit/gone.wav");

    const struct
    {
        std::vector<juce::ValueTree> presets;
        juce::String text;
        juce::StringArray expected;
    } cases[] = {
        { { node ({ { "name", "Kick" } }) }, "", { "All {Kick}", "User {Kick}" } },
        { { node ({ { "name", "Kick" } }) }, "search", { "All {Kick}", "User {Kick}" } },
        { { node ({ { "name", "Kick" }, { "pack", "Drums" } }), node ({ { "name", "kick" }, { "pack", "Drums" } }) },
          "",
          { "All {Kick}", "Drums {Kick}" } },
        { { node ({ { "id", 5 }, { "name", "A" }, { "pack", "P" } }), node ({ { "id", 5 }, { "name", "B" }, { "pack", "Q" } }) },
          "",
          { "All {A}", "P {A}", "Q {B}" } },
        { { node ({ { "name", "Hat" }, { "path", hat.getFullPathName() } }),
            node ({ { "name", "Tom" }, { "path", tom.getFullPathName() } }),
            node ({ { "name", "Gone" }, { "path", gone.getFullPathName() } }) },
          "",
          { "All {Hat,Tom}", "Drum Kit {Hat}", "Other {Tom}" } },
        { { node ({ { "name", "Deep" }, { "tags", "house" } }), node ({ { "name", "Kick" } }) }, "HOUSE", { "All {Deep}", "User {Deep}" } },
    };

    SearchLayout layout (*processor);
    localOnly (layout);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected.joinIntoString (" "));
        const juce::ScopedLock lock (library->libraryLock);
        auto tree = library->getPresetTree (processor->getName());
        tree.removeAllChildren (nullptr);
        for (const auto& p : c.presets)
            tree.appendChild (p.createCopy(), nullptr);
        {
            const juce::ScopedUnlock unlock (library->libraryLock);
            layout.getSearchBox().setText ("x", juce::sendNotificationSync);
            layout.getSearchBox().setText (c.text.isEmpty() ? "search" : c.text, juce::sendNotificationSync);
            settle (layout);
            auto lines = describe (layout);
            lines.sort (true);
            EXPECT_EQ (lines.joinIntoString (" | "), c.expected.joinIntoString (" | "));
            const juce::ScopedLock resultsLock (searchResultsLock);
            const auto all = layout.getResults().getChildWithName ("packs").getChildWithProperty ("name", "All");
            EXPECT_EQ ((int) all.getProperty ("id"), -1);
        }
    }

    // Presets come first, in list order.
    layout.getSearchBox().setText ("search", juce::sendNotificationSync);
    fillPresets ({ node ({ { "name", "Zed" } }), node ({ { "name", "Alpha" } }) });
    layout.runSearch();
    settle (layout);
    {
        const juce::ScopedLock lock (searchResultsLock);
        const auto all = layout.getResults().getChildWithName ("packs").getChildWithProperty ("name", "All");
        EXPECT_EQ (all.getChildWithName ("presets").getChild (0).getProperty ("name").toString(), "Zed");
    }

    // Nothing to search where: nothing found and nothing asked.
    pumpUntil ([&] { return layout.getWebClient().getNumQueuedRequests() == 0 && ! layout.getWebClient().isThreadRunning(); });
    pumpMessages (300);
    service.clear();
    layout.getLocalButton().setToggleState (false, juce::dontSendNotification);
    layout.buttonClicked (&layout.getLocalButton());
    settle (layout);
    pumpMessages (300);
    EXPECT_EQ (layout.getResults().getNumChildren(), 0);
    EXPECT_TRUE (service.requests().empty());
}

TEST_F (SearchLayoutTest, OnlineSearchPagesAndFillsTheResults)
{
    processor->name = "Quillon";
    fillPresets ({ node ({ { "name", "Deep House" } }) });
    SearchLayout layout (*processor);
    layout.getSearchBox().setText ("deep", juce::sendNotificationSync);

    const auto requestedPage = [this] (const juce::String& page)
    {
        for (const auto& r : requestsTo ("presets/get_presets/"))
            if (r.field ("search") == "deep" && r.field ("page") == page)
                return true;
        return false;
    };
    ASSERT_TRUE (pumpUntil ([&] { return requestedPage ("3"); }));
    pumpMessages (1500);
    std::map<juce::String, int> pages;
    for (const auto& r : requestsTo ("presets/get_presets/"))
        if (r.field ("search") == "deep")
            ++pages[r.field ("page")];
    EXPECT_GE (pages["1"], 1);
    EXPECT_GE (pages["2"], 1);
    EXPECT_GE (pages["3"], 1);
    EXPECT_EQ (pages.count ("4"), 0u);
    const auto first = requestsTo ("presets/get_presets/").front();
    EXPECT_EQ (first.field ("product_name"), "Quillon");
    ASSERT_FALSE (requestsTo ("presets/search_packs/").empty());
    EXPECT_EQ (requestsTo ("presets/search_packs/").front().field ("product_name"), "Quillon");

    settle (layout);
    const auto lines = describe (layout);
    EXPECT_TRUE (lines.contains ("Beats {Kick Drum}")) << lines.joinIntoString (" | ").toStdString();
    const juce::ScopedLock lock (searchResultsLock);
    const auto all = layout.getResults().getChildWithName ("packs").getChildWithProperty ("name", "All");
    EXPECT_TRUE (all.getChildWithName ("presets").getChildWithProperty ("name", "Deep House").isValid());
    EXPECT_TRUE (all.getChildWithName ("presets").getChildWithProperty ("id", 77).isValid());
    EXPECT_TRUE (layout.getResults().getChildWithName ("packs").getChildWithProperty ("name", "User")
                     .getChildWithName ("presets").getChildWithProperty ("name", "Deep House").isValid());
}

TEST_F (SearchLayoutTest, ASamplePlayerSearchesClips)
{
    DownloadProcessor player ("Sample Player");
    SearchLayout layout (player);
    EXPECT_EQ (layout.getWebClient().currentQuery.kind, 0);
    ASSERT_TRUE (pumpUntil ([this] { return ! requestsTo ("clip/search_packs/").empty(); }));
    EXPECT_EQ (requestsTo ("clip/search_packs/").front().field ("searchPlatform"), "Sample Player");
    ASSERT_FALSE (requestsTo ("audioclip/search_audio/").empty());
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const juce::ScopedLock lock (searchResultsLock);
                                return layout.getResults().getProperty ("searchtype").toString() == "clips";
                            }));
    settle (layout);
}

TEST_F (SearchLayoutTest, RepliesBadInputIncluded)
{
    SearchLayout layout (*processor);
    localOnly (layout);
    settle (layout);
    auto& api = layout.getWebClient();
    const auto base = API_Adaptor::getServiceBase();
    // The library's own look-ups of the new packs are answered before the replies below are fed in.
    pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); });
    settle (layout);

    // Another product's reply stays for its own browser.
    const auto other = juce::URL (base + "presets/get_presets/").withParameter ("product_name", "Other");
    api.storeResponse (other, "{\"presets\":[{\"id\":3,\"name\":\"Theirs\"}]}");
    layout.changeListenerCallback (&api);
    EXPECT_EQ (api.getResponseForURL (other).url.toString (true), other.toString (true));

    // A record carrying a local path enters without it.
    layout.parseResponseBackground ({ 200, {}, juce::ValueTree::fromXml ("<response><presets><preset name=\"X\" id=\"9\" path=\"/etc/x.wav\"/></presets></response>"),
                                      0, juce::URL (base + "presets/get_presets/") },
                                    2);
    {
        const juce::ScopedLock lock (searchResultsLock);
        const auto user = layout.getResults().getChildWithName ("packs").getChildWithProperty ("name", "User");
        const auto x = user.getChildWithName ("presets").getChildWithProperty ("name", "X");
        ASSERT_TRUE (x.isValid());
        EXPECT_FALSE (x.hasProperty ("path"));
    }

    // Malformed, an error page, empty and a wrong type: nothing added, the page unchanged.
    const int page = api.currentQuery.page;
    const auto before = describe (layout);
    for (const juce::String body : { "{\"presets\":[", "<html>500</html>", "{}", "{\"presets\":7}" })
    {
        const auto reply = api.storeResponse (juce::URL (base + "presets/get_presets/").withParameter ("product_name", "Test Synth"), body, body.startsWith ("<") ? 500 : 200);
        layout.parseResponseBackground (reply, 2);
    }
    pumpMessages (50);
    EXPECT_EQ (describe (layout), before);
    EXPECT_EQ (api.currentQuery.page, page);

    // A purchase marks every copy and asks for the record; a purchase without an id marks nothing.
    layout.addLocalItem ("Beats", node ({ { "id", 77 }, { "name", "Kick Drum" } }), false);
    service.clear();
    api.storeResponse (juce::URL (base + "presets/purchase/"), "{\"preset_id\":0}");
    layout.changeListenerCallback (&api);
    EXPECT_FALSE (api.getResponseForURL (juce::URL (base + "presets/purchase/")).url.toString (false).isNotEmpty());
    api.storeResponse (juce::URL (base + "presets/purchase/"), "{\"preset_id\":77}");
    layout.changeListenerCallback (&api);
    {
        const juce::ScopedLock lock (searchResultsLock);
        int owned = 0;
        for (const auto& pack : layout.getResults().getChildWithName ("packs"))
            for (const auto& item : pack.getChildWithName ("presets"))
                if ((int) item.getProperty ("id") == 77 && (bool) item.getProperty ("owned"))
                    ++owned;
        EXPECT_EQ (owned, 2);
    }
    ASSERT_TRUE (waitForRequestsTo ("presets/get_preset/", 1));
    EXPECT_EQ (requestsTo ("presets/get_preset/").front().field ("preset_id"), "77");
    settle (layout);
}

TEST_F (SearchLayoutTest, OnlyRequestedDownloadsAreHandedOver)
{
    DownloadProcessor player ("Sample Player");
    SearchLayout layout (player);
    localOnly (layout);
    settle (layout);
    auto& api = layout.getWebClient();

    const auto media = userDownloadsFolder().getChildFile ("served");
    ASSERT_TRUE (media.getChildFile ("API/Media/12/Drum_Kit").createDirectory());
    ASSERT_TRUE (media.getChildFile ("API/Media/12/Drum_Kit/kick_p.mp3").replaceWithText ("audio"));
    ASSERT_TRUE (media.getChildFile ("API/Media/12/Packs").createDirectory());
    ASSERT_TRUE (media.getChildFile ("API/Media/12/Packs/pack_12.png").replaceWithText ("image"));
    service.setMediaFolder (media);

    const auto item = node ({ { "id", 17 }, { "name", "kick" }, { "preview_link", service.getBaseUrl() + "API/Media/12/Drum_Kit/kick_p.mp3" } }, "sample");
    layout.downloadItem (item);
    const auto itemFile = api.getLocalFileForURL (itemAudioURL (item), false);
    ASSERT_TRUE (pumpUntil ([&] { return player.handedOver.contains (itemFile.getFullPathName()); }));

    // A pack image fetched by someone else is neither handed over nor removed.
    const juce::URL image (service.getBaseUrl() + "API/Media/12/Packs/pack_12.png");
    const auto imageFile = api.getLocalFileForURL (image, false);
    api.downloadMedia (image);
    ASSERT_TRUE (pumpUntil ([&] { return imageFile.existsAsFile() && api.countUnfinishedDownloads() == 0; }));
    pumpMessages (200);
    EXPECT_FALSE (player.handedOver.contains (imageFile.getFullPathName()));
    bool stillStored = false;
    for (const auto& r : api.getResponses())
        stillStored = stillStored || r.body == imageFile.getFullPathName();
    EXPECT_TRUE (stillStored);

    // A pack archive fetched by the library is the library's to install; the player never sees it.
    {
        juce::ZipFile::Builder builder;
        const juce::String preset ("<Preset/>");
        builder.addEntry (new juce::MemoryInputStream (preset.toRawUTF8(), preset.getNumBytesAsUTF8(), true), 9,
                          "Presets/Quillon/Linked/A.fx", juce::Time::getCurrentTime());
        juce::FileOutputStream out (media.getChildFile ("Kit.zip"));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
    clearShownDisplayMessages();
    library->downloadFromURL (juce::URL (service.getBaseUrl() + "Kit.zip"));
    ASSERT_TRUE (pumpUntil ([] { return getShownDisplayMessages().contains ("New Presets Installed"); }));
    pumpMessages (200);
    EXPECT_EQ (player.handedOver.size(), 1);
}

TEST_F (SearchLayoutTest, TypingEndsAHeldPassAndOnlyTheNewestResultsRemain)
{
    fillPresets ({ node ({ { "name", "a1" } }), node ({ { "name", "ab1" } }), node ({ { "name", "abc1" } }), node ({ { "name", "abc2" } }) });
    SearchLayout layout (*processor);
    localOnly (layout);
    settle (layout);

    Gate gate;
    typeAndHold (layout, gate, "a");
    layout.getSearchBox().setText ("ab", juce::sendNotificationSync);
    layout.getSearchBox().setText ("abc", juce::sendNotificationSync);
    gate.release();
    settle (layout);

    auto lines = describe (layout);
    lines.sort (true);
    EXPECT_EQ (lines.joinIntoString (" | "), "All {abc1,abc2} | User {abc1,abc2}");
}

TEST_F (SearchLayoutTest, APassAskedForBeforeLocalSearchingIsSwitchedOffNeverRuns)
{
    fillPresets ({ node ({ { "name", "a1" } }), node ({ { "name", "b1" } }) });
    SearchLayout layout (*processor);
    localOnly (layout);
    settle (layout);

    // The pass of "a" is held at its first match; "b" asks for a pass that waits behind it.
    Gate gate;
    typeAndHold (layout, gate, "a");
    layout.getSearchBox().setText ("b", juce::sendNotificationSync);

    // Local searching goes off before that pass has begun: it belongs to a search that is over.
    layout.getLocalButton().setToggleState (false, juce::dontSendNotification);
    layout.buttonClicked (&layout.getLocalButton());
    const int passes = layout.getLocalPassCount();
    gate.release();
    settle (layout);

    EXPECT_EQ (describe (layout).joinIntoString (" | "), "");
    EXPECT_EQ (layout.getLocalPassCount(), passes);
}

TEST_F (SearchLayoutTest, AReplyOfASearchThatANewerOneReplacedAddsNothingAndTurnsNoPage)
{
    SearchLayout layout (*processor);
    localOnly (layout);
    layout.getLocalButton().setToggleState (false, juce::dontSendNotification);
    layout.buttonClicked (&layout.getLocalButton());
    settle (layout);
    auto& api = layout.getWebClient();
    ASSERT_TRUE (pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); }));
    service.clear();
    const juce::URL address (API_Adaptor::getServiceBase() + "presets/get_presets/");
    const juce::String body = "{\"presets\":[{\"id\":77,\"name\":\"Kick Drum\",\"pack\":\"Beats\"}],"
                              "\"pagination\":{\"page\":1,\"pages\":5}}";

    // Parsed before the new search, its paging comes to the message thread after it.
    layout.parseResponseBackground (api.storeResponse (address, body), 2);
    layout.runSearch();
    settle (layout);

    // Taken before the new search, parsed after it.
    Gate parseGate;
    SearchLayout::beforeParsingReply = [&] { parseGate.hold(); };
    api.storeResponse (address, body);
    layout.changeListenerCallback (&api);
    ASSERT_TRUE (pumpUntil ([&] { return parseGate.hasArrived(); }));
    layout.runSearch();
    parseGate.release();
    settle (layout);

    pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); });
    settle (layout);
    EXPECT_EQ (describe (layout).joinIntoString (" | "), "");
    EXPECT_EQ (api.currentQuery.page, 1);
    EXPECT_TRUE (requestsTo ("presets/get_presets/").empty());
    EXPECT_TRUE (requestsTo ("presets/search_packs/").empty());
}

TEST_F (SearchLayoutTest, OnlyAChangeOfWhatAPassReadsRunsAPass)
{
    fillPresets ({ node ({ { "name", "Kick" }, { "pack", "Drums" } }) });
    SearchLayout layout (*processor);
    localOnly (layout);
    settle (layout);
    // The pack look-ups of the first pass have had their answers.
    auto& api = library->api;
    ASSERT_TRUE (pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); }));
    settle (layout);
    EXPECT_EQ (describe (layout).joinIntoString (" | "), "All {Kick} | Drums {Kick}");
    int passes = layout.getLocalPassCount();

    // A change message of the processor that changed nothing a pass reads: no pass.
    layout.changeListenerCallback (processor.get());
    settle (layout);
    EXPECT_EQ (layout.getLocalPassCount(), passes);

    // A preset the library gained, told by the processor (as its preset search does): one pass, which lists it.
    const auto addPreset = [&] (const char* name)
    {
        const juce::ScopedLock lock (library->libraryLock);
        library->getPresetTree (processor->getName()).appendChild (node ({ { "name", name }, { "pack", "Drums" } }), nullptr);
    };
    addPreset ("Snare");
    layout.changeListenerCallback (processor.get());
    settle (layout);
    EXPECT_EQ (layout.getLocalPassCount(), passes + 1);
    EXPECT_EQ (describe (layout).joinIntoString (" | "), "All {Kick,Snare} | Drums {Kick,Snare}");

    // The library tells only of real changes, and a pass also reads its pack records: its message runs one.
    layout.changeListenerCallback (library);
    settle (layout);
    EXPECT_EQ (layout.getLocalPassCount(), passes + 2);

    // A change while a pass runs comes after that pass, never lost.
    Gate gate;
    gate.holdFirstLocalMatch();
    addPreset ("Hat");
    layout.changeListenerCallback (library);
    ASSERT_TRUE (pumpUntil ([&] { return gate.hasArrived(); }));
    addPreset ("Clap");
    layout.changeListenerCallback (processor.get());
    gate.release();
    settle (layout);
    EXPECT_EQ (layout.getLocalPassCount(), passes + 4);
    EXPECT_EQ (describe (layout).joinIntoString (" | "), "All {Kick,Snare,Hat,Clap} | Drums {Kick,Snare,Hat,Clap}");

    // With local searching off, a change asks for no pass at all.
    layout.getLocalButton().setToggleState (false, juce::dontSendNotification);
    layout.buttonClicked (&layout.getLocalButton());
    settle (layout);
    passes = layout.getLocalPassCount();
    addPreset ("Tom");
    layout.changeListenerCallback (library);
    layout.changeListenerCallback (processor.get());
    EXPECT_FALSE (layout.isSearching());
    settle (layout);
    EXPECT_EQ (layout.getLocalPassCount(), passes);
    EXPECT_EQ (describe (layout).joinIntoString (" | "), "");
}

TEST_F (SearchLayoutTest, AnOpenBrowserSettlesWithoutARefreshLoop)
{
    fillPresets ({ node ({ { "name", "Kick" }, { "pack", "Drums" } }) });
    SearchLayout layout (*processor);
    localOnly (layout);
    settle (layout);

    // The passes that the library's and the processor's change messages ask for die out.
    ASSERT_TRUE (localPassesSettle (layout));
    const int passes = layout.getLocalPassCount();
    pumpMessages (1000);
    EXPECT_EQ (layout.getLocalPassCount(), passes);

    // A reply on the library's client that changes nothing in it asks for no pass; one that brings the
    // library a new pack record does.
    auto& api = library->api;
    api.storeResponse (API_Adaptor::endpoint ("presets/get_presets/").withParameter ("product_name", "Other"), "{\"presets\":[]}");
    library->changeListenerCallback (&api);
    pumpMessages (300);
    EXPECT_EQ (layout.getLocalPassCount(), passes);
    api.storeResponse (API_Adaptor::endpoint ("presets/list_packs/").withParameter ("product", processor->getName()),
                       "{\"packs\":[{\"id\":31,\"name\":\"Fresh\"}]}");
    library->changeListenerCallback (&api);
    EXPECT_TRUE (pumpUntil ([&] { return layout.getLocalPassCount() > passes; }));
    settle (layout);
}

TEST_F (SearchLayoutTest, ParsingWhileTheMessageThreadSearchesAndMarks)
{
    SearchLayout layout (*processor);
    localOnly (layout);
    settle (layout);
    const auto base = API_Adaptor::getServiceBase();
    std::atomic<bool> stop { false };
    std::thread feeder ([&]
                        {
                            int i = 0;
                            while (! stop)
                            {
                                auto tree = juce::ValueTree::fromXml ("<response><presets><preset name=\"P" + juce::String (i % 50)
                                                                      + "\" id=\"" + juce::String (i % 50) + "\" pack=\"K\"/></presets></response>");
                                layout.parseResponseBackground ({ 200, {}, tree, 0, juce::URL (base + "presets/get_presets/") }, 2);
                                ++i;
                            }
                        });
    for (int i = 0; i < 1000; ++i)
    {
        layout.runSearch();
        layout.markOwned (layout.getResults(), i % 50);
        if (i % 50 == 0)
            pumpMessages (1);
    }
    stop = true;
    feeder.join();
    settle (layout);
    pumpMessages (200);
}

TEST_F (SearchLayoutTest, DestroyingWhileAPassAndAParseAreHeld)
{
    fillPresets ({ node ({ { "name", "Kick" } }) });
    auto layout = std::make_unique<SearchLayout> (*processor);
    localOnly (*layout);
    settle (*layout);

    Gate passGate, parseGate;
    SearchLayout::beforeLocalMatch = [&] { passGate.hold(); };
    SearchLayout::beforeParsingReply = [&] { parseGate.hold(); };
    layout->runSearch();
    auto& api = layout->getWebClient();
    api.storeResponse (juce::URL (API_Adaptor::getServiceBase() + "presets/search_packs/"), "{\"packs\":[{\"name\":\"Beats\"}],\"pagination\":{\"page\":1,\"pages\":1}}");
    layout->changeListenerCallback (&api);
    ASSERT_TRUE (pumpUntil ([&] { return passGate.hasArrived() && parseGate.hasArrived(); }));

    std::thread releaser ([&]
                          {
                              juce::Thread::sleep (100);
                              passGate.release();
                              parseGate.release();
                          });
    layout.reset();
    releaser.join();
    pumpMessages (200); // a posted call finds the layout gone and does nothing
}

TEST_F (SearchLayoutTest, LayoutAndBusyArc)
{
    SearchLayout layout (*processor);
    localOnly (layout);
    settle (layout);

    // The toggles show the look-and-feel's own pictures, off and on.
    for (const auto* icon : { &sheet.searchLocalIcon, &sheet.searchLocalOnIcon, &sheet.magnifierIcon })
        EXPECT_FALSE (icon->getPath().isEmpty());
    EXPECT_NE (sheet.searchLocalIcon.getStrokeFill().colour, sheet.searchLocalOnIcon.getStrokeFill().colour);
    EXPECT_NE (layout.getLocalButton().getNormalImage(), nullptr);
    EXPECT_NE (layout.getLocalButton().getToggleState(), false);

    layout.setSize (530, 300);
    EXPECT_EQ (layout.getLocalButton().getBounds(), juce::Rectangle<int> (135, 5, 25, 20));
    EXPECT_EQ (layout.getOnlineButton().getBounds(), juce::Rectangle<int> (164, 5, 25, 20));
    EXPECT_EQ (layout.getSearchBox().getBounds(), juce::Rectangle<int> (193, 0, 202, 30));
    EXPECT_EQ (layout.getColumns().getBounds(), juce::Rectangle<int> (0, 38, 530, 262));
    layout.setSize (276, 300);
    EXPECT_EQ (layout.getLocalButton().getPosition(), juce::Point<int> (39, 5));
    EXPECT_EQ (layout.getOnlineButton().getPosition(), juce::Point<int> (68, 5));
    EXPECT_EQ (layout.getSearchBox().getBounds(), juce::Rectangle<int> (97, 0, 140, 30));

    layout.setSize (530, 300);
    fillPresets ({ node ({ { "name", "Kick" } }) });
    Gate gate;
    SearchLayout::beforeLocalMatch = [&] { gate.hold(); };
    layout.runSearch();
    ASSERT_TRUE (pumpUntil ([&] { return gate.hasArrived(); }));
    const auto image = layout.createComponentSnapshot ({ 395, 0, 40, 30 });
    const auto text = sheet.findColour (StyleSheet::textColourId);
    int onCircle = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto distance = std::hypot ((float) (x + 395) + 0.5f - 415.0f, (float) y + 0.5f - 15.0f);
            const auto pixel = image.getPixelAt (x, y);
            if (std::abs (distance - 6.0f) < 1.0f && pixel.getAlpha() > 60
                && std::abs (pixel.getRed() - text.getRed()) < 40 && std::abs (pixel.getGreen() - text.getGreen()) < 40)
                ++onCircle;
        }
    EXPECT_GT (onCircle, 10);
    EXPECT_TRUE (layout.isBusyIndicatorRunning());
    gate.release();
    settle (layout);
    ASSERT_TRUE (pumpUntil ([&] { return ! layout.getWebClient().isThreadRunning(); }));
    ASSERT_TRUE (pumpUntil ([&] { return ! layout.isBusyIndicatorRunning(); }));
}

TEST_F (SearchLayoutTest, SearchesWhileThePresetSearcherWalksAndPackRecordsArrive)
{
    // Each search refreshes the master's presets: its searcher walks their folders and then takes the library's
    // node as the processor's presets, while the pass reads them for its packs. Meanwhile the library's pack
    // records change under its lock, as store replies change them, while the browser completes its pack nodes
    // from them.
    const auto kick = presetsFolder().getChildFile ("Test Synth/Drums/Kick.fx");
    ASSERT_TRUE (kick.getParentDirectory().createDirectory());
    ASSERT_TRUE (kick.replaceWithText ("<Preset name=\"Kick\" pack=\"Drums\" product_version=\"9.37\"/>"));
    fillPresets ({ node ({ { "name", "Kick" }, { "pack", "Drums" } }), node ({ { "name", "Hat" }, { "pack", "Beats" } }) });
    processor->setAsMasterProcessor (true);
    SearchLayout layout (*processor);
    localOnly (layout);
    settle (layout);

    std::atomic<bool> stop { false };
    std::thread store ([&]
                       {
                           for (int i = 0; ! stop; ++i)
                               library->updatePresetPack ("Test Synth", node ({ { "id", 7 }, { "name", "Beats" }, { "producer", "P" + juce::String (i % 9) } }, "pack"));
                       });
    for (int i = 0; i < 12; ++i)
    {
        layout.runSearch();
        for (int k = 0; k < 20; ++k)
            layout.requestPackInfo (node ({ { "id", 7 }, { "name", "Beats" } }, "pack"), 2);
        settle (layout);
        ASSERT_TRUE (pumpUntil ([&] { return ! processor->getPresetSearcher().isThreadRunning(); }));
    }
    stop = true;
    store.join();

    EXPECT_EQ (processor->presets, library->getPresetTree ("Test Synth"));
    EXPECT_TRUE (processor->getPresetList().contains ("Kick"));
}

TEST_F (SearchLayoutTest, ClosesWhenItsProcessorGoes)
{
    auto* layout = new SearchLayout (*processor);
    std::unique_ptr<juce::Component> owner (layout);
    layout->setVisible (true);
    processor.reset();
    EXPECT_FALSE (layout->isVisible());
    EXPECT_EQ (layout->getProcessor(), nullptr);
    owner.reset();
}

// A reply naming thousands of presets in thousands of packs: what it may add is bounded, the window is never held
// while it goes in, and only the packs whose tiles are shown are looked up.
TEST_F (SearchLayoutTest, AHugeReplyIsBoundedAndNeverHoldsTheWindow)
{
    processor->name = "Quillon";
    juce::StringArray presets;
    for (int i = 0; i < 3000; ++i)
        presets.add ("{\"id\":" + juce::String (1000 + i) + ",\"name\":\"Preset " + juce::String (i) + "\",\"pack\":\"Pack "
                     + juce::String (i) + "\",\"product_name\":\"Quillon\"}");
    service.setReply ("presets/get_presets/", 200,
                      "{\"presets\":[" + presets.joinIntoString (",") + "],\"pagination\":{\"page\":1,\"pages\":1}}");

    EditorShowing showing; // the columns build their tiles only while an editor shows
    MessageThreadWatch watch;
    SearchLayout layout (*processor);
    // A window of its own that is never shown: the browser builds its tiles as on screen, but paints nothing. What
    // is measured is its handling of the reply, not its frames: one whole frame of the browser takes longer than
    // the limit by itself in the sanitized build, however few results it shows.
    layout.setBounds (40, 40, 600, 400);
    layout.addToDesktop (0);
    const auto listed = [&]
    {
        const juce::ScopedLock lock (searchResultsLock);
        const auto all = layout.getResults().getChildWithName ("packs").getChildWithProperty ("name", "All");
        return all.getChildWithName ("presets").getNumChildren();
    };
    ASSERT_TRUE (watch.pumpUntil ([&] { return listed() >= SearchLayout::maxItemsPerReply && ! layout.isSearching(); }, 120000));
    ASSERT_TRUE (watch.pumpUntil ([&] { return layout.getColumns().getPackColumn().getNumChildComponents() > 0; }));
    watch.pumpFor (300);
    EXPECT_EQ (listed(), SearchLayout::maxItemsPerReply);
    EXPECT_TRUE (watch.withinLimits());
    EXPECT_LE (requestsTo ("presets/get_pack/").size(), (size_t) 2 * layout.getColumns().getVisibleLimit());
}

// Each browser has its own web client: one whose service trickles holds no other browser, and every request
// ends within its time limit.
TEST_F (SearchLayoutTest, ASlowBrowserHoldsNoOtherAndEveryRequestEnds)
{
    API_Adaptor::setRequestTimeLimitForTesting (15000);
    const juce::ScopeGuard restore { [] { API_Adaptor::setRequestTimeLimitForTesting (0); } };
    service.setFault (StandInService::Fault::endlessTrickle, 1, 120000, 200, "presets/get_presets/");

    MessageThreadWatch watch;
    processor->name = "Quillon";
    SearchLayout slow (*processor);
    ASSERT_TRUE (watch.pumpUntil ([&] { return ! requestsTo ("presets/get_presets/").empty(); }));

    DownloadProcessor other ("Other Synth");
    SearchLayout quick (other);
    const auto kickListed = [&]
    {
        const juce::ScopedLock lock (searchResultsLock);
        const auto all = quick.getResults().getChildWithName ("packs").getChildWithProperty ("name", "All");
        return all.getChildWithName ("presets").getChildWithProperty ("name", "Kick Drum").isValid();
    };
    ASSERT_TRUE (watch.pumpUntil (kickListed));
    EXPECT_TRUE (slow.getWebClient().isThreadRunning()); // still trickling meanwhile
    // The library's own look-ups do not wait either.
    library->api.getClipPackInfo ("Kit");
    ASSERT_TRUE (watch.pumpUntil ([&] { return ! requestsTo ("clip/get_pack_info/").empty(); }));

    // The trickle would go on for two minutes: the request is given up at its time limit.
    ASSERT_TRUE (watch.pumpUntil ([&] { return ! slow.getWebClient().isThreadRunning() && slow.getWebClient().getNumQueuedRequests() == 0; },
                                  60000));
    EXPECT_TRUE (watch.withinLimits());
}
} // namespace search_layout_test
