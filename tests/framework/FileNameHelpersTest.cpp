/*
 * Checks two string helpers against fixed expectations, one forming capitalised words and one
 * putting preset paths into the platform's form.
 */
#include "framework/FileNameHelpers.h"

#include <gtest/gtest.h>

TEST (FileNameHelpers, MakeLegalFileNameWritesCapitalisedWords)
{
    // A capital opens a new word only after a lower-case letter, so "ABC" and "loop2Go" stay in
    // one piece.
    const std::pair<const char*, const char*> cases[] = {
        { "kick_drum", "Kick Drum" }, { "deepHouse", "Deep House" }, { "  two   blanks ", "Two Blanks" },
        { "ABC", "ABC" },            { "a_b_c", "A B C" },          { "../x", "../x" },
        { "", "" },                  { "loop2Go", "Loop2Go" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (makeLegalFileName (input), juce::String (expected)) << input;
}

TEST (FileNameHelpers, NormalisePresetPathKeepsPosixPaths)
{
#if ! JUCE_WINDOWS
    EXPECT_EQ (normalisePresetPath ("/a/b.fx"), "/a/b.fx");
    EXPECT_EQ (normalisePresetPath ("a/b"), "a/b");
#else
    EXPECT_EQ (normalisePresetPath ("/a/b.fx"), "C:\\a\\b.fx");
#endif
}
