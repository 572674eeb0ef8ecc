/*
 * Runs long preset jobs on a background thread: reloading, refreshing and uploading presets,
 * loading a pack named by the web service, and exporting packs as zip files. rescanContent stops a
 * running job, sets the mode and starts the thread, and run picks the job from that mode. The jobs
 * work through the owner's own loaded preset, so they change what the owner has loaded and have to
 * wait until it is idle between steps. Waits poll and end early when the thread is asked to stop,
 * so callers check for that before they go on.
 */
#include "framework/ContentRescanner.h"

#include "framework/CommonConstants.h"
#include "framework/DisplayMessages.h"
#include "framework/PlainFileName.h"
#include "framework/PlugLoadSave.h"

namespace
{
constexpr int ownerPollMs = 30;
constexpr int loadPollMs = 100;
// At 100 ms a poll, a load has about 3.1 s to make the owner busy.
constexpr int maxWaitsForLoadStart = 31;
constexpr int settledPollsNeeded = 25;
constexpr int stopWaitMs = 10000;

juce::File desktop()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

// The file's path below the data root that holds it ("Presets/…", "Downloads/…"), or empty when it lies in none.
juce::String pathBelowDataRoot (const juce::File& file)
{
    if (file.isAChildOf (userDataFolder()))
        return file.getRelativePathFrom (userDataFolder());
    // Tested before the common data folder because the presets folder may be overridden to a place
    // outside it. The folder's real name is replaced by that of the user presets folder, so a file
    // Strings/A in an override folder still becomes Presets/Strings/A.
    if (file.isAChildOf (commonPresetsFolder()))
        return presetsFolder().getFileName() + "/" + file.getRelativePathFrom (commonPresetsFolder());
    if (file.isAChildOf (commonDataFolder()))
        return file.getRelativePathFrom (commonDataFolder());
    return {};
}

// Copies a file to its place below the installer folder; nothing when the place would leave that folder.
bool copyInto (const juce::File& installer, const juce::File& source, const juce::String& relativePath)
{
    if (relativePath.isEmpty())
        return false;
    const auto destination = installer.getChildFile (relativePath);
    // Checked on the resolved path, so a relative path that climbs out with ".." is caught here.
    if (!destination.isAChildOf (installer))
        return false;
    // A file already there counts as success and is not overwritten.
    if (destination.existsAsFile())
        return true;
    return destination.getParentDirectory().createDirectory().wasOk() && source.copyFileTo (destination);
}
} // namespace

//==============================================================================
void InternalPlugin::rescanContent (int mode)
{
    // The scanner is created on the first request and reused afterwards. The cast below relies on
    // this pointer holding nothing but a Preset_Scanner.
    if (contentRescanner == nullptr)
        contentRescanner = std::make_unique<Preset_Scanner> (*this);

    auto& scanner = static_cast<Preset_Scanner&> (*contentRescanner);
    // The old job has to end first: startThread does nothing on a running thread, and run reads
    // the mode only once, at its start.
    if (scanner.isThreadRunning())
        stopThreadCooperatively (scanner, stopWaitMs);

    scanner.mode = mode;
    scanner.startThread (juce::Thread::Priority::low);
}

//==============================================================================
InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin& o)
    : juce::Thread ("QL Content RESCANNER")
    , brokenClipList (desktop().getChildFile ("broken clip list.txt"))
    , packInstallers (desktop().getChildFile ("pack_installers"))
    , owner (o)
    , api (WebClient::Factory::get()->createWebClient())
{
    // Leaves an empty list on the desktop. This happens once per scanner, not once per scan, since
    // rescanContent keeps the scanner.
    brokenClipList.deleteFile();
    if (desktop().createDirectory().wasOk())
        brokenClipList.create();
}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    // The thread uses this object's members, so it must have stopped before they are destroyed.
    stopThreadCooperatively (*this, stopWaitMs);
}

void InternalPlugin::Preset_Scanner::run()
{
    switch (mode.load())
    {
        case 0:
            owner.loadPresetByName (true);
            owner.fetchSampleBank (true);
            break;
        case 1:
            refreshAllPresets();
            break;
        case 2:
            downloadPackPresets();
            break;
        case 3:
            exportPreset (owner.getPresetName());
            break;
        case 4:
            exportAllPacks();
            break;
        default:
            break;
    }
}

