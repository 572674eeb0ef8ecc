#include "library/SearchLayout.h"

#include "framework/CommonConstants.h"
#include "framework/FileNameHelpers.h"
#include "framework/MySharedData.h"
#include "library/LibraryManager.h"
#include "library/PresetBrowserLayout.h"
#include "ui/StyleSheet.h"

#include <map>
#include <optional>
#include <vector>

juce::CriticalSection searchResultsLock;

juce::URL itemAudioURL (const juce::ValueTree& item)
{
    juce::URL url;
    const auto asset = item.getChildWithName ("asset");
    if (asset.isValid())
    {
        if (asset.hasProperty ("download_link"))
            url = juce::URL (asset.getProperty ("download_link").toString());
        else if (asset.hasProperty ("preview_link"))
            url = juce::URL (asset.getProperty ("preview_link").toString());
    }
    if (item.hasProperty ("preview_link"))
        url = juce::URL (item.getProperty ("preview_link").toString());
    return url;
}

juce::File itemLocalAudioFile (const juce::ValueTree& item)
{
    const auto path = item.getProperty ("path").toString();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

namespace
{
constexpr int maxItemsPerBatch = 64;
constexpr int busyFrameMs = 33;
constexpr int pagesFetchedByThemselves = 3;

const juce::StringArray& replyAddressesToParse()
{
    static const juce::StringArray paths { "audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/",
                                           "presets/search_packs/",   "presets/get_pack/",  "clip/get_pack_info/" };
    return paths;
}

// The reply's address below the service base, without parameters; empty for any other address.
juce::String servicePathOf (const juce::URL& url)
{
    const auto address = url.toString (false);
    const auto base = API_Adaptor::getServiceBase();
    return address.startsWith (base) ? address.substring (base.length()) : juce::String();
}

juce::String parameterOf (const juce::URL& url, const juce::String& name, bool& present)
{
    const auto index = url.getParameterNames().indexOf (name);
    present = index >= 0;
    return present ? url.getParameterValues()[index] : juce::String();
}

void copyPropertiesOnto (juce::ValueTree target, const juce::ValueTree& source)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        target.setProperty (name, source.getProperty (name), nullptr);
    }
}

// A deep copy of a store record without any "path": only library items carry local paths.
juce::ValueTree withoutLocalPaths (const juce::ValueTree& record)
{
    auto copy = record.createCopy();
    std::function<void (juce::ValueTree)> strip = [&strip] (juce::ValueTree node)
    {
        node.removeProperty ("path", nullptr);
        for (auto child : node)
            strip (child);
    };
    strip (copy);
    return copy;
}

bool matchesText (const juce::ValueTree& node, const juce::String& text, std::initializer_list<const char*> keys)
{
    if (text.isEmpty())
        return true;
    for (const auto* key : keys)
        if (node.getProperty (key).toString().containsIgnoreCase (text))
            return true;
    return false;
}

// Below a media root, the pack is the folder right below the root's own sub-folder: root/A/B/.../file -> B.
juce::String packNameBelowMediaRoot (const juce::File& file, const juce::File& mediaRoot)
{
    auto element = file;
    while (element.getParentDirectory() != element && element.getParentDirectory().getParentDirectory() != mediaRoot)
        element = element.getParentDirectory();
    return element.getFileName();
}

// The pack a library item is listed under; false when it is a download that is no longer there.
bool localPackNameOf (const juce::ValueTree& item, juce::String& packName)
{
    packName = item.getProperty ("pack").toString();
    if (packName.isEmpty())
        packName = "User";

    if (! item.hasProperty ("path"))
        return true;

    const juce::File file (normalisePresetPath (item.getProperty ("path").toString()));
    const auto& downloads = userDownloadsFolder();
    if (! file.isAChildOf (downloads))
        return true;
    if (! file.existsAsFile())
        return false;

    const auto userMedia = downloads.getChildFile ("API").getChildFile ("Media");
    const auto commonMedia = commonDownloadsFolder().getChildFile ("API").getChildFile ("Media");
    if (file.isAChildOf (userMedia))
        packName = packNameBelowMediaRoot (file, userMedia);
    else if (file.isAChildOf (commonMedia))
        packName = packNameBelowMediaRoot (file, commonMedia);
    else
        packName = file.getParentDirectory().getFileName();
    return true;
}
} // namespace

//==============================================================================
// The item lists of the results, indexed by "id" and by lower-case "name", so that finding an item already
// listed never walks a list. Kept under the results lock and emptied with the results.
struct SearchLayout::ResultIndex
{
    struct ListIndex
    {
        std::map<juce::String, juce::ValueTree> byId, byName;
    };

