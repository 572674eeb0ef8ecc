// The browser's result columns on a window: tiles and their heights, paging by scrolling, clicks on tiles and
// rows (preview, download, purchase with confirmation, loading, dragging), their paint, the pack images and
// the columns under their worker threads.
#include "ColumnsTestSupport.h"
#include "SearchTestSupport.h"

#include "library/PackImageFile.h"
#include "support/AudioFixtures.h"
#include "ui/StyleSheet.h"

#include <chrono>
#include <thread>

using namespace ql::test;

namespace
{
juce::AlertWindow* findAlert()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            return alert;
    return nullptr;
}

juce::Button* findButton (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}

// Answers the open purchase question with that button; false when none was asked.
bool answerAlert (const juce::String& buttonText)
{
    juce::AlertWindow* alert = nullptr;
    if (! pumpUntil ([&] { return (alert = findAlert()) != nullptr; }))
        return false;
    auto* button = findButton (*alert, buttonText);
    if (button == nullptr)
        return false;
    button->triggerClick();
    return pumpUntil ([] { return findAlert() == nullptr; });
}

int countRequests (const std::vector<RecordedRequest>& requests, const juce::String& method)
{
    return (int) std::count_if (requests.begin(), requests.end(), [&] (const RecordedRequest& r) { return r.method == method; });
}

class ResultColumns : public BrowserViewTest
{
protected:
    SearchCols& columns() { return layout->getColumns(); }
    SearchCols::PackColumn& packColumn() { return columns().getPackColumn(); }
    SearchCols::PresetColumn& itemColumn() { return columns().getPresetColumn(); }

    bool tilesSettle()
    {
        return pumpUntil ([this] { return ! packColumn().isTimerRunning(); }) && (pumpMessages (30), true);
    }

    SearchCols::PresetColumn::PresetItem* rowNamed (const juce::String& label)
    {
        for (int i = 0; i < itemColumn().getNumRows(); ++i)
            if (itemColumn().getRow (i)->getLabel() == label)
                return itemColumn().getRow (i);
        return nullptr;
    }

    // Shows one pack with the given items and selects it; the row of the first item.
    SearchCols::PresetColumn::PresetItem* showItems (std::initializer_list<juce::ValueTree> items)
    {
        addPack (*layout, makeNode ("pack", { { "name", "Beats" }, { "id", 12 } }), items);
        pumpUntil ([&] { return itemColumn().getNumRows() == (int) items.size(); });
        pumpMessages (30);
        return itemColumn().getNumRows() > 0 ? itemColumn().getRow (0) : nullptr;
    }
};
} // namespace

