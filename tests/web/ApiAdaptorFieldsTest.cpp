// Every operation's path and form fields, in order, as the stand-in service receives them.
#include "WebTestFixture.h"

#include <unistd.h>

using namespace ql::test;

namespace
{
juce::StringArray list (std::initializer_list<const char*> items)
{
    juce::StringArray a;
    for (auto* s : items)
        a.add (s);
    return a;
}

// The query must be empty, which proves that the fields travelled in the form body and not in the
// address. The name lists are compared in order, so a reordered field fails as well as a missing
// one.
void expectRequest (const RecordedRequest& r, const juce::String& path, const juce::StringArray& names)
{
    EXPECT_EQ (r.method, "POST") << r.describe();
    EXPECT_EQ (r.path, path) << r.describe();
    EXPECT_TRUE (r.query.isEmpty()) << r.describe();
    EXPECT_EQ (r.fieldNames, names) << r.describe();
}

class ApiAdaptorFields : public WebTest
{
};
} // namespace

TEST_F (ApiAdaptorFields, RegisterUserSendsItsFieldsAndStoresNothing)
{
    API_Adaptor api;
    std::atomic<int> calls { 0 };
    api.setOnResponse ([&] { ++calls; });

    const auto tree = api.registerUser ("a@b.c", "ann", "pw");
    const auto r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    // The arguments are email, user name and password, but the password field goes out ahead of
    // the user name.
    expectRequest (r[0], "customer/register/", list ({ "email", "password", "user_name" }));
    EXPECT_EQ (r[0].field ("email"), "a@b.c");
    EXPECT_EQ (r[0].field ("password"), "pw");
    EXPECT_EQ (r[0].field ("user_name"), "ann");
    EXPECT_EQ (tree.getType().toString(), "response");
    EXPECT_EQ ((int) tree.getProperty ("id"), 101);
    // The reply goes to the caller alone: it is not kept in the reply store and does not run the
    // response callback.
    EXPECT_EQ (api.getResponses().size(), 0);
    EXPECT_EQ (calls.load(), 0);
}

TEST_F (ApiAdaptorFields, SetUserInfoSendsTheRecordEmailBareAndNonEmptyChanges)
{
    record.setProperty ("email", "", nullptr);
    API_Adaptor api;
    juce::ValueTree changes ("changes");
    changes.setProperty ("name", "Ann", nullptr);
    // An empty change is dropped, while the empty email from the record is still sent as
    // user_email.
    changes.setProperty ("headline", "", nullptr);
    api.setUserInfo (changes);

    const auto r = waitFor (1);
    ASSERT_EQ (r.size(), 1u);
    expectRequest (r[0], "registration/set_user_info/", list ({ "user_email", "name" }));
    EXPECT_EQ (r[0].field ("user_email"), "");
    EXPECT_EQ (r[0].field ("name"), "Ann");
}

TEST_F (ApiAdaptorFields, ClipInfoLookUpsSendEmailByTheirOwnRules)
{
    struct Case
    {
        const char* email;
        juce::StringArray byId, byName;
    };
    // A look-up by id leaves the email field out when the record has none; a look-up by file name
    // sends it even when empty.
    const Case cases[] = {
        { "u@x.org", list ({ "id", "owned", "email" }), list ({ "pack", "email", "filename" }) },
        { "", list ({ "id", "owned" }), list ({ "pack", "email", "filename" }) },
    };
    for (const auto& c : cases)
    {
        // Starts the count afresh, so in both rounds the id look-up is request 0 and the file name
        // look-up request 1.
        service.clear();
        record.setProperty ("email", c.email, nullptr);
        API_Adaptor api;
        api.getClipInfo (17, false, true);
        auto r = waitFor (1);
        ASSERT_EQ (r.size(), 1u);
        expectRequest (r[0], "clip/get_audio_info/", c.byId);
        EXPECT_EQ (r[0].field ("id"), "17");
        EXPECT_EQ (r[0].field ("owned"), "1");
        // field gives an empty string for a missing field too, so this holds in both rows; the
        // name list above is what tells a missing email from an empty one.
        EXPECT_EQ (r[0].field ("email"), juce::String (c.email));

        const auto tree = api.getClipInfoByFilename ("Kick (v2), final!.wav", true, "Drum Kit");
        r = service.requests();
        ASSERT_EQ (r.size(), 2u);
        expectRequest (r[1], "clip/get_audio_info/", c.byName);
        EXPECT_EQ (r[1].field ("pack"), "Drum Kit");
        EXPECT_EQ (r[1].field ("email"), juce::String (c.email));
        // Brackets, comma and exclamation mark are removed, while blanks and the dot of the
        // extension stay.
        EXPECT_EQ (r[1].field ("filename"), "Kick v2 final.wav");
        EXPECT_EQ ((int) tree.getProperty ("id"), 17);
    }
}

