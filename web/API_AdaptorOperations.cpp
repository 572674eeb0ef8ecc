// The requests of the web service: account, purchases, catalogue look-ups and downloads, uploads, the
// update check and the usage and crash reports.
#include "web/API_Adaptor.h"

#include "framework/CommonConstants.h"
#include "framework/FileNameHelpers.h"
#include "framework/PlainFileName.h"
#include "framework/PlaceholderUserEmail.h"
#include "ui/DisplayWindow.h"
#include "web/JsonToJuceReader.h"

namespace
{
// Both flags belong to the process, not to one adaptor: with several adaptors alive, the first
// call to startSession or sendCrashLog wins and later calls on the others do nothing.
std::atomic<bool> sessionReported { false };
std::atomic<bool> crashReported { false };

// Used with retainCharacters, which drops everything outside the list instead of replacing it:
// "Kick#1.wav" goes out as "Kick1.wav". The slash and colon are in the list, so a name holding a
// path keeps its separators.
const juce::String allowedFileNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- .";

juce::String operatingSystemField()
{
    // The suffix tells the width of the operating system, not of this process: a 32-bit build on
    // 64-bit Windows still reports " (64)".
    return juce::SystemStats::getOperatingSystemName()
           + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

// Blocking POST of the request, its reply parsed into a new tree of the given type; the HTTP status (0 without a
// connection) goes to status when it is given.
juce::ValueTree postForTree (const juce::URL& url, int timeoutMs, const juce::Identifier& treeType, int* status = nullptr)
{
    // A ValueTree is a handle to shared data, so parseReply can take it by value and still fill
    // the tree returned here. The tree is valid even when the request failed; callers must look
    // for the properties they need, since isValid() tells them nothing.
    juce::ValueTree tree (treeType);
    // timeoutMs limits the connection attempt only. No overall limit is passed, so post applies
    // requestTimeLimitMs() to the whole exchange.
    const auto reply = API_Adaptor::post (url, timeoutMs);
    if (status != nullptr)
        *status = reply.status;
    API_Adaptor::parseReply (reply, tree);
    return tree;
}

} // namespace

juce::String API_Adaptor::userEmailText()
{
    // A missing property, or a record never set, reads as a void value and so becomes an empty
    // string. Callers treat that as having no email.
    return userData.getProperty ("email").toString();
}

int API_Adaptor::userId()
{
    // -1 means that the record has no "id", which the purchase and upload methods take as not
    // logged in. Keep the default in step with their comparisons.
    return (int) userData.getProperty ("id", -1);
}

void API_Adaptor::resetProcessFlagsForTesting()
{
    sessionReported = false;
    crashReported = false;
}

//==============================================================================
juce::ValueTree API_Adaptor::registerUser (const juce::String& email, const juce::String& userName,
                                           const juce::String& password, int* status)
{
    // Blocks the calling thread, possibly well beyond the 6000 ms given for connecting. The status
    // lets the caller tell an unreachable service (0) from a refused registration, whose error
    // text is in the tree.
    const auto url = endpoint ("customer/register/")
                         .withParameter ("email", email)
                         .withParameter ("password", password)
                         .withParameter ("user_name", userName);
    return postForTree (url, 6000, "response", status);
}

juce::ValueTree API_Adaptor::login (const juce::String& email, const juce::String& password, int* status)
{
    // The reply is just handed back: nothing here writes userData, so later requests keep using
    // the email and id of the old record until the caller replaces it.
    const auto url = endpoint ("customer/login/").withParameter ("email", email).withParameter ("password", password);
    return postForTree (url, 8000, "response", status);
}

juce::ValueTree API_Adaptor::googleLogin (const juce::String& code, const juce::String& redirectAddress)
{
    // No status is passed on here, unlike login, so the caller can judge the outcome only by what
    // the tree contains.
    const auto url = endpoint ("customer/google_login/")
                         .withParameter ("code", code)
                         .withParameter ("redirect_uri", redirectAddress);
    return postForTree (url, 8000, "tree");
}

juce::ValueTree API_Adaptor::getUserInfo (int id, bool waitForReply)
{
    // This also catches the -1 that userId() gives without a signed-in user, so no request is made
    // for it.
    if (id <= 0)
        return {};
    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_id", juce::String (id));
    if (! waitForReply)
    {
        // The invalid tree returned next means no more than "queued", and looks the same as the
        // refusal above. The answer itself has to be picked up from the stored replies.
        addRequest (url, postForm, {});
        return {};
    }
    return postForTree (url, 5000, "userData");
}

juce::ValueTree API_Adaptor::getUserInfo (const juce::String& email, bool waitForReply)
{
    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_email", email);
    if (! waitForReply)
    {
        addRequest (url, postForm, {});
        return {};
    }
    return postForTree (url, 6000, "userData");
}

void API_Adaptor::setUserInfo (const juce::ValueTree& changes)
{
    // Queued: the reply is ignored, and nobody waits for the service to take the change.
    addRequest (userInfoChange (changes), postForm, {});
}

juce::URL API_Adaptor::userInfoChange (const juce::ValueTree& changes)
{
    auto url = endpoint ("registration/set_user_info/").withParameter ("user_email", userEmailText());
    for (int i = 0; i < changes.getNumProperties(); ++i)
    {
        const auto name = changes.getPropertyName (i);
        const auto value = changes.getProperty (name).toString();
        // Empty values are left out, so this request cannot blank a field: changes of name "Ann"
        // and city "" send the name alone. withParameter returns a new URL and leaves the old one
        // as it was, hence the assignment.
        if (value.isNotEmpty())
            url = url.withParameter (name.toString(), value);
    }
    return url;
}

void API_Adaptor::uploadProfileImage (const juce::File& image)
{
    const auto email = userData.hasProperty ("email") ? userEmailText() : juce::String ("none");
    const auto url = endpoint ("registration/upload_profile_image/")
                         .withFileToUpload ("profile_image", image, "image/jpeg")
                         .withParameter ("user_email", email);

    juce::ValueTree tree ("response");
    // An upload needs the long overall limit: under the default one a big image on a slow line
    // could be cut off, and a reply cut off counts as no reply. The tree is filled by this call,
    // so the branches below must come after it.
    if (! parseReply (post (url, 10000, uploadTimeLimitMs), tree))
    {
        showDisplayMessage ("connection error");
        // This is a second blocking POST, so a failed upload holds the caller for longer than the
        // upload itself took.
        sendErrorEmail ("ERROR", "connection error trying to upload preset");
    }
    else if (tree.hasProperty ("errorMessage"))
    {
        const auto text = tree.getProperty ("errorMessage").toString();
        showDisplayMessage (text);
        sendErrorEmail ("ERROR", "connection error " + text);
    }
    else
    {
        showDisplayMessage ("Profile Updated");
    }
}

void API_Adaptor::sendErrorEmail (const juce::String& subject, const juce::String& message)
{
    // Sent at once on the calling thread, not queued, because a static method has no adaptor whose
    // queue it could use. The reply is dropped, so a failure to send goes unnoticed by the caller.
    post (endpoint ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message), 5000);
}

