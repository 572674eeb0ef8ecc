// Settings and user files of the shared state (binary value trees) through the checking reader: whatever it
// accepts, written again and read again, gives the same bytes.
#include "FuzzTarget.h"

#include "framework/SafeValueTreeReader.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace value_tree_file_fuzz
{

namespace
{
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    stream.flush();
    return block;
}

int fuzzValueTreeFile (const std::uint8_t* data, std::size_t size)
{
    const auto tree = SafeValueTreeReader::readFromData (data, size);
    QL_FUZZ_CHECK (tree.isValid() == SafeValueTreeReader::isWellFormed (data, size));

    const auto fromFile = SafeValueTreeReader::readFromFile (ql::fuzz::writeScratchFile ("input.settings", data, size));
    QL_FUZZ_CHECK (fromFile.isValid() == tree.isValid());
    if (! tree.isValid())
        return 0;

    const auto written = bytesOf (tree);
    const auto reread = SafeValueTreeReader::readFromData (written.getData(), written.getSize());
    QL_FUZZ_CHECK (reread.isValid());
    QL_FUZZ_CHECK (bytesOf (reread) == written);
    return 0;
}

const ql::fuzz::Registration registration ("valuetree", fuzzValueTreeFile);

const ql::fuzz::SeedRegistration seeds ("valuetree", [] (const juce::File& folder) {
    juce::ValueTree settings ("settings");
    settings.setProperty ("loaded", true, nullptr);
    settings.setProperty ("volume", 0.5, nullptr);
    settings.setProperty ("name", "Quillon", nullptr);
    settings.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    juce::ValueTree library ("Library");
    juce::ValueTree path ("PathList");
    path.setProperty ("path", "/home/user/Samples", nullptr);
    library.appendChild (path, nullptr);
    settings.appendChild (library, nullptr);
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream (bytes, false);
        settings.writeToStream (stream);
    }
    folder.getChildFile ("settings.bin").replaceWithData (bytes.getData(), bytes.getSize());
    ql::fuzz::writeDamagedCopies (folder, "settings.bin", bytes);
});
} // namespace
} // namespace value_tree_file_fuzz
