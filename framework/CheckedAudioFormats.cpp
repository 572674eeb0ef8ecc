#include "framework/CheckedAudioFormats.h"

#include <limits>

namespace
{
int chunkId (const char* name) noexcept
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

bool isOneOf (int id, std::initializer_list<const char*> names) noexcept
{
    for (auto* name : names)
        if (id == chunkId (name))
            return true;
    return false;
}

bool isOggVorbisFormatTag (int tag) noexcept
{
    return (tag >= 0x674f && tag <= 0x6751) || (tag >= 0x676f && tag <= 0x6771);
}

// A header with more chunks than this is not one any recorder writes; the walk gives up on it rather than
// vouch for chunks it has not looked at.
constexpr int maxChunks = 1 << 16;

enum class Verdict
{
    parse,  // JUCE's reader may parse the header
    refuse
};

// The sub-chunks of a "LIST" chunk of type "adtl", walked as JUCE's reader walks them: it keeps reading
// sub-chunk headers until it reaches the list's end, so a list that ends past the end of the stream would have
// it read the same empty header forever.
Verdict walkLabelList (juce::InputStream& in, juce::int64 listEnd, int& chunks)
{
    while (in.getPosition() < listEnd)
    {
        if (++chunks > maxChunks)
            return Verdict::refuse;
        char header[8];
        if (in.read (header, 8) != 8)
            return Verdict::refuse;
        const auto length = juce::ByteOrder::littleEndianInt (header + 4);
        in.setPosition (in.getPosition() + (juce::uint32) (length + (length & 1)));
    }
    return Verdict::parse;
}

// The chunks of a RIFF or RF64 WAVE stream, visited in the order and with the bounds JUCE's reader uses, so
// that every "fmt " chunk it would parse is looked at first.
Verdict walkWavChunks (juce::InputStream& in)
{
    juce::uint64 end = 0;
    bool isRF64 = false;
    const auto first = in.readInt();
    if (first == chunkId ("RF64"))
    {
        in.skipNextBytes (4);
        isRF64 = true;
    }
    else if (first == chunkId ("RIFF"))
    {
        const auto length = (juce::uint64) (juce::uint32) in.readInt();
        end = length + (juce::uint64) in.getPosition();
    }
    else
    {
        return Verdict::parse;
    }

    const auto riffStart = in.getPosition();
    if (in.readInt() != chunkId ("WAVE"))
        return Verdict::parse;

    juce::int64 rf64DataLength = 0;
    if (isRF64 && in.readInt() == chunkId ("ds64"))
    {
        const auto length = (juce::uint32) in.readInt();
        if (length < 28)
            return Verdict::parse;
        const auto chunkEnd = in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + (juce::uint64) riffStart;
        rf64DataLength = in.readInt64();
        in.setPosition (chunkEnd);
    }

    int chunks = 0;
    while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
    {
        if (++chunks > maxChunks)
            return Verdict::refuse;

        const auto type = in.readInt();
        const auto length = (juce::uint32) in.readInt();
        auto chunkEnd = in.getPosition() + length + (length & 1);

        if (type == chunkId ("fmt "))
        {
            const auto formatTag = (int) (juce::uint16) in.readShort();
            const auto channels = (int) in.readShort();
            const auto sampleRate = in.readInt();
            if (channels < 1 || channels > maxAudioFileChannels || sampleRate <= 0)
                return Verdict::refuse;
            if (isOggVorbisFormatTag (formatTag))
                return Verdict::parse; // JUCE's reader stops here and hands the stream to the Ogg decoder
        }
        else if (type == chunkId ("data"))
        {
            if (isRF64 && rf64DataLength > 0)
            {
                if (rf64DataLength > std::numeric_limits<juce::int64>::max() - 1 - in.getPosition())
                    return Verdict::refuse;
                chunkEnd = in.getPosition() + rf64DataLength + (rf64DataLength & 1);
            }
        }
        else if (type == chunkId ("LIST"))
        {
            if (in.readInt() == chunkId ("adtl") && walkLabelList (in, chunkEnd, chunks) == Verdict::refuse)
                return Verdict::refuse;
        }
        else if (! isOneOf (type, { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "acid", "Trkn" })
                 && chunkEnd <= in.getPosition())
        {
            break; // where JUCE's reader stops too
        }

        in.setPosition (chunkEnd);
    }
    return Verdict::parse;
}

// The AIFF or AIFC chunks, in the order and with the bounds JUCE's reader uses.
Verdict walkAiffChunks (juce::InputStream& in)
{
    if (in.readInt() != chunkId ("FORM"))
        return Verdict::parse;
    const auto length = in.readIntBigEndian();
    const auto end = in.getPosition() + length;
    const auto form = in.readInt();
    if (form != chunkId ("AIFF") && form != chunkId ("AIFC"))
        return Verdict::parse;

    const auto total = in.getTotalLength();
    int chunks = 0;
    while (in.getPosition() < end && ! in.isExhausted())
    {
        if (++chunks > maxChunks)
            return Verdict::refuse;

        const auto type = in.readInt();
        const auto chunkLength = (juce::uint32) in.readIntBigEndian();
        const auto chunkEnd = in.getPosition() + chunkLength;

        if (type == chunkId ("COMM"))
        {
            const auto channels = (int) in.readShortBigEndian();
            in.readIntBigEndian(); // frames
            const auto bits = (int) in.readShortBigEndian();
            if (channels < 1 || channels > maxAudioFileChannels || bits < 1 || (channels * bits) / 8 == 0)
                return Verdict::refuse;
        }
        else if (type == chunkId ("MARK") || type == chunkId ("COMT"))
        {
            const auto entries = (juce::int64) (juce::uint16) in.readShortBigEndian();
            auto room = (juce::int64) chunkLength - 2;
            if (total >= 0)
                room = juce::jmin (room, total - in.getPosition());
            if (entries * 8 > room)
                return Verdict::refuse;
        }

        in.setPosition (chunkEnd + (chunkEnd & 1));
    }
    return Verdict::parse;
}

// Runs a walk over the stream and puts the stream back where it was: true when JUCE's reader may parse it
// (also when it is no stream of the walk's format: JUCE's reader refuses those itself), false when the walk
// refused it or the stream cannot be put back.
bool headerIsSafeToParse (juce::InputStream& stream, Verdict (*walk) (juce::InputStream&))
{
    const auto start = stream.getPosition();
    const auto verdict = walk (stream);
    return stream.setPosition (start) && verdict == Verdict::parse;
}

// A format's reader behind the check: a refused stream gives no reader and is deleted if the caller asked for
// that, as JUCE's readers do when they fail.
template <typename JuceFormat>
juce::AudioFormatReader* checkedReader (JuceFormat& format, juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                        Verdict (*walk) (juce::InputStream&))
{
    if (stream == nullptr)
        return nullptr;
    if (! headerIsSafeToParse (*stream, walk))
    {
        if (deleteStreamIfOpeningFails)
            delete stream;
        return nullptr;
    }
    return format.JuceFormat::createReaderFor (stream, deleteStreamIfOpeningFails);
}

// The same for memory-mapped readers, which take the stream over whether they open or not.
template <typename JuceFormat>
juce::MemoryMappedAudioFormatReader* checkedMappedReader (JuceFormat& format, juce::FileInputStream* stream,
                                                          Verdict (*walk) (juce::InputStream&))
{
    if (stream == nullptr || ! headerIsSafeToParse (*stream, walk))
    {
        delete stream;
        return nullptr;
    }
    return format.JuceFormat::createMemoryMappedReader (stream);
}
} // namespace

juce::AudioFormatReader* CheckedWavAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return checkedReader<juce::WavAudioFormat> (*this, sourceStream, deleteStreamIfOpeningFails, walkWavChunks);
}

juce::MemoryMappedAudioFormatReader* CheckedWavAudioFormat::createMemoryMappedReader (juce::FileInputStream* stream)
{
    return checkedMappedReader<juce::WavAudioFormat> (*this, stream, walkWavChunks);
}

juce::AudioFormatReader* CheckedAiffAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return checkedReader<juce::AiffAudioFormat> (*this, sourceStream, deleteStreamIfOpeningFails, walkAiffChunks);
}

juce::MemoryMappedAudioFormatReader* CheckedAiffAudioFormat::createMemoryMappedReader (juce::FileInputStream* stream)
{
    return checkedMappedReader<juce::AiffAudioFormat> (*this, stream, walkAiffChunks);
}
