#pragma once

#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"
#include "web/ImageBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The "NEWS" section of the account page: one item per entry of the service's news, each with a picture, a
// headline, a body text and, when the entry has an action, a button that opens its web page or installs its pack.
class NewsList : public ColorShiftingComponent, public juce::ChangeListener, private juce::Timer
{
public:
    // The most entries listed, the first of the reply.
    static constexpr int maxItems = 50;

    class NewsItem : public ColorShiftingComponent, public juce::Button::Listener
    {
    public:
        explicit NewsItem (juce::ValueTree entry);
        ~NewsItem() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* button) override;

        const juce::ValueTree& getEntry() const noexcept { return entry; }
        ImageBox& getPicture() noexcept { return picture; }
        juce::TextButton& getActionButton() noexcept { return actionButton; }

    private:
        juce::ValueTree entry;
        ImageBox picture;
        juce::TextButton actionButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
    };

    // Builds the list and asks the service for its news, queued.
    NewsList();
    ~NewsList() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Rebuilds the items from the first stored news reply, which is taken off the store.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    int getNumItems() const noexcept { return items.size(); }
    NewsItem* getItem (int index) const noexcept { return items[index]; }
    API_Adaptor& getWebClient() noexcept { return adaptor; }

private:
    static constexpr double itemBatchMs = 8.0;
    void timerCallback() override;
    void addPendingItems();
    juce::Rectangle<int> itemBounds (int index) const;

    API_Adaptor adaptor;
    juce::ValueTree entries;
    juce::OwnedArray<NewsItem> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
