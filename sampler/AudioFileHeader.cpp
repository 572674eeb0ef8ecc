/*
 * Walks the chunks of a WAV or AIFF file to collect its format and the declared size and place of
 * its sample data, without decoding. read checks the container and form ids, then passes the
 * stream, positioned just after them, to the matching reader. That reader fills the caller's
 * header and stops at the sample data once it has what it needs.
 */
#include "sampler/AudioFileHeader.h"

#include <cmath>

namespace
{
bool isId (const char* id, const char* expected) noexcept
{
    return std::memcmp (id, expected, 4) == 0;
}

// The 80-bit IEEE extended value of an AIFF "COMM" chunk's sample rate.
double readExtended (const juce::uint8* bytes) noexcept
{
    const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
    juce::uint64 mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | bytes[2 + i];
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    // The mantissa is read as a 64-bit integer, so the exponent loses its bias of 16383 and 63
    // more for the fraction bits. For 44100 Hz the exponent is 16398 and the mantissa 0xAC44
    // shifted left by 48: the scale is 2^-48 and the result 44100.
    const double value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (bytes[0] & 0x80) != 0 ? -value : value;
}

void readRiff (juce::FileInputStream& in, AudioFileHeader& header, bool rf64)
{
    juce::int64 ds64DataBytes = -1;
    bool haveFormat = false;

    while (! in.isExhausted())
    {
        char id[4];
        if (in.read (id, 4) != 4)
            break;
        // Going through uint32 keeps a size of 2 GB or more positive; a negative one would move
        // the walk backwards.
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto chunkStart = in.getPosition();

        if (isId (id, "ds64") && size >= 16)
        {
            in.readInt64(); // riff size
            ds64DataBytes = in.readInt64();
        }
        else if (isId (id, "fmt ") && size >= 16)
        {
            in.readShort(); // format tag
            header.numChannels = (juce::uint16) in.readShort();
            header.sampleRate = (double) (juce::uint32) in.readInt();
            in.readInt();   // bytes per second
            in.readShort(); // block align
            header.bitsPerSample = (juce::uint16) in.readShort();
            haveFormat = true;
        }
        else if (isId (id, "data"))
        {
            header.dataOffset = chunkStart;
            // RF64 keeps the real data size in ds64, as it may not fit 32 bits; -1 tells a missing
            // ds64 from a declared size of zero.
            header.dataBytes = (rf64 && ds64DataBytes >= 0) ? ds64DataBytes : size;
            header.found = haveFormat;
            return;
        }

        // Chunks are padded to an even length that the size field leaves out: a 5-byte chunk is
        // skipped as 6.
        if (! in.setPosition (chunkStart + size + (size & 1)))
            break;
    }

    // A format chunk without a data chunk declares no samples.
    header.found = haveFormat;
}

void readAiff (juce::FileInputStream& in, AudioFileHeader& header)
{
    juce::int64 frames = 0;
    bool haveFormat = false;

    while (! in.isExhausted())
    {
        char id[4];
        if (in.read (id, 4) != 4)
            break;
        const auto size = (juce::int64) (juce::uint32) in.readIntBigEndian();
        const auto chunkStart = in.getPosition();

        if (isId (id, "COMM") && size >= 18)
        {
            header.numChannels = (juce::uint16) in.readShortBigEndian();
            frames = (juce::int64) (juce::uint32) in.readIntBigEndian();
            header.bitsPerSample = (juce::uint16) in.readShortBigEndian();
            juce::uint8 rate[10];
            if (in.read (rate, 10) != 10)
                break;
            header.sampleRate = readExtended (rate);
            haveFormat = true;
        }
        else if (isId (id, "SSND") && haveFormat)
        {
            const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
            // The chunk opens with two 4-byte fields, offset and block size, so the samples begin
            // 8 bytes plus the offset into it.
            header.dataOffset = chunkStart + 8 + offset;
            // Derived from the COMM frame count, not the SSND size: 1000 stereo frames at 24 bits
            // give 1000 x 2 x 3 = 6000 bytes.
            header.dataBytes = header.declaredFrameBytes (frames);
            header.found = true;
            return;
        }

        if (! in.setPosition (chunkStart + size + (size & 1)))
            break;
    }

    header.dataBytes = header.declaredFrameBytes (frames);
    header.found = haveFormat;
}
} // namespace

AudioFileHeader AudioFileHeader::read (const juce::File& file)
{
    AudioFileHeader header;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return header;

    header.fileBytes = in.getTotalLength();

    char riff[4], form[4];
    if (in.read (riff, 4) != 4)
        return header;
    in.readInt(); // container size
    if (in.read (form, 4) != 4)
        return header;

    if ((isId (riff, "RIFF") || isId (riff, "RF64")) && isId (form, "WAVE"))
        readRiff (in, header, isId (riff, "RF64"));
    else if (isId (riff, "FORM") && (isId (form, "AIFF") || isId (form, "AIFC")))
        readAiff (in, header);

    return header;
}