//==============================================================================
void API_Adaptor::purchaseClip (int clipId)
{
    if (clipId == -1)
        return;
    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return;
    }
    // Queued, so unlike the pack and preset purchases this one never reaches completePurchase:
    // whoever picks up the stored reply has to interpret it.
    addRequest (endpoint ("clip/purchase/")
                    .withParameter ("user_id", juce::String (userId()))
                    .withParameter ("clip_id", juce::String (clipId)),
                postForm, {});
}

namespace
{
// What a purchase reply means: true for a purchase made (or, for presets, one already owned).
bool completePurchase (API_Adaptor& adaptor, const API_Adaptor::Response& stored, bool isPreset)
{
    // Works on the record storeResponse returned, not on the list of stored replies, because a
    // handler may already have taken the reply off that list.
    const auto& tree = stored.tree;
    // The presence of "balance" is the sign of success and is tested first. A reply with a non-2xx
    // status cannot pass as a purchase, since storing it keeps nothing but the error text.
    if (tree.hasProperty ("balance"))
    {
        // For a pack the balance serves only as that sign; the user record is left as it is.
        if (isPreset)
        {
            // The signed-in user's record belongs to the message thread, where the account views read it.
            const auto balance = (float) tree.getProperty ("balance");
            // The balance is captured by value because the lambda may run after this function has
            // returned. It touches the static record and not the adaptor, so it does no harm if
            // the adaptor is gone by then.
            const auto update = [balance] { API_Adaptor::userData.setProperty ("balance", balance, nullptr); };
            // On the message thread the record is updated before the message and the change notice
            // below. From another thread the update is posted, and the function may return true
            // before it has been applied.
            if (juce::MessageManager::existsAndIsCurrentThread())
                update();
            else
                juce::MessageManager::callAsync (update);
        }
        showDisplayMessage ("Purchase Complete!");
        adaptor.sendChangeMessage();
        return true;
    }
    if (tree.hasProperty ("error_message"))
    {
        const auto text = tree.getProperty ("error_message").toString();
        // The user already has what was asked for, so this counts as success, with no message and
        // no change notice. The same text for a pack is shown as an error and gives false.
        if (isPreset && text == "Already Owned")
            return true;
        showDisplayMessage (text);
        return false;
    }
    // Reached when the reply has neither property, as when the service was not reached and the
    // body is empty.
    showDisplayMessage ("Purchase Failed!");
    return false;
}
} // namespace

