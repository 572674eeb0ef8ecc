// The news list: its request, its layout, its items and what their buttons may open.
#include "AccountTestSupport.h"

#include "support/MessageThreadWatch.h"
#include "web/NewsList.h"

using namespace ql::test;

namespace
{
// Builds one news entry as single-line JSON text. The `news_image` key is left out altogether when
// no image is given, so entries without a picture lack the property instead of holding an empty
// one.
juce::String entry (const juce::String& headline, const juce::String& action, const juce::String& actionUrl,
                    const juce::String& image = {})
{
    // The object is reference counted: the `juce::var` made in the return statement takes it over
    // and frees it, so it must not be deleted here.
    auto* object = new juce::DynamicObject();
    object->setProperty ("headline", headline);
    object->setProperty ("body", "Fresh scratch packs are out, with more to come every week.");
    object->setProperty ("action", action);
    object->setProperty ("action_url", actionUrl);
    if (image.isNotEmpty())
        object->setProperty ("news_image", image);
    return juce::JSON::toString (juce::var (object), true);
}

// The second entry has an empty action on purpose: it is the one whose button the layout test
// expects to be hidden. The paths are appended directly to `base`, which therefore has to end in a
// slash.
juce::String threeEntries (const juce::String& base)
{
    return "[" + entry ("One", "Open", base + "news/1") + "," + entry ("Two", "", base + "news/2") + ","
           + entry ("Three", "Get", base + "news/3") + "]";
}

class News : public AccountViewTest
{
protected:
    // A list 400 wide whose reply has arrived.
    std::unique_ptr<NewsList> makeList (int expectedItems)
    {
        auto list = std::make_unique<NewsList>();
        list->setSize (400, 100);
        // ASSERT macros need a function returning void, so a timeout here is only recorded and the
        // list is still returned. Set the service's reply before calling this.
        EXPECT_TRUE (pumpUntil ([&] { return list->getNumItems() == expectedItems; }));
        return list;
    }
};
} // namespace

TEST_F (News, AsksOnceForWindowsNewsAndLaysItemsOutDownTheList)
{
    service.setReply ("marketing/get_news/", 200, threeEntries (base()));
    auto list = makeList (3);

    const auto sent = service.requestsTo ("marketing/get_news/");
    // Stops the test on a wrong count, because the lines below index `sent[0]`.
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].fieldNames, juce::StringArray ("OS"));
    EXPECT_EQ (sent[0].field ("OS"), "Windows");

    // Items are 158 high with a gap of 2, so they start at 2, 162 and 322. The last one ends at
    // 480, and the list's height goes 4 beyond that.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (list->getItem (i)->getBounds(), juce::Rectangle<int> (2, 2 + 160 * i, 386, 158)) << i;
    EXPECT_EQ (list->getHeight(), 484);

    auto& item = *list->getItem (0);
    // The picture is a square inset by 8: 158 - 2 * 8 = 142.
    EXPECT_EQ (item.getPicture().getBounds(), juce::Rectangle<int> (8, 8, 142, 142));
    EXPECT_EQ (item.getActionButton().getBounds(), juce::Rectangle<int> (276, 128, 100, 25));
    EXPECT_TRUE (item.getActionButton().isVisible());
    EXPECT_EQ (item.getActionButton().getButtonText(), "Open");
    EXPECT_FALSE (list->getItem (1)->getActionButton().isVisible());

    // The headline is drawn inside its band: pixels there stand out from the panel, unlike an item without one.
    const auto markedInBand = [] (NewsList::NewsItem& shown) {
        const auto image = render (shown);
        // This reference pixel lies right of the picture, which ends at x = 150, left of the band
        // and below it, so it shows the bare panel.
        const auto panel = image.getPixelAt (158, 100);
        int marked = 0;
        for (int y = 4; y < 52; ++y)
            for (int x = 166; x < 370; ++x)
                if (! near (image.getPixelAt (x, y), panel, 40))
                    ++marked;
        return marked;
    };
    EXPECT_GT (markedInBand (item), 5);
    juce::ValueTree blank ("entry");
    // An item built from a tree without properties has no headline. Given the same bounds as the
    // real item, it lets the same pixel coordinates be compared.
    NewsList::NewsItem empty (blank);
    list->addAndMakeVisible (empty);
    empty.setBounds (item.getBounds());
    EXPECT_EQ (markedInBand (empty), 0);
    list->removeChildComponent (&empty);
}

