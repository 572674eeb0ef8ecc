#include "library/LibraryManager.h"

#include "framework/CommonConstants.h"
#include "framework/PlainFileName.h"
#include "ui/DisplayWindow.h"

#include <sys/stat.h>
#include <unistd.h>

// Installing a downloaded pack: only presets, sample banks and samples are unpacked, never settings, plug-in
// lists, the user record or the library index, whatever the archive holds.

namespace
{
constexpr int maxEntries = 10000;
constexpr juce::int64 maxUnpackedBytes = (juce::int64) 2 * 1024 * 1024 * 1024;

// The entry's path components when it may be installed: a file below "Presets", "SampleBanks" or "Samples"
// with a preset, audio or image extension, every component one plain name.
juce::StringArray installablePath (const juce::ZipFile::ZipEntry& entry)
{
    if (entry.isSymbolicLink)
        return {};
    const auto& name = entry.filename;
    if (name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
        return {};

    juce::StringArray parts;
    parts.addTokens (name, "/", {});
    if (parts.size() < 2 || ! juce::StringArray ({ "Presets", "SampleBanks", "Samples" }).contains (parts[0]))
        return {};
    for (const auto& part : parts)
        if (! isSinglePathComponent (part))
            return {};

    const auto extension = juce::File::createFileWithoutCheckingPath (parts[parts.size() - 1]).getFileExtension().toLowerCase();
    if (extension != ".fx" && ! audioFileExtensions.contains (extension) && ! imageFileExtensions.contains (extension))
        return {};
    return parts;
}

bool passesThroughLink (const juce::File& root, const juce::File& target)
{
    for (auto folder = target.getParentDirectory(); folder != root && folder.isAChildOf (root);
         folder = folder.getParentDirectory())
    {
        struct stat info {};
        if (lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISDIR (info.st_mode))
            return true;
    }
    return false;
}

// The topmost folder between root and target's folder that does not exist yet (root when all exist).
juce::File firstMissingFolder (const juce::File& root, const juce::File& target)
{
    auto missing = root;
    for (auto folder = target.getParentDirectory(); folder != root && folder.isAChildOf (root);
         folder = folder.getParentDirectory())
        if (! folder.isDirectory())
            missing = folder;
    return missing;
}

// Removes the empty folders from target's folder up to and including top (nothing when top is root).
void removeCreatedFolders (const juce::File& root, const juce::File& top, const juce::File& target)
{
    if (top == root)
        return;
    for (auto folder = target.getParentDirectory(); folder.isAChildOf (root); folder = folder.getParentDirectory())
    {
        if (folder.isDirectory())
            rmdir (folder.getFullPathName().toRawUTF8()); // only ever removes an empty folder
        if (folder == top)
            break;
    }
}

// Copies one entry with a byte budget; false (and no file left) when it fails or overruns the budget. The
// bytes go to a short-named part file beside the target first, so a name at the system's length limit still
// installs, and a failed entry leaves none of the folders it created.
bool extractEntry (juce::ZipFile& zip, int index, const juce::File& root, const juce::File& target, juce::int64& budget)
{
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return false;

    const auto createdTop = firstMissingFolder (root, target);
    const auto fail = [&] {
        removeCreatedFolders (root, createdTop, target);
        return false;
    };
    if (! target.getParentDirectory().createDirectory())
        return fail();

    const auto partial = target.getParentDirectory().getNonexistentChildFile ("unpacking", ".part", false);
    bool ok = true;
    {
        juce::FileOutputStream out (partial);
        if (out.failedToOpen())
            return fail();
        juce::HeapBlock<char> buffer (65536);
        while (! in->isExhausted())
        {
            const auto got = in->read (buffer, 65536);
            if (got < 0)
            {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            budget -= got;
            if (budget < 0 || ! out.write (buffer, (size_t) got))
            {
                ok = false;
                break;
            }
        }
        out.flush();
        ok = ok && out.getStatus().wasOk();
    }
    if (ok)
    {
        struct stat info {};
        const bool isLink = lstat (target.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
        ok = ! isLink && partial.moveFileTo (target);
    }
    if (! ok)
    {
        partial.deleteFile();
        return fail();
    }
    return true;
}
} // namespace

bool LibraryManager::installPack (const juce::File& archive)
{
    const auto root = userDataFolder();
    int installed = 0;
    bool failed = false;

    juce::ZipFile zip (archive);
    const int count = zip.getNumEntries();
    juce::int64 declared = 0;
    for (int i = 0; i < count; ++i)
        declared += zip.getEntry (i)->uncompressedSize;

    if (count > maxEntries || declared > maxUnpackedBytes)
    {
        failed = true;
    }
    else
    {
        juce::int64 budget = maxUnpackedBytes;
        for (int i = 0; i < count && ! failed; ++i)
        {
            const auto parts = installablePath (*zip.getEntry (i));
            if (parts.isEmpty())
                continue;
            const auto target = root.getChildFile (parts.joinIntoString ("/"));
            if (! target.isAChildOf (root.getChildFile (parts[0])) || passesThroughLink (root, target))
                continue;
            if (extractEntry (zip, i, root, target, budget))
                ++installed;
            else
                failed = true;
        }
    }

    const bool ok = installed > 0 && ! failed;
    showDisplayMessage (ok ? "New Presets Installed" : "Install Failed");
    return ok;
}