    // Index of a pack's "presets" list, by the pack node (packs are unique by name).
    ListIndex& of (const juce::ValueTree& pack)
    {
        auto& entry = lists[pack.getProperty ("name").toString()];
        if (entry.first != pack)
            entry = { pack, ListIndex() };
        return entry.second;
    }

    // The pack node of that name among packs; invalid when missing. Every pack this browser adds is indexed as it
    // goes in, so a name the index lacks is not there: a reply naming hundreds of new packs never walks the packs
    // once per pack (which, under the results lock, held the window). Packs the index has not seen (another packs
    // node, or one whose count changed behind its back) are indexed once, walking them.
    juce::ValueTree findPack (const juce::ValueTree& packs, const juce::String& name)
    {
        if (packs != indexedPacks || packs.getNumChildren() != indexedCount)
            reindex (packs);
        if (const auto found = packsByName.find (name); found != packsByName.end())
            if (found->second.getParent() == packs && found->second.getProperty (nameId).toString() == name)
                return found->second;
        return {};
    }
    void addPack (const juce::String& name, const juce::ValueTree& pack)
    {
        packsByName[name] = pack;
        // A pack just appended to the indexed node keeps the index whole.
        if (indexedPacks.isValid() && pack.getParent() == indexedPacks && indexedPacks.getNumChildren() == indexedCount + 1)
            ++indexedCount;
    }

    void clear()
    {
        lists.clear();
        packsByName.clear();
        indexedPacks = {};
        indexedCount = 0;
    }

    std::map<juce::String, std::pair<juce::ValueTree, ListIndex>> lists;
    std::map<juce::String, juce::ValueTree> packsByName;

private:
    void reindex (const juce::ValueTree& packs)
    {
        packsByName.clear();
        // The first pack of a name is the one found, as a walk finds it.
        for (const auto& pack : packs)
            packsByName.emplace (pack.getProperty (nameId).toString(), pack);
        indexedPacks = packs;
        indexedCount = packs.getNumChildren();
    }

    inline static const juce::Identifier nameId { "name" };
    juce::ValueTree indexedPacks;
    int indexedCount = 0;
};

//==============================================================================
class SearchLayout::SearchThread : public juce::Thread
{
public:
    explicit SearchThread (SearchLayout& o) : juce::Thread ("Preset Search"), owner (o) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            // Active before the request is taken, so that the browser never looks idle between the two.
            owner.passActive = true;
            if (! owner.searchPending.exchange (false))
            {
                owner.passActive = false;
                // A request that came in meanwhile is served, never lost.
                if (! owner.searchPending.load())
                    wait (-1);
                continue;
            }

            SearchQuery query;
            bool refresh = false, libraryChanged = false;
            juce::uint32 generation = 0;
            {
                const juce::ScopedLock lock (owner.requestLock);
                query = owner.requestedQuery;
                generation = owner.requestedGeneration;
                refresh = owner.requestedRefresh;
                libraryChanged = owner.requestedForLibrary;
                owner.requestedRefresh = false;
                owner.requestedForLibrary = false;
            }
            owner.runLocalPass (query, refresh, libraryChanged, generation);
        }
        owner.passActive = false;
    }

private:
    SearchLayout& owner;
};

class SearchLayout::OnlineResultsParser : public juce::Thread
{
public:
    explicit OnlineResultsParser (SearchLayout& o) : juce::Thread ("Online Results Parser"), owner (o) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            // Built by copy, never assigned: assigning a URL without post data trips a null memcpy in JUCE.
            std::optional<QueuedReply> next;
            std::optional<std::pair<juce::ValueTree, int>> packInfo;
            {
                const juce::ScopedLock lock (owner.queueLock);
                // The details of packs on screen come first: the user is looking at them.
                if (! owner.pendingPackInfo.empty())
                {
                    packInfo.emplace (owner.pendingPackInfo.front());
                    owner.pendingPackInfo.pop_front();
                }
                else if (! owner.pendingResponses.empty())
                {
                    next.emplace (owner.pendingResponses.front());
                    owner.pendingResponses.pop_front();
                }
                else
                {
                    owner.parserActive = false;
                }
            }
            if (packInfo.has_value())
            {
                owner.requestPackInfo (packInfo->first, packInfo->second);
                continue;
            }
            if (! next.has_value())
            {
                wait (-1);
                continue;
            }
            if (beforeParsingReply)
                beforeParsingReply();
            if (threadShouldExit())
                break;
            owner.parseResponseBackground (next->reply, next->kind, next->search);
        }
        owner.parserActive = false;
    }

