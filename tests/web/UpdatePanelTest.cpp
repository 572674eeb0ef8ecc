// The update panel: row labels against installed versions, installer files confined to "Updates", clean-up of old
// installers, the backing-off update check and its geometry.
#include "AccountTestSupport.h"

#include "support/MessageThreadWatch.h"
#include "web/UpdatePanel.h"

#include <map>
#include <unistd.h>

using namespace ql::test;

namespace
{
// The item is returned as one-line JSON text, ready for rows() to join. The raw DynamicObject is
// handed to a juce::var, whose reference count deletes it, so nothing here may delete it as well.
juce::String row (const juce::String& product, const juce::String& version, const juce::String& download)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("product", product);
    object->setProperty ("version", version);
    object->setProperty ("download", download);
    return juce::JSON::toString (juce::var (object), true);
}

juce::String rows (const juce::StringArray& items) { return "[" + items.joinIntoString (",") + "]"; }

// Each product becomes a child whose type is its name. The version keeps the type it was given, so
// a test can store the number 1.2 or the text "1.2" and cover both kinds of stored data. An empty
// list gives a valid tree without children, which stands for a machine with nothing installed.
juce::ValueTree installed (std::initializer_list<std::pair<const char*, juce::var>> products)
{
    juce::ValueTree tree ("userData");
    for (const auto& [key, version] : products)
    {
        juce::ValueTree child (key);
        child.setProperty ("version", version, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// The files a hostile installer name could reach (links not followed) with their text: "Updates", the library's
// index, the settings marker of the test and the files at the top of the user data folder.
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    // Keyed by path relative to the folder, so two snapshots taken before and after an action can
    // be compared name by name and text by text.
    std::map<juce::String, juce::String> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        // Files deeper in other subfolders are left out, so that unrelated writes there do not
        // upset the comparison. The marker is matched by its name, wherever it lies.
        const bool reachable = f.getParentDirectory() == folder || f.isAChildOf (updatesFolder())
                               || f.isAChildOf (libraryFolder()) || f.getFileName() == "marker.settings";
        // The plug-in list is the shared state's own file, which it rewrites whenever it saves.
        const bool rewrittenByTheSharedState = f == folder.getChildFile ("plugins.xml");
        if (reachable && ! rewrittenByTheSharedState)
            files[f.getRelativePathFrom (folder)] = f.loadFileAsString();
    }
    return files;
}

// Gives each test an empty "Updates" folder and the retry setting 0, 0. That setting does not mean
// retrying at once: TheCheckBacksOffWhileTheServiceFails expects two requests at most in three
// seconds under it. Tests that need quick retries set their own intervals, and TearDown puts 0, 0
// back.
class Updates : public AccountViewTest
{
protected:
    void SetUp() override
    {
        AccountViewTest::SetUp();
        updatesFolder().deleteRecursively();
        updatesFolder().createDirectory();
        UpdatePanel::setRetryIntervalsForTesting (0, 0);
    }
    void TearDown() override
    {
        UpdatePanel::setRetryIntervalsForTesting (0, 0);
        // The test of the buttons and links sets this property. It is removed here, while the base
        // fixture is still up, so that the page does not stay configured for the next test.
        shared->changeSettings (MySharedData::getProgramSectionName(), [&] (juce::ValueTree& section) { section.removeProperty ("productsPage", nullptr); });
        updatesFolder().deleteRecursively();
        AccountViewTest::TearDown();
    }

    // Builds the panel and runs the message loop until the reply has turned into the expected
    // number of rows. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value; after a timeout the caller therefore still gets a panel, perhaps without
    // the row it asks for.
    std::unique_ptr<UpdatePanel> makePanel (juce::ValueTree products, int expectedRows)
    {
        auto panel = std::make_unique<UpdatePanel> (products);
        EXPECT_TRUE (pumpUntil ([&] { return panel->getNumRows() == expectedRows; }));
        return panel;
    }

    // The segment goes into the address as it stands, so callers can pass text that is already
    // percent-encoded, or a query.
    juce::String download (const juce::String& segment) const { return base() + "dl/" + segment; }
};
} // namespace

