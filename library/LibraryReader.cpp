#include "library/LibraryReader.h"

#include "framework/SafeValueTreeReader.h"
#include "library/LibraryManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

LibraryReader::LibraryReader (LibraryManager& ownerLibrary) : juce::Thread ("Library Reader"), owner (ownerLibrary)
{
}

LibraryReader::~LibraryReader()
{
    // Cooperative: a thread killed after a time-out could die holding the library lock.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

LibraryReader::FileState LibraryReader::readIndexFile (const juce::File& file, const juce::Identifier& rootType,
                                                        juce::ValueTree& result)
{
    result = {};
    struct stat info {};
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? FileState::missing : FileState::unreadable;
    // A named pipe or a device would block the reader for good; a link is not ours to follow.
    if (! S_ISREG (info.st_mode))
        return FileState::unreadable;

    juce::MemoryBlock data;
    {
        juce::FileInputStream in (file);
        if (in.failedToOpen())
            return FileState::unreadable;
        const auto size = in.getTotalLength();
        if (size < 0)
            return FileState::unreadable;
        if (size > 0 && (juce::int64) in.readIntoMemoryBlock (data) != size)
            return FileState::unreadable;
    }

    if (data.getSize() == 0)
    {
        // Created empty at a first start: nothing stored yet.
        result = juce::ValueTree (rootType);
        return FileState::read;
    }

    auto tree = SafeValueTreeReader::readFromData (data.getData(), data.getSize());
    if (tree.isValid() && tree.getType() == rootType)
    {
        result = tree;
        return FileState::read;
    }

    const auto broken = file.getSiblingFile (file.getFileName() + ".broken");
    if (broken.exists())
        broken.deleteFile();
    file.moveFileTo (broken);
    return FileState::broken;
}

namespace
{
// The key an entry of a category is found by: "path" for samples and tracks, "id" for clips and packs, "name"
// for presets and packs without an id.
using Keys = std::initializer_list<const char*>;
const Keys fileKeys{ "path", "id" };
const Keys packKeys{ "id", "name" };
const Keys presetKeys{ "name" };

// juce::var's own comparison hands empty binary blocks to memcmp as null pointers, which is undefined; an index
// file can hold such a block. Blocks are compared here, everything else the way var compares it.
bool sameValue (const juce::var& a, const juce::var& b)
{
    if (a.isBinaryData() || b.isBinaryData())
    {
        const auto* blockA = a.getBinaryData();
        const auto* blockB = b.getBinaryData();
        if (blockA == nullptr || blockB == nullptr || blockA->getSize() != blockB->getSize())
            return false;
        return blockA->getSize() == 0 || std::memcmp (blockA->getData(), blockB->getData(), blockA->getSize()) == 0;
    }
    if (a.isArray() && b.isArray())
    {
        const auto& elementsA = *a.getArray();
        const auto& elementsB = *b.getArray();
        if (elementsA.size() != elementsB.size())
            return false;
        for (int i = 0; i < elementsA.size(); ++i)
            if (! sameValue (elementsA.getReference (i), elementsB.getReference (i)))
                return false;
        return true;
    }
    return a == b;
}

// The same as ValueTree::isEquivalentTo: same type, the same properties in any order, the same children in order.
bool sameContent (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties()
        || a.getNumChildren() != b.getNumChildren())
        return false;
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (! b.hasProperty (name) || ! sameValue (a.getProperty (name), b.getProperty (name)))
            return false;
    }
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! sameContent (a.getChild (i), b.getChild (i)))
            return false;
    return true;
}

juce::ValueTree findCounterpart (const juce::ValueTree& parent, const juce::ValueTree& entry, Keys keys)
{
    for (const auto* key : keys)
    {
        const juce::Identifier id (key);
        if (entry.hasProperty (id))
        {
            for (const auto& child : parent)
                if (child.getType() == entry.getType() && child.hasProperty (id) && sameValue (child.getProperty (id), entry.getProperty (id)))
                    return child;
            return {};
        }
    }

    // An entry without any key can only be matched whole: an identical one already there is the same entry,
    // so reading a file twice does not double it.
    for (const auto& child : parent)
        if (sameContent (child, entry))
            return child;
    return {};
}

// What this run already holds wins; the stored entry only fills in what it lacks.
void fillIn (juce::ValueTree target, const juce::ValueTree& stored)
{
    for (int i = 0; i < stored.getNumProperties(); ++i)
    {
        const auto name = stored.getPropertyName (i);
        if (! target.hasProperty (name))
            target.setProperty (name, stored.getProperty (name), nullptr);
    }
}

void mergeEntries (juce::ValueTree parent, const juce::ValueTree& stored, Keys keys)
{
    for (const auto& entry : stored)
    {
        auto existing = findCounterpart (parent, entry, keys);
        if (! existing.isValid())
        {
            parent.appendChild (entry.createCopy(), nullptr);
            continue;
        }
        fillIn (existing, entry);
        for (const auto& child : entry)
        {
            auto own = existing.getChildWithName (child.getType());
            if (! own.isValid())
                existing.appendChild (child.createCopy(), nullptr);
            else
                mergeEntries (own, child, presetKeys); // a pack's "presets"
        }
    }
}
} // namespace

void LibraryReader::mergeCategory (juce::ValueTree category, const juce::ValueTree& fromFile)
{
    fillIn (category, fromFile);

    const auto type = category.getType().toString();
    if (type == "Presets" || type == "Packs")
    {
        // One child per processor, found by type: the processors' preset searchers hold their own.
        for (const auto& processor : fromFile)
        {
            auto own = category.getChildWithName (processor.getType());
            if (! own.isValid())
            {
                own = juce::ValueTree (processor.getType());
                category.appendChild (own, nullptr);
            }
            fillIn (own, processor);
            mergeEntries (own, processor, type == "Presets" ? presetKeys : packKeys);
        }
        return;
    }
    mergeEntries (category, fromFile, type == "AudioPacks" ? packKeys : fileKeys);
}

void LibraryReader::run()
{
    if (LibraryManager::beforeReading)
        LibraryManager::beforeReading();

    const auto folder = LibraryManager::getLibraryFolder();
    for (const auto& name : LibraryManager::categoryNames())
    {
        if (threadShouldExit())
            return;

        juce::ValueTree stored;
        const auto state = readIndexFile (folder.getChildFile (name), name, stored);
        if (state == FileState::unreadable)
        {
            const juce::ScopedLock lock (owner.unreadableLock);
            owner.unreadableFiles.addIfNotAlreadyThere (name);
            continue;
        }
        if (state != FileState::read)
            continue;

        const juce::ScopedLock lock (owner.libraryLock);
        mergeCategory (owner.categoryTree (name), stored);
    }

    if (! threadShouldExit())
        owner.finishLoading();
}
