#include "library/LibraryManager.h"

#include "framework/CommonConstants.h"
#include "framework/PresetFile.h"
#include "library/FolderListingCache.h"

namespace
{
// The names of the entries of one kind directly in each folder, in the order given, each exact text once; read
// from disk only when a folder has changed since the last listing.
juce::StringArray listEntries (const juce::Array<juce::File>& folders, int whatToFind, const juce::String& pattern)
{
    return FolderListingCache::getInstance().get (
        juce::String (whatToFind) + pattern, folders,
        [&]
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
        });
}
} // namespace

juce::StringArray LibraryManager::listPresetPackNames (const juce::String& processorName)
{
    juce::Array<juce::File> folders;
    for (const auto& root : { commonPresetsFolder(), presetsFolder() })
        folders.add (PresetFile::childInside (root, { processorName }));

    return listEntries (folders, juce::File::findDirectories, "*");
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