TEST_F (Updates, RowsAreLabelledFromInstalledAndAvailableVersions)
{
    // The number 1.19 against "1.20" gives "Get Update" because 20 is above 19 in the second part.
    // Against "1.2" it gives "Download", since 2 is below 19, although a plain comparison of
    // decimals would call 1.2 the newer one.
    struct Case
    {
        juce::var installedVersion; // void: not installed
        const char* available;
        bool installerPresent;
        const char* label;
        bool enabled;
    };
    // Versions compare part by part: 9.10 is newer than 9.9, and a missing part counts as 0.
    const Case cases[] = {
        { "1.2", "1.2.0", true, "Up To Date", false },
        { 1.2, "1.2", true, "Up To Date", false },
        { "9.9", "9.10", false, "Get Update", true },
        { 1.19, "1.20", false, "Get Update", true },
        { "9.10", "9.9", false, "Download", true },
        { 1.19, "1.2", false, "Download", true },
        { 2.0, "1.5", false, "Download", true },
        { {}, "1.0", true, "Install", true },
        { {}, "1.0", false, "Download", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.installedVersion.toString() + " against " + c.available).toStdString());
        // This is the last segment of the download address below; a file of that name in "Updates"
        // is what makes the installer count as present. It is deleted first because an earlier
        // case may have left it there.
        const auto installer = updatesFolder().getChildFile ("Synth_Setup.exe");
        installer.deleteFile();
        if (c.installerPresent)
            installer.replaceWithText ("installer");
        // The service spells the product "Syn th!" while the installed tree has "Synth". The
        // labels "Up To Date" and "Get Update" can come out only if the panel matches the two
        // spellings.
        service.setReply ("updates/get_all_current_versions/", 200,
                          rows ({ row ("Syn th!", c.available, download ("Synth_Setup.exe")) }));
        auto products = ! c.installedVersion.isVoid() ? installed ({ { "Synth", c.installedVersion } }) : installed ({});
        auto panel = makePanel (products, 1);
        auto* button = panel->getActionButton (0);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), juce::String (c.label));
        EXPECT_EQ (button->isEnabled(), c.enabled);
        // An installer is of no more use once its version is installed, so the panel deletes it.
        // Under the other labels the file must be left as it was: kept for "Install", and not
        // created for "Download".
        if (juce::String (c.label) == "Up To Date")
        {
            EXPECT_FALSE (installer.exists());
        }
        else
        {
            EXPECT_EQ (installer.existsAsFile(), c.installerPresent);
        }
        if (juce::String (c.label) == "Install")
        {
            EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), panel->findColour (10005));
        }
    }
}

TEST_F (Updates, ColumnsRowsAndHeightFollowTheWidthAndTheNumberOfRows)
{
    // P0 to P19 go into the first list and P20 to P24 into the second, which holds just those five
    // until it is appended to the first further down.
    juce::StringArray twenty, twentyFive;
    for (int i = 0; i < 25; ++i)
        (i < 20 ? twenty : twentyFive).add (row ("P" + juce::String (i), "1.0", download ("p.exe")));
    service.setReply ("updates/get_all_current_versions/", 200, rows (twenty));
    auto panel = makePanel (installed ({}), 20);
    // Twenty rows end at y = 34 + 22 * 19 + 20 = 472, which fits within the height of 550.
    EXPECT_EQ (panel->getWidth(), 500);
    EXPECT_EQ (panel->getHeight(), 550);
    for (int i = 0; i < 20; ++i)
    {
        // Rows repeat every 22 px and cells are 20 px high, which leaves 2 px between them. Row 3,
        // for example, starts at 34 + 66 = 100.
        EXPECT_EQ (panel->getProductLink (i)->getBounds(), juce::Rectangle<int> (20, 34 + 22 * i, 113, 20)) << i;
        EXPECT_EQ (panel->getActionButton (i)->getBounds(), juce::Rectangle<int> (365, 34 + 22 * i, 113, 20)) << i;
    }

    // A paint changes no child.
    std::vector<juce::Rectangle<int>> before;
    // The bounds are gathered in child order, so the comparison after painting also notices a
    // child that was added, removed or reordered.
    for (auto* child : panel->getChildren())
        before.push_back (child->getBounds());
    const auto image = render (*panel);
    std::vector<juce::Rectangle<int>> after;
    for (auto* child : panel->getChildren())
        after.push_back (child->getBounds());
    EXPECT_EQ (before, after);
    // The name cells start at 20 and the installed ones at 135: the gap between them is not filled.
    const auto cell = panel->findColour (10000).withAlpha (0.9f);
    // y = 35 lies just inside the first row, which covers 34 to 53. The tolerance of 6 absorbs the
    // rounding of a half-transparent colour.
    EXPECT_TRUE (near (image.getPixelAt (252, 35), cell, 6));
    // A name cell is 113 px wide from 20, so its last pixel is 132 and x = 134 falls in the gap
    // before 135.
    EXPECT_EQ (image.getPixelAt (134, 40).getAlpha(), 0);

    twenty.addArray (twentyFive);
    service.setReply ("updates/get_all_current_versions/", 200, rows (twenty));
    auto bigger = makePanel (installed ({}), 25);
    // The last of 25 rows ends at 34 + 22 * 24 + 20 = 582, past the former height of 550, so the
    // panel has to grow; 629 leaves 47 px below it.
    EXPECT_EQ (bigger->getHeight(), 629);
}

