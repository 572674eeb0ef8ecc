#pragma once

#include <limits>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// Turns the web service's JSON replies into value trees. Object members become properties and children of
// the target tree, visited from the last member to the first; array elements become children "object" and
// "array", or properties named by their index holding their text form. Used synchronously on the stack by
// the web client, or on its own thread through run().
class JsonToJuceReader : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    // Replies larger than this, or nested deeper than maxNestingDepth, are not treated as JSON.
    static constexpr size_t maxJsonBytes = 16 * 1024 * 1024;
    static constexpr int maxNestingDepth = 64;

    JsonToJuceReader();
    ~JsonToJuceReader() override;

    // Parses the text and fills the tree. False (and the tree untouched) when the text is not a JSON object
    // or array, is empty or blank, too large or too deeply nested.
    bool parse (const juce::String& jsonText, juce::ValueTree tree);

    void run() override;

    bool convertObject (const juce::var& value, juce::ValueTree tree, int depth);
    bool convertArray (const juce::var& value, juce::ValueTree tree, int depth);

    // True when the text is small enough and its brackets (outside strings) never nest deeper than the limit.
    static bool isWithinLimits (const juce::String& jsonText);

    // The most elements taken from any one array (the rest are left out); no limit unless set.
    int maxArrayElements = std::numeric_limits<int>::max();

    juce::CriticalSection* treeLock = nullptr;
    juce::ValueTree targetTree;
    juce::var json;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};
