/*
 * Asks the service for its news and turns the reply into a column of panels. The constructor
 * queues the request; the adaptor's change message leads to changeListenerCallback, which takes
 * the reply out of the store and keeps its tree in entries. A timer then makes the panels in short
 * batches, with the length of items marking how far the work has come. Panel positions are derived
 * from the list's width alone, and the list grows in height to hold them. Each panel draws its own
 * entry and handles its own button.
 */
#include "web/NewsList.h"

#include "web/BrowserLauncher.h"
#include "web/WebScreenServices.h"

NewsList::NewsList()
{
    adaptor.addChangeListener (this);
    adaptor.addRequest (API_Adaptor::endpoint ("marketing/get_news/").withParameter ("OS", "Windows"),
                        API_Adaptor::postForm, {});
}

NewsList::~NewsList()
{
    // The timer and the adaptor's messages are cut off first, so neither can start building panels
    // while they are being removed.
    stopTimer();
    adaptor.removeChangeListener (this);
    removeAllChildren();
    items.clear();
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (adaptor.getResponses().size() > API_Adaptor::purgeAboveStoredCount)
        adaptor.purgeOldResponses();

    const auto replies = adaptor.getResponses();
    const API_Adaptor::Response* news = nullptr;
    // The first matching reply wins; another one stays in the store until a later change message.
    for (const auto& reply : replies)
        if (reply.url.toString (false).contains ("marketing/get_news"))
        {
            news = &reply;
            break;
        }
    if (news == nullptr)
        return;
    // A ValueTree is a reference-counted handle, so the entries stay readable after their response
    // is removed.
    const auto tree = news->tree;
    adaptor.removeResponse (*news); // taken once

    // Each entry is a panel with a picture of its own: a reply is cut at the most the list shows, and its panels
    // are made a few milliseconds' worth at a time.
    removeAllChildren();
    items.clear();
    entries = tree;
    // A reply that arrives while panels are still being made restarts the work: items is empty
    // again, so the next batch begins at child 0 of the new tree.
    startTimer (1);
}

void NewsList::timerCallback()
{
    stopTimer();
    addPendingItems();
}

void NewsList::addPendingItems()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // 70 entries give 50 panels; an invalid or empty tree has no children, so the loop does not
    // run.
    const int wanted = juce::jmin (entries.getNumChildren(), maxItems);
    while (items.size() < wanted)
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > itemBatchMs)
        {
            // On a timer, not a posted message: JUCE runs every message posted while it empties its queue in
            // the same pass, input waiting behind them.
            startTimer (1);
            break;
        }
        // Laid out as it is made: its picture is scaled to its size then, within the batch's time.
        auto* item = items.add (new NewsItem (entries.getChild (items.size())));
        item->setBounds (itemBounds (items.size() - 1));
        addAndMakeVisible (item);
    }
    resized();
}

void NewsList::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10000));
}

// Rows are 1/2.5 of the width high. At width 500 a row is 200, so item 1 lies at y 202, 486 wide
// and 198 high, and ends at 400.
juce::Rectangle<int> NewsList::itemBounds (int index) const
{
    const int w = getWidth();
    const double rowHeight = w / 2.5;
    return { 2, (int) (index * rowHeight + 2.0), w - 14, (int) (rowHeight - 2.0) };
}

void NewsList::resized()
{
    const int w = getWidth();
    int bottom = 0;
    for (int i = 0; i < items.size(); ++i)
    {
        const auto bounds = itemBounds (i);
        items[i]->setBounds (bounds);
        bottom = bounds.getBottom();
    }
    // The list only grows here, never shrinks. setSize calls resized again, but the height then
    // equals bottom + 4 and the condition ends the recursion.
    if (! items.isEmpty() && getHeight() < bottom + 4)
        setSize (w, bottom + 4);
}

//==============================================================================
NewsList::NewsItem::NewsItem (juce::ValueTree e) : entry (e)
{
    addAndMakeVisible (picture);
    // The picture box reads any local file it is given: only web addresses are passed on.
    const auto image = entry.getProperty ("news_image").toString();
    if (entry.hasProperty ("news_image") && ImageBox::isWebSource (image))
        picture.setImageSource (image);

    actionButton.addListener (this);
    // Added without being shown: the button appears only when the entry has an action text.
    addChildComponent (actionButton);
    const auto action = entry.getProperty ("action").toString();
    actionButton.setButtonText (action);
    actionButton.setVisible (action.isNotEmpty());
}

NewsList::NewsItem::~NewsItem()
{
    actionButton.removeListener (this);
}

void NewsList::NewsItem::resized()
{
    const int w = getWidth(), h = getHeight();
    picture.setBounds (8, 8, h - 16, h - 16);
    actionButton.setBounds (w - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto c = findColour (10001);
    g.setColour (c);
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f);

    const auto c1 = c.withMultipliedBrightness (1.35f);
    const auto c2 = c.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f);
    g.setGradientFill (juce::ColourGradient (c1, 0.2f * w, 0.2f * h, c2, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);

    // The text starts right of the square picture box. A 486 x 198 panel gives x = 206 and a text
    // width of 264.
    const int iw = getWidth(), ih = getHeight(), x = ih + 8, textWidth = iw - (ih + 8) - 16;
    g.setColour (findColour (10006));
    g.setFont (juce::Font (15.0f));
    g.drawText (entry.getProperty ("headline").toString(), x, 4, textWidth, ih / 3 - 4,
                juce::Justification::centredLeft, true);
    g.setFont (juce::Font (12.5f));
    g.drawFittedText (entry.getProperty ("body").toString(), x, ih / 3 + 4, textWidth, 2 * ih / 3 - 8,
                      juce::Justification::topLeft, 5);
}

void NewsList::NewsItem::buttonClicked (juce::Button* button)
{
    if (button != &actionButton)
        return;
    const auto address = entry.getProperty ("action_url").toString();
    // The comparison is case-sensitive. An address ending in ".zip" goes to the download hook and
    // never to the browser, even when no hook or shared data is set.
    if (address.endsWith (".zip"))
    {
        if (const auto& download = WebScreenServices::get().downloadPack; download && sharedData != nullptr)
            download (*sharedData, juce::URL (address));
        return;
    }
    openInBrowser (address);
}