TEST_F (ResultColumns, TilesSettleScrollForMoreAndClicksListAPack)
{
    openLayout();
    auto& cols = columns();
    ASSERT_EQ (cols.getBounds(), juce::Rectangle<int> (0, 38, 530, 542));
    EXPECT_EQ (cols.getPackViewport().getBounds(), juce::Rectangle<int> (0, 0, 212, 542));
    EXPECT_EQ (cols.getItemViewport().getBounds(), juce::Rectangle<int> (212, 0, 318, 542));
    // The viewports keep their content at their view position; the widths leave room for the bars.
    EXPECT_EQ (packColumn().getWidth(), 198);
    EXPECT_EQ (itemColumn().getWidth(), 304);
    // The browser searches nothing now: once it has no pass or reply waiting, nothing of its own comes.
    ASSERT_TRUE (pumpUntil ([&] { return ! layout->isSearching(); }));

    {
        const juce::ScopedLock lock (searchResultsLock);
        auto packs = layout->getResults().getOrCreateChildWithName ("packs", nullptr);
        packs.appendChild (makeNode ("pack", { { "id", 99 } }), nullptr); // no name: never a tile
        for (int i = 0; i < 25; ++i)
        {
            auto pack = makeNode ("pack", { { "name", "Pack " + juce::String (i) }, { "id", 100 + i } });
            pack.getOrCreateChildWithName ("presets", nullptr)
                .appendChild (makeNode ("preset", { { "name", "P" + juce::String (i) } }), nullptr);
            packs.appendChild (pack, nullptr);
        }
    }
    ASSERT_TRUE (pumpUntil ([&] { return packColumn().getNumTiles() == 10; }));
    ASSERT_TRUE (tilesSettle());
    EXPECT_EQ (packColumn().getNumTiles(), 10);
    EXPECT_EQ (packColumn().getTile (0)->getLabel(), "Pack 0");
    EXPECT_TRUE (packColumn().getTile (0)->selected);
    int y = 0;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        const auto* tile = packColumn().getTile (i);
        EXPECT_EQ (tile->getBounds(), juce::Rectangle<int> (0, y, 198, i == 0 ? 198 : 99));
        y += tile->getHeight() + 10;
    }
    EXPECT_EQ (packColumn().getHeight(), 1205);

    // Buttons: only the selected tile's.
    auto* first = packColumn().getTile (0);
    EXPECT_EQ (first->viewButton.getBounds(), juce::Rectangle<int> (67, 164, 30, 30));
    EXPECT_EQ (first->downloadButton.getBounds(), juce::Rectangle<int> (101, 164, 30, 30));
    EXPECT_TRUE (first->viewButton.isVisible());
    EXPECT_TRUE (first->downloadButton.isVisible());
    for (int i = 1; i < 10; ++i)
        for (auto* b : { &packColumn().getTile (i)->viewButton, &packColumn().getTile (i)->downloadButton, &packColumn().getTile (i)->buyButton })
            EXPECT_FALSE (b->isVisible()) << i;
    EXPECT_FALSE (first->buyButton.isVisible());

    // Scrolling the pack bar to its end shows ten more, then the last five, then asks for the next page.
    auto& bar = cols.getPackViewport().getVerticalScrollBar();
    const auto scrollToEnd = [&] { cols.getPackViewport().setViewPosition (0, packColumn().getHeight()); pumpMessages (50); };
    // As a user does, the bar is pulled to the end again while the next tiles have not come: the column's
    // height may grow after the first pull, and a page asked for while another is still on its way is dropped.
    const auto pullUntil = [&] (int tiles)
    {
        return pumpUntil ([&]
        {
            if (packColumn().getNumTiles() < tiles)
                scrollToEnd();
            return packColumn().getNumTiles() == tiles;
        }, 30000);
    };
    ASSERT_TRUE (pullUntil (20));
    tilesSettle();
    ASSERT_TRUE (pullUntil (25));
    tilesSettle();
    EXPECT_TRUE (bar.isVisible());

    auto& api = layout->getWebClient();
    pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); });
    service.clear();
    api.currentQuery.page = 1;
    api.currentQuery.numPages = 5;
    cols.getPackViewport().setViewPosition (0, 0);
    pumpMessages (50);
    scrollToEnd();
    ASSERT_TRUE (waitForRequestsTo ("presets/get_presets/", 1));
    pumpMessages (200);
    // The pull asks for page 2. A page that adds no tiles leaves the bar at the end, so the next one may follow
    // once it is answered; no page is ever asked for twice or skipped.
    const auto pages = requestsTo ("presets/get_presets/");
    ASSERT_GE (pages.size(), 1u);
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ (pages[i].field ("page"), juce::String (2 + (int) i)) << pages[i].describe();

    // A click on a tile lists its items at once and searches that pack from page 1.
    cols.getPackViewport().setViewPosition (0, 0);
    pumpMessages (50);
    pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); });
    service.clear();
    auto* third = packColumn().getTile (2);
    pointer.click (*third, 20.0f, 20.0f);
    EXPECT_TRUE (third->selected);
    EXPECT_EQ (packColumn().selected, third->getPack());
    ASSERT_EQ (itemColumn().getNumRows(), 1);
    EXPECT_EQ (itemColumn().getRow (0)->getLabel(), "P2");
    ASSERT_TRUE (waitForRequestsTo ("presets/get_presets/", 1));
    pumpMessages (300);
    const auto listing = requestsTo ("presets/get_presets/").front();
    EXPECT_EQ (listing.field ("pack_id"), "102");
    EXPECT_EQ (listing.field ("page"), "1");

    // It also discards the requests still waiting on the client: only the pack's search goes out. The queue is
    // held meanwhile, so the connection thread takes none of them first.
    pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); });
    service.clear();
    pointer.pause();
    auto* fourth = packColumn().getTile (3);
    {
        const juce::ScopedLock hold (api.getQueueLock());
        for (int i = 0; i < 3; ++i)
            api.addRequest (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (500 + i)),
                            API_Adaptor::postForm, {});
        ASSERT_EQ (api.getNumQueuedRequests(), 3);
        pointer.click (*fourth, 20.0f, 20.0f);
        EXPECT_TRUE (fourth->selected);
        EXPECT_EQ (api.getNumQueuedRequests(), 2); // the pack's presets and its packs search
    }
    ASSERT_TRUE (waitForRequestsTo ("presets/get_presets/", 1));
    pumpUntil ([&] { return api.getNumQueuedRequests() == 0 && ! api.isThreadRunning(); });
    pumpMessages (100);
    EXPECT_EQ (requestsTo ("presets/get_presets/").front().field ("pack_id"), "103");
    EXPECT_TRUE (requestsTo ("clip/get_audio_info/").empty());
}

