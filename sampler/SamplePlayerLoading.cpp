/*
 * Brings audio into a sample player from a file dialog, the library, a finished download or a
 * restored session, and keeps the clip's asset record and metadata in step with it. Loads funnel
 * into loadAudioFile, which asks the clip to read the file and notes the request in expectedLoad.
 * onClipBroadcast matches the finished read against that note, applies the new clip's settings and
 * hands over to onClipLoaded for metadata, bar length and store info. A path that arrives off the
 * message thread waits in pendingLoad, guarded by pendingLoadLock, until loadPendingDownload takes
 * it up.
 */
#include "sampler/SamplePlayer.h"

#include "framework/AudioFormats.h"
#include "framework/CommonConstants.h"
#include "framework/FileNameHelpers.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "library/LibraryManager.h"
#include "ui/Screen.h"
#include "library/PresetBrowserLayout.h"
#include "sampler/ScannerPresetUploader.h"
#include "ui/CustomMenuItem.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

#include <cmath>

// Store replies and the asset of the player's clip. Replies arrive on the thread that stored them; what they
// change in the asset record is acted on by the player's message-thread timer.

void SamplePlayer::onApiResponse (const API_Adaptor::Response& reply)
{
    // The address is compared without its GET parameters, so a reply matches whatever was asked
    // for in the query.
    if (reply.url.toString (false) == API_Adaptor::getServiceBase() + "clip/get_audio_info/" && reply.tree.isValid())
        applyClipInfo (reply.tree, false);
}

void SamplePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);
    // Only the record directly under the player's metadata counts, and only once it has an id: a
    // missing id reads as -1, so a half-filled record raises nothing.
    if (tree.hasType ("asset") && tree.getParent() == meta && (int)tree.getProperty ("id", -1) != -1)
    {
        if (property == juce::Identifier ("owned"))
            fetchFullClipIfOwned();
        // Several property changes before the next check merge into this one flag.
        assetCheckRequest.store (true);
    }
}

// The saved path serves only for its file name: "/old/place/kick.wav" is looked up as "kick.wav",
// so a session from another folder layout still finds its clip.
void SamplePlayer::requestAssetOnRestore (const juce::String& savedPath)
{
    // Never waits: the reply comes back through onApiResponse, and the asset check runs when the record moves.
    if (getAssetId() == -1)
    {
        // Takes the text as it stands; the plain File constructor asserts on a path that is not
        // absolute on this platform.
        const auto name = juce::File::createFileWithoutCheckingPath (normalisePresetPath (savedPath)).getFileName();
        if (name.isNotEmpty())
            getApi().getClipInfoByFilename (name, false, {});
    }
    // Raised even when the id is already known, since then no lookup is sent whose reply could
    // move the record.
    assetCheckRequest.store (true);
}

void SamplePlayer::loadOrDownloadAsset()
{
    // A clip that is already in is never replaced from the store here.
    if (getAssetId() == -1 || hasAudio())
        return;
    if (const auto link = getAssetInfo(); !link.isEmpty())
        loadOrDownload (link);
}

// True means that the link has a local place and a load or download was dealt with; it says
// nothing of whether the audio could be read. False means only that the link was refused.
bool SamplePlayer::loadOrDownload (const juce::URL& link)
{
    // Only a file that the web client places inside its own folders; anything else it refuses.
    const auto local = getApi().getLocalFileForURL (link, false);
    if (local == juce::File())
        return false;
    // A file on its way is written as it arrives: the player waits for its download to report, never loads it half
    // written, and never asks for it twice.
    if (getApi().isDownloading (local.getFullPathName()))
        return true;
    if (local.existsAsFile())
        loadAudioFile (local.getFullPathName());
    else
        getApi().downloadMedia (link);
    return true;
}

