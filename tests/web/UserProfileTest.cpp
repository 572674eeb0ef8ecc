// The user's picture, the user card and the profile page: picture choice and upload, layouts, the edit rule and
// the fields sent to the service when an edited field is left.
#include "AccountTestSupport.h"

#include "support/MessageThreadWatch.h"
#include "web/AccountUI.h"
#include "web/LoginLayout.h"
#include "web/UserImageBox.h"
#include "web/UserInfoBox.h"
#include "web/UserProfileLayout.h"
#include "web/WebCalls.h"

#include <thread>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace user_profile_test
{

using namespace ql::test;

namespace
{
juce::File profileImageFile() { return settingsFolder().getChildFile ("Profile Image.jpeg"); }

// Three bands along the longer side: first 420 px, middle 1080 px, last 420 px.
juce::Image threeBands (bool wide, juce::Colour first, juce::Colour middle, juce::Colour last)
{
    // The image is created uncleared, so the bands have to cover it: 420 + 1080 + 420 = 1920. A
    // centred square crop takes 420 to 1500 of the longer side, which is exactly the middle band,
    // so a right crop shows one colour.
    juce::Image image (juce::Image::RGB, wide ? 1920 : 1080, wide ? 1080 : 1920, false);
    const auto band = [&] (int from, int length, juce::Colour c) {
        image.clear (wide ? juce::Rectangle<int> (from, 0, length, 1080) : juce::Rectangle<int> (0, from, 1080, length), c);
    };
    band (0, 420, first);
    band (420, 1080, middle);
    band (1500, 420, last);
    return image;
}

// A PNG whose header declares the size but whose data is only a few bytes.
void writePngHeaderOnly (const juce::File& file, juce::uint32 width, juce::uint32 height)
{
    // Lets a test offer a picture of enormous declared size without creating one: a reader that
    // trusts the header would try to allocate for it, while the file itself stays tiny.
    juce::MemoryOutputStream out;
    const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    out.write (signature, sizeof (signature));
    // PNG stores its numbers with the highest byte first, whatever the byte order of the machine.
    const auto be32 = [&] (juce::uint32 v) {
        const juce::uint8 b[] = { (juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v };
        out.write (b, 4);
    };
    // A chunk starts with the length of its data, not counting its name or checksum. Here that is
    // 13: the two sizes of 4 bytes each and the first five bytes of rest. The last four fill the
    // place of the checksum.
    be32 (13);
    out.write ("IHDR", 4);
    be32 (width);
    be32 (height);
    const juce::uint8 rest[] = { 8, 2, 0, 0, 0, 0, 0, 0, 0 };
    out.write (rest, sizeof (rest));
    // Four bytes of data, "abcd"; the write of 8 covers the chunk name as well.
    be32 (4);
    out.write ("IDATabcd", 8);
    file.replaceWithData (out.getData(), out.getDataSize());
}

// Reads the file again on each call, so tests see what was really saved and not the picture the
// box holds in memory. A missing or unreadable file gives an invalid image.
juce::Image decodedProfileImage()
{
    return juce::ImageFileFormat::loadFrom (profileImageFile());
}

// Signs in user 101 and gives the user record the same "userId", which the box compares with the
// picture's owner before it opens the chooser. Test pictures go into a temporary folder of the
// fixture, deleted in TearDown.
class UserProfile : public AccountViewTest
{
protected:
    void SetUp() override
    {
        AccountViewTest::SetUp();
        folder = juce::File::createTempFile ("profilepics");
        folder.createDirectory();
        signIn (101, "u@x.org");
        user.setProperty ("userId", 101, nullptr);
    }
    void TearDown() override
    {
        // The replacement set by a test captures that test's local variables by reference, so it
        // must not outlive the test.
        UserImageBox::setChooserLaunchForTesting ({});
        folder.deleteRecursively();
        AccountViewTest::TearDown();
    }

    // Counts every upload the service has recorded so far, so a test that uploads more than once
    // has to compare with an earlier count.
    size_t uploads() const { return service.requestsTo ("registration/upload_profile_image/").size(); }

    juce::File folder;
};
} // namespace

TEST_F (UserProfile, AChosenPictureIsCroppedToItsCentreScaledSavedAndUploaded)
{
    UserImageBox box;
    box.setSize (95, 95);
    // The box takes the signed-in user by itself when it is built; no setUserId is needed.
    ASSERT_EQ (box.getShownUserId(), 101);

    struct Case
    {
        const char* name;
        bool wide;
    };
    for (const auto& c : { Case { "wide.jpg", true }, Case { "tall.png", false } })
    {
        SCOPED_TRACE (c.name);
        // Messages and the saved file of the first picture are removed, or they could make the
        // checks of the second one pass.
        clearShownDisplayMessages();
        profileImageFile().deleteFile();
        const auto before = uploads();
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (writeImage (file, threeBands (c.wide, juce::Colours::blue, juce::Colour (0xff00ff00), juce::Colours::red)));

        // The checks of the file and the request follow without pumping: cropping, saving and
        // uploading are done when this returns.
        box.setImageFile (file);

        const auto saved = decodedProfileImage();
        ASSERT_TRUE (saved.isValid());
        EXPECT_EQ (saved.getWidth(), 80);
        EXPECT_EQ (saved.getHeight(), 80);
        // The points near the edges tell cropping from squeezing. Squeezed to 80 px, an outer band
        // would cover 420 / 1920 * 80 = 17.5 px, so 3 and 76 would show blue or red.
        for (auto at : { juce::Point<int> (40, 40), juce::Point<int> (3, 3), juce::Point<int> (76, 76), juce::Point<int> (3, 76) })
            EXPECT_TRUE (near (saved.getPixelAt (at.x, at.y), juce::Colour (0xff00ff00))) << hex (saved.getPixelAt (at.x, at.y));
        EXPECT_EQ (box.getImage().getWidth(), 80);
        EXPECT_TRUE (near (box.getImage().getPixelAt (40, 40), juce::Colour (0xff00ff00)));

        const auto sent = service.requestsTo ("registration/upload_profile_image/");
        ASSERT_EQ (sent.size(), before + 1);
        ASSERT_EQ (sent.back().parts.size(), 1u);
        EXPECT_EQ (sent.back().parts[0].name, "profile_image");
        // This holds for tall.png too: what is sent is a JPEG, whatever the format of the chosen
        // file.
        EXPECT_EQ (sent.back().parts[0].contentType, "image/jpeg");
        EXPECT_EQ (sent.back().field ("user_email"), "u@x.org");
        // The upload is over by now, but its message is shown through the message loop.
        pumpFor (50);
        EXPECT_TRUE (getShownDisplayMessages().contains ("Profile Updated"));
    }
}

TEST_F (UserProfile, UnusablePictureFilesChangeNothing)
{
    UserImageBox box;
    box.setSize (95, 95);
    const auto good = folder.getChildFile ("good.png");
    ASSERT_TRUE (writeImage (good, solidImage (200, 100, juce::Colours::red)));
    // A good picture goes first, so that there is a saved file, a shown image and an upload count
    // for the bad files to leave alone.
    box.setImageFile (good);
    ASSERT_TRUE (profileImageFile().existsAsFile());
    juce::MemoryBlock savedBytes;
    ASSERT_TRUE (profileImageFile().loadFileAsData (savedBytes));
    const auto uploadsBefore = uploads();

    const auto text = folder.getChildFile ("x.txt");
    text.replaceWithText ("not a picture");
    const auto random = folder.getChildFile ("bad.jpg");
    {
        juce::MemoryBlock noise (4096);
        // The fixed seed gives the same noise in each run, so a failure can be repeated.
        juce::Random rng (7);
        rng.fillBitsRandomly (noise.getData(), noise.getSize());
        random.replaceWithData (noise.getData(), noise.getSize());
    }
    const auto huge = folder.getChildFile ("huge.png");
    // 100000 x 100000 pixels would take about 30 GB at three bytes each, so the size has to be
    // refused before the picture is decoded.
    writePngHeaderOnly (huge, 100000, 100000);
    const auto bigJpegHeader = folder.getChildFile ("wide.jpeg");
    {
        // A JPEG start, then a frame header declaring 5000 x 10 pixels.
        const juce::uint8 bytes[] = { 0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x0a, 0x13, 0x88, 0x03,
                                      0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xd9 };
        bigJpegHeader.replaceWithData (bytes, sizeof (bytes));
    }

    // The empty File names nothing at all, and missing.png names a file that does not exist; both
    // must leave things as they are, like the unreadable ones.
    for (const auto& file : { juce::File(), text, random, huge, bigJpegHeader, folder.getChildFile ("missing.png") })
    {
        SCOPED_TRACE (file.getFileName());
        box.setImageFile (file);
        juce::MemoryBlock now;
        ASSERT_TRUE (profileImageFile().loadFileAsData (now));
        // Comparing bytes also catches the old picture being saved again, which the colour check
        // below would not notice.
        EXPECT_EQ (now, savedBytes);
        EXPECT_TRUE (near (box.getImage().getPixelAt (40, 40), juce::Colours::red));
        EXPECT_EQ (uploads(), uploadsBefore);
    }
}

TEST_F (UserProfile, AFailedUploadShowsTheServiceTextAndReportsIt)
{
    // The status is 200, so it is the errorMessage in the body that marks the failure. The user
    // sees its text, and one report goes to the service.
    service.setReply ("registration/upload_profile_image/", 200, "{\"errorMessage\":\"too big\"}");
    UserImageBox box;
    const auto file = folder.getChildFile ("p.png");
    ASSERT_TRUE (writeImage (file, solidImage (64, 64, juce::Colours::red)));
    box.setImageFile (file);
    pumpFor (50);
    EXPECT_TRUE (getShownDisplayMessages().contains ("too big"));
    EXPECT_FALSE (getShownDisplayMessages().contains ("Profile Updated"));
    EXPECT_EQ (service.requestsTo ("send_error_email/").size(), 1u);
}

TEST_F (UserProfile, TheChooserOpensOnlyOnTheUsersOwnPicture)
{
    juce::StringArray launched;
    // Records what the chooser would have been opened with, so no file dialog appears and the test
    // does not block.
    UserImageBox::setChooserLaunchForTesting ([&] (const juce::String& title, const juce::String& pattern) {
        launched.add (title + "|" + pattern);
    });
    UserImageBox box;
    OnScreen window (box, { 40, 40, 95, 95 });
    box.setUserId (101);

    // The box still shows the picture of 101 while the user is now 5, so the click must do
    // nothing. Putting the id back is the only change before the same click opens the chooser.
    user.setProperty ("userId", 5, nullptr);
    PeerMouse (box).click (40, 40);
    pump (20);
    EXPECT_TRUE (launched.isEmpty());

    user.setProperty ("userId", 101, nullptr);
    PeerMouse (box).click (40, 40);
    pump (20);
    ASSERT_EQ (launched.size(), 1);
    EXPECT_EQ (launched[0], "Set Profile Image|*.jpg, *.jpeg, *.png");
}

TEST_F (UserProfile, PaintShowsAddImageWithoutAUserThePictureWithOneAndAFrame)
{
    // Done before the box is built, so that it starts without a user and reports -1.
    shared->logout();
    UserImageBox box;
    box.setSize (95, 95);
    ASSERT_EQ (box.getShownUserId(), -1);
    const auto empty = render (box);
    // Black at 0.7 behind white text at 0.6: some pixel of the centre band is light.
    int lightest = 0;
    for (int x = 10; x < 85; ++x)
        for (int y = 40; y < 56; ++y)
            lightest = juce::jmax (lightest, (int) (empty.getPixelAt (x, y).getBrightness() * 255.0f));
    EXPECT_GT (lightest, 120);
    const auto background = empty.getPixelAt (47, 10);
    // 0.7 * 255 is 178.5; the margin of 2 allows for rounding when the alpha is stored in 8 bits.
    EXPECT_NEAR (background.getAlpha(), 0.7 * 255, 2);
    EXPECT_LT (background.getBrightness(), 0.05f);
    // The 2 px frame differs from the fill inside it.
    EXPECT_NE (empty.getPixelAt (0, 47), background);
    EXPECT_NE (empty.getPixelAt (1, 47), background);
    EXPECT_EQ (empty.getPixelAt (3, 47), background);

    signIn (101, "u@x.org");
    // The box was built while nobody was signed in, so it is told whose picture it shows before
    // one is chosen.
    box.setUserId (101);
    const auto file = folder.getChildFile ("p.png");
    ASSERT_TRUE (writeImage (file, solidImage (64, 64, juce::Colours::red)));
    box.setImageFile (file);
    const auto shown = render (box);
    EXPECT_TRUE (near (shown.getPixelAt (47, 47), juce::Colours::red)) << hex (shown.getPixelAt (47, 47));
}

//==============================================================================
TEST_F (UserProfile, TheCardHasATallAndAShortLayout)
{
    UserInfoBox card (-1);
    OnScreen window (card, { 40, 40, 300, 120 });
    // With a height of 120 the picture is a square of 120 - 2 * 4 = 112. The fields start 4 px to
    // its right, at 4 + 112 + 4 = 120, and end 5 px before the edge: 300 - 120 - 5 = 175. The
    // headline lies 5 px below the name, at 4 + 20 + 5 = 29.
    EXPECT_EQ (card.getPicture().getBounds(), juce::Rectangle<int> (4, 4, 112, 112));
    EXPECT_EQ (card.getNameEditor().getBounds(), juce::Rectangle<int> (120, 4, 175, 20));
    EXPECT_EQ (card.getHeadlineEditor().getBounds(), juce::Rectangle<int> (120, 29, 175, 20));
    EXPECT_FALSE (card.getWebSiteEditor().isVisible());

    card.setSize (300, 60);
    // In the short layout the picture takes the full height of 60 without a margin. The name fills
    // the rest: from 60 + 4 = 64, it is 300 - 64 - 4 = 232 wide and 60 - 2 * 4 = 52 high.
    EXPECT_EQ (card.getPicture().getBounds(), juce::Rectangle<int> (0, 0, 60, 60));
    EXPECT_EQ (card.getNameEditor().getBounds(), juce::Rectangle<int> (64, 4, 232, 52));
}

TEST_F (UserProfile, TheCardShowsTheLabelNameAndIsEditableOnlyForTheSignedInUser)
{
    UserInfoBox card (-1);
    OnScreen window (card, { 40, 40, 300, 120 });
    juce::ValueTree record ("userData");
    record.setProperty ("label_name", "L", nullptr);
    record.setProperty ("name", "N", nullptr);
    record.setProperty ("id", 101, nullptr);
    record.setProperty ("userId", 101, nullptr);
    card.setUserInfo (record);
    // "label_name" wins over "name" when the record has both; the end of the test removes it and
    // expects "name" to take over. A missing headline is shown as "-".
    EXPECT_EQ (card.getNameEditor().getText(), "L");
    EXPECT_EQ (card.getHeadlineEditor().getText(), "-");
    EXPECT_TRUE (card.getNameEditor().isEnabled());
    EXPECT_EQ (card.getPicture().getShownUserId(), 101);

    // The record is the same as before; the signed-in user alone has changed. It is handed over
    // again before the fields are checked.
    signIn (102, "v@x.org");
    card.setUserInfo (record);
    EXPECT_FALSE (card.getNameEditor().isEnabled());
    EXPECT_FALSE (card.getHeadlineEditor().isEnabled());

    record.removeProperty ("label_name", nullptr);
    card.setUserInfo (record);
    EXPECT_EQ (card.getNameEditor().getText(), "N");
}

TEST_F (UserProfile, LeavingAnEditedCardFieldStoresAndSendsIt)
{
    UserInfoBox card (101);
    OnScreen window (card, { 40, 40, 300, 120 });
    // The card's own record arrives first (the stand-in answers the signed-in user's): its fields become editable.
    ASSERT_TRUE (pumpUntil ([&] { return card.getUserRecord().isValid(); }));
    ASSERT_TRUE (card.getNameEditor().isEnabled());
    // The editors are held by reference, so the card must outlive the cases. Each field has two
    // keys: the one in the local user record and the one the service expects.
    struct Case
    {
        juce::TextEditor& editor;
        const char* userKey;
        const char* serviceKey;
    };
    const Case cases[] = { { card.getNameEditor(), "user_name", "name" },
                           { card.getHeadlineEditor(), "userHeadline", "headline" },
                           { card.getWebSiteEditor(), "userURL", "url" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.userKey);
        const auto before = service.requestsTo ("registration/set_user_info/").size();
        // The false keeps setText from announcing a change, so it is leaving the field, imitated
        // by the direct call of focusLost, that has to notice the new text and send it.
        c.editor.setText ("Ann", false);
        c.editor.focusLost (juce::Component::focusChangedDirectly);
        ASSERT_TRUE (pumpUntil ([&] { return service.requestsTo ("registration/set_user_info/").size() > before; }));
        EXPECT_EQ (user.getProperty (c.userKey).toString(), "Ann");
        const auto sent = service.requestsTo ("registration/set_user_info/");
        // The wait above ends at the first new request; the exact count then catches an edit that
        // was sent twice.
        ASSERT_EQ (sent.size(), before + 1);
        EXPECT_EQ (sent.back().field ("user_email"), "u@x.org");
        EXPECT_EQ (sent.back().field (c.serviceKey), "Ann");
        // The address that identifies the user and the edited field, nothing else: leaving one
        // field must not send the others along.
        EXPECT_EQ (sent.back().fieldNames.size(), 2);
    }
}

//==============================================================================
TEST_F (UserProfile, TheSignedInPageShowsPictureNameAndLogout)
{
    UserProfileLayout page;
    OnScreen window (page, { 40, 40, 380, 372 });
    page.refreshLoginState();
    EXPECT_EQ (page.getPicture().getBounds(), juce::Rectangle<int> (10, 20, 95, 95));
    // The button ends level with the picture: 95 + 20 and 20 + 95 are both 115.
    EXPECT_EQ (page.getSignInButton().getBounds(), juce::Rectangle<int> (253, 95, 116, 20));
    EXPECT_EQ (page.getSignInButton().getButtonText(), "Logout");
    EXPECT_FALSE (page.getLoginLayout().isVisible());
    render (page);
    EXPECT_EQ (page.getNameEditor().getBounds(), juce::Rectangle<int> (215, 20, 145, 20));
    EXPECT_FALSE (page.getHeadlineEditor().isShowing());
    EXPECT_FALSE (page.getWebSiteEditor().isShowing());

    page.setSize (380, 150);
    // A height of 150 is raised to 200, the least the page accepts.
    EXPECT_EQ (page.getHeight(), 200);

    // The page copies the user-info reply into the record; let it land before logging out.
    ASSERT_TRUE (pumpUntil ([&] { return user.hasProperty ("label_name"); }));
    ChangeCounter changes;
    page.addChangeListener (&changes);
    // The same button serves both ways: as "Logout" it signs out and removes the user's identity
    // from the record at once.
    page.buttonClicked (&page.getSignInButton());
    EXPECT_FALSE (shared->isLoggedIn());
    EXPECT_FALSE (user.hasProperty ("id"));
    EXPECT_FALSE (user.hasProperty ("email"));
    EXPECT_FALSE (user.hasProperty ("name"));
    // Change messages are delivered later through the message loop, so the page's new state is
    // read after one has arrived.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));
    EXPECT_TRUE (page.getLoginLayout().isVisible());
    EXPECT_EQ (page.getSignInButton().getButtonText(), "Login");
    // The counter is declared after the page and so destroyed before it; left registered, the page
    // would keep a pointer to a dead listener.
    page.removeChangeListener (&changes);
}

TEST_F (UserProfile, TheSignedOutPageCentresTheSignInScreenAndSendsNothing)
{
    shared->logout();
    UserProfileLayout page;
    OnScreen window (page, { 40, 40, 380, 372 });
    page.refreshLoginState();
    EXPECT_TRUE (page.getLoginLayout().isVisible());
    // The sign-in screen keeps its 400 x 200 even where the page is narrower: x = (380 - 400) / 2
    // = -10 and y = (372 - 200) / 2 = 86, so 10 px are cut off at each side.
    EXPECT_EQ (page.getLoginLayout().getBounds(), juce::Rectangle<int> (-10, 86, 400, 200));
    EXPECT_FALSE (page.getSignInButton().isVisible());

    page.getNameEditor().setText ("Ann", false);
    page.getNameEditor().focusLost (juce::Component::focusChangedDirectly);
    // There is no event to wait for when nothing should happen, so a fixed time is given in which
    // a wrong request could show up.
    pumpFor (200);
    EXPECT_TRUE (service.requestsTo ("registration/set_user_info/").empty());
    EXPECT_FALSE (user.hasProperty ("user_name"));
}

TEST_F (UserProfile, UserDataChangesOnAWorkerThreadRefreshOnTheMessageThread)
{
    UserProfileLayout page;
    OnScreen window (page, { 40, 40, 380, 372 });
    // Lets the refreshes of the page's own start finish, so that the count taken next is a steady
    // base.
    pumpFor (100);
    const int before = page.getRefreshCount();
    // ValueTree calls its listeners on the thread that makes the change, so the page hears of
    // these on the worker and has to pass the refresh on to the message thread.
    std::thread worker ([this] {
        for (int i = 0; i < 100; ++i)
            user.setProperty ("counter", i, nullptr);
    });
    // The message thread waits here without handling messages, so all 100 changes are made before
    // the first refresh they cause can run. That is what lets them be gathered into a few.
    worker.join();
    ASSERT_TRUE (pumpUntil ([&] { return page.getRefreshCount() > before; }));
    pumpFor (100);
    // However many properties changed at once, the page refreshes a few times, not once for each.
    EXPECT_LT (page.getRefreshCount(), before + 100);
    EXPECT_FALSE (page.hasRefreshedOffMessageThread());
}

//==============================================================================
// Leaving an edited field never waits for the service, however slow it is, and the change still goes out.
TEST_F (UserProfile, LeavingAFieldNeverHoldsTheWindow)
{
    // Each answer is held back for two seconds, so a handler that waited for it would show up
    // clearly in the watch.
    service.setFault (StandInService::Fault::delayHeaders, -1, 2000, 200, "registration/set_user_info/");
    // Off screen: what is measured is the handling of the edit, not painting.
    UserProfileLayout page;
    page.setSize (380, 372);
    UserInfoBox card (101);
    card.setSize (300, 120);
    ASSERT_TRUE (pumpUntil ([&] { return card.getUserRecord().isValid(); }));

    // Started after the card's record has arrived, so that building the page and the card is not
    // measured.
    MessageThreadWatch watch;
    watch.run ([&] {
        page.getNameEditor().setText ("Slow Ann", false);
        page.getNameEditor().focusLost (juce::Component::focusChangedDirectly);
        card.getHeadlineEditor().setText ("Slow line", false);
        card.getHeadlineEditor().focusLost (juce::Component::focusChangedDirectly);
    });
    ASSERT_TRUE (watch.pumpUntil ([&] { return user.getProperty ("user_name").toString() == "Slow Ann"; }));
    // One request for the page's name and one for the card's headline; neither edit may be lost
    // because the other is still being answered.
    ASSERT_TRUE (watch.pumpUntil ([&] { return service.requestsTo ("registration/set_user_info/").size() == 2; }));
    // Waits for the late answers as well, so that handling them is measured too and no call is
    // left running when the page and the card go.
    ASSERT_TRUE (watch.pumpUntil ([] { return WebCalls::numPending() == 0; }));
    EXPECT_TRUE (watch.withinLimits());
}

// A user-info reply that was on its way while the user renamed themselves does not bring the old name back, and
// leaving the field again sends nothing.
TEST_F (UserProfile, ALateReplyKeepsTheNameTheUserGave)
{
    // "marker" is there so that the test can tell when this reply has been merged. The name and
    // the headline then show which values were taken from it.
    service.setReply ("registration/get_user_info/", 200,
                      R"({"id":101,"userId":101,"user_name":"Old","userHeadline":"old line","marker":1})");
    service.setFault (StandInService::Fault::delayHeaders, -1, 2000, 200, "registration/get_user_info/");
    user.setProperty ("user_name", "Before", nullptr);
    UserProfileLayout page;
    OnScreen window (page, { 40, 40, 380, 372 });
    // The request has to be out before the rename, otherwise the reply would not be a late one.
    ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo ("registration/get_user_info/").empty(); }));

    page.getNameEditor().setText ("New", false);
    page.getNameEditor().focusLost (juce::Component::focusChangedDirectly);
    ASSERT_TRUE (pumpUntil ([&] { return user.getProperty ("user_name").toString() == "New"; }));
    ASSERT_FALSE (user.hasProperty ("marker")); // the rename came first
    ASSERT_TRUE (pumpUntil ([&] { return user.hasProperty ("marker"); }, 20000));
    pumpFor (50);
    // The rename was made after the request was sent, so it outranks the older name in the reply.
    // Both the record and the editor have to keep it.
    EXPECT_EQ (user.getProperty ("user_name").toString(), "New");
    EXPECT_EQ (page.getNameEditor().getText(), "New");
    EXPECT_EQ (user.getProperty ("userHeadline").toString(), "old line"); // what the user did not touch is taken

    ASSERT_TRUE (pumpUntil ([&] { return service.requestsTo ("registration/set_user_info/").size() == 1; }));
    // The text has not changed since it was last sent, so leaving the field now must not start a
    // call.
    page.getNameEditor().focusLost (juce::Component::focusChangedDirectly);
    // The editor tells its listeners by a posted message: once a message posted after it ran, it has.
    bool handled = false;
    juce::MessageManager::callAsync ([&handled] { handled = true; });
    ASSERT_TRUE (pumpUntil ([&] { return handled; }));
    // No call under way, together with the single recorded request below, shows that nothing was
    // sent the second time.
    EXPECT_EQ (WebCalls::numPending(), 0);
    const auto sent = service.requestsTo ("registration/set_user_info/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].field ("name"), "New");
}

