#include "library/LibraryManager.h"

#include "framework/FileNameHelpers.h"
#include "framework/PlainFileName.h"
#include "library/PackDownloader.h"

// Pack records looked up by name and id and completed from the store, and the handler of the library's web
// replies.

juce::ValueTree LibraryManager::lookUpPackByName (juce::ValueTree parent, const juce::String& packName)
{
    const auto legalName = makeLegalFileName (packName);
    auto node = parent.getChildWithProperty ("name", packName);
    if (! node.isValid())
        node = parent.getChildWithProperty ("name", legalName);
    if (! node.isValid())
    {
        node = juce::ValueTree ("pack");
        node.setProperty ("name", legalName, nullptr);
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
        if (node.isValid())
            return node;
        node = juce::ValueTree ("pack");
        node.setProperty ("id", packId, nullptr);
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
void mergePackInfo (juce::ValueTree parent, const juce::ValueTree& info)
{
    auto node = parent.getChildWithProperty ("id", info.getProperty ("id"));
    if (! node.isValid())
    {
        const auto sameName = parent.getChildWithProperty ("name", info.getProperty ("name"));
        if (sameName.isValid())
            parent.removeChild (sameName, nullptr);
        node = juce::ValueTree ("pack");
        parent.appendChild (node, nullptr);
    }
    node.copyPropertiesFrom (info, nullptr);

    auto presets = node.getOrCreateChildWithName ("presets", nullptr);
    const auto names = info.getChildWithName ("presets");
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

void LibraryManager::clearCheckedServer (juce::ValueTree tree)
{
    tree.removeProperty ("checkedServer", nullptr);
    for (auto child : tree)
        clearCheckedServer (child);
}

//==============================================================================
void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &api)
    {
        const auto replies = api.getResponses();
        const auto base = API_Adaptor::getServiceBase();

        for (int i = replies.size(); --i >= 0;)
        {
            const auto& reply = replies.getReference (i);
            const auto address = reply.url.toString (false);

            if (address.startsWith ("file"))
            {
                handleFileReply (reply);
                api.purgeOldResponses();
            }
            else if (address == base + "clip/get_pack_info/")
            {
                updateAudioPack (reply.tree);
            }
            else if (address == base + "presets/get_pack/")
            {
                if (reply.tree.hasProperty ("plugin"))
                    updatePresetPack (reply.tree.getProperty ("plugin").toString(), reply.tree);
            }
            else if (address == base + "clip/get_audio_info/")
            {
                addClipInfo (reply.tree);
            }
            else if (address == base + "presets/list_packs/")
            {
                // A list whose request named no product is skipped alone.
                const auto names = reply.url.getParameterNames();
                const auto index = names.indexOf ("product");
                const auto product = index >= 0 ? reply.url.getParameterValues()[index] : juce::String();
                if (product.isNotEmpty())
                    for (const auto& pack : reply.tree.getChildWithName ("packs"))
                        updatePresetPack (product, pack);
            }
            else if (address == base + "clip/purchase/")
            {
                if (reply.tree.hasProperty ("clip_id"))
                {
                    auto clip = getClipInfo ((int) reply.tree.getProperty ("clip_id"));
                    const juce::ScopedLock lock (libraryLock);
                    if (clip.isValid())
                        clip.setProperty ("owned", 1, nullptr);
                }
            }
        }
    }
    sendChangeMessage();
}

void LibraryManager::handleFileReply (const API_Adaptor::Response& reply)
{
    if (! juce::File::isAbsolutePath (reply.body))
        return;
    const juce::File file (reply.body);
    if (file.getFileExtension() != ".zip" || ! file.existsAsFile())
        return;

    installPack (file);
    file.deleteFile();
    api.removeResponse (reply);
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
    if (pack.isValid())
        packDownloader->startPack (pack);
}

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
    return (int) packDownloader->currentPack.getProperty ("id", -1) == packId;
}

float LibraryManager::getPackDownloadProgress() const
{
    return packDownloader->progress.load();
}