TEST_F (ApiAdaptorFields, UploadPresetSendsMetadataAssetAndFile)
{
    API_Adaptor api;
    juce::ValueTree meta ("meta");
    meta.setProperty ("name", "Kick", nullptr);
    // State, OWNED and the empty tags must not reach the service. The child's id is sent as
    // asset_id.
    meta.setProperty ("State", "x", nullptr);
    meta.setProperty ("OWNED", 1, nullptr);
    meta.setProperty ("tags", "", nullptr);
    meta.setProperty ("product_name", "Quillon", nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 17, nullptr);
    meta.appendChild (asset, nullptr);

    const auto file = juce::File::createTempFile (".fx");
    file.replaceWithText ("<Preset/>");
    const auto reply = api.uploadPreset (meta, file, true);
    // The call has returned with the service's reply, so the file has been read and can go.
    file.deleteFile();

    const auto r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    expectRequest (r[0], "presets/upload_preset/", list ({ "name", "product_name", "asset_id", "user_email" }));
    EXPECT_EQ (r[0].field ("asset_id"), "17");
    ASSERT_EQ (r[0].parts.size(), 1u);
    EXPECT_EQ (r[0].parts[0].name, "preset_file");
    EXPECT_EQ (r[0].parts[0].contentType, "txt");
    EXPECT_EQ (r[0].parts[0].bytes.toString(), "<Preset/>");
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.tree.getChild (0).getProperty ("name").toString(), "Kick");
}

TEST_F (ApiAdaptorFields, UploadAudioClipSendsUserTitlePackAndAudio)
{
    API_Adaptor api;
    // The file needs a fixed name because the title is made from it: kick_drum.wav becomes Kick
    // Drum, without its extension.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kick_drum.wav");
    file.replaceWithText ("RIFF");
    const auto tree = api.uploadAudioClip (file, "Drums", true);
    file.deleteFile();

    const auto r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    expectRequest (r[0], "clip/upload_audio/", list ({ "user_id", "title", "pack" }));
    EXPECT_EQ (r[0].field ("user_id"), "42");
    EXPECT_EQ (r[0].field ("title"), "Kick Drum");
    EXPECT_EQ (r[0].field ("pack"), "Drums");
    ASSERT_EQ (r[0].parts.size(), 1u);
    EXPECT_EQ (r[0].parts[0].name, "audio_file");
    EXPECT_EQ (r[0].parts[0].contentType, "audio/wav");
    EXPECT_EQ ((int) tree.getProperty ("id"), 17);
}

TEST_F (ApiAdaptorFields, GetPresetLeavesOutThePlaceholderEmail)
{
    // With this address in the record the request has no email field, and preset_id is sent alone.
    record.setProperty ("email", "unregistered@quillon.invalid", nullptr);
    API_Adaptor api;
    const auto reply = api.getPreset (77, true);
    const auto r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    expectRequest (r[0], "presets/get_preset/", list ({ "preset_id" }));
    EXPECT_EQ (reply.tree.getChild (0).getProperty ("id").toString(), "77");
}

TEST_F (ApiAdaptorFields, CheckForUpdatesAsksForWindowsVersions)
{
    API_Adaptor api;
    api.checkForUpdates();
    const auto r = waitFor (1);
    ASSERT_EQ (r.size(), 1u);
    expectRequest (r[0], "updates/get_all_current_versions/", list ({ "OS" }));
    // A fixed value and not the running system's name, unlike the OS field that startSession
    // sends.
    EXPECT_EQ (r[0].field ("OS"), "Windows");
}

