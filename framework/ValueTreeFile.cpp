/*
 * Both writers pass a lambda to one helper, which replaces the target only after the stream
 * reports no failure.
 */
#include "framework/ValueTreeFile.h"

namespace
{
template <typename Writer> bool writeThroughTemporaryFile (const juce::File& target, Writer&& write)
{
    if (target == juce::File() || target.isDirectory() || !target.getParentDirectory().createDirectory())
        return false;

    // Its destructor deletes the temporary file when an early return abandons it.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (!out.openedOk())
            return false;

        write (out);
        // Pushes out the buffered bytes, so a late write error shows in the status below.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // The inner block has closed the stream by now.
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool writeValueTreeFile (const juce::File& target, const juce::ValueTree& tree)
{
    return writeThroughTemporaryFile (target, [&tree] (juce::OutputStream& out) { tree.writeToStream (out); });
}

bool writeDataFile (const juce::File& target, const juce::MemoryBlock& data)
{
    return writeThroughTemporaryFile (target, [&data] (juce::OutputStream& out) { out.write (data.getData(), data.getSize()); });
}