// True means the owner was idle at the last look and no stop was requested. No lock is held, so
// the owner can become busy again afterwards. A stop request gives false even when the owner is
// idle.
bool InternalPlugin::Preset_Scanner::waitForOwner (int pollMs)
{
    while (owner.isBusyOrSaving())
    {
        if (threadShouldExit())
            return false;
        wait (pollMs);
    }
    return !threadShouldExit();
}

// Waits in three stages: for the load to begin, for the owner to become idle, and for it to stay
// idle. Every way out clears working, but none reports whether the load succeeded.
void InternalPlugin::Preset_Scanner::waitForLoadToSettle()
{
    // The load must make the owner busy soon; otherwise it is abandoned.
    for (int waits = 0; !owner.isBusyOrSaving(); ++waits)
    {
        if (waits >= maxWaitsForLoadStart || threadShouldExit())
        {
            working = false;
            return;
        }
        wait (loadPollMs);
    }

    if (!waitForOwner (loadPollMs))
    {
        working = false;
        return;
    }

    // Settled once the owner has been idle, with no download running, for 25 polls in a row.
    for (int settled = 0; settled < settledPollsNeeded && !threadShouldExit();)
    {
        wait (loadPollMs);
        if (!owner.isBusyOrSaving() && !owner.getApi().isDownloading ({}))
            ++settled;
        else
            settled = 1;
    }
    working = false;
}

void InternalPlugin::Preset_Scanner::loadPresetAndWait (const juce::String& presetName)
{
    working = true;
    owner.loadPresetFromFile (presetName, false);
    waitForLoadToSettle();
}

void InternalPlugin::Preset_Scanner::savePresetAndUpload (bool upload)
{
    if (upload)
        owner.uploadAsset (true);

    // Held across saving, finding the file and passing on the metadata, so that code taking the
    // same lock cannot switch presets in between.
    const juce::ScopedLock lock (owner.getProcessorLock());
    owner.savePreset();
    const auto file = owner.findUserPresetFile (owner.getPresetName());
    if (upload)
        owner.getApi().uploadPreset (owner.getMetaTree(), file, true);
}

void InternalPlugin::Preset_Scanner::refreshAllPresets()
{
    // A copy, so the loop and its references stay valid if saving changes the owner's list.
    const auto names = owner.presetNames;
    const auto n = names.size();
    juce::String previous;

    for (int i = 0; i < n && !threadShouldExit(); ++i)
    {
        const auto& name = names.getReference (i);
        showDisplayMessage ("REFRESH - " + name + " " + juce::String (100.0 * (i + 1) / n, 1));

        // A name repeated in a row is shown again but refreshed once.
        if (name.isNotEmpty() && name != previous)
        {
            loadPresetAndWait (name);
            // The wait also returns when a stop is requested, perhaps halfway through a load;
            // going on would save and upload that state.
            if (threadShouldExit())
                break;
            owner.loadPresetByName (true);
            owner.fetchSampleBank (true);
            savePresetAndUpload (true);
        }
        previous = name;
    }
}

void InternalPlugin::Preset_Scanner::downloadPackPresets()
{
    const auto pack = owner.getMetaTree().getProperty ("pack").toString();
    const auto url = juce::URL (api->getServiceAddress() + "presets/get_pack/")
                         .withParameter ("product_name", owner.getName())
                         .withParameter ("pack_name", pack);
    const auto reply = api->sendRequest (url, true);
    const auto presets = reply.tree.getChildWithName ("presets");

    // The preset names are the values of the node's properties, not the property names. A reply
    // without a "presets" node gives an invalid tree with no properties, so nothing is loaded.
    for (int i = 0; i < presets.getNumProperties(); ++i)
    {
        const auto name = presets.getProperty (presets.getPropertyName (i)).toString();
        if (!waitForOwner())
            return;
        working = true;
        owner.loadPresetFromFile (name, false);
        waitForLoadToSettle();
        if (!waitForOwner())
            return;
        owner.loadPresetByName (true);
        owner.fetchSampleBank (true);
        if (!waitForOwner())
            return;
    }
}