TEST_F (News, ActionsOpenOnlyWebPagesAndInstallOnlyZipArchives)
{
    // `launched` means the address went to the browser, `fetched` that the program requested it
    // itself.
    struct Case
    {
        juce::String action, address;
        bool launched, fetched, buttonShown;
    };
    const auto b = base();
    // The two archive rows differ only in letter case: `.ZIP` goes to the browser, while `.zip` is
    // downloaded. The last two rows show a button, yet pressing it must do nothing.
    const std::vector<Case> cases {
        { "", b + "news/2", false, false, false },
        { "Get", b + "packs/pack.ZIP", true, false, true },
        { "Get", b + "packs/pack.zip", false, true, true },
        { "Open", "file:///etc/passwd", false, false, true },
        { "Open", "javascript:alert(1)", false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        service.clear();
        service.setReply ("marketing/get_news/", 200, "[" + entry ("H", c.action, c.address) + "]");
        // Created anew for each case and before the click, so the recorded launches belong to this
        // case alone.
        RecordedBrowser browser;
        auto list = makeList (1);
        auto& item = *list->getItem (0);
        EXPECT_EQ (item.getActionButton().isVisible(), c.buttonShown);
        // A hidden button cannot be pressed.
        if (item.getActionButton().isVisible())
            item.buttonClicked (&item.getActionButton());
        if (c.fetched)
        {
            ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo ("packs/pack.zip").empty(); }));
        }
        else
        {
            // With no download to wait for, a fixed pause gives an unwanted request time to show
            // up.
            pumpFor (300);
        }

        EXPECT_EQ (browser.recorded().size(), c.launched ? 1 : 0);
        if (c.launched)
        {
            EXPECT_EQ (browser.last(), c.address);
        }
        // Only GETs are counted. The request for the news itself must not be among them, or the
        // cases expecting 0 would fail.
        size_t gets = 0;
        for (const auto& r : service.requests())
            if (r.method == "GET")
                ++gets;
        EXPECT_EQ (gets, c.fetched ? 1u : 0u);
    }
}

TEST_F (News, ALocalPictureAddressIsNotRead)
{
    // A real, readable red image, so a transparent result means the address was refused and not
    // that the file was missing.
    const auto picture = juce::File::createTempFile (".png");
    ASSERT_TRUE (writeImage (picture, solidImage (40, 40, juce::Colours::red)));
    service.setReply ("marketing/get_news/", 200, "[" + entry ("H", "", "", picture.getFullPathName()) + "]");
    auto list = makeList (1);
    pumpFor (200);
    const auto& shown = list->getItem (0)->getPicture().getPicture();
    // The file is 40 wide, so a width of 400 also shows that the picture did not come from it.
    EXPECT_EQ (shown.getWidth(), 400);
    EXPECT_TRUE (fullyTransparent (shown));
    picture.deleteFile();
}

TEST_F (News, AnEmptyOrBrokenReplyRemovesTheItemsAndKeepsTheHeight)
{
    service.setReply ("marketing/get_news/", 200, threeEntries (base()));
    auto list = makeList (3);
    auto& client = list->getWebClient();
    const auto newsUrl = API_Adaptor::endpoint ("marketing/get_news/").withParameter ("OS", "Windows");

    struct Reply
    {
        const char* body;
        int status;
    };
    // An empty but valid array, JSON that breaks off, and an error status with a body that is not
    // JSON.
    for (const auto& r : { Reply { "[]", 200 }, Reply { "{\"headline\": [", 200 }, Reply { "<html>500</html>", 500 } })
    {
        SCOPED_TRACE (r.body);
        for (const auto& old : client.getResponses())
            client.removeResponse (old);
        // Each round first refills the list with three items. Otherwise the count of 0 left by the
        // previous reply would satisfy the later wait at once.
        client.storeResponse (newsUrl, threeEntries (base()), 200);
        client.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return list->getNumItems() == 3; }));

        for (const auto& old : client.getResponses())
            client.removeResponse (old);
        client.storeResponse (newsUrl, r.body, r.status);
        // Change messages are delivered asynchronously by the message loop, so the result has to
        // be pumped for.
        client.sendChangeMessage();
        ASSERT_TRUE (pumpUntil ([&] { return list->getNumItems() == 0; }));
        // 484 is still the height for three items, although none is left.
        EXPECT_EQ (list->getHeight(), 484);
        EXPECT_EQ (list->getNumChildComponents(), 0);
    }
}

// A reply of thousands of entries is cut at the most the list shows, and building it never holds the window.
TEST_F (News, AHugeReplyIsCutWithoutHoldingTheWindow)
{
    juce::StringArray entries;
    for (int i = 0; i < 2000; ++i)
        entries.add (entry ("News " + juce::String (i), "Open", base() + "news/" + juce::String (i)));
    service.setReply ("marketing/get_news/", 200, "[" + entries.joinIntoString (",") + "]");

    // Off screen: what is measured is the list's own handling of the reply (painting is bounded per frame, and
    // a loaded X server's round trips would count as the list's).
    MessageThreadWatch watch;
    // Constructed after the watch, so that building the list and handling its reply both fall
    // within the watched time.
    NewsList list;
    list.setSize (400, 100);
    // Pumps through the watch and not through the plain helper, since the limits checked at the
    // end are the watch's own.
    ASSERT_TRUE (watch.pumpUntil ([&] { return list.getNumItems() == NewsList::maxItems; }));

    EXPECT_EQ (list.getNumItems(), NewsList::maxItems);
    EXPECT_TRUE (watch.withinLimits());
}