private:
    SearchLayout& owner;
};

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin& p)
    : sharedState (MySharedData::getInstance()), processor (&p), processorName (p.getName()),
      columns (p, searchClient), index (std::make_unique<ResultIndex>()), searchThread (std::make_unique<SearchThread> (*this)),
      parser (std::make_unique<OnlineResultsParser> (*this))
{
    library = sharedState != nullptr ? sharedState->getLibraryManager() : nullptr;

    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    const auto setUpToggle = [this, sheet] (juce::DrawableButton& button, const juce::String& tip,
                                            StyleIcon StyleSheet::*off, StyleIcon StyleSheet::*on)
    {
        if (sheet != nullptr)
            button.setImages (&(sheet->*off), nullptr, nullptr, nullptr, &(sheet->*on));
        button.setTooltip (tip);
        button.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button.setClickingTogglesState (true);
        button.setToggleState (true, juce::dontSendNotification);
        button.addListener (this);
        button.setColour (StyleSheet::controlColourId, juce::Colours::transparentBlack);
    };
    setUpToggle (localButton, "Search local", &StyleSheet::searchLocalIcon, &StyleSheet::searchLocalOnIcon);
    setUpToggle (onlineButton, "Search online", &StyleSheet::searchOnlineIcon, &StyleSheet::searchOnlineOnIcon);

    setName ("search layout");
    setColour (StyleSheet::trackColourId, juce::Colours::transparentBlack);

    addAndMakeVisible (columns);
    {
        const juce::ScopedLock lock (searchResultsLock);
        columns.setResults (results);
    }

    api->currentQuery = SearchQuery();
    api->currentQuery.platform = processorName;
    api->currentQuery.kind = processorName == "Sample Player" ? 0 : 2;
    defaultKind = api->currentQuery.kind;

    addAndMakeVisible (searchBox);
    searchBox.addListener (this);
    addAndMakeVisible (localButton);
    addAndMakeVisible (onlineButton);
    setAlwaysOnTop (true);
    toFront (false);
    setRepaintsOnMouseActivity (true);
    setInterceptsMouseClicks (true, true);

    runSearch();
    layOutIfReady();

    api->addChangeListener (this);
    p.addChangeListener (this);
    if (library != nullptr)
        library->addChangeListener (this);
    focused.addListener (this);
    p.addDependentView (this);
}

SearchLayout::~SearchLayout()
{
    stopAndDetach();
    searchBox.removeListener (this);
    localButton.removeListener (this);
    onlineButton.removeListener (this);
}

void SearchLayout::stopAndDetach()
{
    if (detached)
        return;
    detached = true;

    if (library != nullptr)
        library->removeChangeListener (this);
    api->removeChangeListener (this);
    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->removeDependentView (this);
    }
    focused.removeListener (this);

    // Signalled and waited for, never killed: a killed thread could leave a lock held.
    for (auto* thread : { static_cast<juce::Thread*> (parser.get()), static_cast<juce::Thread*> (searchThread.get()) })
    {
        thread->signalThreadShouldExit();
        thread->notify();
        thread->waitForThreadToExit (-1);
    }
    {
        const juce::ScopedLock lock (queueLock);
        pendingResponses.clear();
        pendingPackInfo.clear();
    }
    cancelPendingUpdate();
    stopTimer();

    const juce::ScopedLock lock (searchResultsLock);
    columns.detachResults();
    focused = juce::ValueTree();
}

void SearchLayout::processorIsGoing()
{
    stopAndDetach();
    processor = nullptr;
    if (auto* panel = findParentComponentOfClass<PresetBrowserLayout>())
        panel->setVisible (false);
    else
        setVisible (false);
}

//==============================================================================
void SearchLayout::runSearch()
{
    {
        const juce::ScopedLock lock (searchResultsLock);
        ++searchGeneration;
        results.removeAllProperties (nullptr);
        results.removeAllChildren (nullptr);
        index->clear();
        columns.removeAllTiles();
        columns.clearSelectedPack();
        columns.resetVisibleLimit();
        columns.clearItems();
        focused = juce::ValueTree();
    }
    columns.setNoResultsShown (false);
    {
        // Replies of the searches before are of no use now, nor their packs' details.
        const juce::ScopedLock lock (queueLock);
        pendingResponses.clear();
        pendingPackInfo.clear();
    }

    if (auto* panel = findParentComponentOfClass<PresetBrowserLayout>())
        panel->showItem (focused);

    if (api->currentQuery.searchLocal)
    {
        {
            const juce::ScopedLock lock (requestLock);
            requestedRefresh = true;
        }
        searchLocal();
    }
    if (api->currentQuery.searchOnline)
    {
        api->search (api->currentQuery, true);
    }
    else
    {
        // Replies of an online search asked for before are dropped: a search of no kind clears the client.
        const auto query = api->currentQuery;
        auto none = query;
        none.kind = -1;
        api->search (none, true);
        api->currentQuery = query;
    }

    layOutIfReady();
    startTimer (busyFrameMs);
}

