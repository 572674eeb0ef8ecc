#include "framework/InternalPlugin.h"

#include "framework/CommonConstants.h"
#include "framework/DisplayMessages.h"
#include "framework/MySharedData.h"
#include "framework/PlaceholderUserEmail.h"
#include "framework/PlainFileName.h"

// The processor's side of its web client: what each stored reply changes (packs, preset metadata, the asset,
// ownership, the user record, downloaded preset files), the requests whose replies come back here, and the
// small operations on the focused processor and the tempo.

namespace
{
// Set by the first processor built while a user is signed in; later processors never fetch the user record.
std::atomic<bool> userIdFetched{false};

bool isReplyOf (const WebClient::Response& reply, const juce::String& serviceBase, const char* path)
{
    return reply.url.toString (false) == serviceBase + path;
}
} // namespace

void InternalPlugin::resetWebStateForTesting()
{
    userIdFetched = false;
    forgetLastRequestedDownload();
}

//==============================================================================
void InternalPlugin::stopReplies()
{
    // A pass that already waits for the lock sees "gone" and returns; clearing the callback waits for the calls
    // in progress.
    {
        const juce::ScopedLock lock (processorLock);
        gone = true;
    }
    api->clearOnResponse();
}

void InternalPlugin::prepareForDeletion()
{
    stopReplies();
    waitForLoadThread();
}

void InternalPlugin::runReplyPass()
{
    // One pass at a time: replies are stored on the connection thread, on download threads and on waiting
    // callers' threads, and every pass edits the same trees. The lock is re-entrant, so a caller that holds
    // it while it waits runs the pass of its own reply.
    juce::String presetToLoad;
    {
        const juce::ScopedLock lock (processorLock);
        if (gone)
            return;

        const auto running = ++runningPasses;
        for (auto most = mostConcurrentPasses.load();
             running > most && !mostConcurrentPasses.compare_exchange_weak (most, running);)
        {
        }
        handleApiResponses();
        --runningPasses;
        std::swap (presetToLoad, presetToLoadAfterPass);
    }

    // A downloaded preset that was waited for loads after the pass: the session load takes the processor lock,
    // and stopping a running one while holding that lock would never end. The destructor waits for this call.
    if (presetToLoad.isNotEmpty())
        loadPresetFromFile (presetToLoad, true);
}

void InternalPlugin::handleApiResponses()
{
    auto stored = api->getResponses();
    const auto serviceBase = api->getServiceAddress();

    for (int i = stored.size(); --i >= 0;)
    {
        const auto reply = stored.getReference (i);
        const auto& tree = reply.tree;

        if (tree.hasProperty ("error_message"))
        {
        }
        else if (reply.url.toString (false).startsWith ("file"))
        {
            handleFinishedDownload (reply);
            onDownloadFinished (reply);
        }
        else if (isReplyOf (reply, serviceBase, "registration/get_user_info/"))
        {
            if (tree.hasProperty ("email"))
                sharedData->setUserData (tree);
        }
        else if (isReplyOf (reply, serviceBase, "presets/get_pack/"))
        {
            // A value tree cannot have an empty type: a pack reply without a name changes nothing.
            const auto name = tree.getProperty ("name").toString();
            if (name.isNotEmpty())
            {
                auto pack = packs.getOrCreateChildWithName (name, nullptr);
                if ((int)tree.getProperty ("id", -1) == -1)
                    pack.setProperty ("id", -1, nullptr);
                else
                    pack.copyPropertiesAndChildrenFrom (tree, nullptr);
                onApiResponse (reply);
            }
        }
        else if (isReplyOf (reply, serviceBase, "presets/get_preset/"))
        {
            const auto record = tree.getChild (0);
            if (!record.isValid() || record.getProperty ("name").toString().isEmpty() || !record.hasProperty ("id"))
                return; // left stored with every older reply
            setPresetMetadata (record, true);
            onApiResponse (reply);
        }
        else if (isReplyOf (reply, serviceBase, "clip/get_audio_info/"))
        {
            if (!tree.isValid())
                return;
            if ((int)tree.getProperty ("id", -1) == getAssetId())
                applyClipInfo (tree, false);
            onApiResponse (reply);
        }
        else if (isReplyOf (reply, serviceBase, "presets/purchase/") || isReplyOf (reply, serviceBase, "clip/purchase/"))
        {
            if (tree.hasProperty ("balance"))
                sharedData->setBalance (tree.getProperty ("balance"));
            if (tree.hasProperty ("clip_id") && (int)tree.getProperty ("clip_id") == getAssetId())
                setAssetOwned (true);
            if (isReplyOf (reply, serviceBase, "presets/purchase/"))
                setOwned (true);
            onApiResponse (reply);
        }
        else if (isReplyOf (reply, serviceBase, "presets/update/") || isReplyOf (reply, serviceBase, "presets/upload_preset/"))
        {
            const auto record = tree.getChild (0);
            if (record.hasProperty ("id"))
            {
                setPresetMetadata (record, true);
                showDisplayMessage ("Preset Saved");
            }
        }

        api->removeResponse (reply);
    }
}

