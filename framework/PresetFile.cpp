/*
 * Finds, reads and writes preset files and merges preset metadata into catalogue entries. For
 * reading, findPresetFile picks a file by name and loadPresetTree turns one into a tree through
 * parseXml, moving aside what it can't use. For writing, writePresetIntoFolder checks the names
 * and writeXmlFile replaces the target, stamping it with the current time because the look-up
 * ranks copies by that time. The functions on trees take no lock, so a caller sharing a tree
 * between threads holds one around the call.
 */
#include "framework/PresetFile.h"

#include "framework/FileNameHelpers.h"
#include "framework/PlainFileName.h"

#include <cstring>

namespace PresetFile
{
juce::File childInside (const juce::File& folder, std::initializer_list<juce::String> components)
{
    if (folder == juce::File())
        return {};

    auto result = folder;
    for (const auto& component : components)
    {
        if (! isSinglePathComponent (component))
            return {};
        result = result.getChildFile (component);
    }

    // isAChildOf is false for the folder itself, so an empty list of components gives the invalid
    // file as well.
    return result.isAChildOf (folder) ? result : juce::File();
}

juce::Array<juce::File> findFilesNamed (const juce::File& folder, const juce::String& baseName)
{
    juce::Array<juce::File> found;
    if (baseName.isEmpty() || ! folder.isDirectory())
        return found;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, juce::String ("*") + extension,
                                                            juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        const auto& file = entry.getFile();
        if (file.getFileNameWithoutExtension().equalsIgnoreCase (baseName))
            found.add (file);
    }
    return found;
}

namespace
{
juce::File newestOf (const juce::Array<juce::File>& files)
{
    juce::File best;
    juce::Time bestTime;
    for (const auto& file : files)
    {
        const auto time = file.getLastModificationTime();
        // The first file is taken whatever its time: one whose time reads as zero, where bestTime
        // starts, would otherwise never be returned.
        if (best == juce::File() || time > bestTime)
        {
            best = file;
            bestTime = time;
        }
    }
    return best;
}
} // namespace

juce::File findPresetFile (const juce::File& userRoot, const juce::File& commonRoot, const juce::String& processorName,
                           const juce::String& presetName)
{
    const auto name = normalisePresetName (presetName);

    // The first root with a match ends the search, so times are compared only within one root: an
    // old user copy still hides a newer common one.
    for (const auto& root : { userRoot, commonRoot })
    {
        const auto folder = childInside (root, { processorName });
        if (folder == juce::File())
            continue;

        const auto files = findFilesNamed (folder, name);
        if (! files.isEmpty())
            return newestOf (files);
    }
    return {};
}

// Counts depth tag by tag without building anything. With maxDepth 2, "<a><b/><c/></a>" passes,
// since "b" goes to 2 and back to 1 before "c" starts, while "<a><b><c>" is refused at 3. Text
// that ends inside a tag or comment returns true: judging its form is left to the parser.
bool isSafeToParse (const juce::String& xmlText, int maxDepth)
{
    int depth = 0;
    bool insideRoot = false;
    auto p = xmlText.getCharPointer();

    // Skips past the first occurrence of the terminator; false when the text ends first.
    const auto skipPast = [&p] (const char* terminator)
    {
        const auto length = (int)std::strlen (terminator);
        for (; ! p.isEmpty(); ++p)
            if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (terminator), length) == 0)
            {
                p += length;
                return true;
            }
        return false;
    };

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        ++p;
        const auto next = *p;
        if (next == '?')
        {
            if (! skipPast ("?>"))
                return true;
        }
        else if (next == '!')
        {
            // Comments and CDATA may hold ">", so each needs its own terminator: cut at the first
            // ">", the comment "<!-- > <a> -->" would have its "a" counted as an element.
            const bool isComment = juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("!--"), 3) == 0;
            const bool isCData = juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("![CDATA["), 8) == 0;
            if (! skipPast (isComment ? "-->" : (isCData ? "]]>" : ">")))
                return true;
        }
        else if (next == '/')
        {
            --depth;
            if (! skipPast (">"))
                return true;
        }
        else
        {
            // JUCE's parser never returns from an instruction inside an element that text follows: once the
            // root has begun, "<?" anywhere (even where it means nothing) refuses the text.
            if (! insideRoot)
            {
                // The rest of the text is searched once, at the first start tag; an "<?xml ... ?>"
                // line before it has been skipped by then and does not count.
                insideRoot = true;
                if (juce::String (p).contains ("<?"))
                    return false;
            }
            if (++depth > maxDepth)
                return false;

            // Inside the start tag: quoted attribute values may hold ">" or "/".
            juce::juce_wchar quote = 0;
            juce::juce_wchar previous = 0;
            for (; ! p.isEmpty(); ++p)
            {
                const auto c = *p;
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    // Only a "/" right before ">" closes the element: in "<a b='x/'>" the previous
                    // character is the quote, so the depth stays raised.
                    if (previous == '/')
                        --depth;
                    ++p;
                    break;
                }
                previous = c;
            }
        }
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    const auto text = file.loadFileAsString();
    if (text.isEmpty() || ! isSafeToParse (text, maxXmlDepth))
        return nullptr;

    // Parses the very text that was scanned; given the file, the parser would read it again and
    // might meet other contents.
    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

bool moveAsideBroken (const juce::File& file)
{
    const auto aside = file.getSiblingFile (file.getFileName() + brokenSuffix);
    if (aside.exists() && ! aside.deleteRecursively())
        return false;
    return file.moveFileTo (aside);
}