void SearchLayout::searchLocal()
{
    searchLocal (false);
}

void SearchLayout::searchLocal (bool libraryChanged)
{
    if (detached)
        return;

    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedLock lock (requestLock);
        if (! api->currentQuery.searchLocal)
            return;
        requestedQuery = api->currentQuery;
        requestedGeneration = searchGeneration.load();
        requestedForLibrary = requestedForLibrary || libraryChanged;
    }
    searchPending = true;
    if (! searchThread->isThreadRunning())
        searchThread->startThread();
    searchThread->notify();
}

// A pass of an older search ends at its next step. A pass asked for meanwhile by a change does not end this one:
// it comes after it, so that every pass can finish and a change that a pass itself sets off cannot keep
// cutting the passes short.
bool SearchLayout::passShouldEnd (juce::uint32 generation) const
{
    return searchGeneration.load() != generation || searchThread->threadShouldExit();
}

void SearchLayout::runLocalPass (const SearchQuery& query, bool refreshProcessor, bool libraryChanged,
                                 juce::uint32 generation)
{
    auto* p = processor.get();
    // Asked for before the newest search began: that search has made its own request, or asked for none.
    if (! query.searchLocal || p == nullptr || library == nullptr || passShouldEnd (generation))
        return;

    if (refreshProcessor)
        p->startPresetSearch();

    // The lists are copied under the library lock; the walk then runs on the copies. The lists and the query
    // are kept: a pass that would walk the same as the last whole one of the same search would add nothing, and
    // is not run (the processor's change messages mostly change nothing a pass reads). The library sends its
    // change message only when it changed, and a pass also reads its pack records: such a pass always runs.
    juce::ValueTree presetList, packList;
    juce::MemoryOutputStream inputs;
    {
        const juce::ScopedLock lock (library->libraryLock);
        presetList = library->getPresetTree (processorName).createCopy();
        packList = p->findPresetsOfPack().createCopy();
    }
    presetList.writeToStream (inputs);
    packList.writeToStream (inputs);
    inputs.writeString (query.searchText);
    inputs.writeInt (query.kind);
    if (! libraryChanged && lastPassWhole && lastPassGeneration == generation && inputs.getMemoryBlock() == lastPassInputs)
        return;
    lastPassWhole = false;
    ++localPasses;

    const auto& text = query.searchText;
    std::vector<std::pair<juce::String, juce::ValueTree>> items;
    const auto flushItems = [&]
    {
        const juce::ScopedLock lock (searchResultsLock);
        if (passShouldEnd (generation))
            return false;
        for (const auto& [packName, item] : items)
            addLocalItem (packName, item, false, query.kind);
        items.clear();
        return true;
    };

    for (const auto& child : presetList)
    {
        if (! child.isValid() || ! matchesText (child, text, { "name", "pack", "title", "tags", "producer" }))
            continue;
        if (beforeLocalMatch)
            beforeLocalMatch();
        if (passShouldEnd (generation))
            return;

        juce::String packName;
        if (! localPackNameOf (child, packName))
            continue;
        items.emplace_back (packName, child.createCopy());
        if (items.size() >= (size_t) maxItemsPerBatch && ! flushItems())
            return;
    }
    if (! items.empty() && ! flushItems())
        return;

    std::vector<juce::ValueTree> packs;
    const auto flushPacks = [&]
    {
        const juce::ScopedLock lock (searchResultsLock);
        if (passShouldEnd (generation))
            return false;
        for (const auto& record : packs)
            addPack (record);
        packs.clear();
        return true;
    };
    for (const auto& child : packList)
    {
        if (! child.isValid())
            continue;
        if (passShouldEnd (generation))
            return;
        if (matchesText (child, text, { "name", "pack_name", "producer" }))
            packs.push_back (child.createCopy());
        if (packs.size() >= (size_t) maxItemsPerBatch && ! flushPacks())
            return;
    }
    if (! packs.empty() && ! flushPacks())
        return;

    lastPassInputs = inputs.getMemoryBlock();
    lastPassGeneration = generation;
    lastPassWhole = true;
}

//==============================================================================
void SearchLayout::addLocalItem (const juce::String& packName, const juce::ValueTree& item, bool update)
{
    addLocalItem (packName, item, update, defaultKind);
}

