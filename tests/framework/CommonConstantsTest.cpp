/*
 * Checks shared constants against fixed figures: the mapping between hertz and a 0 to 1 position,
 * two parameter ranges, file extensions, the maker name and the data folders. The two mapping
 * directions are tested apart and then against each other, and the frequency range is tested to
 * use that same mapping. The user folder case deletes a tree under the HOME directory before it
 * looks, so HOME has to be one the tests may empty. The last case runs the JUCE unit tests
 * registered under one category and turns their failures into GoogleTest ones.
 */
#include <gtest/gtest.h>

#include "framework/CommonConstants.h"

#include <cmath>
#include <vector>

namespace
{
struct MelCase
{
    float input;
    float expected;
    float tolerance; // absolute
};

// Scales the tolerance with the value, since float error grows with magnitude: 20000 gets 0.2 and
// 0.206422 gets about 2.1e-6. The floor of 1e-7 takes over for expected values below 0.01.
float relative (float expected, float fraction = 1.0e-5f)
{
    return std::max (std::abs (expected) * fraction, 1.0e-7f);
}
} // namespace

TEST (CommonConstants, MelScalarsMatchTheirDefinitions)
{
    // These agree with 2595 * log10 (1 + f / 700) at 20, 20000 and 800 Hz. The power is ln 0.5 /
    // ln ((melMid - melMin) / (melMax - melMin)), which is what puts 800 Hz at position 0.5.
    EXPECT_NEAR (melMin, 31.748414, 1.0e-6);
    EXPECT_NEAR (melMax, 3816.913633, 1.0e-6);
    EXPECT_NEAR (melMid, 858.927403, 1.0e-6);
    EXPECT_NEAR (melPower, 0.4557709f, 1.0e-7f);
}