bool API_Adaptor::purchasePack (int packId)
{
    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return false;
    }
    const auto url = endpoint ("presets/purchase_pack/")
                         .withParameter ("user_id", juce::String (userId()))
                         .withParameter ("pack_id", juce::String (packId));
    // Blocks for the reply, since the return value depends on it. The 20000 ms is the connection
    // timeout.
    const auto reply = post (url, 20000);
    // Storing comes first because it turns the JSON into the tree that completePurchase reads; it
    // also leaves the reply where listeners can find it.
    return completePurchase (*this, storeResponse (url, reply.body, reply.status), false);
}

bool API_Adaptor::purchasePreset (int presetId)
{
    if (userId() == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return false;
    }
    const auto url = endpoint ("presets/purchase/")
                         .withParameter ("user_id", juce::String (userId()))
                         .withParameter ("preset_id", juce::String (presetId));
    const auto reply = post (url, 20000);
    return completePurchase (*this, storeResponse (url, reply.body, reply.status), true);
}

//==============================================================================
API_Adaptor::Response API_Adaptor::getClipInfo (int clipId, bool waitForReply, bool owned)
{
    if (clipId <= 0)
        return {};
    auto url = endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));
    // The field is sent only when it is set; its absence stands for "not owned", and no "0" is
    // ever sent.
    if (owned)
        url = url.withParameter ("owned", "1");
    if (userEmailText().isNotEmpty())
        url = url.withParameter ("email", userEmailText());

    if (! waitForReply)
    {
        addRequest (url, postForm, {});
        return {};
    }
    const auto reply = post (url, 3000);
    // The caller gets the record directly and need not search the stored replies, where it may no
    // longer be.
    return storeResponse (url, reply.body, reply.status);
}

juce::ValueTree API_Adaptor::getClipInfoByFilename (const juce::String& fileName, bool waitForReply,
                                                    const juce::String& pack)
{
    if (fileName.isEmpty())
        return {};
    auto url = endpoint ("clip/get_audio_info/");
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    if (userData.hasProperty ("email"))
        url = url.withParameter ("email", userEmailText());
    // The service sees the filtered name, so a caller matching the stored reply by address must
    // build that address with the same filter.
    url = url.withParameter ("filename", fileName.retainCharacters (allowedFileNameCharacters));

    if (! waitForReply)
    {
        addRequest (url, postForm, {});
        return {};
    }
    const auto reply = post (url, 3000);
    auto response = storeResponse (url, reply.body, reply.status);
    // Sent after the reply is stored, so that listeners find it when the message arrives. The tree
    // returned below comes from the local record and stays usable even if a listener removes the
    // stored one.
    sendChangeMessage();
    return response.tree;
}

namespace
{
juce::String linkOf (const juce::ValueTree& tree)
{
    // The full download wins over the preview, and presence decides, not content: with an empty
    // "download_link" the result is empty even if there is a "preview_link".
    if (tree.hasProperty ("download_link"))
        return tree.getProperty ("download_link").toString();
    if (tree.hasProperty ("preview_link"))
        return tree.getProperty ("preview_link").toString();
    return {};
}
} // namespace

void API_Adaptor::downloadClip (int clipId, const juce::String& pack, bool owned)
{
    if (clipId == -1)
        return;
    auto url = endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (userData.hasProperty ("email"))
        url = url.withParameter ("email", userEmailText());
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    if (owned)
        url = url.withParameter ("owned", "1");

    // A download takes two steps: this blocking look-up for the link, then the transfer. The
    // look-up's tree is temporary and is not stored, so listeners see nothing of it. An empty link
    // covers a failed request as well as a clip without links.
    const auto link = linkOf (postForTree (url, 10000, "resp"));
    if (link.isNotEmpty())
        downloadMedia (juce::URL (link));
}

