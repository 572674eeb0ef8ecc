// The browser panel on a window: the search box's hint, clear mark and editor, the properties line with
// "Load", and the panel's layout as items are selected.
#include "ColumnsTestSupport.h"

#include "library/PropertiesBox.h"
#include "library/SearchBox.h"
#include "support/AudioFixtures.h"
#include "ui/StyleSheet.h"

using namespace ql::test;

namespace
{
// Adds nothing to BrowserViewTest; it only gives these tests a suite of their own.
class BrowserPanel : public BrowserViewTest
{
};

// Pixels near the clear mark's colour inside an area.
int markPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    // The mark is matched loosely, nearly opaque and within 24 steps per channel, so smoothed edge
    // pixels still count while the box's fill should not.
    const auto mark = SearchBox::clearMarkColour();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 200 && std::abs (c.getRed() - mark.getRed()) < 24 && std::abs (c.getGreen() - mark.getGreen()) < 24
                && std::abs (c.getBlue() - mark.getBlue()) < 24)
                ++n;
        }
    return n;
}
} // namespace

// Follows one search box from empty, through text and a press on the clear mark, to the editor.
// The parts run in order, each starting from the text and query the one before it left.
TEST_F (BrowserPanel, SearchBoxHintClearMarkAndEditor)
{
    auto& l = openLayout();
    auto& box = l.getSearchBox();
    ASSERT_EQ (box.getHeight(), 30);
    const auto clearArea = box.getClearMarkArea();
    // The 22 pixel square sits 4 pixels from the right edge, and 4 + 22 + 4 fills the box's height
    // of 30.
    EXPECT_EQ (clearArea, juce::Rectangle<float> ((float) box.getWidth() - 4.0f - 22.0f, 4.0f, 22.0f, 22.0f));

    // Empty: hint and magnifier, no mark.
    EXPECT_TRUE (box.showsHint());
    const auto empty = render (box);
    EXPECT_EQ (markPixels (empty, clearArea.toNearestInt()), 0);
    const auto magnifier = box.getMagnifierArea().toNearestInt();
    bool drawn = false;
    // The fill is sampled in the middle of the box near its top edge, away from the magnifier; a
    // single differing pixel inside the magnifier's area proves that it was drawn.
    const auto fill = empty.getPixelAt (box.getWidth() / 2, 2);
    for (int y = magnifier.getY(); y < magnifier.getBottom(); ++y)
        for (int x = magnifier.getX(); x < magnifier.getRight(); ++x)
            drawn = drawn || empty.getPixelAt (x, y) != fill;
    EXPECT_TRUE (drawn);

    // With text: the mark in its square; a press there empties the search and searches once.
    box.setText ("kick", juce::sendNotificationSync);
    pumpUntil ([&] { return ! l.isSearching(); });
    EXPECT_FALSE (box.showsHint());
    EXPECT_GT (markPixels (render (box), clearArea.toNearestInt()), 0);
    auto& api = l.getWebClient();
    api.currentQuery.searchOnline = true;
    // Everything the first search started must finish before the record is cleared; otherwise a
    // late request would be counted as one caused by the press.
    pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); });
    pumpMessages (200);
    service.clear();
    Pointer pointer;
    // The mark spans width - 26 to width - 4 across and 4 to 26 down, so a press at width - 10, 15
    // lands inside it.
    pointer.click (box, (float) box.getWidth() - 10.0f, 15.0f);
    // The box shows the hint word as its text while the query's own search text is empty; the two
    // must not be confused, or the word "search" would be sent as a search.
    EXPECT_EQ (box.getText(), "search");
    EXPECT_TRUE (api.currentQuery.searchText.isEmpty());
    ASSERT_TRUE (waitForRequestsTo ("presets/get_presets/", 1));
    // Waiting on after the first request gives a wrongly repeated search time to show up.
    pumpMessages (500);
    // One search from page 1 (its reply's paging fetches the next pages by itself).
    std::vector<RecordedRequest> searches;
    for (const auto& r : requestsTo ("presets/get_presets/"))
        if (r.field ("page") == "1")
            searches.push_back (r);
    ASSERT_EQ (searches.size(), 1u);
    EXPECT_FALSE (searches.front().hasField ("search"));
    // The press may leave an editor open; it is discarded so that showEditor() below starts a new
    // one.
    if (box.getCurrentTextEditor() != nullptr)
        box.hideEditor (true);

    // "SEARCH" typed and the editor closed: the next editor starts empty.
    box.showEditor();
    auto* editor = box.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("SEARCH", false);
    // False keeps what was typed. The text then equals the hint apart from its case, and the box
    // still treats it as the hint when it next opens an editor.
    box.hideEditor (false);
    EXPECT_EQ (box.getText(), "SEARCH");
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (box.getCurrentTextEditor()->getText().isEmpty());
    box.hideEditor (true);
}

