#include "WebProcessorTestSupport.h"

using namespace ql::test;

namespace
{
bool isStored (InternalPlugin& p, const juce::String& path)
{
    for (auto& r : p.getApi().getResponses())
        if (r.url.toString (false) == API_Adaptor::getServiceBase() + path)
            return true;
    return false;
}
} // namespace

TEST_F (WebProcessorTest, ReplyRules)
{
    signIn (42);
    const struct
    {
        const char* path;
        juce::String reply;
        std::function<void (WebTestProcessor&)> check;
    } cases[] = {
        {"presets/get_preset/", "{\"error_message\":\"nope\"}",
         [] (WebTestProcessor& p)
         {
             EXPECT_FALSE (isStored (p, "presets/get_preset/"));
             EXPECT_EQ (p.apiHooks.load(), 0);
         }},
        {"registration/get_user_info/", "{\"email\":\"a@b.c\",\"userId\":12}",
         [this] (WebTestProcessor&)
         {
             EXPECT_EQ (shared->getUserData().getProperty ("email").toString(), "a@b.c");
             EXPECT_EQ ((int)shared->getUserData().getProperty ("userId"), 12);
         }},
        {"presets/get_pack/", "{\"name\":\"Deep\",\"id\":3,\"price\":2}",
         [] (WebTestProcessor& p)
         {
             const auto pack = p.packs.getChildWithName ("Deep");
             EXPECT_EQ ((int)pack.getProperty ("id"), 3);
             EXPECT_EQ ((int)pack.getProperty ("price"), 2);
             EXPECT_EQ (p.apiHooks.load(), 1);
         }},
        {"presets/get_pack/", "{\"name\":\"Lite\"}",
         [] (WebTestProcessor& p) { EXPECT_EQ ((int)p.packs.getChildWithName ("Lite").getProperty ("id"), -1); }},
        {"presets/get_pack/", "{\"id\":4}",
         [] (WebTestProcessor& p)
         {
             EXPECT_EQ (p.packs.getNumChildren(), 0);
             EXPECT_FALSE (isStored (p, "presets/get_pack/"));
         }},
        {"presets/get_preset/",
         "{\"preset\":{\"name\":\"Bright Lead\",\"id\":5,\"product_name\":\"Test Synth\",\"price\":0}}",
         [] (WebTestProcessor& p)
         {
             const auto entry = p.findPresetInList ("Bright Lead");
             EXPECT_EQ ((int)entry.getProperty ("id"), 5);
             EXPECT_EQ ((int)entry.getProperty ("price"), 0);
             EXPECT_EQ (p.apiHooks.load(), 1);
         }},
        {"presets/get_preset/", "{}", [] (WebTestProcessor& p) { EXPECT_TRUE (isStored (p, "presets/get_preset/")); }},
        {"presets/get_preset/", "{\"preset\":{}}",
         [] (WebTestProcessor& p)
         {
             EXPECT_TRUE (isStored (p, "presets/get_preset/"));
             EXPECT_EQ (p.apiHooks.load(), 0);
         }},
        {"clip/get_audio_info/", "{\"id\":7,\"title\":\"Loop\"}",
         [] (WebTestProcessor& p)
         {
             EXPECT_EQ (p.asset().getProperty ("title").toString(), "Loop");
             EXPECT_FALSE (isStored (p, "clip/get_audio_info/"));
         }},
        {"clip/get_audio_info/", "{\"id\":8,\"title\":\"Loop\"}",
         [] (WebTestProcessor& p)
         {
             EXPECT_FALSE (p.asset().hasProperty ("title"));
             EXPECT_FALSE (isStored (p, "clip/get_audio_info/"));
         }},
        {"presets/purchase/", "{\"balance\":25,\"clip_id\":7}",
         [this] (WebTestProcessor& p)
         {
             pumpMessages (20);
             EXPECT_EQ ((int)shared->getUserData().getProperty ("balance"), 25);
             EXPECT_TRUE ((bool)p.asset().getProperty ("owned"));
             EXPECT_TRUE ((bool)p.meta.getProperty ("owned"));
         }},
        {"clip/purchase/", "{\"clip_id\":7}",
         [] (WebTestProcessor& p)
         {
             EXPECT_TRUE ((bool)p.asset().getProperty ("owned"));
             EXPECT_FALSE (p.meta.hasProperty ("owned"));
         }},
        {"presets/upload_preset/", "{\"preset\":{\"id\":9,\"name\":\"Bright Lead\",\"product_name\":\"Test Synth\"}}",
         [] (WebTestProcessor& p)
         {
             EXPECT_EQ ((int)p.findPresetInList ("Bright Lead").getProperty ("id"), 9);
             EXPECT_TRUE (getShownDisplayMessages().contains ("Preset Saved"));
             EXPECT_EQ (p.apiHooks.load(), 0);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + c.reply);
        clearShownDisplayMessages();
        service.clearReplies();
        service.setReply (c.path, 200, c.reply);
        WebTestProcessor p;
        p.asset().setProperty ("id", 7, nullptr);
        p.getApi().sendRequest (API_Adaptor::endpoint (c.path).withParameter ("x", "1"), true);
        pumpMessages (20);
        c.check (p);
        settleClient (p);
    }
}

TEST_F (WebProcessorTest, FinishedPresetDownloads)
{
    // The service's file names its pack; the loader takes a preset with at least one child element.
    const auto servePreset = [this] (const juce::String& name, const juce::String& pack)
    {
        service.setReply ("presets/download_preset/", 200,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name + "\" pack=\"" + pack +
                              "\" product_name=\"Test Synth\"><asset/></Preset>\n");
    };
    servePreset ("Bright Lead", "Deep");
    WebTestProcessor p;
    p.findPresetInList ("Bright Lead").setProperty ("pack", "Synths", nullptr);

    p.loadPresetFromFile ("bright_lead");
    const auto target = presetsFolder().getChildFile ("Test Synth/Deep/Bright Lead.fx");
    // The reply clears the pending name and loads the file forced (the loader then records the name it loads).
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile() && p.getPresetName() == "Bright Lead"; }));
    const auto asked = requestsTo ("presets/download_preset/");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].method, "GET");
    EXPECT_EQ (asked[0].queryParameter ("preset_name"), "Bright Lead");
    EXPECT_EQ (asked[0].queryParameter ("product_name"), "Test Synth");
    EXPECT_FALSE (presetsFolder().getChildFile ("Test Synth/Synths/Bright Lead.fx").exists());
    EXPECT_GE (p.downloadHooks.load(), 1);
    p.settle();

    // Neither current nor pending: only moved.
    servePreset ("Other", "Deep");
    p.findPresetInList ("Other").setProperty ("pack", "Synths", nullptr);
    p.requestPresetDownload ("Other");
    const auto other = presetsFolder().getChildFile ("Test Synth/Deep/Other.fx");
    ASSERT_TRUE (pumpUntil ([&] { return other.existsAsFile(); }));
    EXPECT_EQ (p.getPresetName(), "Bright Lead");

    // A pack that would leave the processor's folder leaves the file where it landed.
    servePreset ("Third", "../x");
    p.findPresetInList ("Third").setProperty ("pack", "Synths", nullptr);
    p.requestPresetDownload ("Third");
    const auto landed = presetsFolder().getChildFile ("Test Synth/Synths/Third.fx");
    ASSERT_TRUE (pumpUntil ([&] { return landed.existsAsFile(); }));
    settleClient (p);
    EXPECT_TRUE (landed.existsAsFile());
    EXPECT_FALSE (presetsFolder().getChildFile ("Test Synth/x/Third.fx").exists());
    EXPECT_FALSE (presetsFolder().getChildFile ("x/Third.fx").exists());
}

