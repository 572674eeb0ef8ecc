#include "framework/SafeValueTreeReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Mirrors the layout that juce::ValueTree::writeToStream and juce::var::writeToStream produce.
class StreamWalker
{
public:
    StreamWalker (const void* data, size_t numBytes, int maxDepth)
        : pos (static_cast<const juce::uint8*> (data))
        , end (pos + numBytes)
        , maxNestingDepth (maxDepth)
    {
    }

    bool walkTree (int depth)
    {
        if (depth > maxNestingDepth)
            return false;

        size_t typeLength = 0;
        if (!readString (typeLength) || typeLength == 0)
            return false; // an empty type ends JUCE's reader early, a root without one is no tree at all

        int numProperties = 0;
        if (!readCount (numProperties))
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            size_t nameLength = 0;
            if (!readString (nameLength) || nameLength == 0 || !walkVar (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (!readCount (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (!walkTree (depth + 1))
                return false;

        return true;
    }

private:
    enum Marker
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8,
        markerUndefined = 9
    };

    size_t bytesLeft() const { return (size_t)(end - pos); }

    // JUCE decodes names character by character, so an over-long encoding reads as another name: an
    // over-long NUL even reads as an empty one, which JUCE skips without reading the value that follows.
    // A name must come back as the same bytes.
    static bool decodesToItself (const char* text, size_t length)
    {
        bool plainAscii = true;
        for (size_t i = 0; i < length && plainAscii; ++i)
            plainAscii = (juce::uint8) text[i] < 0x80;
        if (plainAscii)
            return true;

        const auto decoded = juce::String::fromUTF8 (text, (int)length);
        return decoded.getNumBytesAsUTF8() == length && std::memcmp (decoded.toRawUTF8(), text, length) == 0;
    }

    // A null-terminated UTF-8 string that must end inside the data; its length without the terminator.
    bool readString (size_t& length)
    {
        const auto* terminator = static_cast<const juce::uint8*> (std::memchr (pos, 0, bytesLeft()));
        if (terminator == nullptr)
            return false;

        length = (size_t)(terminator - pos);
        if (!juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (pos), (int)length)
            || !decodesToItself (reinterpret_cast<const char*> (pos), length))
            return false;

        pos = terminator + 1;
        return true;
    }

    // OutputStream::writeCompressedInt: a size byte (bit 7 = negative) and up to four little-endian bytes.
    bool readCompressedInt (int& value)
    {
        if (bytesLeft() < 1)
            return false;

        const auto sizeByte = *pos++;
        const auto numBytes = (size_t)(sizeByte & 0x7f);
        if (numBytes > 4 || bytesLeft() < numBytes)
            return false;

        juce::uint32 magnitude = 0;
        for (size_t i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32)pos[i] << (8 * i);
        pos += numBytes;

        if (magnitude > (juce::uint32)std::numeric_limits<int>::max())
            return false;

        value = (sizeByte & 0x80) != 0 ? -(int)magnitude : (int)magnitude;
        return true;
    }

    // A count of items that each take at least one byte: it can never exceed the bytes left.
    bool readCount (int& count) { return readCompressedInt (count) && count >= 0 && (size_t)count <= bytesLeft(); }

    bool skip (size_t numBytes)
    {
        if (bytesLeft() < numBytes)
            return false;
        pos += numBytes;
        return true;
    }

    bool walkVar (int depth)
    {
        if (depth > maxNestingDepth)
            return false;

        int numBytes = 0;
        if (!readCompressedInt (numBytes) || numBytes < 0 || (size_t)numBytes > bytesLeft())
            return false;

        if (numBytes == 0)
            return true; // an empty var

        const auto* contentEnd = pos + numBytes;
        const auto marker = *pos++;
        const auto payload = (size_t)numBytes - 1;

        switch (marker)
        {
            case markerInt:
                return payload == 4 && skip (4);
            case markerInt64:
            case markerDouble:
                return payload == 8 && skip (8);
            case markerBoolTrue:
            case markerBoolFalse:
            case markerUndefined:
                return payload == 0;
            case markerString:
                if (!juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (pos), (int)payload))
                    return false;
                return skip (payload);
            case markerBinary:
                return skip (payload);
            case markerArray:
            {
                int numElements = 0;
                if (!readCount (numElements))
                    return false;

                for (int i = 0; i < numElements; ++i)
                    if (!walkVar (depth + 1))
                        return false;

                return pos == contentEnd;
            }
            default:
                return skip (payload); // JUCE's reader skips markers it does not know
        }
    }

    const juce::uint8* pos;
    const juce::uint8* end;
    const int maxNestingDepth;
};
} // namespace

namespace SafeValueTreeReader
{
bool isWellFormed (const void* data, size_t numBytes, int maxDepth)
{
    if (data == nullptr || numBytes == 0 || numBytes > (size_t)std::numeric_limits<int>::max())
        return false;

    StreamWalker walker (data, numBytes, maxDepth);
    return walker.walkTree (0);
}

namespace
{
bool isFinite (const juce::var& value)
{
    if (value.isDouble())
        return std::isfinite ((double)value);
    if (const auto* elements = value.getArray())
        return std::all_of (elements->begin(), elements->end(), [] (const juce::var& v) { return isFinite (v); });
    return true;
}

bool isEmptyBinary (const juce::var& value)
{
    const auto* block = value.getBinaryData();
    return block != nullptr && block->getSize() == 0;
}

// An empty binary value holds no data pointer, and JUCE compares two of them through memcmp on that null
// pointer (copying properties between trees does): each is read as an empty string instead.
juce::var withoutEmptyBinaries (const juce::var& value)
{
    if (isEmptyBinary (value))
        return juce::String();
    if (const auto* elements = value.getArray())
    {
        juce::Array<juce::var> copy;
        for (const auto& element : *elements)
            copy.add (withoutEmptyBinaries (element));
        return copy;
    }
    return value;
}

bool holdsEmptyBinary (const juce::var& value)
{
    if (const auto* elements = value.getArray())
        return std::any_of (elements->begin(), elements->end(), [] (const juce::var& v) { return holdsEmptyBinary (v); });
    return isEmptyBinary (value);
}

// A stream can hold NaN or an infinity where a number belongs; nothing of ours writes one, and JUCE's text
// conversion of them is undefined. Such properties are dropped, the rest of the tree is kept. Empty binary
// values become empty strings.
void cleanProperties (juce::ValueTree tree)
{
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName (i);
        const auto value = tree.getProperty (name);
        if (!isFinite (value))
            tree.removeProperty (name, nullptr);
        else if (holdsEmptyBinary (value))
            tree.setProperty (name, withoutEmptyBinaries (value), nullptr);
    }
    for (auto child : tree)
        cleanProperties (child);
}
} // namespace

juce::ValueTree readFromData (const void* data, size_t numBytes, int maxDepth)
{
    if (!isWellFormed (data, numBytes, maxDepth))
        return {};

    auto tree = juce::ValueTree::readFromData (data, numBytes);
    cleanProperties (tree);
    return tree;
}

juce::ValueTree readFromFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return {};

    return readFromData (data.getData(), data.getSize());
}
} // namespace SafeValueTreeReader
