// The account page: its geometry, its section tabs and how it sizes and places each section in its view.
#include "AccountTestSupport.h"

#include "web/AccountUI.h"
#include "web/NewsList.h"
#include "web/UpdatePanel.h"
#include "web/UserProfileLayout.h"

using namespace ql::test;

namespace
{
class AccountPage : public AccountViewTest
{
};
} // namespace

TEST_F (AccountPage, TabsSelectByThirdsAndSectionsFitTheView)
{
    juce::StringArray news;
    for (int i = 0; i < 3; ++i)
        news.add ("{\"headline\":\"N" + juce::String (i) + "\",\"action\":\"\"}");
    service.setReply ("marketing/get_news/", 200, "[" + news.joinIntoString (",") + "]");
    // Requests under updates/ are stalled, so the update panel is measured without any version
    // data.
    service.setFault (StandInService::Fault::stall, -1, 0, 500, "updates/");

    AccountUI page (nullptr);
    OnScreen window (page, { 40, 40, 640, 422 });
    page.resized();
    EXPECT_EQ (page.getBounds().getWidth(), 640);
    EXPECT_EQ (page.getBounds().getHeight(), 422);
    auto& selector = page.getSelector();
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    // 352 / 3 is cut to 117, so the three tabs cover 351 rows and one row is left over.
    EXPECT_EQ (selector.getTabHeight(), 117);
    EXPECT_EQ (page.getView().getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    EXPECT_EQ (page.getProfilePage().getBounds(), juce::Rectangle<int> (0, 0, 380, 372));
    EXPECT_TRUE (page.getProfilePage().isVisible());
    EXPECT_FALSE (page.getNewsList().isVisible());

    // The selected tab's band: half-strength control colour over the page, and the accent line at its left.
    const auto image = render (page);
    const auto band = page.findColour (10000).overlaidWith (page.findColour (10020).withAlpha (0.5f));
    EXPECT_TRUE (near (image.getPixelAt (20 + 150, 50 + 4), band, 3)) << hex (image.getPixelAt (170, 54));
    for (int x = 0; x <= 8; ++x)
        EXPECT_TRUE (near (image.getPixelAt (20 + x, 50 + 60), page.findColour (10005), 3)) << x;
    // The second tab starts at 50 + 117 and is not selected, so the plain page colour shows.
    EXPECT_TRUE (near (image.getPixelAt (20 + 150, 50 + 117 + 4), page.findColour (10000), 3));

    PeerMouse mouse (page);
    struct Click
    {
        int y, section;
    };
    // Rows count from the selector's top, 50 down the page. 116 / 117 gives 0 and 117 / 117 gives
    // 1; row 351 would give 3, yet it must still select the last section, 2.
    for (const auto& c : { Click { 0, 0 }, Click { 116, 0 }, Click { 117, 1 }, Click { 233, 1 }, Click { 234, 2 },
                           Click { 351, 2 }, Click { 1, 0 } })
    {
        mouse.click (120.0f, (float) (50 + c.y));
        pump (20);
        EXPECT_EQ (selector.selectedSection, c.section) << c.y;
    }

    // The news list takes the view's size and grows with its items; the update panel keeps its own size.
    mouse.click (120.0f, 50.0f + 150.0f);
    pump (20);
    // The height checked below depends on the item count, and the news arrives later than the
    // click.
    ASSERT_TRUE (pumpUntil ([&] { return page.getNewsList().getNumItems() == 3; }));
    EXPECT_EQ (page.getNewsList().getWidth(), 380);
    EXPECT_EQ (page.getNewsList().getHeight(), 460);
    EXPECT_TRUE (page.getNewsList().isVisible());
    EXPECT_FALSE (page.getProfilePage().isVisible());
    EXPECT_EQ (page.getView().getViewedComponent(), &page.getNewsList());
    EXPECT_FALSE (page.getView().getHorizontalScrollBar().isVisible()) << "the list fits the view's width";

    mouse.click (120.0f, 50.0f + 300.0f);
    pump (20);
    // 500 by 550 exceeds the 380 by 372 view both ways, hence both scroll bars.
    EXPECT_EQ (page.getUpdatePanel().getBounds(), juce::Rectangle<int> (0, 0, 500, 550));
    EXPECT_TRUE (page.getUpdatePanel().isVisible());
    EXPECT_EQ (page.getView().getViewedComponent(), &page.getUpdatePanel());
    // Wider than the view, the panel gets the horizontal bar, so its right-most column can be scrolled to.
    EXPECT_TRUE (page.getView().getHorizontalScrollBar().isVisible());
    EXPECT_TRUE (page.getView().getVerticalScrollBar().isVisible());

    mouse.click (120.0f, 50.0f);
    pump (20);
    EXPECT_FALSE (page.getView().getHorizontalScrollBar().isVisible());
    EXPECT_EQ (page.getView().getViewPosition(), juce::Point<int> (0, 0));

    // Done while the page still exists, so its destructor does not meet a service holding its
    // update request.
    service.clearFaults();
    service.stop();
}

TEST_F (AccountPage, BuildingThePageStartsAllThreeRequests)
{
    // The request takes the id from the record during construction, so signing in must come first.
    signIn (101, "u@x.org");
    AccountUI page (nullptr);
    expectAccountPagesAsked (service, 101);
}

TEST_F (AccountPage, ASelectorTooShortForTabsSelectsNothing)
{
    AccountUI::SectionSelector selector;
    OnScreen window (selector, { 40, 40, 200, 2 });
    // Starting at 1 lets a click that wrongly picks the first tab show up.
    selector.selectedSection = 1;
    PeerMouse (selector).click (100.0f, 1.0f);
    pump (20);
    EXPECT_EQ (selector.selectedSection, 1);
    // 2 / 3 is 0, so the click must not divide by the tab height.
    EXPECT_EQ (selector.getTabHeight(), 0);
    // Painting must also cope with a tab height of zero.
    render (selector);
}
