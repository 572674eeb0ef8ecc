#include "library/LibraryManager.h"

#include "framework/CommonConstants.h"
#include "framework/PresetFile.h"
#include "library/FolderListingCache.h"
#include "library/PresetPackListing.h"

namespace
{
// The names of the entries of one kind directly in each folder, in the order given, each exact text once, sorted
// naturally.
juce::StringArray readEntries (const juce::Array<juce::File>& folders, int whatToFind, const juce::String& pattern)
{
    juce::StringArray names;
    for (const auto& folder : folders)
    {
        if (! folder.isDirectory())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, whatToFind,
                                                                juce::File::FollowSymlinks::yes))
            names.addIfNotAlreadyThere (entry.getFile().getFileNameWithoutExtension());
    }
    names.sortNatural();
    return names;
}

// readEntries, read from disk only when a folder has changed since the last listing.
juce::StringArray listEntries (const juce::Array<juce::File>& folders, int whatToFind, const juce::String& pattern)
{
    return FolderListingCache::getInstance().get (juce::String (whatToFind) + pattern, folders,
                                                  [&] { return readEntries (folders, whatToFind, pattern); });
}

// The processor's folder in each preset root, in the order searched.
juce::Array<juce::File> processorFolders (const juce::String& processorName)
{
    juce::Array<juce::File> folders;
    for (const auto& root : { commonPresetsFolder(), presetsFolder() })
        folders.add (PresetFile::childInside (root, { processorName }));
    return folders;
}
} // namespace

juce::StringArray LibraryManager::listPresetPackNames (const juce::String& processorName)
{
    return listEntries (processorFolders (processorName), juce::File::findDirectories, "*");
}

juce::StringArray LibraryManager::listPresetNames (const juce::String& processorName, const juce::String& packName)
{
    juce::Array<juce::File> folders;
    // The empty pack is the processor's own folder: the presets that belong to no pack.
    for (const auto& root : { commonPresetsFolder(), presetsFolder() })
        folders.add (packName.isEmpty() ? PresetFile::childInside (root, { processorName })
                                        : PresetFile::childInside (root, { processorName, packName }));

    return listEntries (folders, juce::File::findFiles, "*.fx");
}

std::shared_ptr<const PresetPackListing> listPresetsByPack (const juce::String& processorName)
{
    const juce::Array<juce::File> roots{ commonPresetsFolder(), presetsFolder() };
    auto key = "packs\n" + processorName;
    for (const auto& root : roots)
        key << '\n' << root.getFullPathName();

    return FolderListingCache::getInstance().getWatched<PresetPackListing> (
        key,
        [&] (const FolderListingCache::Watch& watch)
        {
            PresetPackListing listing;
            const auto folders = processorFolders (processorName);
            for (const auto& root : roots)
                watch (root);
            for (const auto& folder : folders)
                watch (folder);

            listing.packs = readEntries (folders, juce::File::findDirectories, "*");
            listing.packs.add ({});
            for (const auto& pack : listing.packs)
            {
                if (pack.isEmpty())
                {
                    listing.presets.push_back (readEntries (folders, juce::File::findFiles, "*.fx"));
                    continue;
                }
                juce::Array<juce::File> packFolders;
                for (const auto& folder : folders)
                {
                    // A pack folder can only appear inside an existing processor folder, which changes then.
                    if (folder == juce::File() || ! folder.isDirectory())
                        continue;
                    const auto packFolder = PresetFile::childInside (folder, { pack });
                    watch (packFolder);
                    packFolders.add (packFolder);
                }
                listing.presets.push_back (readEntries (packFolders, juce::File::findFiles, "*.fx"));
            }
            return listing;
        });
}
