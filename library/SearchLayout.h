#pragma once

#include "framework/InternalPlugin.h"
#include "library/SearchBox.h"
#include "library/SearchCols.h"
#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class LibraryManager;
class MySharedData;

// The one lock of every browser's results tree, process-wide. Every read and write of a results tree takes
// it, pointing a tree at one of its nodes included. Taken before the library lock, never after it.
extern juce::CriticalSection searchResultsLock;

// The audio address of a result item: the "asset" child's "download_link", else its "preview_link", then the
// item's own "preview_link" when it has one; an empty URL without any.
juce::URL itemAudioURL (const juce::ValueTree& item);
// The file of a result item of the local library: its "path" when that is absolute, else none.
juce::File itemLocalAudioFile (const juce::ValueTree& item);

// The browser of one processor: a search box, the "Local" and "Online" toggles and the result columns. It
// searches the local library on its thread "Preset Search" and parses the web service's replies on its thread
// "Online Results Parser", and merges both into one results tree that the columns show.
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::AsyncUpdater,
                     public juce::Label::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::Timer,
                     private InternalPlugin::DependentView
{
public:
    // The most items (presets, clips or packs) taken from one search reply.
    static constexpr int maxItemsPerReply = 500;

    explicit SearchLayout (InternalPlugin& processor);
    ~SearchLayout() override;

    //==============================================================================
    // Starts a new search: empties the results and asks for a local pass and the online search. Message thread.
    void runSearch();
    // Asks for a local pass over the processor's presets and packs with the client's query; it runs on the
    // search thread. Nothing is asked for while the query searches nothing locally. A pass asked for belongs to
    // the search that runs when it is asked for: a newer search ends it unrun. Asked for while a pass runs, it
    // comes after that pass. Message thread.
    void searchLocal();
    // Puts an item into a pack and into "All", once each (any thread; takes the results lock).
    void addLocalItem (const juce::String& packName, const juce::ValueTree& item, bool update);
    // The same, with the search kind its pack look-ups use.
    void addLocalItem (const juce::String& packName, const juce::ValueTree& item, bool update, int kind);
    // Adds a pack node, or merges a record into the node of the same name (any thread).
    void addPack (const juce::ValueTree& record);
    // The clips of a clip-search reply (parser thread, results lock held).
    void addClips (const juce::ValueTree& clips, int kind);
    // Completes a pack node of the results from the library (any thread; takes the results lock for the node);
    // for clips it may ask the web service.
    void requestPackInfo (juce::ValueTree pack, int kind);
    // Hands requestPackInfo to the parser thread (message thread): the look-ups wait for the library and for
    // the results lock, which the worker threads hold while they write.
    void requestPackInfoInBackground (const juce::ValueTree& pack, int kind);
    // One stored reply turned into results (parser thread); kind is the search kind when it was asked for, and
    // search the browser's search it was taken for (none: the one running when it is parsed). The results and
    // the paging of a search that a newer one replaced are dropped: its page turned would ask for a page of the
    // newer search.
    void parseResponseBackground (const API_Adaptor::Response& reply, int kind,
                                  std::optional<juce::uint32> search = std::nullopt);
    // The results of a search reply (parser thread), at most a few hundred items, added in batches under the
    // results lock; those of a search that a newer one replaced are dropped between batches.
    void showResults (const juce::ValueTree& tree, int kind);
    void showResults (const juce::ValueTree& tree, int kind, juce::uint32 search);
    // Marks every node of that id "owned" after a purchase (message thread).
    void markOwned (juce::ValueTree tree, int id);
    // Downloads an item's audio into the cache unless it is there, and remembers the file: only downloads
    // this browser asked for are handed to its processor when they finish. Message thread.
    void downloadItem (const juce::ValueTree& item);
    // Makes "focused" refer to a node of the results (or to none). Message thread.
    void setFocused (const juce::ValueTree& node);

    //==============================================================================
    juce::ValueTree getResults() const { return results; }
    juce::ValueTree getFocused() const { return focused; }
    SearchBox& getSearchBox() noexcept { return searchBox; }
    API_Adaptor& getWebClient() noexcept { return *api; }
    juce::DrawableButton& getLocalButton() noexcept { return localButton; }
    juce::DrawableButton& getOnlineButton() noexcept { return onlineButton; }
    SearchCols& getColumns() noexcept { return columns; }
    InternalPlugin* getProcessor() const { return processor.get(); }
    const juce::String& getProcessorName() const noexcept { return processorName; }
    // True while a local pass is asked for or runs, or a reply waits or is parsed. Once it is false, nothing of
    // the browser's own changes the results until something asks again: a new search, a reply of the web client,
    // or a change message of the library, or one of the processor that changed what a pass reads (one that
    // changed nothing runs no pass). Tests wait for it instead of waiting for a quiet time.
    bool isSearching() const noexcept { return searchPending.load() || passActive.load() || parserActive.load(); }
    bool isBusyIndicatorRunning() const { return isTimerRunning(); }
    // The number of local passes run so far (a pass over the same lists as the last whole pass of the same
    // search is not run, and not counted).
    int getLocalPassCount() const noexcept { return localPasses.load(); }

    // Test hooks: called on the search thread before each match is taken, and on the parser thread before
    // each reply is parsed, with no lock held. Set them while no browser exists.
    static inline std::function<void()> beforeLocalMatch;
    static inline std::function<void()> beforeParsingReply;

    //==============================================================================
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button* button) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void timerCallback() override;

