/*
 * Builds the plug-in list entries for the built-in effects from a fixed table of names and type
 * ids. Each call returns a fresh array in table order, and all fields except the name and id are
 * the same for every entry.
 */
#include "framework/BuiltInEffects.h"

juce::Array<juce::PluginDescription> makeBuiltInEffectDescriptions()
{
    struct Entry
    {
        const char* name;
        int typeId;
    };

    // The ids are distinct and follow no order, so a new row needs an unused one.
    static constexpr Entry entries[] = {
        {"Kestro", 2},     {"Multi Band EQ", 5}, {"Compressor", 40}, {"Reverb", 10},
        {"Flanger", 8},    {"Tremolo", 37},      {"Vibrato", 38},    {"BitCrusher", 17},
        {"Chorus", 15},    {"Limiter", 16},      {"Delay", 4},       {"Vantrow", 11},
        {"RingMod", 35},   {"Mulgrave", 18},     {"Gain", 43},       {"Graphic Equalizer", 42},
        {"Tandric EQ", 6}, {"Zorvella", 41},     {"Stutter", 52},    {"Wivelo", 54},
    };

    juce::Array<juce::PluginDescription> descriptions;
    for (const auto& entry : entries)
    {
        juce::PluginDescription d;
        d.name = entry.name;
        d.descriptiveName = entry.name;
        // The name doubles as the identifier, so renaming a row also changes what the effect is
        // looked up by in this field.
        d.fileOrIdentifier = entry.name;
        d.pluginFormatName = "custom";
        d.category = "Native";
        d.manufacturerName = "Pellowick Software";
        d.version = {};
        d.uniqueId = entry.typeId;
        d.isInstrument = false;
        d.numInputChannels = 2;
        d.numOutputChannels = 2;
        descriptions.add (d);
    }
    return descriptions;
}