TEST_F (ResultColumns, RowsPreviewDownloadAndBuyOnlyWhenConfirmed)
{
    openLayout();
    const auto media = juce::File::createTempFile ("media");
    ASSERT_TRUE (media.createDirectory());
    const auto wav = media.getChildFile ("kick.wav");
    ASSERT_TRUE (writeAudioFixture (wav, FixtureFormat::wav16, {}));
    service.setMediaFolder (media);
    auto& api = layout->getWebClient();

    // A sample with a local file: the first press plays it, the second stops it.
    auto* row = showItems ({ makeNode ("sample", { { "name", "Local Kick" }, { "path", wav.getFullPathName() } }) });
    ASSERT_NE (row, nullptr);
    auto* player = shared->getAudioPlayer();
    pointer.click (*row, 10.0f, 10.0f);
    ASSERT_TRUE (pumpUntil ([&] { return player->isPlaying(); }));
    EXPECT_EQ (player->getCurrentSource(), wav.getFullPathName());
    EXPECT_TRUE (row->isPreviewPlaying());
    pointer.pause();
    pointer.click (*row, 10.0f, 10.0f);
    EXPECT_TRUE (pumpUntil ([&] { return ! player->isPlaying(); }));

    // A clip that is not cached: its end downloads it, for this browser.
    layout->runSearch();
    pumpMessages (30);
    const auto address = link ("kick.wav");
    const auto cache = api.getLocalFileForURL (juce::URL (address), false);
    cache.deleteFile();
    row = showItems ({ makeNode ("clip", { { "id", 17 }, { "title", "Kick" }, { "preview_link", address }, { "price", "0.99" } }) });
    ASSERT_NE (row, nullptr);
    service.clear();
    pointer.pause();
    pointer.click (*row, (float) row->getWidth() - 10.0f, 10.0f);
    ASSERT_TRUE (pumpUntil ([&] { return processor->finishedDownloads.contains (cache.getFullPathName()); }));
    EXPECT_EQ (countRequests (requestsTo ("kick.wav"), "GET"), 1);
    EXPECT_TRUE (cache.existsAsFile());
    EXPECT_EQ (findAlert(), nullptr);

    // Cached: the same spot asks first. Cancel sends nothing; Buy sends one purchase.
    service.clear();
    pointer.pause();
    pointer.click (*row, (float) row->getWidth() - 10.0f, 10.0f);
    ASSERT_TRUE (answerAlert ("Cancel"));
    pumpMessages (300);
    EXPECT_TRUE (requestsTo ("clip/purchase/").empty());
    pointer.pause();
    pointer.click (*row, (float) row->getWidth() - 10.0f, 10.0f);
    ASSERT_TRUE (answerAlert ("Buy"));
    ASSERT_TRUE (waitForRequestsTo ("clip/purchase/", 1));
    EXPECT_EQ (SearchCols::purchaseQuestion (row->getItem()), "Buy Kick? (0.99)");
    pumpMessages (300);
    ASSERT_EQ (requestsTo ("clip/purchase/").size(), 1u);
    EXPECT_EQ (requestsTo ("clip/purchase/").front().field ("clip_id"), "17");

    // A preset with an asset, cached: Buy sends one preset purchase and marks both of its copies owned.
    layout->runSearch();
    pumpMessages (30);
    const auto assetAddress = link ("bright.wav");
    const auto assetCache = api.getLocalFileForURL (juce::URL (assetAddress), false);
    ASSERT_TRUE (assetCache.getParentDirectory().createDirectory());
    ASSERT_TRUE (wav.copyFileTo (assetCache));
    auto preset = makeNode ("preset", { { "id", 77 }, { "name", "Bright" }, { "pack", "Beats" } });
    preset.appendChild (makeNode ("asset", { { "preview_link", assetAddress } }), nullptr);
    layout->addLocalItem ("Beats", preset, false);
    pumpMessages (50);
    juce::ValueTree beats;
    {
        const juce::ScopedLock lock (searchResultsLock);
        beats = layout->getResults().getChildWithName ("packs").getChildWithProperty ("name", "Beats");
    }
    ASSERT_TRUE (beats.isValid());
    pointer.pause();
    // The row of "Bright" under Beats.
    packColumn().selectPack (beats);
    itemColumn().setItems (beats.getChildWithName ("presets"));
    row = rowNamed ("Bright");
    ASSERT_NE (row, nullptr);
    service.clear();
    pointer.click (*row, (float) row->getWidth() - 10.0f, 10.0f);
    ASSERT_TRUE (answerAlert ("Buy"));
    ASSERT_TRUE (waitForRequestsTo ("presets/purchase/", 1));
    EXPECT_EQ (requestsTo ("presets/purchase/").front().field ("preset_id"), "77");
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                const juce::ScopedLock lock (searchResultsLock);
                                int owned = 0;
                                for (const auto& pack : layout->getResults().getChildWithName ("packs"))
                                    for (const auto& item : pack.getChildWithName ("presets"))
                                        if ((int) item.getProperty ("id", -1) == 77 && (bool) item.getProperty ("owned", false))
                                            ++owned;
                                return owned == 2;
                            }));
    pumpMessages (300);
    EXPECT_EQ (requestsTo ("presets/purchase/").size(), 1u);
    media.deleteRecursively();
}

