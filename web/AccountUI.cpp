/*
 * Builds all three sections once and keeps them alive, so choosing a tab only changes which one
 * the viewport shows. A click in the tab column stores the section's index and sends a change
 * message; the page answers by running resized(), which swaps the viewed component. Changes in the
 * profile page take the same path. The order in which the constructor adds the pages must match
 * the tab names and the indices that the page getters cast by.
 */
#include "web/AccountUI.h"

#include "framework/MySharedData.h"
#include "web/NewsList.h"
#include "web/UpdatePanel.h"
#include "web/UserProfileLayout.h"

AccountUI::AccountUI (InternalPlugin* p) : processor (p)
{
    addAndMakeVisible (selector);

    auto* profile = new UserProfileLayout();
    pages.add (profile);
    profile->addChangeListener (this);
    pages.add (new NewsList());
    pages.add (new UpdatePanel (sharedData != nullptr ? sharedData->getUserData() : juce::ValueTree()));

    addAndMakeVisible (view);
    view.setScrollBarsShown (true, false, false, false);

    selector.addChangeListener (this);
    // Sizing runs resized(), so it comes after the pages and the view are in place.
    setSize (640, 422);
    if (isReadyToPaint())
        resized();
}

// The profile page is reached through pages[0], so its listener is removed before the array is
// cleared. The view lets go of its page first, while that page still exists.
AccountUI::~AccountUI()
{
    selector.removeChangeListener (this);
    getProfilePage().removeChangeListener (this);
    view.setViewedComponent (nullptr, false);
    pages.clear();
}

UserProfileLayout& AccountUI::getProfilePage() const
{
    return *static_cast<UserProfileLayout*> (pages[0]);
}

NewsList& AccountUI::getNewsList() const
{
    return *static_cast<NewsList*> (pages[1]);
}

UpdatePanel& AccountUI::getUpdatePanel() const
{
    return *static_cast<UpdatePanel*> (pages[2]);
}

void AccountUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10000));
}

void AccountUI::resized()
{
    const int w = getWidth(), h = getHeight();
    selector.setBounds (20, 50, 200, h - 70);
    // At 640 x 422 the tab column is 200 x 352 and the view 380 x 372.
    view.setBounds (250, 40, w - 260, h - 50);

    const int vw = view.getWidth(), vh = view.getHeight();
    for (int i = 0; i < pages.size(); ++i)
    {
        auto* page = pages[i];
        if (i != selector.selectedSection)
        {
            page->setVisible (false);
            continue;
        }
        // False leaves ownership with the pages array; the view must not delete a page when
        // another replaces it.
        view.setViewedComponent (page, false);
        // Only a page without a size takes the view's; one that has sized itself keeps its size
        // and scrolls.
        if (page->getWidth() <= 0 || page->getHeight() <= 0)
            page->setSize (vw, vh);
        const int pw = page->getWidth(), ph = page->getHeight();
        // A page wider than the view gets the horizontal bar: without it the page's right part (the update
        // panel's action buttons) could not be reached.
        view.setScrollBarsShown (true, pw > vw, false, false);
        // An oversized page goes back to 0, so each layout scrolls it to its start.
        page->setTopLeftPosition (pw < vw ? (vw - pw) / 2 : 0, ph < vh ? (vh - ph) / 2 : 0);
        page->setVisible (true);
    }
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
}

//==============================================================================
void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    const int tab = getTabHeight();
    if (tab <= 0)
        return;
    // The tab height is rounded down, so pixels can be left over: at height 352 a tab is 117 high,
    // and y = 351 gives 3, which is clamped to the last tab, 2.
    selectedSection = juce::jlimit (0, numSections - 1, juce::roundToInt (e.position.y) / tab);
    repaint();
    sendChangeMessage();
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    static const char* const names[] = { "MY ACCOUNT", "NEWS", "GET UPDATES" };
    const int w = getWidth(), t = getTabHeight();
    if (t <= 0)
        return;
    g.setFont (juce::Font (17.0f));
    for (int i = 0; i < numSections; ++i)
    {
        const int y = i * t;
        if (i == selectedSection)
        {
            g.setColour (findColour (10020).withAlpha (0.5f));
            g.fillRect (4, y, w, t);
            g.setColour (findColour (10005));
            g.drawLine (4.0f, (float) y, 4.0f, (float) (y + t), 10.0f);
        }
        else
        {
            g.setColour (findColour (10006));
        }
        g.drawText (names[i], 24, y, w, t, juce::Justification::centredLeft, true);
    }
}
