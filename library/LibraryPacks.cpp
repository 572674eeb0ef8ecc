/*
 * Finds or creates pack records, asks the store to complete them, and merges its replies into the
 * library. A look-up returns a node at once, possibly with little more than a name or an id, and
 * queues a request on api; the answer comes back later through changeListenerCallback, which
 * passes it to the update methods. The "checkedServer" mark limits repeated requests for one
 * record. Requests are queued after libraryLock is released, while the trees are changed under it.
 * The last part starts, stops and queries pack downloads.
 */
#include "library/LibraryManager.h"

#include "framework/FileNameHelpers.h"
#include "framework/PlainFileName.h"
#include "library/PackDownloader.h"

#include <functional>
#include <map>

// Pack records looked up by name and id and completed from the store, and the handler of the library's web
// replies.

juce::ValueTree LibraryManager::lookUpPackByName (juce::ValueTree parent, const juce::String& packName)
{
    // The caller holds libraryLock. Records are kept under the legal form of the name, but the
    // given form is tried first, and a record found under it is renamed below.
    const auto legalName = makeLegalFileName (packName);
    auto node = parent.getChildWithProperty ("name", packName);
    if (! node.isValid())
        node = parent.getChildWithProperty ("name", legalName);
    if (! node.isValid())
    {
        node = juce::ValueTree ("pack");
        node.setProperty ("name", legalName, nullptr);
        // Until the index has loaded, a new node stays outside the tree: the caller gets a usable
        // record, but the next call will not find it.
        if (loaded)
            parent.appendChild (node, nullptr);
    }
    if (packName != legalName)
        node.setProperty ("name", legalName, nullptr);
    return node;
}

juce::ValueTree LibraryManager::getPack (const juce::String& processorName, const juce::String& packName)
{
    if (processorName == "Sample Player")
        return getAudioPack (packName);
    if (processorName.isEmpty())
        return {};

    juce::ValueTree node;
    bool ask = false;
    {
        const juce::ScopedLock lock (libraryLock);
        node = lookUpPackByName (packsTree.getOrCreateChildWithName (processorName, nullptr), packName);
        // Only a record with neither an id nor the mark leads to a request. The mark is set under
        // the same lock as the test, so two threads that find the same record cannot both ask.
        ask = ! node.hasProperty ("id") && ! node.hasProperty ("checkedServer");
        if (ask)
            node.setProperty ("checkedServer", true, nullptr);
    }
    if (ask)
        api.getPresetPack (processorName, packName);
    return node;
}

juce::ValueTree LibraryManager::getAudioPack (const juce::String& packName)
{
    juce::ValueTree node;
    bool ask = false;
    {
        const juce::ScopedLock lock (libraryLock);
        node = lookUpPackByName (audioPacksTree, packName);
        // Same rule as in getPack, but audio packs form one flat list with no level per processor.
        ask = ! node.hasProperty ("id") && ! node.hasProperty ("checkedServer");
        if (ask)
            node.setProperty ("checkedServer", true, nullptr);
    }
    if (ask)
        api.getClipPackInfo (packName);
    return node;
}

juce::ValueTree LibraryManager::getAudioPackById (int packId)
{
    juce::ValueTree node;
    {
        const juce::ScopedLock lock (libraryLock);
        node = audioPacksTree.getChildWithProperty ("id", packId);
        // A known record is returned without a request, whatever its mark says.
        if (node.isValid())
            return node;
        node = juce::ValueTree ("pack");
        node.setProperty ("id", packId, nullptr);
        // The new record is marked at once because the request follows below. The reply is matched
        // by id, so once the index has loaded it fills in this very node, and the handle returned
        // here shows the result.
        node.setProperty ("checkedServer", true, nullptr);
        if (loaded)
            audioPacksTree.appendChild (node, nullptr);
    }
    api.getClipPackInfo (packId);
    return node;
}

