/*
 * Runs the content rescanner against a recorded web service and real files in the test's folders.
 * A typical case writes its preset files before it builds the processor, makes that processor the
 * master, starts a command with rescanContent and pumps messages until the scanner thread stops.
 * It then compares the display messages, the recorded requests and the files left on the desktop.
 * Command 0 refreshes the current preset, 1 refreshes the presets named in presetNames, and 4
 * exports packs as zip files.
 */
#include "WebProcessorTestSupport.h"

#include "framework/ContentRescanner.h"

using namespace ql::test;

namespace
{
// Builds a minimal preset file. The strings go into the XML unescaped, so names and packs must not
// hold quotes, ampersands or angle brackets.
juce::String presetText (const juce::String& name, const juce::String& pack)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name + "\" preset_name=\"" + name +
           "\" pack=\"" + pack + "\" product_name=\"Test Synth\" product_version=\"9.37\"><asset/>" +
           "<TestSynth><Cutoff value=\"0.25\"/></TestSynth></Preset>";
}

juce::File desktop()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

// Signed in as the configured developer, a master "Test Synth" runs the rescanner.
class RescannerTest : public WebProcessorTest
{
protected:
    void SetUp() override
    {
        WebProcessorTest::SetUp();
        shared->setDeveloperAccounts ({"dev@example.com"});
        signIn (42, "dev@example.com");
    }

    // A scanner that has not been created yet counts as not finished, so the null check comes
    // before the thread is asked. Callers assert the result, as false means the time ran out.
    bool waitForScanner (InternalPlugin& p, int timeoutMs = 60000)
    {
        return pumpUntil ([&] { return p.contentRescanner != nullptr && !p.contentRescanner->isThreadRunning(); },
                          timeoutMs);
    }

    // Keeps the order in which the messages were shown, because the tests compare whole sequences.
    juce::StringArray shownStartingWith (const juce::String& prefix)
    {
        juce::StringArray found;
        for (auto& text : getShownDisplayMessages())
            if (text.startsWith (prefix))
                found.add (text);
        return found;
    }
};
} // namespace

TEST_F (RescannerTest, RefreshAllPresetsProcessesARepeatedNameOnce)
{
    writeFile (presetsFolder().getChildFile ("Test Synth/Synths/A.fx"), presetText ("A", "Synths"));
    writeFile (presetsFolder().getChildFile ("Test Synth/Synths/B.fx"), presetText ("B", "Synths"));

    WebTestProcessor p;
    p.setAsMasterProcessor (true);
    settleClient (p);
    // Forgets the requests made while the client settled, so that the counts below belong to the
    // rescan alone.
    service.clear();
    p.presetNames = {"A", "A", "B"};

    p.rescanContent (1);
    ASSERT_TRUE (waitForScanner (p));
    // The end of the thread says nothing about messages it posted just before, so pumping goes on
    // a little before the shown texts are read.
    pumpMessages (50);

    // Progress counts list entries, the current one included: 1/3, 2/3 and 3/3. The second A is
    // therefore shown, yet only one request for A goes out.
    EXPECT_EQ (shownStartingWith ("REFRESH"),
               juce::StringArray ({"REFRESH - A 33.3", "REFRESH - A 66.7", "REFRESH - B 100.0"}));
    const auto asked = requestsTo ("presets/get_preset/");
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked[0].field ("preset_name"), "A");
    EXPECT_EQ (asked[1].field ("preset_name"), "B");
    EXPECT_EQ (requestsTo ("presets/upload_preset/").size(), 2u);
    EXPECT_TRUE (desktop().getChildFile ("broken clip list.txt").existsAsFile());
}

TEST_F (RescannerTest, ExportAllPacksZipsEachPack)
{
    writeFile (presetsFolder().getChildFile ("Test Synth/Deep/P1.fx"), presetText ("P1", "Deep"));
    writeFile (presetsFolder().getChildFile ("Test Synth/Deep/P2.fx"), presetText ("P2", "Deep"));
    writeFile (userDownloadsFolder().getChildFile ("API/Media/1/Kit/loop.wav"), "RIFF");
    const auto zip = desktop().getChildFile ("pack_installers/Test_Synth/Deep.zip");
    // Plain text at the zip's path: the entry list below can match only if the export puts a real
    // archive there.
    writeFile (zip, "an older installer");

    WebTestProcessor p;
    p.setAsMasterProcessor (true);
    service.setReply ("presets/get_pack/", 200, "{\"name\":\"Deep\",\"id\":3}");
    p.getApi().sendRequest (API_Adaptor::endpoint ("presets/get_pack/"), true);
    // Checked straight after the call with no pumping between, so this request has to be answered
    // before sendRequest returns.
    ASSERT_TRUE (p.packs.getChildWithName ("Deep").isValid());
    p.findPresetInList ("P1").setProperty ("pack", "Deep", nullptr);
    p.findPresetInList ("P2").setProperty ("pack", "Deep", nullptr);
    // Only P1 refers to a clip. Its link names the file written above, which is how loop.wav gets
    // into the archive beside the two presets.
    p.findPresetInList ("P1")
        .getOrCreateChildWithName ("asset", nullptr)
        .setProperty ("download_link", link ("API/Media/1/Kit/loop.wav"), nullptr);

    p.rescanContent (4);
    ASSERT_TRUE (waitForScanner (p));
    pumpMessages (50);

    // Export progress counts the presets already done, unlike the refresh: 0 of 2 for P1, then 1
    // of 2 for P2.
    EXPECT_EQ (shownStartingWith ("EXPORT"),
               juce::StringArray ({"EXPORT - Deep : P1 0.0%", "EXPORT - Deep : P2 50.0%"}));
    juce::ZipFile archive (zip);
    juce::StringArray entries;
    for (int i = 0; i < archive.getNumEntries(); ++i)
        entries.add (archive.getEntry (i)->filename);
    // Sorting makes the comparison independent of the order in which the entries were added. The
    // entry paths are relative to the user data folder.
    entries.sort (false);
    EXPECT_EQ (entries, juce::StringArray ({"Downloads/API/Media/1/Kit/loop.wav", "Presets/Test Synth/Deep/P1.fx",
                                            "Presets/Test Synth/Deep/P2.fx"}));
}