TEST_F (Updates, InstallerFilesStayInsideUpdatesAndOnlyRegularFilesAreTouched)
{
    // createTempFile only picks an unused name, so the folder has to be created. It lies outside
    // the folders that the fixture clears and is deleted at the end of the test.
    const auto outside = juce::File::createTempFile ("outside");
    outside.createDirectory();
    const auto target = outside.getChildFile ("x.exe");
    target.replaceWithText ("outside file");
    // The name x.exe exists inside "Updates" but leads to a file elsewhere. A check that followed
    // the link would take it for an installer and could offer it or delete it.
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), updatesFolder().getChildFile ("x.exe").getFullPathName().toRawUTF8()), 0);
    updatesFolder().getChildFile ("Library").createDirectory();
    updatesFolder().getChildFile ("Library/keep.txt").replaceWithText ("keep");
    libraryFolder().createDirectory();
    libraryFolder().getChildFile ("Samples").replaceWithText ("index");
    settingsFolder().getChildFile ("marker.settings").replaceWithText ("marker");

    // In order: the parent folder, the same in percent-encoding, an encoded path that climbs two
    // levels, the name of an existing directory, and the link made above.
    const juce::StringArray segments { "..", "%2E%2E", "..%2F..%2FLibrary", "Library", "x.exe" };
    for (const auto& s : segments)
        EXPECT_FALSE (UpdatePanel::isRegularFile (UpdatePanel::getInstallerFile (download (s)))) << s;
    // Names that would leave the folder give no file at all. The directory and the link do name
    // something inside "Updates", so for those it is isRegularFile that has to refuse.
    EXPECT_EQ (UpdatePanel::getInstallerFile (download ("..")), juce::File());
    EXPECT_EQ (UpdatePanel::getInstallerFile (download ("%2E%2E")), juce::File());
    EXPECT_EQ (UpdatePanel::getInstallerFile (download ("..%2F..%2FLibrary")), juce::File());
    // The query is cut off and %20 is decoded, so an ordinary name with a space still works.
    EXPECT_EQ (UpdatePanel::getInstallerFile (download ("Set%20up.exe?x=1")), updatesFolder().getChildFile ("Set up.exe"));

    juce::StringArray items;
    std::initializer_list<std::pair<const char*, juce::var>> none {};
    auto products = installed (none);
    // Every segment is tried twice: the A row is not installed, which asks whether an installer is
    // present, and the B row is installed at the offered version, which reaches the clean-up that
    // deletes installers.
    for (int i = 0; i < segments.size(); ++i)
    {
        items.add (row ("A" + juce::String (i), "1.0", download (segments[i])));
        items.add (row ("B" + juce::String (i), "1.0", download (segments[i])));
        juce::ValueTree child ("B" + juce::String (i));
        child.setProperty ("version", 1.0, nullptr);
        products.appendChild (child, nullptr);
    }
    // Taken once all the prepared files are in place and before the panel exists, so any
    // difference later comes from the panel's work.
    const auto before = snapshot (userDataFolder());
    service.setReply ("updates/get_all_current_versions/", 200, rows (items));
    auto panel = makePanel (products, 2 * segments.size());
    for (int i = 0; i < segments.size(); ++i)
    {
        // "Install" here would mean that the directory or the link had been taken for a downloaded
        // installer.
        EXPECT_EQ (panel->getActionButton (2 * i)->getButtonText(), "Download") << segments[i];
        EXPECT_EQ (panel->getActionButton (2 * i + 1)->getButtonText(), "Up To Date") << segments[i];
    }
    const auto after = snapshot (userDataFolder());
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE (after.count (name) == 1 && after.at (name) == bytes) << name;
    // The loop above finds files that were lost or altered; the equal size rules out files that
    // were added.
    EXPECT_EQ (after.size(), before.size());
    EXPECT_EQ (target.loadFileAsString(), "outside file");
    EXPECT_TRUE (updatesFolder().getChildFile ("Library/keep.txt").existsAsFile());
    outside.deleteRecursively();
    settingsFolder().getChildFile ("marker.settings").deleteFile();
}