juce::ValueTree LibraryManager::getPackById (const juce::String& processorName, int packId)
{
    if (processorName == "Sample Player")
        return getAudioPackById (packId);
    if (processorName.isEmpty())
        return {};

    juce::ValueTree node;
    bool ask = false;
    {
        const juce::ScopedLock lock (libraryLock);
        auto parent = packsTree.getOrCreateChildWithName (processorName, nullptr);
        node = parent.getChildWithProperty ("id", packId);
        // Unlike getPack, this also asks about a record that has an id, once, as long as it lacks
        // the mark. An invalid node has no properties, so a missing record takes this branch too
        // and is created first. For packId -1 nothing is created or asked, and the result is
        // invalid unless a record carries that id.
        if (packId != -1 && ! node.hasProperty ("checkedServer"))
        {
            if (! node.isValid())
            {
                node = juce::ValueTree ("pack");
                node.setProperty ("id", packId, nullptr);
                parent.appendChild (node, nullptr);
            }
            node.setProperty ("checkedServer", true, nullptr);
            ask = true;
        }
    }
    if (ask)
        api.getPresetPack (packId);
    return node;
}

namespace
{
// Merges one store record into the children of parent; the caller holds libraryLock. The id
// decides which node is meant, and the name counts only when the id is unknown.
void mergePackInfo (juce::ValueTree parent, const juce::ValueTree& info)
{
    auto node = parent.getChildWithProperty ("id", info.getProperty ("id"));
    if (! node.isValid())
    {
        const auto sameName = parent.getChildWithProperty ("name", info.getProperty ("name"));
        // A record known by name alone gives way to a new one, together with its preset list.
        // Handles to the old node stay valid but no longer belong to the library.
        if (sameName.isValid())
            parent.removeChild (sameName, nullptr);
        node = juce::ValueTree ("pack");
        parent.appendChild (node, nullptr);
    }
    // Whether the store was asked about this pack is the library's own note, not the store's: a reply keeps it.
    const bool checked = node.hasProperty ("checkedServer");
    // copyPropertiesFrom also removes properties that info lacks, which is why the mark has to be
    // put back. It leaves the children alone, so the preset list survives.
    node.copyPropertiesFrom (info, nullptr);
    if (checked)
        node.setProperty ("checkedServer", true, nullptr);

    auto presets = node.getOrCreateChildWithName ("presets", nullptr);
    const auto names = info.getChildWithName ("presets");
    // The names are the property values; the property names are not used. Presets are added but
    // not removed: with "Pad" in the list and a reply holding "Pad" and "Lead", only "Lead" is
    // appended. A reply without a "presets" child has no properties to walk.
    for (int i = 0; i < names.getNumProperties(); ++i)
    {
        const auto name = names.getProperty (names.getPropertyName (i)).toString();
        if (! presets.getChildWithProperty ("name", name).isValid())
        {
            juce::ValueTree preset ("preset");
            preset.setProperty ("name", name, nullptr);
            presets.appendChild (preset, nullptr);
        }
    }
}
} // namespace

void LibraryManager::updatePresetPack (const juce::String& processorName, juce::ValueTree info)
{
    if (processorName == "Sample Player")
        return updateAudioPack (info);
    // Server text becomes a tree type only when it is one plain name.
    if (! isSinglePathComponent (processorName) || ! info.hasProperty ("id") || ! info.hasProperty ("name"))
        return;

    const juce::ScopedLock lock (libraryLock);
    mergePackInfo (packsTree.getOrCreateChildWithName (processorName, nullptr), info);
}

void LibraryManager::updateAudioPack (juce::ValueTree info)
{
    if (! info.hasProperty ("id") || ! info.hasProperty ("name"))
        return;

    const juce::ScopedLock lock (libraryLock);
    mergePackInfo (audioPacksTree, info);
}

// Walks the whole subtree, so it can start at a category and reach the packs below each processor.
// It takes no lock itself; finishLoading holds libraryLock around it.
void LibraryManager::clearCheckedServer (juce::ValueTree tree)
{
    tree.removeProperty ("checkedServer", nullptr);
    for (auto child : tree)
        clearCheckedServer (child);
}