TEST_F (ResultColumns, DoubleClicksLoadAndDragsCarryTheBestAddress)
{
    openPanel();
    layout.reset();
    auto* l = panel->getSearchLayout();
    auto& api = l->getWebClient();
    const auto media = juce::File::createTempFile ("media");
    ASSERT_TRUE (media.createDirectory());
    const auto wav = media.getChildFile ("kick.wav");
    ASSERT_TRUE (writeAudioFixture (wav, FixtureFormat::wav16, {}));
    service.setMediaFolder (media);
    auto& cols = l->getColumns();
    auto& items = cols.getPresetColumn();

    const auto show = [&] (const juce::ValueTree& item)
    {
        l->runSearch();
        pumpMessages (30);
        addPack (*l, makeNode ("pack", { { "name", "Beats" }, { "id", 12 } }), { item });
        pumpUntil ([&] { return items.getNumRows() == 1; });
        pumpMessages (30);
        return items.getRow (0);
    };

    // A preset, presets browser: its metadata is set and the preset is loaded; the panel hides.
    processor->param (0).setPlainValue (1.0f);
    ASSERT_TRUE (processor->savePreset ([] (juce::ValueTree& meta)
    {
        meta.setProperty ("name", "Bright", nullptr);
        meta.setProperty ("pack", "User", nullptr);
    }).existsAsFile());
    processor->param (0).setPlainValue (0.5f);
    processor->changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("name", "Init", nullptr); });
    api.currentQuery.kind = 2;
    auto* row = show (makeNode ("preset", { { "name", "Bright" }, { "id", 5 }, { "tags", "x" } }));
    ASSERT_NE (row, nullptr);
    pointer.doubleClick (*row, 60.0f, 10.0f);
    EXPECT_FALSE (panel->isVisible());
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (processor->param (0).getPlainValue() - 1.0f) < 1e-4f; }));
    panel->setVisible (true);

    // A sample with its file: loaded into the processor; the panel hides.
    api.currentQuery.kind = 0;
    row = show (makeNode ("sample", { { "name", "Kick" }, { "path", wav.getFullPathName() } }));
    pointer.pause();
    pointer.doubleClick (*row, 60.0f, 10.0f);
    EXPECT_EQ (processor->loadedFiles, juce::StringArray (wav.getFullPathName()));
    EXPECT_FALSE (panel->isVisible());
    panel->setVisible (true);

    // A clip whose cache file is missing: downloaded; the panel stays; the finished download is handed over.
    const auto address = link ("kick.wav");
    const auto cache = api.getLocalFileForURL (juce::URL (address), false);
    cache.deleteFile();
    row = show (makeNode ("sample", { { "name", "Web Kick" }, { "preview_link", address } }));
    pointer.pause();
    pointer.doubleClick (*row, 60.0f, 10.0f);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (pumpUntil ([&] { return processor->finishedDownloads.contains (cache.getFullPathName()); }));

    // Drags: 10 px starts one carrying the path, else the download link, else the preview link; 9 px none.
    const struct
    {
        juce::ValueTree item;
        juce::String description;
    } drags[] = {
        { makeNode ("sample", { { "name", "A" }, { "path", "/x/a.wav" }, { "download_link", "https://d" }, { "preview_link", "https://p" } }), "/x/a.wav" },
        { makeNode ("sample", { { "name", "B" }, { "download_link", "https://d" }, { "preview_link", "https://p" } }), "https://d" },
        { makeNode ("sample", { { "name", "C" }, { "preview_link", "https://p" } }), "https://p" },
    };
    for (const auto& d : drags)
    {
        SCOPED_TRACE (d.description);
        row = show (d.item);
        ASSERT_NE (row, nullptr);
        pointer.pause();
        pointer.press (*row, 60.0f, 10.0f);
        pointer.send (*row, { 69.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier);
        EXPECT_FALSE (row->isDragAndDropActive());
        pointer.send (*row, { 70.5f, 10.0f }, juce::ModifierKeys::leftButtonModifier);
        EXPECT_TRUE (row->isDragAndDropActive());
        EXPECT_EQ (row->getCurrentDragDescription().toString(), d.description);
        pointer.release (*row, 70.5f, 10.0f);
        pumpUntil ([&] { return ! row->isDragAndDropActive(); });
    }
    media.deleteRecursively();
}