// Tries the record's sources from nearest to farthest, and the first usable one decides: an
// existing local file under "audioFile", then "path", then the download link, then the preview
// link. The first link that is not empty ends the search, whatever loadOrDownload returns.
void SamplePlayer::loadLibraryItem (const juce::ValueTree& record)
{
    if (!record.isValid())
        return;
    for (const auto* key : { "audioFile", "path" })
        if (const auto path = record[key].toString(); juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        {
            loadAudioFile (path);
            return;
        }
    // A store link loads its local copy, or downloads it; the finished download reaches onDownloadFinished.
    for (const auto* key : { "download_link", "preview_link" })
        if (const auto link = record[key].toString(); link.isNotEmpty())
        {
            loadOrDownload (juce::URL (link));
            return;
        }
}

void SamplePlayer::fetchFullClipIfOwned()
{
    // Runs after every load through onClipLoaded, so this test is what ends the round once the
    // full clip has taken the preview's place.
    if (!holdsStorePreview())
        return;
    // The framework's own ownership rule: the player's override counts every full-quality clip as owned.
    if (const auto id = getAssetId(); id != -1 && InternalPlugin::isPresetOwned())
        getApi().downloadClip (id, {}, true);
}

void SamplePlayer::uploadAsset (bool)
{
    const juce::File file (getClipPath());
    if (!file.existsAsFile() || !getSharedData()->isLoggedIn())
        return;
    const auto asset = meta.getChildWithName ("asset");
    // An id means that the store knows the clip already.
    if (asset.hasProperty ("id"))
        return;
    {
        // Every save would send the file again until the store answers with an id: once per file and process.
        static juce::SpinLock lock;
        // Shared by all players of the process, hence the lock. The path is entered before the
        // upload starts, so a second save that comes meanwhile is turned away too.
        static juce::StringArray sent;
        const juce::SpinLock::ScopedLockType scoped (lock);
        if (sent.contains (file.getFullPathName()))
            return;
        sent.add (file.getFullPathName());
    }
    // The pack comes from the asset record, else from the clip's metadata, else it is "User".
    auto pack = asset["pack"].toString();
    if (pack.isEmpty())
        pack = meta["pack"].toString();
    if (pack.isEmpty())
        pack = "User";
    getApi().uploadAudioClip (file, pack, false);
}

//==============================================================================
void SamplePlayer::buildLoadMenu (juce::PopupMenu& menu)
{
    makeLoadMenuTarget();
    // The default look and feel may be of another class; the items then get an empty path as their
    // icon.
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    const juce::DrawablePath none;
    const auto icon = [sheet, &none] (StyleIcon StyleSheet::*member) -> const juce::DrawablePath&
    { return sheet != nullptr ? sheet->*member : none; };

    if (auto* library = getSharedData()->getLibraryManager())
    {
        // Samples and tracks are numbered from separate bases, which handleLoadMenuResult
        // subtracts again to get an entry's index. The two methods must change together.
        menu.addSubMenu ("Samples", library->getSamplesByArtist (firstLibraryMenuId, libraryMenuEntries));
        menu.addSubMenu ("Tracks", library->getTracksByArtist (firstTrackMenuId, libraryMenuEntries));
    }
    else
    {
        // Empty submenus keep the menu's layout the same without a library.
        menu.addSubMenu ("Samples", {});
        menu.addSubMenu ("Tracks", {});
    }
    menu.addSeparator();
    const std::pair<int, std::pair<StyleIcon StyleSheet::*, const char*>> items[] = {
        { loadFileMenuId, { &StyleSheet::fileIcon, "Load File" } },
        { scanForAudioMenuId, { &StyleSheet::audioIcon, "Scan for Audio" } },
        { browseOnlineMenuId, { &StyleSheet::browseIcon, "Browse Online" } },
    };
    for (const auto& [id, entry] : items)
        menu.addCustomItem (id, std::make_unique<CustomMenuItem> (icon (entry.first), entry.second, false), nullptr,
                            entry.second);
    if (getSharedData()->isDeveloperAccount())
        menu.addCustomItem (scanAndUploadMenuId,
                            std::make_unique<CustomMenuItem> (icon (&StyleSheet::packIcon), "Scan and Upload Presets", false),
                            nullptr, "Scan and Upload Presets");
}

// Fixed commands are matched first, then the id ranges of the library. The id firstTrackMenuId +
// 3, for example, loads getTrack (3).
void SamplePlayer::handleLoadMenuResult (int result)
{
    // A menu dismissed without a choice reports 0.
    if (result <= 0)
        return;
    switch (result)
    {
        case loadFileMenuId:
            triggerLoadDialog();
            return;
        case scanForAudioMenuId:
            openScanForAudioWindow (getSharedData()->getLibraryManager());
            return;
        case browseOnlineMenuId:
            showInScreen (new PresetBrowserLayout (this), getName() + " Presets");
            return;
        case scanAndUploadMenuId:
            openPresetScanUploader();
            return;
        default:
            break;
    }
    auto* library = getSharedData()->getLibraryManager();
    if (library == nullptr)
        return;
    // The ranges are half open: firstTrackMenuId itself is track 0 and no longer a sample.
    if (result >= firstLibraryMenuId && result < firstTrackMenuId)
        loadLibraryItem (library->getSample (result - firstLibraryMenuId));
    else if (result >= firstTrackMenuId && result < firstFreeMenuId)
        loadLibraryItem (library->getTrack (result - firstTrackMenuId));
}

void SamplePlayer::triggerLoadDialog()
{
    const juce::String title ("Load Audio"), pattern ("*.wav;*.aif;*.aiff;*.mp3");
    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::canSelectDirectories;
    // Held as a member because launchAsync returns at once, and the chooser has to live as long as
    // its dialog.
    loadChooser = std::make_unique<juce::FileChooser> (title, juce::File(), pattern, true);
    if (launchChooserForTesting)
    {
        launchChooserForTesting (title, pattern, flags);
        return;
    }
    // The player may be deleted while the dialog is open, so the callback holds only a weak
    // reference.
    loadChooser->launchAsync (flags,
                              [weak = juce::WeakReference<InternalPlugin> (this)] (const juce::FileChooser& chooser)
                              {
                                  // A cancelled dialog gives an empty File, whose empty path
                                  // loadAudioFile ignores.
                                  if (auto* self = dynamic_cast<SamplePlayer*> (weak.get()))
                                      self->loadAudioFile (chooser.getResult().getFullPathName());
                              });
}

void SamplePlayer::openPresetScanUploader()
{
    // Two tools would drive one player.
    if (scanUploader != nullptr && scanUploader->isThreadRunning())
        return;
    // The assignment destroys any former uploader, whose thread has ended by the test above.
    scanUploader = std::make_unique<ScannerPresetUploader> (*this);
}

void SamplePlayer::onDownloadFinished (const API_Adaptor::Response& reply)
{
    // A finished download is told from other replies by a URL that starts with "file" and a body
    // that is an absolute path.
    if (!reply.url.toString (false).startsWith ("file") || !juce::File::isAbsolutePath (reply.body))
        return;
    // The body names the finished file: only a regular file inside the download or preset folders loads.
    const juce::File file (reply.body);
    const auto inside = [&file] (const juce::File& folder) { return folder != juce::File() && file.isAChildOf (folder); };
    // The folder test looks at the path alone, at any depth, so links are refused: one could lead
    // out of the folder it lies in.
    if (!file.existsAsFile() || file.isSymbolicLink()
        || !(inside (userDownloadsFolder()) || inside (commonDownloadsFolder()) || inside (presetsFolder())
             || inside (commonPresetsFolder())))
        return;
    // Replies arrive on the thread that stored them: the timer loads on the message thread.
    const juce::SpinLock::ScopedLockType lock (pendingLoadLock);
    // There is one slot, shared with loadAudioFile's calls from other threads. A newer path
    // replaces one that still waits.
    pendingLoad = file.getFullPathName();
    pendingIsPreset = file.hasFileExtension (".fx");
}

// Takes the path and its kind together under the lock, then loads with the lock released:
// loadAudioFile may take the same spin lock, which is not re-entrant.
void SamplePlayer::loadPendingDownload()
{
    juce::String path;
    bool preset = false;
    {
        const juce::SpinLock::ScopedLockType lock (pendingLoadLock);
        // The swap with an empty string also empties the slot, so a path is loaded once.
        path.swapWith (pendingLoad);
        preset = pendingIsPreset;
    }
    if (path.isEmpty())
        return;
    if (preset)
        loadPresetFromFile (juce::File (path).getFileNameWithoutExtension());
    else
        loadAudioFile (path);
}

//==============================================================================
namespace
{
// "My Kick-01" keeps "MyKick01". The filter serves both file names and tag keys, which become
// property names.
const char* const nameCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
// Characters kept of one tag value, so that an oversized tag does not swell the metadata.
constexpr int maxTagLength = 1024;

// Keys that file tags never overwrite: they tie the clip to the store and the preset.
bool isProtectedKey (const juce::String& key)
{
    for (const auto* protectedKey : { "owned", "pack", "id", "asset_id", "asset_clip", "name", "product_name", "state" })
        if (key == protectedKey)
            return true;
    return false;
}

bool isRegularLocalFile (const juce::File& file)
{
    return file.existsAsFile() && !file.isSymbolicLink();
}

void showLoadFailed (const juce::String& path)
{
    // Shows only the part after the last slash; a text without one is shown whole.
    showDisplayMessage ("Load Failed: " + path.fromLastOccurrenceOf ("/", false, false));
}
} // namespace

// Asks for a load and returns; the player's settings change only in onClipBroadcast, once the read
// has succeeded. It may be called from any thread.
void SamplePlayer::loadAudioFile (const juce::String& path)
{
    if (path.isEmpty())
        return;
    // Off the message thread the path is only parked, unchecked. The checks below run when the
    // timer brings it back.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        const juce::SpinLock::ScopedLockType lock (pendingLoadLock);
        pendingLoad = path;
        pendingIsPreset = false;
        return;
    }
    if (!juce::File::isAbsolutePath (path))
    {
        showLoadFailed (path);
        return;
    }

    // The same file is not loaded again.
    juce::File file (path);
    if (const auto current = getClipPath(); current.isNotEmpty() && current == file.getFullPathName() && file.existsAsFile())
        return;

    // A store preview gives way to a full-quality file beside it: the last one found in this order.
    ExpectedLoad request;
    // For "kick_p.mp3" this looks for "kick.wav", "kick.aif", "kick.aiff" and "kick.flac" in the
    // same folder. With both the wav and the flac there, the flac is taken.
    if (const auto base = file.getFileNameWithoutExtension(); base.endsWith ("_p"))
        for (const auto* extension : { ".wav", ".aif", ".aiff", ".flac" })
            if (const auto sibling = file.getSiblingFile (base.dropLastCharacters (2) + extension); isRegularLocalFile (sibling))
            {
                file = sibling;
                request.upgrade = true;
            }

    // The name of the clip so far: the metadata's file name, else the one in the asset's link.
    // With neither, nothing counts as changed and the player is not reset.
    auto known = meta.getProperty ("filename").toString();
    if (known.isEmpty())
        known = getAssetUrl().getFileNameWithoutExtension();
    known = known.retainCharacters (nameCharacters);
    // Both sides pass the same filter because readClipMetadata stores the filtered name; "My Kick"
    // would otherwise differ from its own stored "MyKick".
    request.nameChanged = known.isNotEmpty() && known != file.getFileNameWithoutExtension().retainCharacters (nameCharacters);
    request.path = file.getFullPathName();

    // Set before the read, as later steps divide the clip's length by preparedRate to get seconds.
    clip.sampleRate.store ((float)preparedRate);
    if (!clip.loadFile (request.path))
    {
        // Forgets an earlier request too, so its late result is no longer applied.
        expectedLoad = {};
        showLoadFailed (request.path);
        return;
    }
    // Replaces any earlier request, whose result then fails the path comparison in
    // onClipBroadcast.
    expectedLoad = request;
}