void InternalPlugin::handleFinishedDownload (const WebClient::Response& reply)
{
    juce::File file (reply.body);
    if (!file.hasFileExtension (".fx;.tmp"))
        return;

    juce::String pack;
    if (const auto xml = juce::parseXML (file))
        pack = xml->getStringAttribute ("pack");

    auto name = file.getFileNameWithoutExtension();
    if (name.endsWithIgnoreCase (".fx"))
        name = name.dropLastCharacters (3);

    // The pack is named by the service: only a plain folder name moves the file.
    if (pack.isNotEmpty() && isSinglePathComponent (pack) && isSinglePathComponent (getName()))
    {
        const auto folder = presetsFolder().getChildFile (getName()).getChildFile (pack);
        const auto target = folder.getChildFile (name + ".fx");
        if (target.isAChildOf (presetsFolder()) && folder.createDirectory().wasOk() && file.moveFileTo (target))
            file = target;
    }

    if (getPresetName() == name)
    {
        const auto found = findPresetFile (name);
        if (found.existsAsFile())
        {
            getPresetFile (found);
            sendChangeMessage();
        }
    }
    else if (pendingPresetName == name)
    {
        pendingPresetName.clear();
        if (file.existsAsFile())
            presetToLoadAfterPass = name; // loaded, forced, once the pass has let go of the lock
    }
}

//==============================================================================
void InternalPlugin::loadPresetByName (bool waitForReply)
{
    const auto meta = getMetaTree();
    if (!isMaster || !meta.isValid())
        return;

    const juce::ScopedTryLock lock (processorLock);
    if (!lock.isLocked())
        return;

    if (meta.hasProperty ("id"))
    {
        api->getPreset ((int)meta.getProperty ("id"), waitForReply);
        return;
    }

    auto name = meta.getProperty ("name").toString();
    if (name.isEmpty())
        name = meta.getProperty ("preset_name").toString();
    if (name.isNotEmpty())
        api->getPreset (getName(), name, waitForReply);
}

void InternalPlugin::fetchUserIdOnce()
{
    const auto email = sharedData->getUserEmail();
    if (email == placeholderUserEmail || email.isEmpty() || sharedData->getUserData().hasProperty ("userId"))
        return;
    api->getUserInfo (email, false);
}

void InternalPlugin::startUserIdFetch()
{
    if (sharedData->getUserEmail() != placeholderUserEmail && !userIdFetched.exchange (true))
        fetchUserIdOnce();
}

bool InternalPlugin::isFocused() const
{
    return sharedData->getFocusedProcessor() == this;
}

void InternalPlugin::makeFocused()
{
    if (isFocused())
        return;
    sharedData->setFocusedProcessor (this);
    sendChangeMessage();
}

double InternalPlugin::getBpmOr120 (const juce::AudioPlayHead::PositionInfo& position)
{
    return position.getBpm().orFallback (120.0);
}
