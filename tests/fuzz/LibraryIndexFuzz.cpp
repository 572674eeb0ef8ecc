// The library's index files as the disk returns them: read with the checks the library applies, and merged
// into a category; merging the same file twice adds nothing.
#include "FuzzTarget.h"

#include "library/LibraryReader.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace library_index_fuzz
{

namespace
{
// The position in this list is the selector value. The seeds below write 0 for Samples, 2 for
// Presets and 3 for Packs, so a new order would give existing corpus files another root type. The
// 6 in the modulo has to match the length.
const char* const rootTypes[] = { "Samples", "Tracks", "Presets", "Packs", "AudioPacks", "Settings" };

int fuzzLibraryIndex (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // A first byte of 8 gives 8 % 6 = 2, so "Presets". The same name then serves as file name and
    // as the type the reader must find at the root.
    const juce::Identifier rootType (rootTypes[data[0] % 6]);
    const auto file = ql::fuzz::writeScratchFile (rootType.toString(), data + 1, size - 1);
    juce::ValueTree fromFile;
    const auto state = LibraryReader::readIndexFile (file, rootType, fromFile);
    // Every state but read is an acceptable end for damaged bytes.
    if (state != LibraryReader::FileState::read)
        return 0;
    QL_FUZZ_CHECK (fromFile.isValid() && fromFile.getType() == rootType);

    juce::ValueTree category (rootType);
    LibraryReader::mergeCategory (category, fromFile);
    // The whole category is compared as text, so a second merge that changes a property or the
    // order fails just as a duplicate entry does.
    const auto once = category.toXmlString();
    LibraryReader::mergeCategory (category, fromFile);
    QL_FUZZ_CHECK (category.toXmlString() == once);
    return 0;
}

const ql::fuzz::Registration registration ("libraryindex", fuzzLibraryIndex);

const ql::fuzz::SeedRegistration seeds ("libraryindex", [] (const juce::File& folder) {
    const auto write = [&folder] (const juce::String& name, int rootIndex, const juce::ValueTree& tree) {
        juce::MemoryBlock bytes;
        const auto selector = (char) rootIndex;
        bytes.append (&selector, 1);
        {
            // Appending keeps the selector byte in front. The stream trims the block to its real
            // size when it is destroyed, so it has to go before the bytes are saved.
            juce::MemoryOutputStream stream (bytes, true);
            tree.writeToStream (stream);
        }
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
        ql::fuzz::writeDamagedCopies (folder, name, bytes);
    };

    juce::ValueTree samples ("Samples");
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree sample ("Sample");
        sample.setProperty ("path", "/samples/kick" + juce::String (i) + ".wav", nullptr);
        sample.setProperty ("title", "kick" + juce::String (i), nullptr);
        sample.setProperty ("artist", "Beats", nullptr);
        sample.setProperty ("length", 1.0, nullptr);
        samples.appendChild (sample, nullptr);
    }
    // An entry with an id but no path, so the merge also meets one that no file path identifies.
    juce::ValueTree clip ("Sample");
    clip.setProperty ("id", 7, nullptr);
    samples.appendChild (clip, nullptr);
    write ("samples", 0, samples);

    juce::ValueTree presets ("Presets");
    // Presets sit one level deeper than samples and packs, under a node named after the
    // instrument.
    juce::ValueTree processor ("Quillon");
    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", "Bright Lead", nullptr);
    processor.appendChild (entry, nullptr);
    presets.appendChild (processor, nullptr);
    write ("presets", 2, presets);

    juce::ValueTree packs ("Packs");
    juce::ValueTree pack ("Pack");
    pack.setProperty ("id", 3, nullptr);
    pack.setProperty ("name", "Deep", nullptr);
    packs.appendChild (pack, nullptr);
    write ("packs", 3, packs);
});
} // namespace
} // namespace library_index_fuzz
