#include "framework/InternalPlugin.h"

#include "framework/CommonConstants.h"
#include "framework/FileNameHelpers.h"
#include "framework/MySharedData.h"
#include "framework/PresetFile.h"
#include "framework/PresetSearcher.h"
#include "framework/ContentLibrary.h"

// The processor's preset catalogue: the list of its preset names, its share of the library's preset tree and
// the records of its packs, kept current by the preset searcher on the master processor.

void InternalPlugin::startPresetSearch()
{
    if (! isMaster || presetSearcher->isThreadRunning())
        return;

    presetSearcher->mode = PresetSearcher::folderWalk;
    presetSearcher->startThread (juce::Thread::Priority::normal);
}

void InternalPlugin::getPresetFile (const juce::File& file)
{
    const auto xml = PresetFile::parseXml (file);
    if (xml == nullptr)
    {
        const auto stale = presets.getChildWithProperty ("name", file.getFileNameWithoutExtension());
        if (stale.isValid())
            presets.removeChild (stale, nullptr);
        if (file.existsAsFile())
            PresetFile::moveAsideBroken (file);
        return;
    }

    if (xml->getNumAttributes() == 0)
    {
        PresetFile::moveAsideBroken (file);
        return;
    }

    const auto tree = juce::ValueTree::fromXml (*xml);
    const auto name = tree.getProperty ("name").toString();
    if (tree.getNumProperties() == 0 || name.isEmpty())
        return;

    // A file lying loose in the processor's user folder goes into its pack folder, when the pack is a plain name
    // and that folder has no file of the name yet (which would be lost).
    auto placed = file;
    const auto processorFolder = PresetFile::childInside (presetsFolder(), { getName() });
    if (processorFolder != juce::File() && file.getParentDirectory() == processorFolder)
    {
        const auto pack = tree.getProperty ("pack", PresetFile::userPack).toString();
        const auto destination = PresetFile::childInside (processorFolder, { pack, file.getFileName() });
        if (destination != juce::File() && ! destination.exists() && destination.getParentDirectory().createDirectory()
            && file.moveFileTo (destination))
            placed = destination;
    }

    // The entry is the library's, which the browser lists: it names the file it came from.
    linkPresetsToLibrary();
    auto entry = findPresetInList (name);
    entry.copyPropertiesAndChildrenFrom (tree, nullptr);
    entry.setProperty ("path", placed.getFullPathName(), nullptr);
    if (! entry.hasProperty ("pack"))
        entry.setProperty ("pack", placed.getParentDirectory() == processorFolder ? juce::String (PresetFile::userPack)
                                                                                  : placed.getParentDirectory().getFileName(),
                           nullptr);

    const juce::ScopedLock lock (processorLock);
    const juce::ScopedLock names (presetNamesLock);
    presetNames.addIfNotAlreadyThere (normalisePresetName (name));
    presetNames.sortNatural();
}

void InternalPlugin::linkPresetsToLibrary()
{
    if (! isMaster || presetsLinked.exchange (true))
        return;
    if (auto* library = sharedData->getLibrary())
        presets = library->getPresetTree (getName());
}

juce::StringArray InternalPlugin::getPresetList() const
{
    // The walk writes the list on the searcher's thread.
    const juce::ScopedLock lock (presetNamesLock);
    return presetNames;
}

juce::StringArray InternalPlugin::getPresetsOfThisPlugin() const
{
    if (auto* library = sharedData->getLibrary())
        return library->getPresetPackNames (getName());
    return {};
}

juce::StringArray InternalPlugin::getPresetsInPack (const juce::String& pack) const
{
    if (auto* library = sharedData->getLibrary())
        return library->getPresetNames (getName(), pack);
    return {};
}

juce::ValueTree InternalPlugin::findPresetsOfPack()
{
    if (auto* library = sharedData->getLibrary())
    {
        // The preset searcher hands `presets` over under the same lock.
        const juce::ScopedLock lock (library->getLibraryLock());
        for (const auto& entry : presets)
        {
            auto pack = library->getPack (getName(), entry.getProperty ("pack").toString());
            if (pack.isValid())
                pack.getOrCreateChildWithName ("presets", nullptr);
        }
    }
    return packs;
}

juce::String InternalPlugin::getProgramNameOrDefault (int index)
{
    if (index < 0 || index >= quickLaunchNames.size())
        return {};

    const auto& name = quickLaunchNames.getReference (index);
    return name.isNotEmpty() ? name : getProgramName (index);
}

void InternalPlugin::setPresetListEntry (int index, const juce::String& name)
{
    if (index >= 0 && index < quickLaunchNames.size())
        quickLaunchNames.set (index, name);
}

bool InternalPlugin::isBusyOrSaving()
{
    return isBusy() || isSaving();
}
