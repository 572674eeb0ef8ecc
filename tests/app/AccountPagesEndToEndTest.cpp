// The account page from the main window: the top bar's "My Account" opens it; its profile page shows the signed-in
// user's picture, its news installs a pack whose preset then loads, its update panel lists the installed version
// against the service's, and logging out brings the sign-in screen back.
#include "AccountScreenSupport.h"
#include "rack/RackTestSupport.h"
#include "standin/StandInService.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/ControlTestSupport.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"
#include "ui/Screen.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "web/API_Adaptor.h"
#include "web/AccountUI.h"
#include "web/BrowserLauncher.h"
#include "web/LoginLayout.h"
#include "web/NewsList.h"
#include "web/UpdatePanel.h"
#include "web/UserProfileLayout.h"
#include "web/AccountTestSupport.h"

#include <set>

using namespace ql::test;

namespace
{
// A failed ASSERT in a helper that returns void ends only the helper, so the caller carries on and
// finds the missing picture later, when the page never turns red.
void writeRedPng (const juce::File& file)
{
    // The pixels start out undefined (the last argument asks for no clearing), so the fill below
    // has to cover the whole image.
    juce::Image image (juce::Image::RGB, 64, 64, false);
    image.clear (image.getBounds(), juce::Colours::red);
    // Opening an output stream creates the file but not its folders, so the folder has to be there
    // first.
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// Writes a zip with a single text entry. The entry path is stored as given, so it decides where
// the text lands once the pack is unpacked.
void writeZip (const juce::File& zip, const juce::String& entryPath, const juce::String& text)
{
    juce::ZipFile::Builder builder;
    // The builder owns the stream it is given. The stream keeps its own copy of the text (the
    // true), because the entry is read only when writeToStream runs. 9 is the strongest
    // compression.
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, entryPath,
                      juce::Time::getCurrentTime());
    zip.getParentDirectory().createDirectory();
    // A file output stream opens an existing file at its end, so an older archive would stay in
    // front of the new one.
    zip.deleteFile();
    juce::FileOutputStream out (zip);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}
} // namespace