TEST_F (Updates, OldInstallersAreClearedWithoutFollowingLinks)
{
    const auto daysAgo = [] (double days) { return juce::Time::getCurrentTime() - juce::RelativeTime::days (days); };
    // The time is set after the text is written, because writing would make the file new again.
    // The ASSERT inside the lambda leaves just the lambda, not the test.
    const auto make = [&] (const juce::File& f, double days) {
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("installer");
        ASSERT_TRUE (f.setLastModificationTime (daysAgo (days)));
    };
    const auto old = updatesFolder().getChildFile ("old.exe");
    const auto recent = updatesFolder().getChildFile ("recent.exe");
    const auto nested = updatesFolder().getChildFile ("sub/old.pkg");
    // As old as the files that must go, so its survival shows that the file type counts as well as
    // the age.
    const auto oldText = updatesFolder().getChildFile ("old.txt");
    make (old, 4);
    make (recent, 2);
    make (nested, 4);
    make (oldText, 4);
    const auto outside = juce::File::createTempFile ("outsideupdates");
    const auto linked = outside.getChildFile ("a.exe");
    // Old and an .exe, so it would be cleared if the search entered the linked folder "ext" made
    // below.
    make (linked, 4);
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), updatesFolder().getChildFile ("ext").getFullPathName().toRawUTF8()), 0);

    // No messages are pumped before the checks: the clean-up has to be finished when the
    // constructor returns. Files of 4 days go and the one of 2 days stays, in subfolders too.
    UpdatePanel panel (installed ({}));
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (recent.existsAsFile());
    EXPECT_FALSE (nested.exists());
    EXPECT_TRUE (oldText.existsAsFile());
    EXPECT_TRUE (linked.existsAsFile());
    outside.deleteRecursively();
}

TEST_F (Updates, TheCheckBacksOffWhileTheServiceFails)
{
    service.setFault (StandInService::Fault::httpError, -1, 0, 500, "updates/");
    UpdatePanel panel (installed ({}));
    OnScreen window (panel, { 40, 40, 500, 550 });
    // Lets three seconds pass with the message loop running. The 4000 ms limit is longer, so it is
    // the clock in the condition that ends the wait.
    const auto end = juce::Time::getMillisecondCounter() + 3000;
    pumpUntil ([&] { return juce::Time::getMillisecondCounter() > end; }, 4000);
    EXPECT_GE (service.requestsTo ("updates/get_all_current_versions/").size(), 1u);
    EXPECT_LE (service.requestsTo ("updates/get_all_current_versions/").size(), 2u);
    EXPECT_EQ (panel.getNumRows(), 0);

    service.clearFaults();
    UpdatePanel::setRetryIntervalsForTesting (200, 200);
    EXPECT_TRUE (pumpUntil ([&] { return panel.getNumRows() == 1; }, 20000));
    EXPECT_EQ (panel.getActionButton (0)->getButtonText(), "Download");
}

TEST_F (Updates, TheWaitingTextAnimatesItsDots)
{
    // The values fit a step of 250 ms and a round of four: 260 is in step 1 and shows two dots,
    // 999 in step 3 shows four, and 1510 in step 6 shows three, since 6 modulo 4 is 2.
    EXPECT_EQ (UpdatePanel::waitingText (0), ". Checking Online .");
    EXPECT_EQ (UpdatePanel::waitingText (260), ".. Checking Online ..");
    EXPECT_EQ (UpdatePanel::waitingText (1510), "... Checking Online ...");
    EXPECT_EQ (UpdatePanel::waitingText (999), ".... Checking Online ....");

    // Without an answer the panel stays in its waiting state while it is rendered; a reply would
    // replace the text with rows.
    service.setFault (StandInService::Fault::stall, -1, 0, 500, "updates/");
    UpdatePanel panel (installed ({}));
    const auto image = render (panel);
    EXPECT_EQ (panel.getNumChildComponents(), 0);
    // Header and waiting text are drawn: something is painted in the header band and in the middle.
    int header = 0, middle = 0;
    for (int x = 20; x < 480; ++x)
    {
        for (int y = 10; y < 30; ++y)
            header += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        for (int y = 265; y < 285; ++y)
            middle += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    }
    EXPECT_GT (header, 20);
    EXPECT_GT (middle, 20);
    service.clearFaults();
    service.stop();
}