void SearchLayout::addLocalItem (const juce::String& packName, const juce::ValueTree& item, bool update, int kind)
{
    const juce::ScopedLock lock (searchResultsLock);
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);

    auto all = index->findPack (packs, "All");
    if (! all.isValid())
    {
        all = juce::ValueTree ("pack");
        all.setProperty ("name", "All", nullptr);
        all.setProperty ("id", -1, nullptr);
        packs.appendChild (all, nullptr);
        index->addPack ("All", all);
    }

    auto pack = findOrAddPack (packs, packName, kind);

    const auto idText = item.hasProperty ("id") ? item.getProperty ("id").toString() : juce::String();
    const auto nameKey = item.getProperty ("name").toString().toLowerCase();
    const auto putInto = [&] (juce::ValueTree packNode)
    {
        auto list = packNode.getOrCreateChildWithName ("presets", nullptr);
        auto& listIndex = index->of (packNode);
        juce::ValueTree existing;
        if (idText.isNotEmpty())
            if (const auto found = listIndex.byId.find (idText); found != listIndex.byId.end())
                existing = found->second;
        if (! existing.isValid())
            if (const auto found = listIndex.byName.find (nameKey); found != listIndex.byName.end())
                existing = found->second;

        if (! existing.isValid())
        {
            auto copy = item.createCopy();
            list.appendChild (copy, nullptr);
            if (idText.isNotEmpty())
                listIndex.byId.emplace (idText, copy);
            listIndex.byName.emplace (nameKey, copy);
        }
        else if (update)
        {
            copyPropertiesOnto (existing, item);
            if (idText.isNotEmpty())
                listIndex.byId.emplace (idText, existing);
        }
    };
    putInto (pack);
    if (pack != all)
        putInto (all);
}

juce::ValueTree SearchLayout::findOrAddPack (juce::ValueTree packs, const juce::String& packName, int kind)
{
    juce::ignoreUnused (kind);
    auto pack = index->findPack (packs, packName);
    if (! pack.isValid())
    {
        // Completed when its tile is first shown (the columns ask then): a reply naming thousands of packs asks
        // for the few that are seen.
        pack = juce::ValueTree ("pack");
        pack.setProperty ("name", packName, nullptr);
        packs.appendChild (pack, nullptr);
        index->addPack (packName, pack);
    }
    return pack;
}

void SearchLayout::addPack (const juce::ValueTree& record)
{
    const juce::ScopedLock lock (searchResultsLock);
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    const auto name = record.getProperty ("name").toString();
    auto node = index->findPack (packs, name);
    if (! node.isValid())
    {
        node = juce::ValueTree ("pack");
        packs.appendChild (node, nullptr);
    }
    copyPropertiesOnto (node, record);
    index->addPack (node.getProperty ("name").toString(), node);
    // The library's record is merged when the pack's tile is first shown (requestPackInfo): a reply naming
    // hundreds of packs asks the library, and through it the service, only for those seen.
}

void SearchLayout::addClips (const juce::ValueTree& clips, int kind)
{
    const juce::ScopedLock lock (searchResultsLock);
    results.setProperty ("searchtype", "clips", nullptr);
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    auto all = index->findPack (packs, "All");
    if (! all.isValid())
    {
        all = juce::ValueTree ("pack");
        all.setProperty ("name", "All", nullptr);
        packs.appendChild (all, nullptr);
        index->addPack ("All", all);
    }

    for (const auto& clip : clips)
    {
        auto packName = clip.getProperty ("pack").toString();
        if (packName.isEmpty())
            packName = "User";
        auto pack = findOrAddPack (packs, packName, kind);

        const auto idText = clip.getProperty ("id").toString();
        for (auto target : { pack, all })
        {
            auto list = target.getOrCreateChildWithName ("presets", nullptr);
            auto& listIndex = index->of (target);
            if (listIndex.byId.find (idText) != listIndex.byId.end())
                continue;
            auto copy = clip.createCopy();
            list.appendChild (copy, nullptr);
            listIndex.byId.emplace (idText, copy);
            listIndex.byName.emplace (clip.getProperty ("name").toString().toLowerCase(), copy);
            if (pack == all)
                break;
        }
    }
}

void SearchLayout::requestPackInfoInBackground (const juce::ValueTree& pack, int kind)
{
    if (detached)
        return;
    {
        const juce::ScopedLock lock (queueLock);
        pendingPackInfo.emplace_back (pack, kind);
        parserActive = true;
    }
    if (! parser->isThreadRunning())
        parser->startThread();
    parser->notify();
}

