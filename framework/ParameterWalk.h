#pragma once

#include <juce_core/juce_core.h>

class MidiParam;

// A walk over every parameter a processor holds or reaches: its own, its strips', its modulators', its effect
// chain's and those of the processors it holds. Each parameter is named by the path of its owner below the
// processor the walk starts at (segments joined by "/", the processor itself being "") and by its index among
// that owner's parameters.
class ParameterVisitor
{
public:
    virtual ~ParameterVisitor() = default;

    // Returns false to end the walk.
    virtual bool visit (const juce::String& owner, int index, MidiParam& param) = 0;

    // An owner whose parameters are not all there yet: an effect slot still loading what it was given.
    virtual void partLoading (const juce::String& owner) { juce::ignoreUnused (owner); }

    static juce::String join (const juce::String& path, const juce::String& segment)
    {
        return path.isEmpty() ? segment : path + "/" + segment;
    }

    // Visits a list of parameters of one owner, in order; false when the walk was ended.
    template <typename List>
    bool visitAll (const juce::String& owner, const List& list)
    {
        int index = 0;
        for (auto* param : list)
        {
            if (param != nullptr && ! visit (owner, index, *param))
                return false;
            ++index;
        }
        return true;
    }
};