TEST_F (WebProcessorTest, MissingPresetAnswered404)
{
    service.setReply ("presets/download_preset/", 404, "missing");
    WebTestProcessor p;
    for (int i = 0; i < 4; ++i)
    {
        p.loadPresetFromFile ("Ghost");
        settleClient (p);
    }
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 2u);

    service.clear();
    for (int i = 0; i < 2; ++i)
    {
        p.loadPresetFromFile ("Ghost", true);
        settleClient (p);
    }
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 2u);
    EXPECT_FALSE (presetsFolder().getChildFile ("Test Synth/User/Ghost.fx").exists());
}

TEST_F (WebProcessorTest, UserIdIsFetchedOncePerProcessWhileSignedIn)
{
    {
        WebTestProcessor signedOut;
        settleClient (signedOut);
    }
    EXPECT_TRUE (requestsTo ("registration/get_user_info/").empty());

    signIn (5, "a@b.c");
    {
        WebTestProcessor first, second;
        ASSERT_TRUE (waitForRequestsTo ("registration/get_user_info/", 1));
        settleClient (first);
        settleClient (second);
    }
    const auto asked = requestsTo ("registration/get_user_info/");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].field ("user_email"), "a@b.c");

    service.clear();
    InternalPlugin::resetWebStateForTesting();
    shared->getUserData().setProperty ("userId", 5, nullptr);
    {
        WebTestProcessor withUserId;
        settleClient (withUserId);
    }
    EXPECT_TRUE (requestsTo ("registration/get_user_info/").empty());
}

