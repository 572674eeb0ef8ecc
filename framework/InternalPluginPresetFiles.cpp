#include "framework/InternalPlugin.h"

#include "framework/CommonConstants.h"
#include "framework/FileNameHelpers.h"
#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"
#include "framework/PresetFile.h"
#include "framework/TreeHandle.h"
#include "framework/ContentLibrary.h"

#include <utility>

// Preset files of a processor: saving the current preset, finding a preset's file by name, loading it (asking
// the store for it when it is missing or outdated), deleting it, and the metadata of the current preset.

namespace
{
// The name of the preset whose download was asked for last, shared by every processor of the process.
struct LastRequestedDownload
{
    juce::CriticalSection lock;
    juce::String name;
};

LastRequestedDownload& lastRequestedDownload()
{
    static LastRequestedDownload last;
    return last;
}

// Sets the thread-local master reference for the length of a scope and puts the previous one back.
class ScopedThreadMaster
{
public:
    explicit ScopedThreadMaster (InternalPlugin* processor)
        : previous (InternalPlugin::threadMasterReference())
    {
        InternalPlugin::threadMasterReference() = processor;
    }
    ~ScopedThreadMaster() { InternalPlugin::threadMasterReference() = previous; }

private:
    juce::WeakReference<InternalPlugin> previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedThreadMaster)
};
} // namespace

void InternalPlugin::changePresetMetadata (const std::function<void (juce::ValueTree&)>& change)
{
    const juce::ScopedLock lock (processorLock);
    auto edited = getMetaTree().createCopy();
    if (change)
        change (edited);
    publishMetaTree (std::move (edited));
}

juce::File InternalPlugin::savePreset (const std::function<void (juce::ValueTree&)>& change)
{
    if (isBusy())
        return {};

    const juce::ScopedLock lock (processorLock);

    // The metadata is changed on a copy, made complete, and only then published: readers on other threads
    // (views, the host, the web client) never see it half-written. A save that writes nothing puts the previous
    // metadata back.
    const auto previous = getMetaTree();
    auto edited = previous.createCopy();
    if (change)
        change (edited);
    edited.setProperty ("product_name", getName(), nullptr);
    edited.setProperty ("product_version", juce::String (getVersion(), 2), nullptr);
    edited.getOrCreateChildWithName ("asset", nullptr);

    juce::ValueTree preset ("Preset");
    preset.appendChild (edited.getChildWithName ("asset").createCopy(), nullptr);

    for (int i = 0; i < edited.getNumProperties(); ++i)
    {
        const auto key = edited.getPropertyName (i);
        const auto& value = edited.getProperty (key);
        if (key != juce::Identifier ("owned") && key != juce::Identifier ("state") && ! value.isObject())
            preset.setProperty (key, value, nullptr);
    }

    const auto target = getPresetSaveTarget (preset);
    if (target == juce::File())
        return {};

    // The session names the preset it is saved as.
    publishMetaTree (edited);
    addSessionToState (preset);

    const auto name = target.getFileNameWithoutExtension();
    const auto pack = target.getParentDirectory().getFileName();
    preset.setProperty ("preset_name", name, nullptr);

    const auto written = PresetFile::writePresetIntoFolder (preset, presetsFolder().getChildFile (getName()), pack, name);
    if (written == juce::File())
    {
        publishMetaTree (previous);
        return {};
    }

    publishSessionTrees ({}, getStateTree().createCopy());
    sendChangeMessage();
    return written;
}

juce::File InternalPlugin::getPresetSaveTarget (const juce::ValueTree& metadata)
{
    auto name = metadata.getProperty ("name").toString();
    if (name.isEmpty())
        name = metadata.getProperty ("preset_name").toString();
    // A name that would make a hidden file ("..", ".x") is no preset name.
    if (name.isEmpty() || name.startsWithChar ('.'))
        return {};

    juce::String pack = PresetFile::userPack;
    if (sharedData->isDeveloperAccount())
        pack = metadata.getProperty ("pack", PresetFile::developerDefaultPack).toString();

    // Names come from blobs, preset files, store records and the user's typing: each must stay one part of
    // the path.
    return PresetFile::childInside (presetsFolder(), { getName(), pack, name + PresetFile::extension });
}