//==============================================================================
namespace
{
// Copies of the parts of the library a pass over the web replies may touch, taken before the first touch, so
// the pass can tell whether the replies changed anything. Stored replies are handled again on every change of
// the client, so most passes change nothing.
class ReplyPassWatch
{
public:
    explicit ReplyPassWatch (juce::CriticalSection& l) : lock (l) {}

    // Watches the node `find` returns (an invalid one when it does not exist yet) under a key.
    void watch (const juce::String& key, std::function<juce::ValueTree()> find)
    {
        // The first copy has to stay: a second reply about the same record would otherwise take
        // the already changed state as its starting point.
        if (watched.count (key) > 0)
            return;
        const juce::ScopedLock sl (lock);
        const auto node = find();
        // A deep copy is needed because a plain ValueTree handle shares its node and would change
        // along with it. find is kept as well and run again at the end, since a merge may have
        // created the node.
        watched.emplace (key, Entry { find, node.isValid() ? node.createCopy() : juce::ValueTree() });
    }

    void markChanged() noexcept { changed = true; }

    bool anyChanged() const
    {
        if (changed)
            return true;
        const juce::ScopedLock sl (lock);
        for (const auto& [key, entry] : watched)
        {
            const auto now = entry.find();
            // A node that appeared or vanished counts as a change; one that is missing both times
            // does not.
            if (now.isValid() != entry.before.isValid() || (now.isValid() && ! now.isEquivalentTo (entry.before)))
                return true;
        }
        return false;
    }

private:
    struct Entry
    {
        std::function<juce::ValueTree()> find;
        juce::ValueTree before;
    };
    juce::CriticalSection& lock;
    std::map<juce::String, Entry> watched;
    bool changed = false;
};
} // namespace

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Changes from any other broadcaster are passed on to this manager's listeners as they are.
    if (source != &api)
    {
        sendChangeMessage();
        return;
    }

    // Listeners hear of the replies only when they changed the library: an open browser searches it again on
    // every change message.
    ReplyPassWatch watch (libraryLock);
    const auto watchAudioPacks = [&] { watch.watch ("audio packs", [this] { return audioPacksTree; }); };
    const auto watchPresetPacks = [&] (const juce::String& processorName)
    {
        // updatePresetPack sends this processor's packs to the audio packs, so both routes share
        // one key and one copy.
        if (processorName == "Sample Player")
            return watchAudioPacks();
        watch.watch ("packs/" + processorName, [this, processorName] { return packsTree.getChildWithName (processorName); });
    };
    const auto watchClip = [&] (const juce::var& id)
    {
        watch.watch ("clip/" + id.toString(), [this, id] { return samplesTree.getChildWithProperty ("id", id); });
    };

    // The loop walks its own copy of the list, so removing or purging stored replies on the way
    // does not shift its indexes.
    const auto replies = api.getResponses();
    const auto base = API_Adaptor::getServiceBase();

    // Oldest first, so that a newer reply wins over an older one about the same record (a purchase over an
    // earlier record of the clip).
    for (int i = 0; i < replies.size(); ++i)
    {
        const auto& reply = replies.getReference (i);
        // The address is taken without its parameters, so it can be compared with the bare service
        // paths below.
        const auto address = reply.url.toString (false);

        if (address.startsWith ("file"))
        {
            if (handleFileReply (reply))
                watch.markChanged();
            api.purgeOldResponses();
        }
        else if (address == base + "clip/get_pack_info/")
        {
            // In each branch the watch comes before the update; the other way round, the copy
            // would already hold the change.
            watchAudioPacks();
            updateAudioPack (reply.tree);
        }
        else if (address == base + "presets/get_pack/")
        {
            if (reply.tree.hasProperty ("plugin"))
            {
                const auto plugin = reply.tree.getProperty ("plugin").toString();
                watchPresetPacks (plugin);
                updatePresetPack (plugin, reply.tree);
            }
        }
        else if (address == base + "clip/get_audio_info/")
        {
            // A reply without an id gives -1 here, and addClipInfo then ignores it.
            watchClip (reply.tree.getProperty ("id", -1));
            addClipInfo (reply.tree);
        }
        else if (address == base + "presets/list_packs/")
        {
            // A list whose request named no product is skipped alone.
            const auto names = reply.url.getParameterNames();
            const auto index = names.indexOf ("product");
            const auto product = index >= 0 ? reply.url.getParameterValues()[index] : juce::String();
            if (product.isNotEmpty())
            {
                watchPresetPacks (product);
                for (const auto& pack : reply.tree.getChildWithName ("packs"))
                    updatePresetPack (product, pack);
            }
        }
        else if (address == base + "clip/purchase/")
        {
            if (reply.tree.hasProperty ("clip_id"))
            {
                watchClip (reply.tree.getProperty ("clip_id"));
                // For a clip not in the library, getClipInfo queues a look-up and returns an
                // invalid tree, so nothing is marked as owned in this pass.
                auto clip = getClipInfo ((int) reply.tree.getProperty ("clip_id"));
                const juce::ScopedLock lock (libraryLock);
                if (clip.isValid())
                    clip.setProperty ("owned", 1, nullptr);
            }
        }
    }

    // Only the state at the end counts. If a stored clip record resets "owned" and the stored
    // purchase after it sets it again, the clip ends as it began and no message goes out.
    if (watch.anyChanged())
        sendChangeMessage();
}