// A user-info reply of well over a thousand properties is merged once, bounded, without holding the window.
TEST_F (UserProfile, AHugeUserRecordIsMergedBoundedWithoutHoldingTheWindow)
{
    // The JSON is left open here; the brace that closes it is added when the reply is set, after
    // the 1500 extra properties.
    juce::String reply ("{\"id\":101,\"userId\":101,\"user_name\":\"Big\"");
    for (int i = 0; i < 1500; ++i)
        reply << ",\"extra" << i << "\":\"value " << i << "\"";
    service.setReply ("registration/get_user_info/", 200, reply + "}");

    // Off screen: what is measured is the page's own handling of the reply, not a loaded X server's round trips.
    MessageThreadWatch watch;
    // Counted before the page exists, since the page merges the reply into this same record. The
    // limit applies to what is added, not to the total.
    const auto before = user.getNumProperties();
    auto page = std::make_unique<UserProfileLayout>();
    // The name from the reply appearing in the editor is the sign that the merge has been made.
    // The extra time after it would reveal further growth.
    ASSERT_TRUE (watch.pumpUntil ([&] { return page->getNameEditor().getText() == "Big"; }));
    watch.pumpFor (200);
    EXPECT_LE (user.getNumProperties(), before + UserProfileLayout::maxUserProperties);
    EXPECT_TRUE (watch.withinLimits());
}