void API_Adaptor::downloadClipByFile (const juce::String& fileName, const juce::String& pack)
{
    if (fileName.isEmpty())
        return;
    auto url = endpoint ("clip/get_audio_info/");
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    // The name goes out unfiltered in a field called "file", whereas getClipInfoByFilename filters
    // it and calls the field "filename". The two requests are not interchangeable.
    url = url.withParameter ("file", fileName);
    if (userEmailText().isNotEmpty())
        url = url.withParameter ("email", userEmailText());

    const auto link = linkOf (postForTree (url, 20000, "resp"));
    if (link.isEmpty())
        return;
    const juce::URL linkUrl (link);
    const auto file = getLocalFileForURL (linkUrl, false);
    // An empty File is taken to mean that the link has no local place, and the download is dropped
    // without a message.
    if (file != juce::File())
        downloadToFile (linkUrl, file.getFullPathName());
}

void API_Adaptor::getClipPackInfo (int packId)
{
    addRequest (endpoint ("clip/get_pack_info/").withParameter ("id", juce::String (packId)), postForm, {});
}

void API_Adaptor::getClipPackInfo (const juce::String& packName)
{
    addRequest (endpoint ("clip/get_pack_info/").withParameter ("name", packName), postForm, {});
}

namespace
{
juce::URL withPresetUserEmail (juce::URL url, const juce::String& email)
{
    // The placeholder counts as no user, just like an empty email: the field is then left out, so
    // the service is not asked about an account that does not exist.
    if (email.isNotEmpty() && email != placeholderUserEmail)
        return url.withParameter ("user_email", email);
    return url;
}
} // namespace

API_Adaptor::Response API_Adaptor::getPreset (int presetId, bool waitForReply)
{
    const auto url = endpoint ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId));
    // sendRequest handles both the waiting and the queued case, so there is no separate branch
    // here as there is in getClipInfo.
    return sendRequest (withPresetUserEmail (url, userEmailText()), waitForReply);
}

API_Adaptor::Response API_Adaptor::getPreset (const juce::String& productName, const juce::String& presetName,
                                              bool waitForReply)
{
    const auto url = endpoint ("presets/get_preset/")
                         .withParameter ("preset_name", presetName)
                         .withParameter ("product_name", productName);
    return sendRequest (withPresetUserEmail (url, userEmailText()), waitForReply);
}

void API_Adaptor::getPresetPack (int packId)
{
    addRequest (endpoint ("presets/get_pack/").withParameter ("id", juce::String (packId)), postForm, {});
}

void API_Adaptor::getPresetPack (const juce::String& productName, const juce::String& packName)
{
    addRequest (endpoint ("presets/get_pack/").withParameter ("product_name", productName).withParameter ("pack_name", packName),
                postForm, {});
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName,
                                  const juce::String& packName)
{
    // Calling an empty std::function throws, so the check is needed while no observer is set.
    if (onPresetDownloadRequested != nullptr)
        onPresetDownloadRequested (presetName, productName, packName);

    // The cleaned name is used both in the request and for the local file, so the two agree.
    const auto name = makeLegalFileName (presetName);
    // The prefix is three characters including the space, and the test is case-sensitive: "QL
    // Piano" becomes "Piano", while "ql Piano" stays. With pack "Grand" and preset "Soft" the
    // target is Piano/Grand/Soft.fx below the presets folder.
    const auto product = productName.startsWith ("QL ") ? productName.substring (3) : productName;
    // The names become folders and a file below the presets folder: each must be one plain name.
    if (! isSinglePathComponent (name + ".fx") || ! isSinglePathComponent (product) || ! isSinglePathComponent (packName))
        return;

    // The pack is not sent to the service; it only chooses the local folder.
    const auto url = endpoint ("presets/download_preset/")
                         .withParameter ("preset_name", name)
                         .withParameter ("product_name", product);
    const auto target = presetsFolder().getChildFile (product).getChildFile (packName).getChildFile (name + ".fx");
    downloadToFile (url, target.getFullPathName());
}

void API_Adaptor::checkForUpdates()
{
    addRequest (endpoint ("updates/get_all_current_versions/").withParameter ("OS", "Windows"), postForm, {});
}