TEST_F (BrowserPanel, PropertiesLineDescribesAndLoads)
{
    PropertiesBox box (processor.get());
    box.setSize (530, 40);
    // The button keeps 10 pixels from the right edge, 530 - 10 - 100 = 420, and is centred in the
    // height, (40 - 30) / 2 = 5.
    EXPECT_EQ (box.getLoadButton().getBounds(), juce::Rectangle<int> (420, 5, 100, 30));

    // The rows cover where each part of the line comes from: "By" is taken from producer, artist
    // or user, preset_name is preferred to presetName, and a missing pack or author drops its
    // label too. Of these kinds only the sample offers no "Load".
    const struct
    {
        juce::ValueTree item;
        juce::String text;
        bool load;
    } cases[] = {
        { makeNode ("sample", { { "name", "Kick" }, { "pack", "Drums" }, { "producer", "Ann" } }), "Kick     Pack: Drums     By: Ann", false },
        { makeNode ("preset", { { "name", "Kick" }, { "pack", "Drums" }, { "artist", "Bo" } }), "Kick     Pack: Drums     By: Bo", true },
        { makeNode ("preset", { { "preset_name", "P" }, { "presetName", "Q" } }), "P", true },
        { makeNode ("clip", { { "title", "T" }, { "user", "U" } }), "T     By: U", true },
    };
    for (const auto& c : cases)
    {
        box.setItem (c.item);
        EXPECT_EQ (box.getDescription(), c.text);
        EXPECT_EQ (box.getLoadButton().isVisible(), c.load) << c.text;
    }
    // A pack's line depends on its parent: under a parent without a name only its own name is
    // shown, under a named one that name follows as "Pack". The item therefore has to be taken
    // from the tree it hangs in.
    juce::ValueTree packs ("packs");
    packs.appendChild (makeNode ("pack", { { "name", "Beats" } }), nullptr);
    box.setItem (packs.getChild (0));
    EXPECT_EQ (box.getDescription(), "Beats");
    EXPECT_FALSE (box.getLoadButton().isVisible());
    juce::ValueTree named ("presets");
    named.setProperty ("name", "Drums", nullptr);
    named.appendChild (makeNode ("pack", { { "name", "Kit" } }), nullptr);
    box.setItem (named.getChild (0));
    EXPECT_EQ (box.getDescription(), "Kit     Pack: Drums");
}

TEST_F (BrowserPanel, LoadActsByTheSearchKind)
{
    auto& p = openPanel();
    auto& box = p.getPropertiesBox();
    auto& api = p.getSearchLayout()->getWebClient();
    const auto media = juce::File::createTempFile ("media");
    ASSERT_TRUE (media.createDirectory());
    const auto wav = media.getChildFile ("clip.wav");
    ASSERT_TRUE (writeAudioFixture (wav, FixtureFormat::wav16, {}));
    service.setMediaFolder (media);

    // Some loads hide the panel, so it is shown again each time. triggerClick() only posts the
    // click, which is why messages are pumped before the result is checked.
    const auto load = [&] (const juce::ValueTree& item)
    {
        p.setVisible (true);
        p.showItem (item);
        box.getLoadButton().triggerClick();
        pumpMessages (30);
    };

    // Presets: loaded by name; the panel hides.
    processor->param (0).setPlainValue (1.0f);
    ASSERT_TRUE (processor->savePreset ([] (juce::ValueTree& meta)
    {
        meta.setProperty ("name", "X", nullptr);
        meta.setProperty ("pack", "User", nullptr);
    }).existsAsFile());
    processor->param (0).setPlainValue (0.5f);
    processor->changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("name", "Init", nullptr); });
    api.currentQuery.kind = 2;
    load (makeNode ("preset", { { "preset_name", "X" } }));
    EXPECT_FALSE (p.isVisible());
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (processor->param (0).getPlainValue() - 1.0f) < 1e-4f; }));

    // Clips: an owned one downloads its download link on the processor's own client, one not owned its
    // preview; a cached one is loaded; without links nothing happens.
    api.currentQuery.kind = 0;
    auto& own = processor->getApi();
    const auto owned = link ("clip.wav"), preview = link ("clip_p.wav");
    // The preview is a separate file with the same audio, so the two links can be told apart by
    // name in the recorded requests.
    ASSERT_TRUE (wav.copyFileTo (media.getChildFile ("clip_p.wav")));
    // Copies left in the local cache by an earlier run would make the file checks below pass
    // without a download.
    for (const auto& address : { owned, preview })
        own.getLocalFileForURL (juce::URL (address), false).deleteFile();
    service.clear();
    load (makeNode ("clip", { { "title", "C" }, { "owned", true }, { "download_link", owned }, { "preview_link", preview } }));
    EXPECT_TRUE (p.isVisible());
    // The click only starts the download and leaves the panel open; the clip itself is not loaded
    // yet.
    ASSERT_TRUE (pumpUntil ([&] { return own.getLocalFileForURL (juce::URL (owned), false).existsAsFile(); }));
    EXPECT_FALSE (requestsTo ("clip.wav").empty());
    EXPECT_TRUE (requestsTo ("clip_p.wav").empty());

    // Both links are given again, but the clip is not owned. The preview's file was deleted above
    // and not requested since, so its appearance shows which link was chosen.
    load (makeNode ("clip", { { "title", "C" }, { "owned", false }, { "download_link", owned }, { "preview_link", preview } }));
    EXPECT_TRUE (p.isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return own.getLocalFileForURL (juce::URL (preview), false).existsAsFile(); }));

    // This relies on the first clip step having filled the cache. The same link now loads the
    // local file at once, hides the panel and adds the single entry to loadedFiles.
    load (makeNode ("clip", { { "title", "C" }, { "owned", true }, { "download_link", owned } }));
    EXPECT_FALSE (p.isVisible());
    EXPECT_EQ (processor->loadedFiles, juce::StringArray (own.getLocalFileForURL (juce::URL (owned), false).getFullPathName()));

    service.clear();
    load (makeNode ("clip", { { "title", "C" } }));
    EXPECT_TRUE (p.isVisible());
    pumpMessages (300);
    // Still the one file from the step before, so a clip without links loaded nothing.
    EXPECT_EQ (processor->loadedFiles.size(), 1);
    // The client has to be idle before the folder behind the service is deleted.
    settleClient (*processor);
    media.deleteRecursively();
}