TEST_F (Updates, ButtonsAndLinksOpenOnlyTheConfiguredProductsPage)
{
    service.setReply ("updates/get_all_current_versions/", 200, rows ({ row ("Quillon", "9.5", download ("q.exe")) }));
    {
        // Its destructor clears the opener for the whole program, so this recorder must be gone
        // before the next one is made. That is why the first half sits in a block of its own.
        RecordedBrowser browser;
        auto panel = makePanel (installed ({}), 1);
        // triggerClick posts the click, so messages must run before its effect can be judged. The
        // direct call of buttonClicked below acts at once.
        panel->getProductLink (0)->triggerClick();
        pumpFor (50);
        panel->buttonClicked (panel->getActionButton (0));
        EXPECT_TRUE (browser.recorded().isEmpty());
        // The panel hides after the action button even when no page is configured and nothing
        // opens.
        EXPECT_FALSE (panel->isVisible());
    }

    shared->changeSettings (MySharedData::getProgramSectionName(), [&] (juce::ValueTree& section) { section.setProperty ("productsPage", "https://example.org/products/", nullptr); });
    RecordedBrowser browser;
    auto panel = makePanel (installed ({}), 1);
    EXPECT_EQ (panel->getProductLink (0)->getButtonText(), "Quillon");
    panel->getProductLink (0)->triggerClick();
    // Waiting for the link's address first fixes the order of the two records: index 0 is the
    // link, index 1 the button.
    ASSERT_TRUE (pumpUntil ([&] { return browser.recorded().size() == 1; }));
    panel->buttonClicked (panel->getActionButton (0));
    ASSERT_EQ (browser.recorded().size(), 2);
    EXPECT_EQ (browser.recorded()[0], "https://example.org/products/Quillon");
    EXPECT_EQ (browser.recorded()[1], "https://example.org/products/Quillon");
    EXPECT_FALSE (panel->isVisible());
}

// A check that fails says so instead of waiting for ever, and the panel lists the versions once the service
// answers; a reply far longer than any product list is cut. The window is never held while it happens.
TEST_F (Updates, AFailedCheckSaysWhatHappenedAndAHugeListIsCut)
{
    // Short intervals let the same panel retry soon after the fault is lifted, so each case covers
    // both the failure and the recovery.
    UpdatePanel::setRetryIntervalsForTesting (300, 300);
    struct Case
    {
        const char* what;
        std::function<void (StandInService&)> fail;
    };
    const Case cases[] = {
        { "service gone", [] (StandInService& s) { s.setFault (StandInService::Fault::dropConnection, -1, 0, 500, "updates/"); } },
        { "error page", [] (StandInService& s) { s.setFault (StandInService::Fault::httpError, -1, 0, 503, "updates/"); } },
        { "not JSON", [] (StandInService& s) { s.setFault (StandInService::Fault::malformedJson, -1, 0, 500, "updates/"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.clearFaults();
        c.fail (service);
        // Off screen, as below: a loaded X server's round trips would count as the panel's.
        MessageThreadWatch watch;
        auto panel = std::make_unique<UpdatePanel> (installed ({}));
        ASSERT_TRUE (watch.pumpUntil ([&] { return panel->getProblemText().isNotEmpty(); }));
        EXPECT_FALSE (panel->getProblemText().contains ("Checking Online"));
        EXPECT_EQ (panel->getNumRows(), 0);

        service.clearFaults();
        service.setReply ("updates/get_all_current_versions/", 200, rows ({ row ("Quillon", "9.10", download ("q.exe")) }));
        ASSERT_TRUE (watch.pumpUntil ([&] { return panel->getNumRows() == 1; }));
        EXPECT_TRUE (panel->getProblemText().isEmpty());
        EXPECT_TRUE (watch.withinLimits());
    }

    juce::StringArray many;
    // Product i is offered as 1.i, so a row's version tells which item of the list it came from.
    for (int i = 0; i < 3000; ++i)
        many.add (row ("Product " + juce::String (i), "1." + juce::String (i), download ("p" + juce::String (i) + ".exe")));
    service.setReply ("updates/get_all_current_versions/", 200, rows (many));
    // Off screen: what is measured is the panel's own handling of the reply (painting is bounded per frame, and
    // a loaded X server's round trips would count as the panel's).
    MessageThreadWatch watch;
    UpdatePanel panel (installed ({ { "Product2", "1.1" } }));
    ASSERT_TRUE (watch.pumpUntil ([&] { return panel.getNumRows() == UpdatePanel::maxRows; }))
        << panel.getNumRows() << " rows of " << panel.getAvailableVersions().getNumChildren() << " listed; "
        << panel.getProblemText();

    EXPECT_EQ (panel.getAvailableVersions().getNumChildren(), UpdatePanel::maxRows);
    // Row 2 is "Product 2" at 1.2 against the installed "Product2" at 1.1. The label shows that
    // the cut list still starts with the first items and that names still match without the space.
    EXPECT_EQ (panel.getActionButton (2)->getButtonText(), "Get Update");
    EXPECT_TRUE (watch.withinLimits());
}