TEST_F (RescannerTest, ExportsStayInsideTheInstallerFolder)
{
    writeFile (common.getChildFile ("Test Synth/Deep/Shared.fx"), presetText ("Shared", "Deep"));
    writeFile (presetsFolder().getChildFile ("Test Synth/User/Mine.fx"), presetText ("Mine", "User"));
    writeFile (presetsFolder().getChildFile ("Test Synth/Loose.fx"), presetText ("Loose", ""));

    WebTestProcessor p;
    p.setAsMasterProcessor (true);
    p.findPresetInList ("Shared").setProperty ("pack", "Deep", nullptr);
    p.rescanContent (0); // creates the rescanner
    // Wait for the thread to stop, since the calls below run the scanner's export directly on the
    // test's own thread.
    ASSERT_TRUE (waitForScanner (p));
    auto& scanner = static_cast<InternalPlugin::Preset_Scanner&> (*p.contentRescanner);

    // One preset sits in the User folder and the other has an empty pack. Neither may be exported,
    // and not even the installer folder may appear.
    scanner.exportPreset ("Mine");
    scanner.exportPreset ("Loose");
    EXPECT_FALSE (desktop().getChildFile ("pack_installers").exists());

    scanner.exportPreset ("Shared");
    const auto installer = desktop().getChildFile ("pack_installers/Test_Synth/Deep");
    // Searches the whole installer tree, so a copy written outside the Deep folder would raise the
    // count above one.
    const auto files = desktop().getChildFile ("pack_installers").findChildFiles (juce::File::findFiles, true);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].isAChildOf (installer));
    EXPECT_EQ (files[0].getFileName(), "Shared.fx");
}

TEST_F (RescannerTest, RefreshCurrentPresetAsksForPresetThenClip)
{
    service.setReply ("presets/get_preset/", 200,
                      "{\"preset\":{\"name\":\"Bright Lead\",\"id\":5,\"product_name\":\"Test Synth\",\"price\":0}}");
    service.setReply ("clip/get_audio_info/", 200, "{\"id\":7,\"title\":\"Loop\"}");
    WebTestProcessor p;
    p.setAsMasterProcessor (true);
    settleClient (p);
    service.clear();
    p.meta.setProperty ("id", 5, nullptr).setProperty ("name", "Bright Lead", nullptr);
    p.asset().setProperty ("id", 7, nullptr);

    p.rescanContent (0);
    ASSERT_TRUE (waitForScanner (p));
    std::vector<RecordedRequest> asked;
    // Other requests may be recorded too. Filtering while keeping their order lets the test check
    // that the preset is asked for before its clip.
    for (auto& r : service.requests())
        if (r.path == "presets/get_preset/" || r.path == "clip/get_audio_info/")
            asked.push_back (r);
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked[0].path, "presets/get_preset/");
    EXPECT_EQ (asked[0].field ("preset_id"), "5");
    EXPECT_EQ (asked[1].path, "clip/get_audio_info/");
    EXPECT_EQ (asked[1].field ("id"), "7");
    // The fallback of 1 makes a missing price fail, so the 0 must have come from the reply.
    EXPECT_EQ ((int)p.findPresetInList ("Bright Lead").getProperty ("price", 1), 0);
    EXPECT_EQ (p.asset().getProperty ("title").toString(), "Loop");
}

TEST_F (RescannerTest, ANewCommandStopsTheRunningOne)
{
    writeFile (presetsFolder().getChildFile ("Test Synth/Synths/A.fx"), presetText ("A", "Synths"));
    WebTestProcessor p;
    p.setAsMasterProcessor (true);
    p.presetNames = {"A", "B", "C"};
    p.rescanContent (1);
    // The first REFRESH message proves that command 1 is under way before command 4 replaces it.
    pumpUntil ([&] { return !shownStartingWith ("REFRESH").isEmpty(); });
    p.rescanContent (4);
    ASSERT_TRUE (waitForScanner (p));
    pumpMessages (50);
    EXPECT_EQ (static_cast<InternalPlugin::Preset_Scanner&> (*p.contentRescanner).mode.load(), 4);
    // Three names would give three messages if the refresh ran to its end; fewer show that it was
    // cut short.
    EXPECT_LT (shownStartingWith ("REFRESH").size(), 3);
    EXPECT_TRUE (desktop().getChildFile ("pack_installers/Test_Synth").isDirectory());
}

TEST_F (RescannerTest, DestroyingTheProcessorWhileALoadIsAwaited)
{
    auto p = std::make_unique<WebTestProcessor>();
    p->setAsMasterProcessor (true);
    // No preset file of this name is written here, so the scanner is left waiting for a load when
    // the processor goes.
    p->presetNames = {"Nowhere"};
    p->rescanContent (1);
    pumpUntil ([&] { return !shownStartingWith ("REFRESH").isEmpty(); });
    pumpMessages (200);
    // There is nothing to compare afterwards: the test passes if the destructor returns without a
    // crash or a hang while the scanner is still busy.
    p.reset();
}