TEST_F (WebProcessorTest, TempoFallbackAndFocus)
{
    juce::AudioPlayHead::PositionInfo position;
    EXPECT_DOUBLE_EQ (InternalPlugin::getBpmOr120 (position), 120.0);
    position.setBpm (93.5);
    EXPECT_DOUBLE_EQ (InternalPlugin::getBpmOr120 (position), 93.5);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    WebTestProcessor p;
    p.addChangeListener (&counter);
    pumpMessages (20);
    counter.count = 0;
    p.makeFocused();
    pumpMessages (50);
    EXPECT_TRUE (p.isFocused());
    EXPECT_EQ (counter.count, 1);
    p.makeFocused();
    pumpMessages (50);
    EXPECT_EQ (counter.count, 1);
    p.removeChangeListener (&counter);
    shared->setFocusedProcessor (nullptr);
}

TEST_F (WebProcessorTest, ReplyPassesNeverOverlap)
{
    auto media = juce::File::createTempFile ("media");
    media.getChildFile ("API/Media/1").createDirectory();
    for (int i = 0; i < 6; ++i)
        media.getChildFile ("API/Media/1/f" + juce::String (i) + ".wav").replaceWithText ("RIFF");
    service.setMediaFolder (media);

    WebTestProcessor p;
    p.asset().setProperty ("id", 7, nullptr);
    std::thread waiting (
        [&]
        {
            for (int i = 0; i < 6; ++i)
                p.getApi().getClipInfo (7, true, false);
        });
    for (int i = 0; i < 6; ++i)
    {
        p.getApi().downloadMedia (link ("API/Media/1/f" + juce::String (i) + ".wav"));
        p.getApi().getPreset (i + 1, false);
    }
    waiting.join();
    settleClient (p);
    EXPECT_EQ (p.getMostConcurrentReplyPasses(), 1);
    media.deleteRecursively();
}

TEST_F (WebProcessorTest, DestroyingWhileADownloadReplyIsStored)
{
    auto media = juce::File::createTempFile ("media");
    media.getChildFile ("API/Media/1").createDirectory();
    media.getChildFile ("API/Media/1/big.wav").replaceWithText (juce::String::repeatedString ("x", 200000));
    service.setMediaFolder (media);
    for (int round = 0; round < 3; ++round)
    {
        userDownloadsFolder().deleteRecursively();
        auto p = std::make_unique<WebTestProcessor>();
        p->getApi().downloadMedia (link ("API/Media/1/big.wav"));
        pumpMessages (100 + 50 * round);
        p.reset();
    }
    media.deleteRecursively();
}