private:
    class SearchThread;
    class OnlineResultsParser;
    struct ResultIndex;
    struct QueuedReply
    {
        API_Adaptor::Response reply;
        int kind = 0;
        juce::uint32 search = 0; // the search it was taken for
    };

    void processorIsGoing() override;
    // Hands an owned item's record to the processor when it is the preset the processor holds (message thread).
    void handOwnedRecordOver (const juce::ValueTree& record);
    void stopAndDetach();
    void takeReplies();
    // Turns the page when the paging of a reply of that search says there are more (message thread).
    void applyPagination (const juce::ValueTree& pagination, juce::uint32 search);
    void layOutIfReady();
    // The pack node of that name, appended (and completed from the library) when missing; results lock held.
    juce::ValueTree findOrAddPack (juce::ValueTree packs, const juce::String& packName, int kind);
    // One local pass with the query and the search it was asked with (search thread).
    void runLocalPass (const SearchQuery& query, bool refreshProcessor, bool libraryChanged, juce::uint32 generation);
    bool passShouldEnd (juce::uint32 generation) const;
    // searchLocal for a change message; one of the library always runs its pass.
    void searchLocal (bool libraryChanged);

    std::shared_ptr<MySharedData> sharedState;
    LibraryManager* library = nullptr;
    // The browser's own web client: its searches never wait behind another browser's, nor behind the library's
    // look-ups, and theirs never behind its own.
    API_Adaptor searchClient;
    API_Adaptor* api = &searchClient;
    juce::WeakReference<InternalPlugin> processor;
    juce::String processorName;
    juce::ValueTree focused { "focused" }, results { "results" };
    SearchBox searchBox;
    juce::DrawableButton localButton { "Local", juce::DrawableButton::ImageFitted },
        onlineButton { "Online", juce::DrawableButton::ImageFitted };
    SearchCols columns;
    // Under the results lock: where each listed item is, by id and by name.
    std::unique_ptr<ResultIndex> index;
    // The search kind of this browser's processor.
    int defaultKind = 2;
    bool detached = false;

    // The local pass asked for: the query and the search when it was asked for, whether it may refresh the
    // processor's list.
    juce::CriticalSection requestLock;
    SearchQuery requestedQuery;
    juce::uint32 requestedGeneration = 0;
    bool requestedRefresh = false, requestedForLibrary = false;
    // Search thread only: what the last whole pass read, and of which search. A pass that would read the same
    // for the same search would add nothing.
    juce::MemoryBlock lastPassInputs;
    juce::uint32 lastPassGeneration = 0;
    bool lastPassWhole = false;
    std::atomic<bool> searchPending { false }, passActive { false }, parserActive { false };
    // Bumped (under the results lock) by each new search: a pass of an older one ends at its next match.
    std::atomic<juce::uint32> searchGeneration { 0 };
    std::atomic<int> localPasses { 0 };

    juce::CriticalSection queueLock;
    std::deque<QueuedReply> pendingResponses;
    // Packs whose details the parser thread looks up, with their search kind (under queueLock).
    std::deque<std::pair<juce::ValueTree, int>> pendingPackInfo;

    // Cache files of item downloads this browser asked for (message thread).
    juce::StringArray requestedDownloads;

    std::unique_ptr<SearchThread> searchThread;
    std::unique_ptr<OnlineResultsParser> parser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