TEST_F (BrowserPanel, LayoutFollowsTheSelection)
{
    auto& p = openPanel();
    auto* l = p.getSearchLayout();
    ASSERT_NE (l, nullptr);
    // The panel is the 530 by 580 layout with a margin of 10 on each side: 550 by 600.
    EXPECT_EQ (p.getBounds().getWidth(), 550);
    EXPECT_EQ (p.getBounds().getHeight(), 600);
    EXPECT_TRUE (p.isAlwaysOnTop());
    EXPECT_EQ (l->getBounds(), juce::Rectangle<int> (10, 10, 530, 580));
    EXPECT_FALSE (p.getPropertiesBox().isVisible());

    p.showItem (makeNode ("preset", { { "name", "Bright" } }));
    // The properties line takes its 40 pixels from the bottom of the layout, 580 - 40 = 540, and
    // starts where the layout now ends, at 10 + 540 = 550.
    EXPECT_EQ (l->getBounds(), juce::Rectangle<int> (10, 10, 530, 540));
    EXPECT_EQ (p.getPropertiesBox().getBounds(), juce::Rectangle<int> (10, 550, 530, 40));
    EXPECT_TRUE (p.getPropertiesBox().isVisible());

    // An empty tree means no selection, so the layout gets its full height back.
    p.showItem ({});
    EXPECT_EQ (l->getBounds(), juce::Rectangle<int> (10, 10, 530, 580));
    EXPECT_FALSE (p.getPropertiesBox().isVisible());

    // A click on a row shows it; a new search hides the line again.
    p.showItem (makeNode ("preset", { { "name", "Bright" } }));
    l->runSearch();
    EXPECT_FALSE (p.getPropertiesBox().isVisible());
    EXPECT_EQ (l->getBounds(), juce::Rectangle<int> (10, 10, 530, 580));

    // The row comes from a pack added by hand. It is clicked only once the column has exactly one
    // row, since getRow (0) is dereferenced directly.
    addPack (*l, makeNode ("pack", { { "name", "User" }, { "id", -1 } }), { makeNode ("preset", { { "name", "Bright" } }) });
    auto& items = l->getColumns().getPresetColumn();
    ASSERT_TRUE (pumpUntil ([&] { return items.getNumRows() == 1; }));
    pumpMessages (30);
    Pointer pointer;
    pointer.click (*items.getRow (0), 60.0f, 10.0f);
    EXPECT_TRUE (p.getPropertiesBox().isVisible());
    EXPECT_TRUE (p.getPropertiesBox().getDescription().startsWith ("Bright"));
    EXPECT_EQ (l->getBounds(), juce::Rectangle<int> (10, 10, 530, 540));
}