void SearchLayout::requestPackInfo (juce::ValueTree pack, int kind)
{
    if (library == nullptr)
        return;

    // The pack is a node of the shared results tree, which the worker threads write at the same time: it is read
    // and written under the results lock (a tile's click comes here on the message thread without it).
    int id = -1;
    juce::String name;
    {
        const juce::ScopedLock lock (searchResultsLock);
        id = pack.getProperty ("id", -1);
        name = pack.getProperty ("name", "User").toString();
    }
    const bool clips = kind == 0 || kind == 1;

    // The library's records are its live nodes, which store replies change under the library lock: they are read
    // from copies taken under it.
    const auto copied = [this] (const juce::ValueTree& live)
    {
        const juce::ScopedLock lock (library->libraryLock);
        return live.createCopy();
    };

    juce::ValueTree byId;
    if (id != -1)
    {
        byId = copied (clips ? library->getAudioPackById (id) : library->getPackById (processorName, id));
        if (byId.getNumProperties() > 0 && byId.getProperty ("name").toString() == name
            && (int) byId.getProperty ("id", -1) == id)
        {
            const juce::ScopedLock lock (searchResultsLock);
            copyPropertiesOnto (pack, byId);
        }
    }
    if (id == -1 || ! byId.isValid())
    {
        const auto byName = copied (clips ? library->getAudioPack (name) : library->getPack (processorName, name));
        if (byName.getNumProperties() > 0)
        {
            const juce::ScopedLock lock (searchResultsLock);
            copyPropertiesOnto (pack, byName);
        }
    }

    bool hasProducer = false;
    {
        const juce::ScopedLock lock (searchResultsLock);
        hasProducer = pack.hasProperty ("producer");
    }
    // Preset packs are completed by the library's own look-ups.
    if (clips && ! hasProducer)
    {
        if (id == -1 && name.isNotEmpty())
            api->getClipPackInfo (name);
        else
            api->getClipPackInfo (id);
    }
}

//==============================================================================
void SearchLayout::parseResponseBackground (const API_Adaptor::Response& reply, int kind,
                                            std::optional<juce::uint32> search)
{
    juce::uint32 generation = 0;
    {
        // A new search moves the generation under this lock: a reply taken before it adds nothing after it.
        const juce::ScopedLock lock (searchResultsLock);
        generation = search.value_or (searchGeneration.load());
    }
    const auto path = servicePathOf (reply.url);
    const auto& tree = reply.tree;
    const bool isSearchReply = path == "audioclip/search_audio/" || path == "clip/search_packs/"
                               || path == "presets/get_presets/" || path == "presets/search_packs/";

    // A pack's details go into the library first, without the results lock: the message thread takes that
    // lock to show the results, and the library's may be held a while.
    juce::ValueTree record;
    if (path == "presets/get_pack/" && tree.hasProperty ("name") && library != nullptr)
    {
        record = withoutLocalPaths (tree);
        library->updatePresetPack (processorName, record);
    }
    else if (path == "clip/get_pack_info/" && tree.hasProperty ("pack_name") && library != nullptr)
    {
        record = withoutLocalPaths (tree);
        record.setProperty ("name", record.getProperty ("pack_name"), nullptr);
        library->updateAudioPack (record);
    }
    if (record.isValid())
    {
        const juce::ScopedLock lock (searchResultsLock);
        const auto packs = results.getChildWithName ("packs");
        if (auto pack = index->findPack (packs, record.getProperty ("name").toString()); pack.isValid())
            copyPropertiesOnto (pack, record);
    }

    // The results go in a batch at a time, each under the results lock, so the message thread (and a newer
    // search) never waits for a whole reply. A batch of a search that a newer one replaced adds nothing.
    if (isSearchReply)
        showResults (reply.tree, kind, generation);

    // Only the paging travels: the reply's tree is released here, never on the message thread.
    juce::Component::SafePointer<SearchLayout> self (this);
    const auto pagination = reply.tree.getChildWithName ("pagination").createCopy();
    juce::MessageManager::callAsync (
        [self, pagination, generation]
        {
            if (self != nullptr)
                self->applyPagination (pagination, generation);
        });
}

void SearchLayout::showResults (const juce::ValueTree& tree, int kind)
{
    showResults (tree, kind, searchGeneration.load());
}