// A picture address that answers 404 is asked for once, whatever else the picture's web client reports.
TEST_F (UserProfile, AMissingPictureIsAskedForOnce)
{
    const juce::String picturePath ("API/Media/12/Profiles/tester.png"); // the stand-in's default: not there
    UserProfileLayout page;
    OnScreen window (page, { 40, 40, 380, 372 });
    auto& client = page.getPicture().getWebClient();
    // All three have to hold together: a request may be waiting in the queue, being worked on by
    // the thread, or still downloading, and looking at one of these alone could miss the others.
    const auto idle = [&] { return client.getNumQueuedRequests() == 0 && ! client.isThreadRunning() && client.countUnfinishedDownloads() == 0; };
    ASSERT_TRUE (pumpUntil ([&] { return service.requestsTo (picturePath).size() == 1 && idle(); }));

    // Every further change message of the client (downloads of others, late replies) asks for nothing more.
    ChangeCounter delivered;
    // Listens to the same client as the picture does, which tells the test when a change message
    // has gone out.
    client.addChangeListener (&delivered);
    for (int i = 1; i <= 3; ++i)
    {
        // A ChangeBroadcaster merges messages that are still waiting, so each one is awaited
        // before the next is sent; three in a row could arrive as one. The count may run ahead of
        // i if the client sends messages of its own.
        client.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return delivered.count >= i; }));
        // A wrongly repeated request would have reached the service by the time the client is idle
        // again, and the final count would show it.
        ASSERT_TRUE (pumpUntil (idle));
    }
    client.removeChangeListener (&delivered);
    EXPECT_EQ (service.requestsTo (picturePath).size(), 1u);
}