bool LibraryManager::handleFileReply (const API_Adaptor::Response& reply)
{
    // For these replies the body is expected to be the path of a downloaded file. A relative path
    // is turned away before a juce::File is made from it, since that class expects absolute ones.
    if (! juce::File::isAbsolutePath (reply.body))
        return false;
    const juce::File file (reply.body);
    if (file.getFileExtension() != ".zip" || ! file.existsAsFile())
        return false;

    // The result of installPack is not looked at: the archive and the stored reply go either way,
    // so one download is handled once.
    installPack (file);
    file.deleteFile();
    api.removeResponse (reply);
    return true;
}

void LibraryManager::downloadFromURL (const juce::URL& url)
{
    if (juce::URL::isProbablyAWebsiteURL (url.toString (false)))
        api.downloadMedia (url);
}

//==============================================================================
void LibraryManager::downloadPack (const juce::String& processorName, int packId)
{
    // A run that has not ended within the wait keeps its pack: starting the thread again would hand it a
    // new pack in the middle of the old one.
    cancelPackDownload();
    if (packDownloader->isThreadRunning() || processorName.isEmpty())
        return;

    auto pack = getPackById (processorName, packId);
    juce::String name;
    {
        const juce::ScopedLock lock (libraryLock);
        name = pack.getProperty ("name").toString();
    }
    api.getPresetPack (processorName, name);
    // The pack is invalid for an empty result of getPackById, as with id -1 and no such record;
    // nothing is started then.
    if (pack.isValid())
        packDownloader->startPack (pack);
}

// May return while the thread is still running, because the wait is limited to stopWaitMs. Callers
// that need it ended have to check, as downloadPack does.
void LibraryManager::cancelPackDownload()
{
    if (packDownloader->isThreadRunning())
        packDownloader->stop (PackDownloader::stopWaitMs);
}

bool LibraryManager::isDownloadingPack (int packId)
{
    if (! packDownloader->isThreadRunning())
        return false;
    const juce::ScopedLock lock (libraryLock);
    // A pack without an id reads as -1, so a packId of -1 would match it.
    return (int) packDownloader->currentPack.getProperty ("id", -1) == packId;
}

float LibraryManager::getPackDownloadProgress() const
{
    // A single load() without libraryLock, so polling the progress does not wait for a thread
    // working on the trees.
    return packDownloader->progress.load();
}