juce::ValueTree loadPresetTree (const juce::File& file)
{
    const auto xml = parseXml (file);
    // Text has no place in a value tree: only element children count.
    const auto hasElementChild = [] (const juce::XmlElement& root) {
        for (const auto* child : root.getChildIterator())
            if (! child->isTextElement())
                return true;
        return false;
    };
    if (xml != nullptr && hasElementChild (*xml))
        return juce::ValueTree::fromXml (*xml);

    if (file.existsAsFile())
        moveAsideBroken (file);
    return {};
}

bool writeXmlFile (const juce::ValueTree& preset, const juce::File& target)
{
    const auto xml = preset.createXml();
    if (xml == nullptr || target == juce::File() || ! target.getParentDirectory().createDirectory())
        return false;

    // The temporary name must not end in ".fx" (a walk running meanwhile would take it for a preset), and is
    // kept short: a target name near the file system's limit must still have room for it.
    const auto temporaryFile = target.getParentDirectory().getNonexistentChildFile (".preset", ".saving", false);
    juce::TemporaryFile temporary (target, temporaryFile);
    {
        // The stream lives in its own block so that it is closed before the replacement below,
        // which Windows can refuse for an open file.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        xml->writeTo (out);
        // Flushed before the status is asked, so that a failure to write buffered bytes, as on a
        // full disk, still stops the replacement.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return false;

    target.setLastModificationTime (juce::Time::getCurrentTime());
    return true;
}

juce::File writePresetIntoFolder (const juce::ValueTree& preset, const juce::File& processorFolder,
                                  const juce::String& pack, const juce::String& name)
{
    const auto target = childInside (processorFolder, { pack, name + extension });
    if (target == juce::File() || ! writeXmlFile (preset, target))
        return {};

    // Copies of the name elsewhere (another pack's, a downloaded or bought one) stay: the look-up by name takes
    // the newest, which is this one.
    return target;
}

const juce::StringArray& storeOnlyKeys()
{
    static const juce::StringArray keys{ "presetGroup",   "preset_group",         "group",
                                         "userEmail",     "pluginVersion",        "tessivault_asset_id",
                                         "tessivault_producer_name" };
    return keys;
}

juce::ValueTree findOrAddEntry (juce::ValueTree presets, const juce::String& name, const juce::String& currentPresetName)
{
    auto wanted = normalisePresetName (name);
    if (currentPresetName.equalsIgnoreCase (wanted) && currentPresetName != wanted)
        wanted = normalisePresetName (currentPresetName);

    // The comparison minds case, which is why the spelling is settled first: an entry "Pad" is not
    // found for "PAD", and a second one would be added.
    for (const auto& child : presets)
        if (child.getProperty ("name").toString() == wanted)
            return child;

    // Named before it joins the tree, so a listener told of the new child can read its name.
    // Without an "id" it counts as -1 in mergeMetadata.
    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", wanted, nullptr);
    presets.appendChild (entry, nullptr);
    return entry;
}

bool mergeMetadata (juce::ValueTree entry, const juce::ValueTree& metadata, bool fromStore)
{
    const int entryId = entry.getProperty ("id", -1);
    const int newId = metadata.getProperty ("id", -1);

    // With entry id 7: metadata 7 merges below, metadata 9 replaces the entry when the names
    // agree, and metadata without an id replaces it only when it comes from the store, else
    // merges. When the ids differ, different names leave the entry untouched.
    if (entryId != -1 && entryId != newId)
    {
        if (! entry.getProperty ("name").toString().equalsIgnoreCase (metadata.getProperty ("name").toString()))
            return false;

        if (fromStore || newId != -1)
        {
            entry.copyPropertiesAndChildrenFrom (metadata, nullptr);
            return false;
        }
    }

    if (metadata.hasType ("asset"))
        return false;

    for (int i = 0; i < metadata.getNumProperties(); ++i)
    {
        const auto key = metadata.getPropertyName (i);
        const auto& value = metadata.getProperty (key);
        const auto text = value.toString();

        if (key == juce::Identifier ("state") || key == juce::Identifier ("dirty"))
            continue;

        // findOrAddEntry looks entries up by "name", so an empty text must not wipe it.
        if ((key == juce::Identifier ("name") || key == juce::Identifier ("preset_name")) && text.isEmpty())
            continue;

        if (key == juce::Identifier ("id"))
        {
            if ((int)value != -1 && (fromStore || ! entry.hasProperty ("id") || (int)entry.getProperty ("id") == -1))
                entry.setProperty (key, value, nullptr);
        }
        else if (key == juce::Identifier ("owned"))
        {
            if ((bool)value && ! (bool)entry.getProperty ("owned", false))
                entry.setProperty (key, true, nullptr);
        }
        else if (key == juce::Identifier ("download_link"))
        {
            if (text != entry.getProperty (key).toString() && ! text.endsWith ("fx"))
                entry.setProperty (key, value, nullptr);
        }
        else if (text != entry.getProperty (key).toString())
        {
            // Compared as text, so 5 and "5" count as equal and listeners hear of no change; a
            // missing property reads as empty, so an empty value adds nothing.
            entry.setProperty (key, value, nullptr);
        }
    }

    // Done after the loop, which copies these keys like ordinary ones; those the entry held before
    // go too.
    for (const auto& key : storeOnlyKeys())
        entry.removeProperty (key, nullptr);

    return true;
}
} // namespace PresetFile
