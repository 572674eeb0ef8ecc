/*
 * Decides from a file's size and header whether a picture may be decoded, without decoding any
 * pixels. isAcceptable first checks the file itself, then readDeclaredSize recognises PNG or JPEG
 * by the leading bytes and fetches width and height. PNG has them at fixed offsets, while for JPEG
 * readJpegSize walks the segments to the frame header.
 */
#include "web/PictureFileCheck.h"

#include <cstring>
#include <sys/stat.h>

namespace PictureFileCheck
{
namespace
{
int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }

juce::int64 bigEndian32 (const juce::uint8* p)
{
    return ((juce::int64) p[0] << 24) | ((juce::int64) p[1] << 16) | ((juce::int64) p[2] << 8) | (juce::int64) p[3];
}

// PNG sizes are 32-bit and may not fit an int. Capping at 1 << 30 avoids overflow and still leaves
// the value far above maxSide, so it is refused.
std::optional<std::pair<int, int>> clampedSize (juce::int64 w, juce::int64 h)
{
    constexpr juce::int64 limit = 1 << 30;
    return std::make_pair ((int) juce::jmin (w, limit), (int) juce::jmin (h, limit));
}

std::optional<std::pair<int, int>> readJpegSize (juce::InputStream& in)
{
    // After the start marker: segments of FF <marker> <length>, until a start-of-frame segment.
    while (! in.isExhausted())
    {
        int byte = in.readByte() & 0xff;
        if (byte != 0xff)
            return std::nullopt;
        // A marker may be preceded by extra 0xff fill bytes.
        while (byte == 0xff && ! in.isExhausted())
            byte = in.readByte() & 0xff;
        const int marker = byte;
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // markers without a length
        if (marker == 0xd9 || marker == 0xda)
            return std::nullopt; // end of image or scan data before any frame header

        juce::uint8 lengthBytes[2];
        if (in.read (lengthBytes, 2) != 2)
            return std::nullopt;
        const int length = bigEndian16 (lengthBytes);
        if (length < 2)
            return std::nullopt;

        // The three excluded values lie in the frame range but are not frame headers.
        const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
        {
            juce::uint8 frame[5];
            if (length < 7 || in.read (frame, 5) != 5)
                return std::nullopt;
            // The frame holds one precision byte, then height, then width, hence width is read
            // from offset 3.
            return clampedSize (bigEndian16 (frame + 3), bigEndian16 (frame + 1));
        }
        // The length counts its own two bytes, already read: a length of 16 skips 14 more.
        if (! in.setPosition (in.getPosition() + length - 2))
            return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

std::optional<std::pair<int, int>> readDeclaredSize (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;

    juce::uint8 head[24] {};
    const auto got = in.read (head, (int) sizeof (head));

    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (got >= 24 && std::memcmp (head, pngSignature, sizeof (pngSignature)) == 0)
    {
        if (std::memcmp (head + 12, "IHDR", 4) != 0)
            return std::nullopt;
        return clampedSize (bigEndian32 (head + 16), bigEndian32 (head + 20));
    }

    if (got >= 2 && head[0] == 0xff && head[1] == 0xd8)
    {
        // Up to 24 bytes were consumed above, so go back to just after the start marker.
        in.setPosition (2);
        return readJpegSize (in);
    }
    return std::nullopt;
}

bool isAcceptable (const juce::File& file)
{
    struct stat info {};
    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    // Checked before the file is opened, since opening something like a pipe could block.
    if (! S_ISREG (info.st_mode) || (juce::int64) info.st_size > maxBytes)
        return false;

    const auto size = readDeclaredSize (file);
    return size.has_value() && size->first > 0 && size->second > 0 && size->first <= maxSide
           && size->second <= maxSide;
}
} // namespace PictureFileCheck