TEST_F (ApiAdaptorFields, StartSessionReportsOncePerProcess)
{
    API_Adaptor api;
    api.startSession ("Quillon", 9.4f);
    api.startSession ("Quillon", 9.4f);
    auto r = waitFor (1);
    // The first report has arrived by now; the extra time would let a second one show up.
    pumpFor (400);
    r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    expectRequest (r[0], "usage/start_session/", list ({ "user_email", "product_name", "version", "OS", "region" }));
    EXPECT_EQ (r[0].field ("product_name"), "Quillon");
    // The version is written with two decimals, so 9.4 becomes 9.40.
    EXPECT_EQ (r[0].field ("version"), "9.40");
    EXPECT_EQ (r[0].field ("OS"), juce::SystemStats::getOperatingSystemName() + " (64)");
    EXPECT_EQ (juce::StringArray::fromTokens (r[0].field ("region"), " ", {}).size(), 2);
}

TEST_F (ApiAdaptorFields, RequestsThatNeedAnAccountSendNothingWithout)
{
    API_Adaptor api;
    EXPECT_FALSE (api.getUserInfo (0, true).isValid());
    api.purchaseClip (-1);
    // The first two calls are refused for their own arguments, 0 and -1. This one needs a record
    // without a valid id.
    record.setProperty ("id", -1, nullptr);
    EXPECT_FALSE (api.purchasePreset (5));
    pumpFor (300);
    EXPECT_TRUE (service.requests().empty());
    // Three refused calls leave one message, so two of them are refused silently.
    EXPECT_EQ (getShownDisplayMessages(), list ({ "Not Logged In!" }));
}

TEST_F (ApiAdaptorFields, AudioUploadsAboveTheLimitAreNotSent)
{
    API_Adaptor api;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("big_clip.wav");
    {
        // The inner scope closes the stream before the file is resized by name below.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.truncate();
    }
    // Growing a file with truncate fills it with zero bytes, so no large buffer has to be written.
    // One byte above the limit is the smallest size that must be refused.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), API_Adaptor::maxAudioUploadBytes + 1), 0);
    EXPECT_FALSE (api.uploadAudioClip (file, {}, true).isValid());
    pumpFor (100);
    EXPECT_TRUE (service.requests().empty());

    // A file of exactly the limit must still be sent.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), API_Adaptor::maxAudioUploadBytes), 0);
    // The service refuses the body, and bodyRefused in the record shows that the upload was really
    // tried.
    service.setFault (StandInService::Fault::bodyCap);
    api.uploadAudioClip (file, {}, true);
    file.deleteFile();
    const auto r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].path, "clip/upload_audio/");
    EXPECT_TRUE (r[0].bodyRefused);
}

TEST_F (ApiAdaptorFields, OneCrashReportPerProcessAndTheLogIsDeleted)
{
    const auto log = userDataFolder().getChildFile ("crashLog");
    ASSERT_TRUE (log.getParentDirectory().createDirectory());
    // The log has to exist before the first adaptor is built, since building one is what starts
    // the report.
    ASSERT_TRUE (log.replaceWithText ("1: main + 0x1f\r\n"));
    {
        API_Adaptor first;
        // Two adaptors live at once, but one report must be sent between them.
        API_Adaptor second;
        ASSERT_TRUE (pumpUntil ([&] { return ! log.exists(); }));
    }
    pumpFor (200);
    const auto r = service.requests();
    ASSERT_EQ (r.size(), 1u);
    expectRequest (r[0], "crashlogs/report_crash/", list ({ "product_name", "version", "OS", "user_email" }));
    // No product is named in this test, and the report then carries API and version 1.
    EXPECT_EQ (r[0].field ("product_name"), "API");
    EXPECT_EQ (r[0].field ("version"), "1");
    EXPECT_EQ (r[0].field ("OS"), juce::SystemStats::getOperatingSystemName() + " (64)");
    ASSERT_EQ (r[0].parts.size(), 1u);
    EXPECT_EQ (r[0].parts[0].name, "crash_file");
    EXPECT_EQ (r[0].parts[0].contentType, "text/plain");
    // The log is sent byte for byte, line ending included.
    EXPECT_EQ (r[0].parts[0].bytes.toString(), "1: main + 0x1f\r\n");
}
