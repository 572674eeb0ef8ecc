#pragma once

#include <vector>

#include "ui/ColorShiftingComponent.h"

#include <functional>
#include <memory>

class InternalPlugin;
class API_Adaptor;
class SearchLayout;

// The result columns of a browser: on the left one tile per pack of the results, on the right one row per
// item of the selected pack. The results tree is written by the browser's worker threads; every change is
// handed to the message thread before a component is touched.
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener,
                   private juce::AsyncUpdater
{
public:
    //==============================================================================
    class PackColumn : public ColorShiftingComponent, public juce::Timer
    {
    public:
        // One pack: its artwork, name and number of presets, with the buttons that explore and download it.
        class PackItem : public ColorShiftingComponent, public juce::FileDragAndDropTarget, public juce::Timer
        {
        public:
            PackItem (SearchCols& owner, const juce::ValueTree& pack);
            ~PackItem() override;

            void refreshUI();
            bool isInstalled();

            const juce::ValueTree& getPack() const noexcept { return pack; }
            juce::String getLabel() const;
            bool isAllOrUser() const;
            float getTileHeight() const noexcept { return tileHeight; }
            const juce::Image& getImage() const noexcept { return image; }
            int getImageDownloads() const noexcept { return imageDownloads; }

            void paint (juce::Graphics&) override;
            void resized() override;
            bool isInterestedInFileDrag (const juce::StringArray&) override;
            void filesDropped (const juce::StringArray& files, int, int) override;
            void timerCallback() override;

            juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted },
                buyButton { "buy", juce::DrawableButton::ImageFitted },
                downloadButton { "download", juce::DrawableButton::ImageFitted };
            float tileHeight = 100.0f;
            bool selected = false;

            // Test seams: the pack download state a tile reads (null: the library's own), and a factor on the
            // waiting times between image downloads.
            static inline std::function<bool (int packId, float& progress)> downloadStateForTesting;
            static inline double backOffScaleForTesting = 1.0;

        private:
            bool isDownloading (float* progress = nullptr);
            juce::String imageLink() const;
            // Reads what the tile shows and looks up off the pack (results lock held).
            void readPack();
            // From what readPack read last.
            juce::File findArtworkFolder();
            juce::String pluginName() const;
            void refreshNow();
            void clickView();
            void clickDownload();

            SearchCols& owner;
            juce::ValueTree pack;
            juce::String imagePath;
            juce::Image image;
            API_Adaptor* api = nullptr;
            bool imageRequested = false;
            // The download asked for was neither queued, running nor done at the last check.
            bool requestSeenEnded = false;
            // Downloads of the image asked for, and when the next one may start (Time::getMillisecondCounter).
            int imageDownloads = 0;
            juce::uint32 nextImageDownloadAt = 0;
            // Read under the results lock by refreshUI, so painting never reads the shared tree.
            juce::String label;
            int presetCount = 0;
            // The pack's store id: laying out and painting a tile never wait for the results lock, which the
            // threads taking in a reply hold a batch at a time.
            int packId = -1;
            juce::String packPlugin;
            bool isClipPack = false;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
        };

        explicit PackColumn (SearchCols& owner);
        ~PackColumn() override;

        void addPacks (const juce::ValueTree& packs);
        void selectPack (const juce::ValueTree& pack);
        void removeAllTiles();

        int getNumTiles() const noexcept { return tiles.size(); }
        PackItem* getTile (int index) const noexcept { return tiles[index]; }
        PackItem* findTile (const juce::ValueTree& pack) const;

        void resized() override;
        void timerCallback() override;

        juce::ValueTree selected;
        int visibleLimit = 10;

    private:
        void layOut();

        SearchCols& owner;
        juce::OwnedArray<PackItem> tiles;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackColumn)
    };

    //==============================================================================
    class PresetColumn : public ColorShiftingComponent
    {
    public:
        // One item: its title, tags and a preview button; its end downloads or buys it.
        class PresetItem : public ColorShiftingComponent, public juce::Timer, public juce::DragAndDropContainer
        {
        public:
            PresetItem (SearchCols& owner, const juce::ValueTree& item);

            // Points the row at a node and takes a snapshot of it for painting (results lock held).
            void setItem (const juce::ValueTree& node);
            void setIndexInParent (int index) noexcept { indexInParent = index; }
            void update();
            const juce::ValueTree& getItem() const noexcept { return item; }
            juce::String getLabel() const;
            // The text a drag of this row carries: "path", else "download_link", else "preview_link".
            juce::String dragDescription() const;
            bool isPreviewPlaying() const;

            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void paint (juce::Graphics&) override;
            void timerCallback() override;

            int hoverFade = 100;
            bool selected = false;

        private:
            SearchCols& owner;
            juce::ValueTree item, shown;
            int indexInParent = 0;
            bool dragStarted = false;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
        };

        explicit PresetColumn (SearchCols& owner);
        ~PresetColumn() override;

        // Rows are made a few milliseconds' worth at a time: a long list asks its columns to go on later.
        void setItems (const juce::ValueTree& list);
        bool hasRowsPending() const noexcept { return rowsPending; }
        // Adds a row for a node added to the shown list at that index, unless a row shows it already.
        void addItem (const juce::ValueTree& item, int indexInParent);
        // Takes a new snapshot of a shown node whose properties changed.
        void refreshItem (const juce::ValueTree& node);
        void clear();

        int getNumRows() const noexcept { return rows.size(); }
        PresetItem* getRow (int index) const noexcept { return rows[index]; }

        void resized() override;

        juce::ValueTree shownItems, selected;

    private:
        SearchCols& owner;
        bool rowsPending = false;
        static constexpr double rowBatchMs = 8.0;
        juce::OwnedArray<PresetItem> rows;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetColumn)
    };

    //==============================================================================
    // The columns of a browser, asking the web service through the browser's client.
    SearchCols (InternalPlugin& processor, API_Adaptor& webClient);
    ~SearchCols() override;

    // Makes the columns' tree refer to the results and listens to it. The caller holds the results lock.
    void setResults (const juce::ValueTree& results);
    // Forgets the results (the caller holds the results lock).
    void detachResults();

    // The reset of a new search: every tile and row goes, no pack is selected, the pack column shows ten
    // packs again.
    void removeAllTiles() { packColumn.removeAllTiles(); }
    void clearSelectedPack() { packColumn.selected = juce::ValueTree(); }
    void resetVisibleLimit() { packColumn.visibleLimit = 10; }
    void clearItems() { presetColumn.clear(); }
    int getVisibleLimit() const noexcept { return packColumn.visibleLimit; }

    void rebuild();
    void loadMoreIfNeeded();
    // Comes back to the work left (rows of a long list) in a later message.
    void continueLater();

    // "no results" over the columns, for a search that has ended without a single pack to show (message thread).
    void setNoResultsShown (bool shown);
    bool isShowingNoResults() const noexcept { return noResultsShown; }
    void paintOverChildren (juce::Graphics& g) override;
    void downloadItem (const juce::ValueTree& item);
    void showPropertiesMenu (const juce::ValueTree& node);
    // The menu showPropertiesMenu shows (one sub-menu per child, one item per property).
    static juce::PopupMenu buildPropertiesMenu (const juce::ValueTree& node);
    // What a purchase asks before anything is sent: "Buy <title or name>?", with the price when there is one.
    static juce::String purchaseQuestion (const juce::ValueTree& item);

    PackColumn& getPackColumn() noexcept { return packColumn; }
    PresetColumn& getPresetColumn() noexcept { return presetColumn; }
    juce::Viewport& getPackViewport() noexcept { return packViewport; }
    juce::Viewport& getItemViewport() noexcept { return itemViewport; }
    InternalPlugin* getProcessor() const;
    API_Adaptor& getApi() const noexcept { return *api; }
    SearchLayout* getLayout() const;
    juce::String getProcessorName() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    // A change of the results noted by a writer (any thread), applied on the message thread.
    struct Note
    {
        juce::ValueTree parent, copy; // for a child added: its parent and a copy of it; else the changed node
        int index = -1;
        bool added = true;
    };
    // Applies the noted changes in batches: each batch ends after a few milliseconds, and the columns are rebuilt
    // once per batch at most, so results arriving in bulk are never walked once per item.
    void handleAsyncUpdate() override;
    // Shows what the notes carry, a few milliseconds' worth at a time. Run only from the continuation's timer,
    // so that however many notes and batches come in, one message pass runs it at most once.
    void takeNotes();
    void clickTile (PackColumn::PackItem& tile, const juce::MouseEvent& e);
    void clickRow (PresetColumn::PresetItem& row, const juce::MouseEvent& e);
    void confirmPurchase (const juce::ValueTree& item);
    // The results node a row stands for (results lock held): a row made from a copy is pointed at its node.
    juce::ValueTree resolveRow (PresetColumn::PresetItem& row);
    void hideBrowserPanel();

    std::shared_ptr<MySharedData> sharedState;
    juce::WeakReference<InternalPlugin> processor;
    juce::String processorName;
    API_Adaptor* api = nullptr;
    juce::ValueTree results;
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packViewport, itemViewport;
    juce::CriticalSection notesLock;
    std::vector<Note> notes;
    // Notes taken from the writers and not shown yet (message thread only), from inHandNext on: a batch that
    // ends early leaves the rest here, so a long run of notes is never copied back for the next one.
    std::vector<Note> inHand;
    size_t inHandNext = 0;
    struct Continuation : juce::Timer
    {
        explicit Continuation (SearchCols& o) : owner (o) {}
        void timerCallback() override
        {
            stopTimer();
            owner.takeNotes();
        }
        SearchCols& owner;
    } continuation { *this };
    bool noResultsShown = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
