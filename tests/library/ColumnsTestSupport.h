#pragma once

#include "SearchTestSupport.h"

#include "library/AudioPlayer.h"
#include "library/LibraryManager.h"
#include "library/PresetBrowserLayout.h"
#include "library/SearchCols.h"
#include "library/SearchLayout.h"
#include "ui/UiTestSupport.h"

#include <memory>

namespace ql::test
{
// A "Test Synth" that records the audio files it is asked to load.
struct BrowsedProcessor : public WebTestProcessor
{
    void loadAudioFile (const juce::String& path) override { loadedFiles.add (path); }
    void onDownloadFinished (const API_Adaptor::Response& reply) override
    {
        finishedDownloads.add (reply.body.trim());
        WebTestProcessor::onDownloadFinished (reply);
    }
    juce::StringArray loadedFiles, finishedDownloads;
};

inline juce::ValueTree makeNode (const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree tree (type);
    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);
    return tree;
}

// The browser's pack tile and preset row that show a name, or nullptr while none does.
inline SearchCols::PackColumn::PackItem* tileNamed (SearchCols::PackColumn& column, const juce::String& name)
{
    for (int i = 0; i < column.getNumTiles(); ++i)
        if (column.getTile (i)->getLabel() == name)
            return column.getTile (i);
    return nullptr;
}

inline SearchCols::PresetColumn::PresetItem* rowNamed (SearchCols::PresetColumn& column, const juce::String& name)
{
    for (int i = 0; i < column.getNumRows(); ++i)
        if (column.getRow (i)->getLabel() == name)
            return column.getRow (i);
    return nullptr;
}

// Mouse input through the window's peer at a point of a component, so JUCE routes it as the system would.
struct Pointer
{
    void send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = peer->getComponent().getLocalPoint (&target, local);
        time += 30;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    }
    void move (juce::Component& c, float x, float y) { send (c, { x, y }, {}); }
    void press (juce::Component& c, float x, float y, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        move (c, x, y);
        send (c, { x, y }, button);
    }
    void release (juce::Component& c, float x, float y) { send (c, { x, y }, {}); }
    void click (juce::Component& c, float x, float y)
    {
        press (c, x, y);
        release (c, x, y);
    }
    void doubleClick (juce::Component& c, float x, float y)
    {
        click (c, x, y);
        click (c, x, y);
    }
    // Far from the last click, so the next click is not taken as a double click.
    void pause() { time += 2000; }

    juce::int64 time = juce::Time::currentTimeMillis();
};

// Browser tests on a window: the shared state says an editor shows, and the browser's searches are off so the
// test writes the results itself (under the results lock).
class BrowserViewTest : public WebProcessorTest
{
protected:
    void SetUp() override
    {
        WebProcessorTest::SetUp();
        shared->ensureStyleSheet();
        shared->editorVisible = true;
        shared->editorHasPainted = true;
        signIn (101, "u@x.org");
        library = shared->getLibraryManager();
        ASSERT_NE (library, nullptr);
        pumpUntil ([this] { return library->isLoaded(); });
        shared->getAudioPlayer()->prepareToPlay (512, 44100.0);
        processor = std::make_unique<BrowsedProcessor>();
    }

    void TearDown() override
    {
        if (auto* player = shared->getAudioPlayer())
            player->stop();
        for (auto* c : std::initializer_list<juce::Component*> { panel.get(), layout.get() })
            if (c != nullptr && c->isOnDesktop())
                c->removeFromDesktop();
        panel.reset();
        layout.reset();
        pumpMessages (50);
        settleClient (*processor);
        processor.reset();
        pumpMessages (50);
        shared->editorVisible = false;
        shared->editorHasPainted = false;
        library = nullptr;
        WebProcessorTest::TearDown();
    }

    // A browser of the processor on its own window, 530 x 580, with both searches switched off.
    SearchLayout& openLayout()
    {
        layout = std::make_unique<SearchLayout> (*processor);
        offline (*layout);
        layout->setBounds (20, 20, 530, 580);
        layout->addToDesktop (0);
        layout->setVisible (true);
        pumpMessages (50);
        return *layout;
    }

    // The panel of the processor on its own window, with both searches switched off.
    PresetBrowserLayout& openPanel()
    {
        panel = std::make_unique<PresetBrowserLayout> (processor.get());
        offline (*panel->getSearchLayout());
        panel->setTopLeftPosition (20, 20);
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpMessages (50);
        return *panel;
    }

    static void offline (SearchLayout& l)
    {
        for (auto* button : { &l.getLocalButton(), &l.getOnlineButton() })
            button->setToggleState (false, juce::dontSendNotification);
        l.buttonClicked (&l.getOnlineButton());
        pumpUntil ([&] { return ! l.isSearching(); });
    }

    // Appends a pack with items to the results of a browser (under the results lock).
    static juce::ValueTree addPack (SearchLayout& l, const juce::ValueTree& pack, std::initializer_list<juce::ValueTree> items = {})
    {
        const juce::ScopedLock lock (searchResultsLock);
        auto packs = l.getResults().getOrCreateChildWithName ("packs", nullptr);
        auto node = pack.createCopy();
        if (items.size() > 0)
        {
            auto list = node.getOrCreateChildWithName ("presets", nullptr);
            for (const auto& item : items)
                list.appendChild (item.createCopy(), nullptr);
        }
        packs.appendChild (node, nullptr);
        return node;
    }

    LibraryManager* library = nullptr;
    std::unique_ptr<BrowsedProcessor> processor;
    std::unique_ptr<SearchLayout> layout;
    std::unique_ptr<PresetBrowserLayout> panel;
    Pointer pointer;
};
} // namespace ql::test