TEST (CommonConstants, FrequencyToPositionFollowsTheMelCurve)
{
    // The first and last rows lie outside 20 to 20000 Hz and must clamp to exactly the ends, not
    // extrapolate.
    const std::vector<MelCase> cases{
        {10.0f, 0.0f, 1.0e-7f},
        {20.0f, 0.0f, 1.0e-7f},
        {100.0f, 0.206422f, relative (0.206422f)},
        {440.0f, 0.403909f, relative (0.403909f)},
        {800.0f, 0.5f, 1.0e-6f},
        {1000.0f, 0.537201f, relative (0.537201f)},
        {20000.0f, 1.0f, 1.0e-6f},
        {30000.0f, 1.0f, 1.0e-7f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (convertSpectrumNormalized_Mel (c.input), c.expected, c.tolerance) << c.input << " Hz";
}

TEST (CommonConstants, PositionToFrequencyFollowsTheMelCurve)
{
    // Positions below 0 and above 1 clamp as well, so -0.5 gives 20 Hz and 1.5 gives 20000 Hz.
    const std::vector<MelCase> cases{
        {-0.5f, 20.0f, relative (20.0f)},       {0.0f, 20.0f, relative (20.0f)},
        {0.25f, 145.262f, relative (145.262f)}, {0.5f, 800.0f, 0.01f},
        {0.75f, 3597.94f, relative (3597.94f)}, {1.0f, 20000.0f, relative (20000.0f)},
        {1.5f, 20000.0f, relative (20000.0f)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (convertSpectrumFullRange_Mel (c.input), c.expected, c.tolerance) << "position " << c.input;
}

TEST (CommonConstants, MelMappingsInvertEachOther)
{
    for (int i = 1; i <= 9; ++i)
    {
        const auto x = (float)i / 10.0f;
        EXPECT_NEAR (convertSpectrumNormalized_Mel (convertSpectrumFullRange_Mel (x)), x, 1.0e-5f) << x;
    }
}

TEST (CommonConstants, MelFrequencyRangeUsesTheMelMappingAndSnapsToATenthOfAHertz)
{
    EXPECT_EQ (melFrequencyRange.start, 20.0f);
    EXPECT_EQ (melFrequencyRange.end, 20000.0f);
    EXPECT_EQ (melFrequencyRange.interval, 0.1f);
    EXPECT_EQ (melFrequencyRange.skew, 1.0f);
    EXPECT_FALSE (melFrequencyRange.symmetricSkew);
    // A plain linear range would give 780 / 19980, about 0.04, so 0.5 shows that the range
    // converts through the mel functions although its skew is 1.
    EXPECT_NEAR (melFrequencyRange.convertTo0to1 (800.0f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (melFrequencyRange.convertFrom0to1 (0.5f), 800.0f, 0.01f);
    // Steps count from the start: 980.04 / 0.1 is 9800.4, which rounds to 9800 steps and so to
    // 1000 Hz.
    EXPECT_FLOAT_EQ (melFrequencyRange.snapToLegalValue (1000.04f), 1000.0f);
}

TEST (CommonConstants, ToggleRangeSnapsToEitherEnd)
{
    EXPECT_EQ (toggleRange.start, 0.0f);
    EXPECT_EQ (toggleRange.end, 1.0f);
    EXPECT_EQ (toggleRange.interval, 0.0f);
    // With an interval of 0 JUCE does no snapping of its own, so the range needs its own snap
    // function; 0.5 itself goes up.
    EXPECT_EQ (toggleRange.snapToLegalValue (0.49f), 0.0f);
    EXPECT_EQ (toggleRange.snapToLegalValue (0.5f), 1.0f);
    EXPECT_EQ (buttonSnap (0.0f), 0.0f);
    EXPECT_EQ (buttonSnap (1.0f), 1.0f);
}

TEST (CommonConstants, ExtensionsAndMakerName)
{
    EXPECT_EQ (audioFileExtensions, juce::StringArray ({".wav", ".aif", ".aiff", ".flac", ".mp3"}));
    EXPECT_EQ (imageFileExtensions, juce::StringArray ({".jpg", ".jpeg", ".png"}));
    EXPECT_EQ (makerName, "Pellowick");
}

TEST (CommonConstants, UserFoldersSitInTheUsersApplicationDataAndAreNotCreated)
{
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    // Must stay ahead of the recursive delete: a failed ASSERT leaves the test before anything is
    // removed.
    ASSERT_TRUE (home.isDirectory());
    const auto user =
        home.getChildFile (".config").getChildFile ("Application Support").getChildFile ("Pellowick Software");
    // Tests run before this one in the same process may have written into the folders (which creates them):
    // start from none, in this process's own home, and ask for every one again.
    home.getChildFile (".config").getChildFile ("Application Support").deleteRecursively();
    EXPECT_EQ (userDataFolder(), user);

    struct FolderCase
    {
        // A reference, so the case looks at the object the folder function hands out and not at a
        // copy.
        const juce::File& folder;
        juce::File expected;
    };
    const std::vector<FolderCase> cases{
        {userDownloadsFolder(), user.getChildFile ("Downloads")},
        {mediaCacheFolder(), user.getChildFile ("Downloads").getChildFile ("API").getChildFile ("Media")},
        {settingsFolder(), user.getChildFile ("Settings")},
        {layoutsFolder(), user.getChildFile ("Layouts")},
        {midiMapsFolder(), user.getChildFile ("Midi Maps")},
        {testsFolder(), user.getChildFile ("Tests")},
        {updatesFolder(), user.getChildFile ("Updates")},
        {libraryFolder(), user.getChildFile ("Library")},
        {presetsFolder(), user.getChildFile ("Presets")},
        {sampleBanksFolder(), user.getChildFile ("SampleBanks")},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.folder, c.expected);
        EXPECT_FALSE (c.folder.exists()) << c.folder.getFullPathName();
    }
    // Checked after the loop, so it also covers parents that asking for a subfolder might have
    // created.
    EXPECT_FALSE (userDataFolder().exists());
    EXPECT_FALSE (home.getChildFile (".config").getChildFile ("Application Support").exists());

    // Asked again, every folder is the very same object.
    EXPECT_EQ (&presetsFolder(), &presetsFolder());
}

TEST (CommonConstants, AllUsersFoldersSitInTheCommonApplicationData)
{
    const auto common = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                            .getChildFile ("Application Support")
                            .getChildFile ("Pellowick Software");
    EXPECT_EQ (commonDataFolder(), common);
    EXPECT_EQ (commonPresetsFolder(), common.getChildFile ("Presets"));
    EXPECT_EQ (commonDownloadsFolder(), common.getChildFile ("Downloads"));
    EXPECT_EQ (commonSampleBanksFolder(), common.getChildFile ("SampleBanks"));
}

TEST (CommonConstants, FilterEngineSelfTestIsRegisteredAndPasses)
{
    const auto tests = juce::UnitTest::getTestsInCategory ("Kestro");
    // getFirst gives a null pointer on an empty array, so the test has to stop here if nothing is
    // registered.
    ASSERT_EQ (tests.size(), 1);
    EXPECT_EQ (tests.getFirst()->getName(), "CreativeFilter");

    juce::UnitTestRunner runner;
    // Otherwise a failing JUCE expectation would also trigger an assertion; here failures are only
    // counted in the results read below.
    runner.setAssertOnFailure (false);
    runner.runTestsInCategory ("Kestro");
    for (int i = 0; i < runner.getNumResults(); ++i)
        EXPECT_EQ (runner.getResult (i)->failures, 0) << runner.getResult (i)->subcategoryName;
}