TEST_F (ResultColumns, RowAndTilePaint)
{
    openLayout();
    // Tags: boxes from the right end, 4 px apart; never left of x = 120. A box shows as the columns where the
    // row differs from the same row without tags, along a line through the boxes above their text.
    const auto renderRow = [&] (const juce::String& tags)
    {
        layout->runSearch();
        pumpMessages (30);
        auto* row = showItems ({ makeNode ("preset", { { "name", "Deep" }, { "tags", tags } }) });
        EXPECT_NE (row, nullptr);
        if (row == nullptr)
            return juce::Image();
        EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (0, 0, 304, 20));
        return render (*row);
    };
    const auto plain = renderRow ({});
    const auto boxColumns = [&] (const juce::Image& tagged)
    {
        std::vector<int> columns;
        for (int x = 0; x < 304; ++x)
            if (tagged.getPixelAt (x, 3) != plain.getPixelAt (x, 3))
                columns.push_back (x);
        return columns;
    };
    const auto two = boxColumns (renderRow ("house,deep,,"));
    ASSERT_FALSE (two.empty());
    EXPECT_GE (two.back(), 298);
    EXPECT_LE (two.back(), 300);
    int runs = 1, gap = 0;
    for (size_t i = 1; i < two.size(); ++i)
        if (two[i] - two[i - 1] > 1)
        {
            ++runs;
            gap = two[i] - two[i - 1] - 1;
        }
    EXPECT_EQ (runs, 2);
    EXPECT_GE (gap, 3);
    EXPECT_LE (gap, 5);

    juce::StringArray many;
    for (int i = 0; i < 12; ++i)
        many.add ("averyveryverylongtag" + juce::String (i));
    const auto crowded = boxColumns (renderRow (many.joinIntoString (",")));
    ASSERT_FALSE (crowded.empty());
    EXPECT_GE (crowded.front(), 119);

    // Tiles: a named tile writes its count band, "All" does not; the unselected tile is veiled.
    layout->runSearch();
    pumpMessages (30);
    addPack (*layout, makeNode ("pack", { { "name", "All" }, { "id", -1 } }));
    addPack (*layout, makeNode ("pack", { { "name", "Beats" }, { "id", 12 }, { "preset_count", 7 } }));
    ASSERT_TRUE (pumpUntil ([&] { return packColumn().getNumTiles() == 2; }));
    tilesSettle();
    auto* all = packColumn().getTile (0);
    auto* beats = packColumn().getTile (1);
    EXPECT_FALSE (all->viewButton.isVisible());
    EXPECT_FALSE (all->downloadButton.isVisible());
    packColumn().selectPack (beats->getPack());
    tilesSettle();
    ASSERT_EQ (beats->getWidth(), 198);
    const auto countBand = [] (const juce::Image& img, int w, int h)
    {
        // The band (4, h/2 - w/2 + 4, w/2, 10) against the row just below it.
        int differing = 0;
        const int top = h / 2 - w / 2 + 4;
        for (int x = 4; x < 4 + w / 2; ++x)
            for (int y = top; y < top + 10; ++y)
                if (std::abs (img.getPixelAt (x, y).getBrightness() - img.getPixelAt (x, top + 12).getBrightness()) > 0.1f)
                    ++differing;
        return differing;
    };
    all->setSize (198, 198);
    EXPECT_EQ (countBand (render (*all), 198, 198), 0);
    EXPECT_GT (countBand (render (*beats), 198, 198), 0);

    // The selected tile is outlined; the unselected one is darker at the same spot.
    const auto selectedImage = render (*beats);
    packColumn().selectPack (all->getPack());
    const auto veiled = render (*beats);
    const auto spot = selectedImage.getPixelAt (30, 30), darker = veiled.getPixelAt (30, 30);
    EXPECT_LT (darker.getBrightness(), spot.getBrightness());
    EXPECT_NE (selectedImage.getPixelAt (0, 100), veiled.getPixelAt (0, 100));

    // While its pack downloads (held at p = 0.5), the tile is filled and its bar is 83 px wide.
    SearchCols::PackColumn::PackItem::downloadStateForTesting = [] (int id, float& p)
    {
        p = 0.5f;
        return id == 12;
    };
    packColumn().selectPack (beats->getPack());
    beats->setSize (198, 198);
    const auto downloading = render (*beats);
    SearchCols::PackColumn::PackItem::downloadStateForTesting = nullptr;
    const int barY = 198 / 2 + 13 + 4;
    // The light over the tile shades it slightly from left to right.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 6 && std::abs (a.getGreen() - b.getGreen()) <= 6
               && std::abs (a.getBlue() - b.getBlue()) <= 6;
    };
    const auto barColour = downloading.getPixelAt (50, barY);
    for (int x = 14; x < 13 + 82; ++x)
        EXPECT_TRUE (near (downloading.getPixelAt (x, barY), barColour)) << x;
    EXPECT_FALSE (near (downloading.getPixelAt (13 + 85, barY), barColour));
    EXPECT_FALSE (near (downloading.getPixelAt (12, barY), barColour));
}