void SamplePlayer::onClipBroadcast()
{
    if (clip.loading.load())
        return;
    const auto result = clip.getLastLoadResult();
    // A restored clip or a reload at a new rate keeps what the session saved: only loads asked for here apply.
    if (expectedLoad.path.isEmpty() || result.path != expectedLoad.path)
        return;
    const auto request = expectedLoad;
    // Cleared before anything is applied: a further broadcast of the same result finds no request
    // and changes nothing twice.
    expectedLoad = {};
    if (result.code != AudioClip::LoadCode::ok)
    {
        showLoadFailed (result.path);
        return;
    }

    // The file is in: only now does the player change.
    if (request.nameChanged)
        resetPlayerState();
    // A full-quality file found beside its preview counts as owned.
    if (request.upgrade)
        setOwned (true);
    getEnabledParam().setPlainValue (1.0f);
    getOutputStrip().getPan().setPlainValue (0.0f);
    cues.setDefaultCues();
    getParam (sliceTriggerParam).setPlainValue (0.0f);
    // Must be stored before onClipLoaded, which derives the bars, the duration-based sync choice
    // and the tempo from the new clip.
    clipLength.store (clip.getNumSamples());
    onClipLoaded (true);
}

// Takes the clip as one bar of four beats, then doubles or halves tempo and bars together until
// the tempo lies between 80 and 180. A clip of 8 seconds starts at 30 BPM, goes to 60 and 120, and
// gives 4 bars; one of 0.5 seconds goes from 480 to 120 and gives 0.25.
float SamplePlayer::guessBars (double seconds)
{
    // Written as a negation so that NaN is rejected along with zero and negative lengths.
    if (!(seconds > 0.0) || !std::isfinite (seconds))
        return 1.0f;
    auto bpm = 240.0 / seconds;
    auto bars = 1.0;
    while (bpm < 80.0)
    {
        bpm *= 2.0;
        bars *= 2.0;
    }
    while (bpm > 180.0)
    {
        bpm *= 0.5;
        bars *= 0.5;
    }
    return (float)bars;
}

