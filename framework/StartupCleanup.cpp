#include "framework/StartupCleanup.h"

namespace StartupCleanup
{
void unpackArchivesIn (const juce::File& folder)
{
    if (!folder.isDirectory())
        return;

    for (const auto& archive : folder.findChildFiles (juce::File::findFiles, false, "*.zip"))
    {
        if (!archive.hasFileExtension (".zip"))
            continue;

        juce::ZipFile zip (archive);
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);
            if (entry == nullptr || entry->isSymbolicLink)
                continue;

            // JUCE refuses entries outside the folder and paths through symbolic links; such an entry is
            // simply left out.
            juce::ignoreUnused (
                zip.uncompressEntry (i, folder, juce::ZipFile::OverwriteFiles::yes, juce::ZipFile::FollowSymlinks::no));
        }
    }
}

void deleteFilesIn (const juce::File& folder)
{
    if (!folder.isDirectory())
        return;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        file.deleteFile();
}
} // namespace StartupCleanup
