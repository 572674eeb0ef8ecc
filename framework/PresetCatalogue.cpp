/*
 * Keeps a ValueTree of preset entries in step with the preset files on disk. A folder scan reports
 * normalised names through a callback, recording adds or updates the entry for one file,
 * completion fills an entry's gaps from its file's XML, and tidying drops unusable and duplicate
 * entries. The longer loops poll shouldExit, and a stopped run keeps what it had done so far.
 */
#include "framework/PresetCatalogue.h"

#include "framework/FileNameHelpers.h"
#include "framework/PresetFile.h"

namespace PresetCatalogue
{
void scanPresetFolder (const juce::File& folder,
                       const std::function<void (const juce::String& name, const juce::File& file)>& addName,
                       const ShouldExit& shouldExit)
{
    if (! folder.isDirectory())
        return;

    // Collected first: the renames below would otherwise change the folders being read.
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, juce::String ("*") + PresetFile::extension,
                                                            juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        if (shouldExit())
            return;
        files.add (entry.getFile());
    }

    for (const auto& file : files)
    {
        if (shouldExit())
            return;
        if (! file.existsAsFile())
            continue;

        const auto baseName = file.getFileNameWithoutExtension();
        const auto name = normalisePresetName (baseName);
        if (name.isEmpty())
            continue;

        auto named = file;
        if (name != baseName)
        {
            const auto twin = PresetFile::childInside (file.getParentDirectory(), { name + PresetFile::extension });
            if (twin != juce::File())
            {
                // When another file already holds the normalised name, that one wins and this one
                // is deleted. The twin != file test matters where file names ignore case: a change
                // of case alone finds the file itself, which must be moved, not deleted.
                if (twin.existsAsFile() && twin != file)
                {
                    file.deleteFile();
                    named = twin;
                }
                else if (file.moveFileTo (twin)) // a failed move keeps the old name
                {
                    named = twin;
                }
            }
        }

        // One file can be reported twice: once for a duplicate that gave way to it and once on its
        // own turn.
        addName (name, named);
    }
}

// Returns true only when an entry was added or changed: recording the same file twice gives true,
// then false.
bool recordPresetFile (juce::ValueTree presets, const juce::String& name, const juce::File& file,
                       const juce::File& processorFolder, const juce::String& processorName)
{
    if (! presets.isValid() || name.isEmpty())
        return false;

    const auto folder = file.getParentDirectory();
    // Just the nearest folder names the pack: a file in Bass/Deep below the processor folder gets
    // "Deep", and one directly in the processor folder gets the user pack.
    const juce::String pack = folder == processorFolder ? juce::String (PresetFile::userPack) : folder.getFileName();
    const auto path = file.getFullPathName();

    for (auto entry : presets)
    {
        // The default lets an entry without a pack match on its name alone; if its path changes,
        // it also takes this file's pack.
        if (entry.getProperty ("name").toString() != name || entry.getProperty ("pack", pack).toString() != pack)
            continue;
        if (entry.getProperty ("path").toString() == path)
            return false;
        entry.setProperty ("path", path, nullptr);
        if (! entry.hasProperty ("pack"))
            entry.setProperty ("pack", pack, nullptr);
        return true;
    }

    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", name, nullptr);
    entry.setProperty ("preset_name", name, nullptr);
    entry.setProperty ("pack", pack, nullptr);
    entry.setProperty ("product_name", processorName, nullptr);
    entry.setProperty ("path", path, nullptr);
    presets.appendChild (entry, nullptr);
    return true;
}

// What the entry already holds wins over the file, except "state", which is dropped; an unreadable
// or invalid file leaves the entry as it was.
void completeEntryFromFile (juce::ValueTree entry, const juce::File& presetFile,
                            const std::function<void (const juce::ValueTree&)>& applyClipInfo,
                            const ShouldExit& shouldExit)
{
    const auto xml = PresetFile::parseXml (presetFile);
    if (xml == nullptr)
        return;

    auto preset = juce::ValueTree::fromXml (*xml);
    if (! preset.isValid())
        return;
    // Set before the copy loop so that the folder's name, not a pack written in the file, reaches
    // an entry that has none.
    preset.setProperty ("pack", presetFile.getParentDirectory().getFileName(), nullptr);

    entry.removeProperty ("state", nullptr);

    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        if (shouldExit())
            return;

        const auto key = preset.getPropertyName (i);
        // Without the "state" test the loop would copy back from the file what was just removed.
        if (key != juce::Identifier ("state") && ! entry.hasProperty (key))
            entry.setProperty (key, preset.getProperty (key).toString(), nullptr);
    }

    if (! entry.getChildWithName ("asset").isValid())
        entry.appendChild (juce::ValueTree ("asset"), nullptr);

    const auto asset = preset.getChildWithName ("asset");
    if (asset.isValid() && applyClipInfo != nullptr)
        applyClipInfo (asset.createCopy());
}

void tidyLibraryEntries (juce::ValueTree presets, const juce::String& processorName,
                         const juce::File& userProcessorFolder, const ShouldExit& shouldExit)
{
    juce::StringArray seen;

    // Runs backwards so that removing a child leaves the indices still to visit unchanged; of
    // duplicates, the last in the tree stays.
    for (int i = presets.getNumChildren(); --i >= 0;)
    {
        if (shouldExit())
            return;

        auto entry = presets.getChild (i);
        const auto name = normalisePresetName (entry.getProperty ("name").toString());
        if (name.isEmpty())
        {
            presets.removeChild (i, nullptr);
            continue;
        }

        entry.removeProperty ("state", nullptr);

        const auto pack = entry.getProperty ("pack").toString();
        if (pack.equalsIgnoreCase (processorName))
        {
            const auto path = entry.getProperty ("path").toString();
            if (juce::File::isAbsolutePath (path))
            {
                // Only a preset file of the user's own folder of this processor: merged store records set "path".
                const juce::File file (path);
                if (file.existsAsFile() && file.hasFileExtension (PresetFile::extension)
                    && file.isAChildOf (userProcessorFolder))
                    file.deleteFile();
            }
            presets.removeChild (i, nullptr);
            continue;
        }

        if (! entry.hasProperty ("id") && ! entry.hasProperty ("path"))
        {
            presets.removeChild (i, nullptr);
            continue;
        }

        // Built from the normalised name, so two spellings that normalise alike within a pack
        // count as one; the comparison itself respects letter case.
        const auto key = name + pack;
        if (seen.contains (key, false))
            presets.removeChild (i, nullptr);
        else
            seen.add (key);
    }
}
} // namespace PresetCatalogue
