/*
 * Judges cached pack artwork by its bytes before any decoding. One check reads the first and last
 * bytes to tell whether a PNG or JPEG reaches its proper end; another takes width and height from
 * the header alone. The loader combines a picture check with that declared size and decodes last;
 * it does not itself call isCompleteImageFile. Each function opens the file anew and keeps no
 * state between calls.
 */
#include "library/PackImageFile.h"

#include "web/ImageBox.h"

namespace
{
bool hasPngSignature (const juce::uint8* b) { return b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G'; }
bool hasJpegSignature (const juce::uint8* b) { return b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff; }

int bigEndian16 (const juce::uint8* b) { return (b[0] << 8) | b[1]; }
// Widening to 64 bits before shifting keeps a top byte of 0x80 or more from making the result
// negative: ff ff ff ff gives 4294967295, which the caller can then reject as too large for int.
juce::int64 bigEndian32 (const juce::uint8* b)
{
    return ((juce::int64) b[0] << 24) | ((juce::int64) b[1] << 16) | ((juce::int64) b[2] << 8) | b[3];
}
} // namespace

bool isCompleteImageFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    const auto size = file.getSize();
    if (size < 4)
        return false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    juce::uint8 head[4] {};
    if (in.read (head, 4) != 4)
        return false;

    const auto extension = file.getFileExtension().toLowerCase();
    const bool png = hasPngSignature (head), jpeg = hasJpegSignature (head);
    const bool known = png || jpeg;

    // The signature outranks the extension, so JPEG bytes in a file named ".png" get the JPEG
    // check below.
    if (png || (! known && extension == ".png"))
    {
        if (size < 12)
            return false;
        juce::uint8 tail[12] {};
        if (! in.setPosition (size - 12))
            return false;
        if (in.read (tail, 12) < 12)
            return true;
        // A PNG closes with a 12-byte chunk of four length bytes, "IEND" and four checksum bytes,
        // so the name sits at offsets 4 to 7.
        return tail[4] == 'I' && tail[5] == 'E' && tail[6] == 'N' && tail[7] == 'D';
    }
    if (jpeg || (! known && (extension == ".jpg" || extension == ".jpeg")))
    {
        juce::uint8 tail[2] {};
        if (! in.setPosition (size - 2))
            return false;
        if (in.read (tail, 2) < 2)
            return true;
        return tail[0] == 0xff && tail[1] == 0xd9;
    }
    return true;
}

std::optional<juce::Rectangle<int>> declaredImageSize (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;

    juce::uint8 head[24] {};
    const auto got = in.read (head, 24);
    // Eight signature bytes, a four-byte length and the name "IHDR" come first, which puts the
    // width at offset 16 and the height at 20.
    if (got >= 24 && hasPngSignature (head) && head[12] == 'I' && head[13] == 'H' && head[14] == 'D' && head[15] == 'R')
    {
        const auto w = bigEndian32 (head + 16), h = bigEndian32 (head + 20);
        if (w <= 0 || h <= 0 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
            return std::nullopt;
        return juce::Rectangle<int> ((int) w, (int) h);
    }
    if (got >= 4 && hasJpegSignature (head))
    {
        // Walk the markers from the start: each segment after SOI is FF, marker, 16-bit length.
        if (! in.setPosition (2))
            return std::nullopt;
        for (int guard = 0; guard < 4096 && ! in.isExhausted(); ++guard)
        {
            juce::uint8 marker[2] {};
            if (in.read (marker, 2) != 2 || marker[0] != 0xff)
                return std::nullopt;
            // A marker may be preceded by extra FF fill bytes; reading over them leaves the real
            // marker code in marker[1].
            while (marker[1] == 0xff)
                if (in.read (marker + 1, 1) != 1)
                    return std::nullopt;
            const auto m = marker[1];
            if (m == 0xd8 || m == 0x01 || (m >= 0xd0 && m <= 0xd7))
                continue; // markers without a segment
            if (m == 0xd9 || m == 0xda)
                return std::nullopt; // image data before any frame header
            juce::uint8 lengthBytes[2] {};
            if (in.read (lengthBytes, 2) != 2)
                return std::nullopt;
            const int length = bigEndian16 (lengthBytes);
            if (length < 2)
                return std::nullopt;
            // C4, C8 and CC lie inside the frame range but carry no picture size.
            const bool frame = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
            if (frame)
            {
                juce::uint8 sof[5] {};
                // The length counts its own two bytes, so 7 is the least that covers one precision
                // byte, then height, then width.
                if (length < 7 || in.read (sof, 5) != 5)
                    return std::nullopt;
                const int h = bigEndian16 (sof + 1), w = bigEndian16 (sof + 3);
                if (w <= 0 || h <= 0)
                    return std::nullopt;
                return juce::Rectangle<int> (w, h);
            }
            // Two bytes of the length are already read: a length of 16 skips 14 more to the next
            // marker.
            if (! in.setPosition (in.getPosition() + length - 2))
                return std::nullopt;
        }
    }
    return std::nullopt;
}

juce::Image loadPackImage (const juce::File& file)
{
    if (! ImageBox::isReadablePictureFile (file))
        return {};
    // Checking the declared size first avoids allocating pixels for a huge picture; a side of 4096
    // passes, 4097 does not.
    const auto size = declaredImageSize (file);
    if (! size.has_value() || size->getWidth() > maxPackImageSide || size->getHeight() > maxPackImageSide)
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}