// With fromLoad false, the measure length, loop points and sync lock stay as they are; metadata,
// library info and play mode are brought up to date either way.
void SamplePlayer::onClipLoaded (bool fromLoad)
{
    const juce::File file (getClipPath());
    if (!isReady() || liveRecording.load() || !file.existsAsFile())
        return;
    readClipMetadata();

    const auto rate = (int)preparedRate;
    if (fromLoad && playMode.load() == 0 && rate > 0)
    {
        // Only loop mode needs a bar count. 96000 samples at 48000 Hz last 2 seconds, which is 120
        // BPM and 1 bar, looped over the whole clip.
        getParam (measureLengthParam).setPlainValue (guessBars ((double)clipLength.load() / (double)rate));
        loopIn->setPlainValue (0.0f);
        loopOut->setPlainValue (1.0f);
    }

    // Comes after the file's tags are read, so that the library's record is applied on top of
    // them.
    if (auto* library = getSharedData()->getLibraryManager())
        if (auto record = library->findItemByPath (file.getFullPathName()); record.isValid())
            applyClipInfo (record, false);
    if (fromLoad)
    {
        requestClipInfo();
        // A long clip starts free of tempo sync and a loop starts locked to it; other clips keep
        // the setting they have.
        if (isLongClip())
            getParam (syncLockParam).setPlainValue (0.0f);
        else if (playMode.load() == 0)
            getParam (syncLockParam).setPlainValue (1.0f);
    }
    updatePlayMode();
    fetchFullClipIfOwned();
    sendChangeMessage();
}