TEST_F (ResultColumns, CompleteImageFiles)
{
    const auto folder = juce::File::createTempFile ("images");
    ASSERT_TRUE (folder.createDirectory());
    juce::Image picture (juce::Image::RGB, 8, 8, true);
    juce::MemoryOutputStream png, jpeg;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (picture, jpeg));
    const auto write = [&] (const juce::String& name, const void* data, size_t size)
    {
        const auto file = folder.getChildFile (name);
        if (size == 0)
            file.create();
        else
            file.replaceWithData (data, size);
        return file;
    };
    juce::MemoryBlock jpegCut (jpeg.getData(), jpeg.getDataSize());
    jpegCut[jpegCut.getSize() - 1] = 0;
    const char three[] = "abc", ten[] = "0123456789";

    const struct
    {
        juce::File file;
        bool complete;
    } cases[] = {
        { write ("full.png", png.getData(), png.getDataSize()), true },
        { write ("cut.png", png.getData(), png.getDataSize() - 20), false },
        { folder.getChildFile ("missing.png"), false },
        { write ("empty.png", "", 0), false },
        { write ("three.png", three, 3), false },
        { write ("full.jpg", jpeg.getData(), jpeg.getDataSize()), true },
        { write ("cut.jpg", jpegCut.getData(), jpegCut.getSize()), false },
        { write ("x.gif", ten, 10), true },
        { write ("a.png", ten, 10), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isCompleteImageFile (c.file), c.complete) << c.file.getFileName();

    EXPECT_EQ (declaredImageSize (cases[0].file), std::optional<juce::Rectangle<int>> ({ 8, 8 }));
    EXPECT_EQ (declaredImageSize (cases[5].file), std::optional<juce::Rectangle<int>> ({ 8, 8 }));
    EXPECT_TRUE (loadPackImage (cases[0].file).isValid());

    // A PNG that declares 100000 x 100000 pixels is never decoded.
    juce::MemoryBlock huge (png.getData(), png.getDataSize());
    auto* bytes = static_cast<juce::uint8*> (huge.getData());
    for (int offset : { 16, 20 })
    {
        const juce::uint32 side = 100000;
        bytes[offset] = (juce::uint8) (side >> 24);
        bytes[offset + 1] = (juce::uint8) (side >> 16);
        bytes[offset + 2] = (juce::uint8) (side >> 8);
        bytes[offset + 3] = (juce::uint8) side;
    }
    const auto hugeFile = write ("huge.png", huge.getData(), huge.getSize());
    EXPECT_EQ (declaredImageSize (hugeFile), std::optional<juce::Rectangle<int>> ({ 100000, 100000 }));
    EXPECT_TRUE (loadPackImage (hugeFile).isNull());
    folder.deleteRecursively();
}