// The stages build on one another: the preset made first becomes the pack that the news page
// installs, and the version put in the user record is what the update panel compares. The
// processor is declared before the editor, so the editor is destroyed first.
TEST (AccountPagesEndToEnd, ProfileNewsUpdatesAndLogoutFromMyAccount)
{
    StandInService service;
    ASSERT_TRUE (API_Adaptor::setServiceBase (service.getBaseUrl()));
    const auto base = service.getBaseUrl();
    EditorShowing showing;
    auto& shared = *showing.shared;
    shared.settingsReady = true;
    shared.logout();
    // The install is later recognised by a shown message, so one left by an earlier test would end
    // that wait too soon.
    clearShownDisplayMessages();
    // The update button's address is checked at the end as this page with the product's name
    // appended.
    shared.changeSettings (MySharedData::getProgramSectionName(), [&] (juce::ValueTree& section) { section.setProperty ("productsPage", "https://example.org/products/", nullptr); });

    auto processor = rack::makeStandaloneMaster();
    pumpUntil ([&] { return ! processor->isBusy(); });

    // The pack's preset: written by the processor itself with one parameter moved, then taken into a zip. The
    // parameter is one that presets store (settings mode 0): the others belong to the session or the settings.
    MidiParam* parameter = nullptr;
    // The null check keeps the first parameter that fits, although the loop runs on to the end.
    // Mirrored parameters are passed over because their value follows another one.
    for (auto* p : processor->getParameters())
        if (auto* midi = dynamic_cast<MidiParam*> (p); parameter == nullptr && midi != nullptr && ! midi->isDiscrete()
                                                       && ! midi->isBoolean() && midi->getMirrorSource() == nullptr
                                                       && midi->settingsMode == 0)
            parameter = midi;
    ASSERT_NE (parameter, nullptr);
    const auto range = parameter->getNormalisableRange();
    const auto defaultValue = parameter->getPlainValue();
    // The stored value lies at least 0.3 of the normalised range from the default, so loading the
    // preset has to move the parameter visibly: a default at 0.6 gives 0.2, one at 0.5 gives 0.8.
    const float storedValue = range.convertFrom0to1 (range.convertTo0to1 (defaultValue) > 0.5f ? 0.2f : 0.8f);
    // A thousandth of the range allows for rounding when the value goes through the preset's text:
    // a range from -60 to 0 allows 0.06.
    const float tolerance = 1.0e-3f * (range.end - range.start);
    parameter->setPlainValueUnqueued (storedValue);
    processor->getMetaTree().setProperty ("name", "Bright", nullptr);
    const auto saved = processor->savePreset();
    ASSERT_TRUE (saved.existsAsFile());
    const auto presetText = saved.loadFileAsString();
    // Only the text is kept. With the file left in place, the search further down could list
    // "Bright" without the pack having been installed.
    saved.deleteFile();
    // Back to the default, or the wait for the loaded value would be met before anything was
    // loaded.
    parameter->setPlainValueUnqueued (defaultValue);
    processor->getMetaTree().setProperty ("name", "", nullptr);

    // This only picks an unused name in the temporary folder and creates nothing. The two writers
    // below make it a folder when they create their parent directories.
    const auto media = juce::File::createTempFile ("accountmedia");
    writeRedPng (media.getChildFile ("API/Media/12/Profiles/tester.png"));
    // The entry's leading "Presets" stands for the user's presets folder: the file is expected at
    // Quillon/News/Bright.fx inside that folder after the install.
    writeZip (media.getChildFile ("API/Media/12/Packs/News.zip"), "Presets/Quillon/News/Bright.fx", presetText);
    service.setMediaFolder (media);
    service.setReply ("marketing/get_news/", 200,
                      "[{\"headline\":\"News\",\"body\":\"A new pack\",\"action\":\"Get it\",\"action_url\":\"" + base
                          + "API/Media/12/Packs/News.zip\"}]");
    const auto installed = presetsFolder().getChildFile ("Quillon/News/Bright.fx");
    // A run that stopped at a failed ASSERT never reaches the clean-up at the end, and a preset it
    // left here would make the install look done.
    installed.deleteFile();
    userDownloadsFolder().deleteRecursively();

    // A ValueTree is a handle to shared data: what is set here changes the record itself, and the
    // same handle shows after the logout that the record was emptied.
    auto user = shared.getUserData();
    user.setProperty ("id", 101, nullptr);
    user.setProperty ("email", "u@x.org", nullptr);
    // The installed version is a child of the user record named after the product. The update
    // panel is later expected to read 9.4 from it.
    juce::ValueTree product ("Quillon");
    product.setProperty ("version", 9.4, nullptr);
    user.appendChild (product, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    OnScreen window (*frame, { 40, 40, frame->getWidth(), frame->getHeight() });
    pump (200);
    // Drops the requests logged while the editor opened, so that the checks below see those of the
    // account page. The news reply and the media folder set earlier are still needed after this.
    service.clear();

    RecordedBrowser browser;
    auto* accountScreen = openMyAccount (*frame);
    ASSERT_NE (accountScreen, nullptr);
    auto* account = findChild<AccountUI> (*accountScreen);
    ASSERT_NE (account, nullptr);
    EXPECT_EQ (account->getWidth(), 640);
    EXPECT_EQ (account->getHeight(), 422);

    expectAccountPagesAsked (service, 101);

    // "MY ACCOUNT": the user's picture arrives and turns red.
    auto& profile = account->getProfilePage();
    EXPECT_EQ (profile.getBounds(), juce::Rectangle<int> (0, 0, 380, 372));
    EXPECT_EQ (profile.getPicture().getBounds(), juce::Rectangle<int> (10, 20, 95, 95));
    EXPECT_EQ (profile.getSignInButton().getBounds(), juce::Rectangle<int> (253, 95, 116, 20));
    // The picture arrives some time after the page shows, so it is rendered again until it has.
    // (47, 47) is the middle of the 95 by 95 picture, and the loose colour limits leave room for
    // scaling.
    EXPECT_TRUE (pumpUntil ([&] {
        const auto image = render (profile.getPicture());
        const auto centre = image.getPixelAt (47, 47);
        return centre.getRed() > 200 && centre.getGreen() < 60 && centre.getBlue() < 60;
    }, 10000));

    // A press goes where JUCE finds the component under the point. The account page lays itself out as its
    // replies arrive, so a point is pressed only once the component there is the target (or inside it): a press
    // that lands on the screen around the page closes the screen.
    const auto reaches = [] (juce::Component& top, juce::Component& target, juce::Point<int> local) {
        auto* hit = top.getComponentAt (top.getLocalPoint (&target, local));
        return hit == &target || target.isParentOf (hit);
    };
    // Becomes null if the window is deleted, so a press after the page has closed fails its ASSERT
    // instead of using a dead pointer.
    juce::Component::SafePointer<SettingsWindow> settings (dynamic_cast<SettingsWindow*> (accountScreen->getContent()));
    const auto clickAt = [&] (juce::Component& target, juce::Point<int> local) {
        ASSERT_NE (settings.getComponent(), nullptr);
        auto* top = settings->getTopLevelComponent();
        ASSERT_TRUE (pumpUntil ([&] { return reaches (*top, target, local); })) << "the point is not on its target";
        // Worked out only after the wait, since the layout may have moved the target meanwhile.
        const auto at = top->getLocalPoint (&target, local).toFloat();
        PeerMouse (*top).click (at.x, at.y);
        pump (20);
    };
    const auto click = [&] (juce::Component& target) { clickAt (target, target.getLocalBounds().getCentre()); };
    const auto dragAlong = [&] (juce::Component& target, juce::Point<int> from, juce::Point<int> to) {
        ASSERT_NE (settings.getComponent(), nullptr);
        auto* top = settings->getTopLevelComponent();
        ASSERT_TRUE (pumpUntil ([&] { return reaches (*top, target, from); })) << "the press is not on its target";
        const auto a = top->getLocalPoint (&target, from).toFloat(), b = top->getLocalPoint (&target, to).toFloat();
        PeerMouse mouse (*top);
        mouse.press (a.x, a.y);
        // Ten even steps with the messages pumped between them, so the target follows the drag as
        // it would a hand: from x 4 to x 204 the first step lands on 24.
        for (int step = 1; step <= 10; ++step)
        {
            mouse.drag (a.x + (b.x - a.x) * (float) step / 10.0f, a.y + (b.y - a.y) * (float) step / 10.0f);
            pump (5);
        }
        mouse.release (b.x, b.y);
        pump (20);
    };

    // "NEWS": "Get it" installs the pack, and its preset loads.
    clickAt (account->getSelector(), { 100, 150 });
    EXPECT_EQ (account->getSelector().selectedSection, 1);
    auto& news = account->getNewsList();
    // The item can be there before the page shows, and a press needs both.
    ASSERT_TRUE (pumpUntil ([&] { return news.getNumItems() == 1 && news.isShowing(); }));
    click (news.getItem (0)->getActionButton());
    ASSERT_TRUE (pumpUntil ([&] { return getShownDisplayMessages().contains ("New Presets Installed"); }, 20000));
    EXPECT_TRUE (installed.existsAsFile());
    // The action address was downloaded and installed, not handed to the browser.
    EXPECT_TRUE (browser.recorded().isEmpty());

    // Only the three pages' requests were posted.
    const std::set<juce::String> expected { "registration/get_user_info/", "marketing/get_news/",
                                            "updates/get_all_current_versions/" };
    for (const auto& r : service.requests())
    {
        // The picture and the pack are fetched with other methods and are left out of this check.
        if (r.method == "POST")
        {
            EXPECT_TRUE (expected.count (r.path) == 1) << r.path;
        }
    }

    processor->startPresetSearch();
    ASSERT_TRUE (pumpUntil ([&] { return processor->getPresetList().contains ("Bright"); }, 20000));
    processor->loadPresetFromFile ("Bright", true);
    // Not being busy is no proof by itself, as it may also hold before the load has begun; the
    // value shows that the preset was applied.
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isBusy() && std::abs (parameter->getPlainValue() - storedValue) < tolerance; }, 20000));
    EXPECT_EQ (processor->getPresetName(), "Bright");

    // "GET UPDATES": installed 9.40 against 9.50.
    clickAt (account->getSelector(), { 100, 300 });
    EXPECT_EQ (account->getSelector().selectedSection, 2);
    auto& updates = account->getUpdatePanel();
    ASSERT_TRUE (pumpUntil ([&] { return updates.getNumRows() == 1; }));
    EXPECT_EQ (updates.getAvailableVersions().getChild (0).getProperty ("product").toString(), "Quillon");
    EXPECT_EQ (juce::String (updates.getInstalledVersion ("Quillon"), 2), "9.40");
    // Going through a float and two decimals makes "9.5" and "9.50" compare alike.
    EXPECT_EQ (juce::String (updates.getAvailableVersions().getChild (0).getProperty ("version").toString().getFloatValue(), 2), "9.50");
    EXPECT_EQ (updates.getActionButton (0)->getButtonText(), "Get Update");
    // The panel is wider than the view: the button column comes into sight by the view's horizontal bar.
    auto& view = account->getView();
    auto& bar = view.getHorizontalScrollBar();
    ASSERT_TRUE (pumpUntil ([&] { return bar.isShowing(); }));
    // The whole button has to be inside the view to count, so a button cut off at the edge is
    // still out of sight.
    EXPECT_FALSE (view.getViewArea().contains (updates.getActionButton (0)->getBounds()));
    // The press at x 4 takes the thumb at its leftmost place, and ending 200 pixels past the bar
    // pushes it to its right end whatever the bar's width.
    dragAlong (bar, { 4, bar.getHeight() / 2 }, { bar.getWidth() + 200, bar.getHeight() / 2 });
    ASSERT_TRUE (view.getViewArea().contains (updates.getActionButton (0)->getBounds()));
    click (*updates.getActionButton (0));
    ASSERT_TRUE (pumpUntil ([&] { return browser.recorded().size() == 1; }));
    EXPECT_EQ (browser.last(), "https://example.org/products/Quillon");
    EXPECT_FALSE (updates.isVisible());

    // Back on "MY ACCOUNT": "Logout" empties the record and brings back the sign-in screen.
    clickAt (account->getSelector(), { 100, 50 });
    EXPECT_EQ (account->getSelector().selectedSection, 0);
    ASSERT_TRUE (pumpUntil ([&] { return profile.getSignInButton().isShowing(); }));
    click (profile.getSignInButton());
    EXPECT_FALSE (user.hasProperty ("id"));
    EXPECT_FALSE (user.hasProperty ("email"));
    EXPECT_EQ (user.getNumChildren(), 0);
    EXPECT_TRUE (profile.getLoginLayout().isShowing());
    EXPECT_FALSE (profile.getSignInButton().isShowing());

    ASSERT_NE (settings.getComponent(), nullptr);
    // The window is looked up from the settings, so whichever top-level component holds them at
    // this point is the one deleted, before the editor goes.
    delete settings->getTopLevelComponent();
    installed.deleteFile();
    media.deleteRecursively();
    shared.changeSettings (MySharedData::getProgramSectionName(), [&] (juce::ValueTree& section) { section.removeProperty ("productsPage", nullptr); });
    shared.logout();
    // The service ends with this test, so later requests must no longer be sent to its address.
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
}