void InternalPlugin::loadPresetFromFile (const juce::String& presetName, bool force)
{
    const ScopedThreadMaster threadMaster (this);
    presetRequested = true;

    const auto name = normalisePresetName (presetName);
    const auto file = findPresetFile (getName(), name);

    if (! force && getPresetName().equalsIgnoreCase (name))
        return;

    // The settings pass is never waited for here: the preset loads once it is over.
    {
        const juce::ScopedLock lock (afterSettingsPass.lock);
        if (settingsPassRunning.load())
        {
            afterSettingsPass.preset = presetName;
            afterSettingsPass.forced = force;
            afterSettingsPass.stateRequestsThen = stateRequests.load();
            return;
        }
    }

    if (isBusy())
        loadSave->endRunningJob (6000);

    if (force)
    {
        auto& last = lastRequestedDownload();
        const juce::ScopedLock lock (last.lock);
        last.name.clear();
    }

    pendingPresetName = name;

    if (file != juce::File() && api->isDownloading (file.getFullPathName()))
        return;

    if (! file.existsAsFile())
    {
        requestPresetDownload (name);
        return;
    }

    auto preset = loadPresetTree (file);
    if (! preset.isValid())
        return;

    // A file without a version is always asked for again.
    const auto fileVersion = preset.hasProperty ("product_version")
                                 ? preset.getProperty ("product_version").toString().getDoubleValue()
                                 : -1.0;
    double libraryVersion = 0.0;
    if (auto* library = sharedData->getLibrary())
    {
        const auto record = library->findPreset (getName(), name);
        if (record.hasProperty ("product_version"))
            libraryVersion = record.getProperty ("product_version").toString().getDoubleValue();
    }
    if (fileVersion < libraryVersion)
        requestPresetDownload (name);

    copyMetaFromState (preset);
    setPresetMetadata (preset, false);
    LoadStateNode (preset);
    preset.removeProperty ("state", nullptr);

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

void InternalPlugin::loadPresetAt (int index)
{
    loadPresetFromFile (getPresetList()[index], false);
}

void InternalPlugin::refreshPresetName()
{
    const auto name = getPresetName();
    if (name.isEmpty())
        return;

    // Deleting is only safe when the preset can come back: from the store (it has an id) or from another copy.
    bool hasStoreId = (int)meta.getProperty ("id", -1) != -1;
    {
        const auto wanted = normalisePresetName (name);
        for (const auto& entry : presets)
            if (entry.getProperty ("name").toString().equalsIgnoreCase (wanted) && (int)entry.getProperty ("id", -1) != -1)
                hasStoreId = true;
    }

    const auto file = findPresetFile (getName(), name);
    int copies = 0;
    for (const auto& root : { presetsFolder(), commonPresetsFolder() })
        copies += PresetFile::findFilesNamed (PresetFile::childInside (root, { getName() }), normalisePresetName (name)).size();
    const bool otherCopyRemains = copies > (file.existsAsFile() ? 1 : 0);

    if (hasStoreId || otherCopyRemains)
    {
        deletePreset (name);
        resetPresetTrees();
    }

    loadPresetFromFile (name, true);
}

void InternalPlugin::deletePreset (const juce::String& presetName)
{
    const auto file = findPresetFile (getName(), presetName);
    if (file.existsAsFile())
        file.deleteFile();

    const auto name = normalisePresetName (presetName);
    {
        const juce::ScopedLock lock (processorLock);
        {
            const juce::ScopedLock names (presetNamesLock);
            presetNames.removeString (name, true);
        }

        // A local preset's entry goes with its file; store entries stay, as they can be downloaded again.
        for (int i = presets.getNumChildren(); --i >= 0;)
        {
            const auto entry = presets.getChild (i);
            if (entry.getProperty ("name").toString().equalsIgnoreCase (name) && (int)entry.getProperty ("id", -1) == -1)
                presets.removeChild (i, nullptr);
        }
    }

    startPresetSearch();
}

juce::File InternalPlugin::findPresetFile (const juce::String& processorName, const juce::String& presetName) const
{
    return PresetFile::findPresetFile (presetsFolder(), commonPresetsFolder(), processorName, presetName);
}

juce::File InternalPlugin::findPresetFile (const juce::String& presetName) const
{
    return findPresetFile (getName(), presetName);
}

juce::File InternalPlugin::findUserPresetFile (const juce::String& presetName) const
{
    const auto files = PresetFile::findFilesNamed (PresetFile::childInside (presetsFolder(), { getName() }), presetName);
    return files.isEmpty() ? juce::File() : files.getFirst();
}

juce::ValueTree InternalPlugin::loadPresetTree (const juce::File& file)
{
    return PresetFile::loadPresetTree (file);
}

juce::ValueTree InternalPlugin::findPresetInList (const juce::String& presetName)
{
    return PresetFile::findOrAddEntry (presets, presetName, getPresetName());
}

bool InternalPlugin::setPresetMetadata (juce::ValueTree metadata, bool fromStore)
{
    const juce::ScopedTryLock lock (processorLock);
    if (! lock.isLocked())
        return false;

    const auto name = metadata.getProperty ("name").toString();
    if (! metadata.isValid() || name.isEmpty() || metadata.getProperty ("product_name").toString() != getName()
        || (fromStore && ! metadata.hasProperty ("id")))
        return true;

    auto entry = findPresetInList (name);
    if (entry == metadata)
        return true;

    if (PresetFile::mergeMetadata (entry, metadata, fromStore))
        sendChangeMessage();
    return true;
}

juce::ValueTree InternalPlugin::getMetaTree() const
{
    return TreeHandle::copy (metaHandleLock, meta);
}

void InternalPlugin::publishMetaTree (juce::ValueTree complete)
{
    TreeHandle::replace (metaHandleLock, meta, std::move (complete));
}

juce::String InternalPlugin::getPresetName() const
{
    const auto name = getMetaTree().getProperty ("name").toString();
    return name.isNotEmpty() ? name : getStateTree().getProperty ("loaded_preset").toString();
}

double InternalPlugin::getVersion() const
{
    juce::PluginDescription description;
    fillInPluginDescription (description);
    return description.version.getDoubleValue();
}

void InternalPlugin::forgetLastRequestedDownload()
{
    auto& last = lastRequestedDownload();
    const juce::ScopedLock lock (last.lock);
    last.name.clear();
}

void InternalPlugin::requestPresetDownload (const juce::String& presetName)
{
    {
        auto& last = lastRequestedDownload();
        const juce::ScopedLock lock (last.lock);
        if (last.name == presetName)
        {
            last.name.clear();
            return;
        }
        last.name = presetName;
    }

    // The web client refuses a download without a pack folder; a preset the catalogue has no pack for lands
    // in "User" and moves to its own pack when it arrives.
    auto pack = findPresetInList (presetName).getProperty ("pack").toString();
    if (pack.isEmpty())
        pack = PresetFile::userPack;

    api->downloadPreset (presetName, getName(), pack);
}

void InternalPlugin::setOwned (bool owned)
{
    if ((bool)getMetaTree().getProperty ("owned", false) != owned)
        changePresetMetadata ([owned] (juce::ValueTree& edited) { edited.setProperty ("owned", owned, nullptr); });
}