juce::File InternalPlugin::Preset_Scanner::installerRoot() const
{
    // An owner named "Grand Piano" gets the folder pack_installers/Grand_Piano.
    return packInstallers.getChildFile (owner.getName().replace (" ", "_"));
}

void InternalPlugin::Preset_Scanner::exportPreset (const juce::String& presetName)
{
    auto entry = owner.findPresetInList (presetName);
    const auto asset = entry.getOrCreateChildWithName ("asset", nullptr);
    const auto file = owner.findPresetFile (presetName);
    if (!file.existsAsFile())
        return;

    // Only presets inside a pack folder of a store pack are exported.
    const auto packFolder = file.getParentDirectory().getFileName();
    if (packFolder.isEmpty() || packFolder == "User" || packFolder == owner.getName() ||
        !isSinglePathComponent (packFolder) || !isSinglePathComponent (owner.getName()))
        return;

    const auto installer = installerRoot().getChildFile (packFolder);
    const auto relativePath = pathBelowDataRoot (file);
    const auto destination = installer.getChildFile (relativePath);
    // A preset already exported ends here, before any load or asset copy, so a repeated export
    // only handles presets whose copy is absent.
    if (relativePath.isEmpty() || !destination.isAChildOf (installer) || destination.existsAsFile())
        return;

    // A missing pack property reads as "User", which cannot equal packFolder because that name was
    // ruled out above. The preset is then loaded and its own metadata compared, and only if that
    // disagrees too is the pack rewritten and saved, without an upload.
    const auto entryPack = entry.getProperty ("pack", "User").toString();
    if (entryPack.isEmpty() || entryPack != packFolder)
    {
        loadPresetAndWait (presetName);
        const auto loadedPack = owner.getMetaTree().getProperty ("pack", "User").toString();
        if (loadedPack.isEmpty() || loadedPack != packFolder)
        {
            owner.changePresetMetadata ([&packFolder] (juce::ValueTree& meta) { meta.setProperty ("pack", packFolder, nullptr); });
            savePresetAndUpload (false);
        }
    }

    if (!copyInto (installer, file, relativePath))
        return;

    // The asset goes along when it is on disk; one that is only being fetched now is left out.
    const auto link = asset.getProperty ("download_link").toString();
    if (link.isEmpty())
        return;
    const auto local = owner.getApi().getLocalFileForURL (juce::URL (link), false);
    if (local == juce::File())
        return;
    if (!local.existsAsFile())
        owner.getApi().downloadClip (asset.getProperty ("id", -1), {}, false);
    if (local.existsAsFile())
        copyInto (installer, local, pathBelowDataRoot (local));
}

void InternalPlugin::Preset_Scanner::exportAllPacks()
{
    const auto packs = owner.findPresetsOfPack();
    for (int p = 0; p < packs.getNumChildren() && !threadShouldExit(); ++p)
    {
        const auto pack = packs.getChild (p).getProperty ("name").toString();
        if (pack == "User")
            continue;

        const auto names = owner.getPresetsInPack (pack);
        const auto n = names.size();
        for (int i = 0; i < n && !threadShouldExit(); ++i)
        {
            // Counts finished presets, so it starts at 0.0% and the last of four shows 75.0%.
            showDisplayMessage ("EXPORT - " + pack + " : " + names[i] + " " + juce::String (100.0 * i / n, 1) + "%");
            exportPreset (names[i]);
        }
    }
    zipPackInstallers();
}

void InternalPlugin::Preset_Scanner::zipPackInstallers()
{
    const auto root = installerRoot();
    if (!root.createDirectory().wasOk())
        return;

    // Goes by the folders on disk, so packs exported in earlier runs are zipped again. The zips
    // lie beside the folders and are not picked up, as only directories are listed.
    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
    {
        juce::ZipFile::Builder builder;
        // Entries are named from inside the pack folder, such as Presets/Strings/A, with the
        // forward slashes the zip format requires.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
            builder.addFile (file, 9, file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

        const auto zip = folder.getSiblingFile (folder.getFileName() + ".zip");
        // FileOutputStream appends to an existing file, so an old zip has to go first.
        zip.deleteFile();
        juce::FileOutputStream out (zip, 16384);
        if (out.openedOk())
            builder.writeToStream (out, nullptr);
    }
}
