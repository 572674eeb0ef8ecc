#include "framework/InternalPlugin.h"

#include "framework/MySharedData.h"
#include "framework/ContentLibrary.h"

// The asset of the current preset: the "asset" record inside "meta" that ties the preset to a clip of the web
// store, its link and local file, the merge of clip records from the store, and who owns preset and asset.

namespace
{
juce::ValueTree assetRecordOf (juce::ValueTree meta)
{
    return meta.getOrCreateChildWithName ("asset", nullptr);
}

// The record's link in order of preference, with the retired media folder mapped to the current one.
juce::String assetLinkOf (const juce::ValueTree& asset)
{
    juce::String link;
    for (const auto* key : {"download_link", "audio_link", "preview_link"})
    {
        if (asset.hasProperty (key))
        {
            link = asset.getProperty (key).toString();
            break;
        }
    }
    return link.replace ("/API/Media/5462/", "/API/Media/1/");
}
} // namespace

int InternalPlugin::getAssetId() const
{
    const auto meta = getMetaTree();
    int id = meta.getChildWithName ("asset").getProperty ("id", -1);
    if (id == -1)
        id = meta.getProperty ("asset_id", -1);
    if (id == -1)
        id = meta.getProperty ("asset_clip", -1);
    return id;
}

juce::URL InternalPlugin::getAssetInfo()
{
    const auto link = assetLinkOf (assetRecordOf (getMetaTree()));
    if (link.contains ("audio-market"))
        fetchSampleBank (false);
    return juce::URL (link);
}

juce::File InternalPlugin::getAssetUrl()
{
    const auto link = getAssetInfo();
    if (link.isEmpty())
        return {};
    return api->getLocalFileForURL (link, false);
}

void InternalPlugin::applyClipInfo (const juce::ValueTree& clipInfo, bool force)
{
    const juce::ScopedTryLock lock (processorLock);
    if (!lock.isLocked())
        return;

    if (auto* library = sharedData->getLibrary())
        library->addClipInfo (clipInfo.createCopy());

    if (!clipInfo.hasProperty ("id"))
        return;

    // A store reply arrives on the web client's thread while a load may replace the metadata: the handle taken
    // here keeps the tree this reply edits alive until it is done.
    const auto metaNow = getMetaTree();
    auto asset = assetRecordOf (metaNow);
    const int recordId = clipInfo.getProperty ("id", -1);
    const int currentId = asset.getProperty ("id", -1);
    if (recordId == -1 || (!force && currentId != -1 && currentId != recordId))
        return;

    // The store's "owned" can only add ownership: a record saying false leaves the asset's flag as it was.
    const bool presetOwned = isPresetOwned();
    for (int i = 0; i < clipInfo.getNumProperties(); ++i)
    {
        const auto name = clipInfo.getPropertyName (i);
        const auto& value = clipInfo.getProperty (name);
        if (name.toString().equalsIgnoreCase ("owned"))
        {
            if (presetOwned || (bool)value)
                asset.setProperty ("owned", true, nullptr);
        }
        else
        {
            asset.setProperty (name, value, nullptr);
        }
    }

    // The link as stored; an outdated store link is not asked for again from inside a merge.
    const juce::URL link (assetLinkOf (asset));
    if (!link.isEmpty())
    {
        const auto file = api->getLocalFileForURL (link, false);
        if (file != juce::File() && !file.existsAsFile())
            api->downloadMedia (link);
    }

    sendChangeMessage();
}

void InternalPlugin::fetchSampleBank (bool waitForReply)
{
    if (!meta.isValid())
        return;

    // The record is kept while asking: the reply is matched against its id, and a failed reply leaves it whole.
    if (const auto id = getAssetId(); id != -1)
    {
        assetRecordOf (meta);
        const auto reply = api->getClipInfo (id, waitForReply, isPresetOwned());
        if (waitForReply && (int)reply.tree.getProperty ("id", -1) == id)
            applyClipInfo (reply.tree, false);
    }
    else if (meta.hasProperty ("asset_id"))
    {
        const int assetId = meta.getProperty ("asset_id");
        if (assetId != 0)
            applyClipInfo (api->getClipInfo (assetId, true, false).tree, false);
    }
    else if (meta.hasProperty ("SampleBankName"))
    {
        const auto fileName = meta.getProperty ("SampleBankName").toString() + "_sample.flac";
        applyClipInfo (api->getClipInfoByFilename (fileName, true, {}), false);
    }
}

bool InternalPlugin::isPresetOwned()
{
    const auto meta = getMetaTree();
    const bool dirty = meta.getProperty ("dirty", true);
    const int price = meta.getProperty ("price", 1);
    if (!dirty && price == 0)
        return true;
    if (!dirty && meta.getProperty ("pack").toString() == "Core")
        return true;
    if ((bool)meta.getProperty ("owned", false))
        return true;

    const auto asset = meta.getChildWithName ("asset");
    if ((bool)asset.getProperty ("owned", false))
        return true;
    return (int)asset.getProperty ("producer_id", -11) == sharedData->getUserId();
}

bool InternalPlugin::isAssetOwned()
{
    const auto id = getAssetId();
    if (id == -1)
        return true;

    auto* library = sharedData->getLibrary();
    const bool assetSaysOwned = assetRecordOf (getMetaTree()).getProperty ("owned", false);
    const bool librarySaysOwned = library != nullptr && library->isClipOwned (id);

    if (!assetSaysOwned && !librarySaysOwned)
        return false;
    if (!assetSaysOwned)
        setAssetOwned (true);
    else if (!librarySaysOwned && library != nullptr)
        if (auto clip = library->getClipInfo (id); clip.isValid())
            clip.setProperty ("owned", true, nullptr);
    return true;
}

void InternalPlugin::setAssetOwned (bool owned)
{
    auto asset = assetRecordOf (meta);
    if ((bool)asset.getProperty ("owned", false) != owned)
        asset.setProperty ("owned", owned, nullptr);
}

juce::var InternalPlugin::getPluginVersionInfo()
{
    const auto meta = getMetaTree();
    return meta.getProperty ("plugin_version", 0).toString() + " " +
           meta.getChildWithName ("asset").getProperty ("plugin_version", 0).toString();
}