// The id is the surer key; the file name serves clips that have none yet.
void SamplePlayer::requestClipInfo()
{
    if (const auto id = getAssetId(); id != -1)
        getApi().getClipInfo (id, false, isPresetOwned());
    else if (const auto path = getClipPath(); path.isNotEmpty())
        getApi().getClipInfoByFilename (juce::File (path).getFileName(), false, {});
}

// Opens the file with a reader of its own, independent of the samples in the clip. A file that no
// format can read leaves the metadata as it was.
void SamplePlayer::readClipMetadata()
{
    const juce::File file (getClipPath());
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return;

    const auto name = file.getFileNameWithoutExtension().retainCharacters (nameCharacters);
    // These stand when the file has no tags at all. With tags present, a missing artist or album
    // becomes "unknown" instead.
    juce::String title = name, artist = "Unknown", album;
    const auto& tags = reader->metadataValues;
    // Filled aside and published whole: views read the metadata while this runs on the load thread.
    auto meta = getMetaTree().createCopy();
    const auto tag = [&tags] (const char* key, const juce::String& fallback)
    { return tags.containsKey (key) ? tags[key].substring (0, maxTagLength) : fallback; };
    if (tags.size() > 0)
    {
        title = tag ("TIT2", name);
        artist = tag ("TPE1", "unknown");
        album = tag ("TALB", "unknown");
        for (const auto& key : tags.getAllKeys())
        {
            const auto filtered = key.retainCharacters (nameCharacters);
            // Tested after filtering, because the filtered key is what gets written: a tag "i.d"
            // would land on "id".
            if (filtered.isNotEmpty() && !isProtectedKey (filtered))
                meta.setProperty (filtered, tags[key].substring (0, maxTagLength), nullptr);
        }
    }

    // Written to the local copy, which hides the member of the same name, and after the tag loop,
    // so that a tag called "path" or "title" cannot replace these values.
    meta.setProperty ("filename", name, nullptr);
    meta.setProperty ("path", file.getFullPathName(), nullptr);
    meta.setProperty ("title", title, nullptr);
    meta.setProperty ("artist", artist, nullptr);
    meta.setProperty ("album", album, nullptr);
    // Seconds of the file at its own rate, whatever rate the player runs at.
    const auto seconds = reader->sampleRate > 0.0 ? (double)reader->lengthInSamples / reader->sampleRate : 0.0;
    meta.setProperty ("duration", seconds, nullptr);
    meta.setProperty ("length", seconds, nullptr);
    // Loop points of the file are taken only if neither the earlier metadata nor a tag has set
    // "loop_start".
    if (tags.containsKey ("Loop0Start") && !meta.hasProperty ("loop_start"))
    {
        meta.setProperty ("loop_start", tags["Loop0Start"].substring (0, maxTagLength), nullptr);
        meta.setProperty ("loop_end", tag ("Loop0End", {}), nullptr);
    }
    // Unlike the duration above, this counts the clip's samples at the player's rate, so both
    // arguments must belong to the same load.
    const auto tempo = estimateClipTempo (clipLength.load(), preparedRate);
    meta.setProperty ("bpm", tempo, nullptr);
    meta.setProperty ("tempo", tempo, nullptr);
    publishMetaTree (std::move (meta));
}