// Closing the account page while the service trickles its replies never waits for them.
TEST_F (UserProfile, ClosingTheAccountPageWhileTheServiceTricklesIsAtOnce)
{
    // No path is given, so this applies to the whole service and not to one address as in the
    // other tests.
    service.setFault (StandInService::Fault::endlessTrickle, -1, 60000);
    juce::Component host;
    OnScreen window (host, { 40, 40, 640, 422 });
    auto page = std::make_unique<AccountUI> (nullptr);
    host.addAndMakeVisible (*page);
    // Closing is worth testing only while calls are under way, so the test first waits until the
    // profile, the news and the update check have each reached the service.
    ASSERT_TRUE (pumpUntil ([&] {
        return ! service.requestsTo ("registration/get_user_info/").empty() && ! service.requestsTo ("marketing/get_news/").empty()
               && ! service.requestsTo ("updates/get_all_current_versions/").empty();
    }));
    MessageThreadWatch watch;
    // The page is destroyed inside the watched call, so a destructor that waited for one of the
    // trickling replies would exceed the limits. The host outlives the page, which leaves its
    // parent as it is destroyed.
    watch.run ([&] { page.reset(); });
    EXPECT_TRUE (watch.withinLimits());
    service.clearFaults();
}
} // namespace user_profile_test
