#include "framework/ValueTreeFile.h"

bool writeValueTreeFile (const juce::File& target, const juce::ValueTree& tree)
{
    if (target == juce::File() || target.isDirectory() || !target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (!out.openedOk())
            return false;

        tree.writeToStream (out);
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