//==============================================================================
juce::ValueTree API_Adaptor::uploadAudioClip (const juce::File& audioFile, const juce::String& pack, bool waitForReply)
{
    // A file of exactly maxAudioUploadBytes still passes. Each refusal gives an invalid tree,
    // which a caller that does not wait also gets for an upload that was queued.
    if (! audioFile.existsAsFile() || audioFile.getSize() > maxAudioUploadBytes || userId() == -1)
        return {};

    auto url = endpoint ("clip/upload_audio/")
                   .withParameter ("user_id", juce::String (userId()))
                   .withParameter ("title", makeLegalFileName (audioFile.getFileNameWithoutExtension()));
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    url = url.withFileToUpload ("audio_file", audioFile, "audio/wav");

    if (! waitForReply)
    {
        // The URL holds the file's path, and the contents are read when the request is sent. The
        // file must therefore stay in place and unchanged until the connection thread has dealt
        // with it.
        addRequest (url, uploadFile, {});
        return {};
    }
    const auto reply = post (url, 40000, uploadTimeLimitMs);
    return storeResponse (url, reply.body, reply.status).tree;
}

void API_Adaptor::setClipThumbnail (int clipId, const juce::File& image, bool waitForReply)
{
    if (! image.existsAsFile() || image.getSize() > maxThumbnailUploadBytes)
        return;
    const auto url = endpoint ("clip/set_audio_thumbnail/")
                         .withParameter ("id", juce::String (clipId))
                         .withFileToUpload ("thumb_file", image, "image/png");
    // Waiting here only delays the caller until the upload has ended: the reply is discarded and
    // no result is returned.
    if (waitForReply)
        post (url, 20000, uploadTimeLimitMs);
    else
        addRequest (url, uploadFile, {});
}

API_Adaptor::Response API_Adaptor::uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile,
                                                 bool waitForReply)
{
    auto url = endpoint ("presets/upload_preset/");
    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto name = preset.getPropertyName (i).toString();
        const auto value = preset.getProperty (preset.getPropertyName (i)).toString();
        // "state" and "owned" are kept out whatever their case, and so are empty values. A preset
        // with name "Soft", Owned 1 and an empty tag sends the name alone.
        if (name.isEmpty() || name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned") || value.isEmpty())
            continue;
        url = url.withParameter (name, value);
    }
    // The loop above covers the preset's own properties, not its children, so the asset's id is
    // added separately. A missing child comes back as an invalid tree, and an id of -1 counts as
    // none.
    const auto asset = preset.getChildWithName ("asset");
    if (asset.isValid() && (int) asset.getProperty ("id", -1) != -1)
        url = url.withParameter ("asset_id", asset.getProperty ("id").toString());
    url = url.withFileToUpload ("preset_file", presetFile, "txt").withParameter ("user_email", userEmailText());
    return sendRequest (url, waitForReply);
}

//==============================================================================
void API_Adaptor::startSession (const juce::String& productName, float version)
{
    // exchange sets the flag and returns its old value in one step, so of two threads starting
    // together just one gets through; a separate test and set could pass both. The flag is set
    // before anything is sent, so a report that fails is not repeated in this process.
    if (sessionReported.exchange (true))
        return;

    auto region = juce::SystemStats::getUserRegion();
    auto language = juce::SystemStats::getDisplayLanguage();
    // The defaults keep the combined field in two parts: with both values empty it reads "US en".
    if (region.isEmpty())
        region = "US";
    if (language.isEmpty())
        language = "en";

    // The version is sent with two decimals, so 1.5 goes out as "1.50".
    addRequest (endpoint ("usage/start_session/")
                    .withParameter ("user_email", userEmailText())
                    .withParameter ("product_name", productName)
                    .withParameter ("version", juce::String (version, 2))
                    .withParameter ("OS", operatingSystemField())
                    .withParameter ("region", region + " " + language),
                postForm, {});
}

void API_Adaptor::sendCrashLog()
{
    if (crashReported.exchange (true))
        return;

    // A crash may be reported before anyone has signed in, so the placeholder fills the field when
    // the record has no email.
    const auto email = userData.hasProperty ("email") ? userEmailText() : juce::String (placeholderUserEmail);
    const auto url = endpoint ("crashlogs/report_crash/")
                         .withParameter ("product_name", "API")
                         .withParameter ("version", "1")
                         .withParameter ("OS", operatingSystemField())
                         .withParameter ("user_email", email);

    // The callback may run after the adaptor has been destroyed, so it holds a weak reference,
    // which then reads as null. The URL is built beforehand and copied in, so the user record is
    // read now and not when the callback runs.
    juce::WeakReference<API_Adaptor> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, url] {
        if (weakThis == nullptr)
            return; // the adaptor is gone: the log stays for the next run
        const auto log = userDataFolder().getChildFile ("crashLog");
        post (url.withFileToUpload ("crash_file", log, "text/plain"), crashLogTimeoutMs, uploadTimeLimitMs);
        log.deleteFile();
    });
}