void SearchLayout::showResults (const juce::ValueTree& tree, int kind, juce::uint32 generation)
{
    if (! tree.isValid() || tree.getNumChildren() == 0)
        return;

    // What one reply may add is bounded: a page of the service holds far fewer.
    const auto listOf = [&tree] (const char* name)
    {
        const auto list = tree.getChildWithName (name);
        return std::make_pair (list, juce::jmin (list.getNumChildren(), maxItemsPerReply));
    };
    // Runs add over the list's first `count` children, a batch at a time, each batch under the results lock and
    // only while the search is the current one.
    const auto inBatches = [this, generation] (const juce::ValueTree& list, int count, auto&& add)
    {
        // Small batches, short in time too: the message thread takes the same lock to show what is there, and
        // each time it does, it waits for the rest of a batch.
        constexpr int perBatch = 16;
        constexpr double batchMs = 1.0;
        for (int i = 0; i < count;)
        {
            const juce::ScopedLock lock (searchResultsLock);
            if (generation != searchGeneration.load())
                return;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            for (const int end = juce::jmin (count, i + perBatch); i < end;)
            {
                add (list.getChild (i++));
                if (juce::Time::getMillisecondCounterHiRes() - start > batchMs)
                    break;
            }
        }
    };

    if (const auto [presets, count] = listOf ("presets"); presets.isValid())
    {
        inBatches (presets, count, [this, kind] (const juce::ValueTree& preset)
        {
            auto packName = preset.getProperty ("pack").toString();
            if (packName.isEmpty())
                packName = "User";
            addLocalItem (packName, withoutLocalPaths (preset), true, kind);
        });
    }
    else if (const auto [clips, clipCount] = listOf ("clips"); clips.isValid())
    {
        inBatches (clips, clipCount, [this, kind] (const juce::ValueTree& clip)
        {
            juce::ValueTree one ("clips");
            one.appendChild (withoutLocalPaths (clip), nullptr);
            addClips (one, kind);
        });
    }
    else if (const auto [packs, packCount] = listOf ("packs"); packs.isValid())
    {
        inBatches (packs, packCount, [this] (const juce::ValueTree& pack)
        {
            auto record = withoutLocalPaths (pack);
            if (record.hasProperty ("pack_name") && ! record.hasProperty ("name"))
                record.setProperty ("name", record.getProperty ("pack_name"), nullptr);
            addPack (record);
        });
    }
}

void SearchLayout::applyPagination (const juce::ValueTree& pagination, juce::uint32 search)
{
    // A new search may have begun since the reply was parsed: the page is turned only for the search it came in.
    if (pagination.isValid() && search == searchGeneration.load())
    {
        const int page = pagination.getProperty ("page", 1);
        const int pages = pagination.getProperty ("pages", 1);
        // A reply of an earlier page arriving late does not turn the paging back.
        if (page >= api->currentQuery.page)
        {
            api->currentQuery.page = page;
            api->currentQuery.numPages = pages;
            if (page < pages && page < pagesFetchedByThemselves)
                api->loadNextPage();
        }
    }
    layOutIfReady();
}

void SearchLayout::markOwned (juce::ValueTree tree, int id)
{
    const juce::ScopedLock lock (searchResultsLock);
    for (auto child : tree)
    {
        if ((int) child.getProperty ("id", -1) == id)
        {
            child.setProperty ("owned", true, nullptr);
            if (child.hasProperty ("title"))
                api->getClipInfo (id, false, false);
            else
                api->getPreset (id, false);
        }
        markOwned (child, id);
    }
}

void SearchLayout::downloadItem (const juce::ValueTree& item)
{
    const auto url = itemAudioURL (item);
    const auto file = api->getLocalFileForURL (url, false);
    if (file == juce::File() || file.existsAsFile())
        return;
    requestedDownloads.addIfNotAlreadyThere (file.getFullPathName());
    api->downloadMedia (url);
}

void SearchLayout::setFocused (const juce::ValueTree& node)
{
    const juce::ScopedLock lock (searchResultsLock);
    focused = node;
}

//==============================================================================
void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (detached)
        return;

    if (source == library || source == processor.get())
    {
        // A change during a pass is served after it; one of the processor that changed nothing a pass reads
        // runs none.
        searchLocal (source == library);
        triggerAsyncUpdate();
        return;
    }

    if (source == api)
    {
        takeReplies();
        if (api->currentQuery.searchText.isEmpty())
            triggerAsyncUpdate();
        return;
    }

    if (api->currentQuery.searchText.isEmpty())
        triggerAsyncUpdate();
}

void SearchLayout::takeReplies()
{
    if (api->getResponses().size() > API_Adaptor::purgeAboveStoredCount)
        api->purgeOldResponses();
    const auto replies = api->getResponses();

    for (int i = replies.size(); --i >= 0;)
    {
        const auto reply = replies[i];
        const auto path = servicePathOf (reply.url);

        if (replyAddressesToParse().contains (path))
        {
            bool named = false;
            const auto product = parameterOf (reply.url, "product_name", named);
            if (named && product != processorName)
                continue; // another browser's
            {
                const juce::ScopedLock lock (queueLock);
                pendingResponses.push_back ({ reply, api->currentQuery.kind, searchGeneration.load() });
                parserActive = true;
            }
            if (! parser->isThreadRunning())
                parser->startThread();
            parser->notify();
            api->removeResponse (reply);
        }
        else if (path == "presets/purchase/" || path == "clip/purchase/")
        {
            const int id = reply.tree.getProperty (path == "presets/purchase/" ? "preset_id" : "clip_id", -1);
            if (id > 0)
                markOwned (results, id);
            api->removeResponse (reply);
            triggerAsyncUpdate();
        }
        else if (reply.url.toString (false).startsWith ("file"))
        {
            // Only the downloads this browser asked for; the others belong to their own requesters.
            const auto target = reply.body.trim();
            if (! requestedDownloads.contains (target))
                continue;
            requestedDownloads.removeString (target);
            if (auto* p = processor.get())
                p->onDownloadFinished (reply);
            api->removeResponse (reply);
            triggerAsyncUpdate();
        }
    }
}

