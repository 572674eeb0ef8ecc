/*
 * Builds a flat menu whose ids carry the chosen setting as an offset, so a caller gets it back by
 * subtracting 50000 for rhythms or 40000 for scales.
 */
#include "ui/QuantisationMenu.h"

juce::PopupMenu buildQuantisationMenu (int current, bool isPitch)
{
    juce::PopupMenu menu;

    if (!isPitch)
    {
        // Zero and negative settings all tick this entry.
        menu.addItem (50000, "none", true, current <= 0);
        const std::pair<int, const char*> rhythms[] = {
            { 2, "dotted" }, { 3, "straight" }, { 4, "triplets" }, { 5, "common" }, { 6, "all ints" }
        };
        for (const auto& [type, name] : rhythms)
            menu.addItem (50000 + type, name, true, current == type);
        return menu;
    }

    // Bit k of a mask stands for the note k semitones above the root: major is 1 + 4 + 16 + 32 +
    // 128 + 512 + 2048 = 2741, under id 42741.
    const std::pair<int, const char*> scales[] = {
        { 1, "none" },         { 4095, "semis" },     { 2741, "major" },     { 1453, "minor" },
        { 661, "maj pent" },   { 1193, "min pent" },  { 669, "maj blue" },   { 1257, "min blue" },
        { 1459, "spanish" },   { 2483, "gypsy" },     { 1717, "mixolydian" }, { 1709, "dorian" },
        { 1451, "phrygian" },  { 2773, "lydian" },   { 1365, "whole tone" }, { 2925, "diminished" },
        { 1755, "half Dim" },  { 2733, "Mel Minor Asc" }
    };
    for (const auto& [mask, name] : scales)
        menu.addItem (40000 + mask, name, true, current == mask);
    return menu;
}