TEST_F (ResultColumns, ABrokenPackImageIsFetchedThreeTimesAtMost)
{
    // The stand-in serves the pack's artwork cut 20 bytes short, every time it is asked.
    const auto media = juce::File::createTempFile ("media");
    juce::Image picture (juce::Image::RGB, 8, 8, true);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    const juce::String path = "API/Media/12/Packs/Crates/artwork.png";
    ASSERT_TRUE (media.getChildFile (path).getParentDirectory().createDirectory());
    ASSERT_TRUE (media.getChildFile (path).replaceWithData (png.getData(), png.getDataSize() - 20));
    service.setMediaFolder (media);

    const auto scale = SearchCols::PackColumn::PackItem::backOffScaleForTesting;
    SearchCols::PackColumn::PackItem::backOffScaleForTesting = 0.01;
    openLayout();
    layout->runSearch();
    ASSERT_TRUE (pumpUntil ([&] { return ! layout->isSearching(); }));
    // A pack the stand-in's own records do not describe, so no reply gives it another picture. As the only pack
    // it is selected, and a selected pack that lists fewer items than it has is explored online: the stand-in's
    // replies then bring tiles of other packs too, at any time.
    const auto crates = addPack (*layout, makeNode ("pack", { { "name", "Crates" }, { "id", 4321 }, { "image_link", service.getBaseUrl() + path } }));
    ASSERT_TRUE (pumpUntil ([&] { return packColumn().findTile (crates) != nullptr; }));
    auto* tile = packColumn().findTile (crates);
    ASSERT_EQ (tile->getLabel(), "Crates");
    const auto gets = [&] { return countRequests (service.requestsTo (path), "GET"); };

    // Three downloads, each ending in a file that is not a whole image; then the tile stops asking.
    EXPECT_TRUE (pumpUntil ([&] { return gets() >= 3 && ! tile->isTimerRunning(); }, 60000));
    pumpMessages (200);
    EXPECT_EQ (gets(), 3);
    EXPECT_EQ (tile->getImageDownloads(), 3);
    EXPECT_TRUE (tile->getImage().isNull());
    EXPECT_FALSE (tile->isTimerRunning());
    EXPECT_FALSE (columns().getApi().getLocalFileForURL (juce::URL (service.getBaseUrl() + path), false).existsAsFile());

    SearchCols::PackColumn::PackItem::backOffScaleForTesting = scale;
    media.deleteRecursively();
}