void SearchLayout::handleAsyncUpdate()
{
    layOutIfReady();
}

void SearchLayout::layOutIfReady()
{
    if (isReadyToPaint())
        resized();
}

void SearchLayout::labelTextChanged (juce::Label*)
{
    const auto text = searchBox.getText();
    auto& query = api->currentQuery;
    if (text != searchBox.getPlaceholder())
    {
        query.searchText = text;
        query.page = 1;
        query.packId = -1;
        query.packName = {};
        runSearch();
    }
    else if (query.searchText.isNotEmpty())
    {
        query.searchText = {};
        runSearch();
    }
}

void SearchLayout::buttonClicked (juce::Button* button)
{
    if (button != &localButton && button != &onlineButton)
        return;
    api->currentQuery.searchLocal = localButton.getToggleState();
    api->currentQuery.searchOnline = onlineButton.getToggleState();
    resized();
    runSearch();
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Any thread: the work is done on the message thread.
    juce::Component::SafePointer<SearchLayout> self (this);
    juce::MessageManager::callAsync (
        [self, property]
        {
            if (self == nullptr)
                return;
            juce::ValueTree first;
            {
                const juce::ScopedLock lock (searchResultsLock);
                first = self->focused.getChild (0);
                if (property == juce::Identifier ("balance") && first.isValid())
                    first.setProperty ("owned", 1, nullptr);
            }
            if (property == juce::Identifier ("balance"))
                self->layOutIfReady();

            if (property != juce::Identifier ("owned") || ! first.isValid())
                return;
            juce::ValueTree copy;
            {
                const juce::ScopedLock lock (searchResultsLock);
                copy = first.createCopy();
            }
            self->handOwnedRecordOver (copy);
        });
}

void SearchLayout::handOwnedRecordOver (const juce::ValueTree& record)
{
    // The processor's metadata is read from its published copy. A load holds the processor's lock while it waits
    // for the message thread, so the record is handed over only while that lock is free, and tried again later.
    auto* p = processor.get();
    if (p == nullptr)
        return;
    const auto meta = p->getMetaTree();
    if (! meta.hasProperty ("id") || meta.getProperty ("id") != record.getProperty ("id") || p->setPresetMetadata (record, false))
        return;
    juce::Component::SafePointer<SearchLayout> self (this);
    juce::Timer::callAfterDelay (busyFrameMs, [self, record]
                                 {
                                     if (self != nullptr)
                                         self->handOwnedRecordOver (record);
                                 });
}

//==============================================================================
void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (! isSearching() && ! api->isThreadRunning())
        return;
    if (! isTimerRunning())
        startTimer (busyFrameMs);

    const auto a = (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;
    const auto box = searchBox.getBounds();
    juce::Path arc;
    arc.addCentredArc ((float) box.getRight() + 20.0f, (float) box.getCentreY(), 6.0f, 6.0f, 0.0f, a,
                       a + 1.5f * juce::MathConstants<float>::pi, true);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.strokePath (arc, juce::PathStrokeType (2.0f));
}

void SearchLayout::timerCallback()
{
    repaint();
    if (isSearching() || api->isThreadRunning())
        return;

    stopTimer();
    // The search has ended: with nothing to show, the columns say so.
    bool anyPack = false;
    {
        const juce::ScopedLock lock (searchResultsLock);
        anyPack = results.getChildWithName ("packs").getNumChildren() > 0;
    }
    columns.setNoResultsShown (! anyPack);
}

void SearchLayout::resized()
{
    const int width = getWidth();
    const int boxWidth = juce::jmax (140, (int) ((float) (width / 3) * 1.15f));
    int x = width / 2 - (boxWidth + 58) / 2;
    for (auto* button : { &localButton, &onlineButton })
    {
        if (! button->isVisible())
            continue;
        button->setBounds (x, 5, 25, 20);
        x += 29;
    }
    searchBox.setBounds (x, 0, boxWidth, 30);
    columns.setBounds (0, searchBox.getBottom() + 8, width, getHeight() - searchBox.getBottom() - 8);
}