TEST_F (ResultColumns, ATileClickCompletesItsPackUnderTheResultsLock)
{
    // The worker threads write the results tree under the results lock at any time; a change made on the message
    // thread without it calls the tree's listeners while a worker may be calling them too.
    struct LockWitness : juce::ValueTree::Listener
    {
        void check()
        {
            ++changes;
            bool free = false;
            std::thread probe ([&]
                               {
                                   if (searchResultsLock.tryEnter())
                                   {
                                       free = true;
                                       searchResultsLock.exit();
                                   }
                               });
            probe.join();
            if (free)
                ++unlocked;
        }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { check(); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { check(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { check(); }
        std::atomic<int> changes { 0 }, unlocked { 0 };
    } witness;

    openLayout();
    juce::ValueTree watched;
    {
        const juce::ScopedLock lock (searchResultsLock);
        watched = layout->getResults();
        watched.addListener (&witness);
    }
    // A pack the stand-in's own records do not describe, so only the library's record completes it: when its
    // tile is first shown, and again on a click.
    library->updatePresetPack (processor->getName(), makeNode ("pack", { { "name", "Crates" }, { "id", 4321 }, { "producer", "Crate Diggers" } }));
    const auto crates = addPack (*layout, makeNode ("pack", { { "name", "Crates" }, { "id", 4321 } }));
    ASSERT_TRUE (pumpUntil ([&] { return packColumn().findTile (crates) != nullptr; }));
    pointer.click (*packColumn().findTile (crates), 20.0f, 10.0f);
    // The look-ups run on the browser's worker thread.
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                const juce::ScopedLock lock (searchResultsLock);
                                return crates.getProperty ("producer").toString() == "Crate Diggers";
                            }));
    ASSERT_TRUE (pumpUntil ([&] { return ! layout->isSearching(); }));
    {
        const juce::ScopedLock lock (searchResultsLock);
        watched.removeListener (&witness);
    }
    EXPECT_GT (witness.changes.load(), 0);
    EXPECT_EQ (witness.unlocked.load(), 0);
}

TEST_F (ResultColumns, WorkerThreadsFillWhileTheUserClicks)
{
    openLayout();
    std::atomic<bool> stop { false };
    // Each writer adds up to 20 items a round of the user's, so the work (and the lists' size) follows the rounds
    // and not the speed of the machine; within a round the threads still race the user's clicks.
    std::atomic<int> round { 0 };
    const auto writer = [&] (int seed)
    {
        juce::Random random (seed);
        for (int i = 0; ! stop.load(); ++i)
        {
            while (i / 20 > round.load() && ! stop.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            auto item = makeNode ("preset", { { "name", "Item " + juce::String (random.nextInt (200)) }, { "tags", "a,b" } });
            layout->addLocalItem ("Pack " + juce::String (random.nextInt (15)), item, (i % 3) == 0);
            if (i % 50 == 0)
                std::this_thread::yield();
        }
    };
    std::thread a (writer, 1), b (writer, 2);
    juce::Random random (3);
    for (int i = 0; i < 500; ++i)
    {
        auto& pc = packColumn();
        if (pc.getNumTiles() > 0)
            pointer.click (*pc.getTile (random.nextInt (pc.getNumTiles())), 20.0f, 10.0f);
        auto& ic = itemColumn();
        if (ic.getNumRows() > 0)
            pointer.click (*ic.getRow (random.nextInt (ic.getNumRows())), 60.0f, 10.0f);
        columns().getItemViewport().setViewPosition (0, random.nextInt (400));
        columns().getPackViewport().setViewPosition (0, random.nextInt (400));
        columns().rebuild();
        if (i % 50 == 49)
            layout->runSearch();
        pumpMessages (1);
        pointer.pause();
        ++round;
    }
    stop = true;
    a.join();
    b.join();

    // Calls posted to columns that are gone do nothing.
    {
        const juce::ScopedLock lock (searchResultsLock);
        layout->getResults().getOrCreateChildWithName ("packs", nullptr).appendChild (makeNode ("pack", { { "name", "Late" } }), nullptr);
    }
    layout->removeFromDesktop();
    layout.reset();
    pumpMessages (100);
    SUCCEED();
}
