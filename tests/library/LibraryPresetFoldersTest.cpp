#include "framework/CommonConstants.h"
#include "library/LibraryManager.h"

#include <gtest/gtest.h>

namespace
{
class PresetFolderListings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        common = juce::File::createTempFile ("common");
        ASSERT_TRUE (common.createDirectory());
        setCommonPresetsFolderOverride (common);
        presetsFolder().deleteRecursively();
    }
    void TearDown() override
    {
        setCommonPresetsFolderOverride ({});
        common.deleteRecursively();
        presetsFolder().deleteRecursively();
    }

    static void touch (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
    }

    juce::File common;
};
} // namespace

TEST_F (PresetFolderListings, PacksOfBothRootsOnceEachWithoutExtension)
{
    common.getChildFile ("Synth/Core").createDirectory();
    common.getChildFile ("Synth/Drums.Vol").createDirectory();
    presetsFolder().getChildFile ("Synth/Core").createDirectory();
    presetsFolder().getChildFile ("Synth/User").createDirectory();
    presetsFolder().getChildFile ("Synth/Pack 10").createDirectory();
    presetsFolder().getChildFile ("Synth/pack 9").createDirectory();
    touch (presetsFolder().getChildFile ("Synth/loose.fx"));

    EXPECT_EQ (LibraryManager::listPresetPackNames ("Synth"),
               juce::StringArray ({ "Core", "Drums", "pack 9", "Pack 10", "User" }));
    EXPECT_TRUE (LibraryManager::listPresetPackNames ("Other").isEmpty());
    EXPECT_TRUE (LibraryManager::listPresetPackNames ("..").isEmpty());
}

TEST_F (PresetFolderListings, PresetsOfOnePackFromBothRoots)
{
    touch (common.getChildFile ("Synth/Core/Lead.fx"));
    touch (presetsFolder().getChildFile ("Synth/Core/Lead.fx"));
    touch (presetsFolder().getChildFile ("Synth/Core/Pad 10.fx"));
    touch (presetsFolder().getChildFile ("Synth/Core/Pad 9.fx"));
    touch (presetsFolder().getChildFile ("Synth/Core/readme.txt"));
    touch (presetsFolder().getChildFile ("Synth/Core/Sub/Deep.fx"));

    EXPECT_EQ (LibraryManager::listPresetNames ("Synth", "Core"), juce::StringArray ({ "Lead", "Pad 9", "Pad 10" }));
    EXPECT_TRUE (LibraryManager::listPresetNames ("Synth", "../Synth/Core").isEmpty());

    // The presets of no pack sit in the processor's own folder.
    touch (common.getChildFile ("Synth/Loose.fx"));
    EXPECT_EQ (LibraryManager::listPresetNames ("Synth", ""), juce::StringArray ({ "Loose" }));
    EXPECT_TRUE (LibraryManager::listPresetNames ("", "").isEmpty());
}

TEST (LibraryPresetTrees, OneTreePerProcessorAndOnePackPerName)
{
    LibraryManager library;
    // Packs are attached to the index once it has been read.
    for (int i = 0; i < 3000 && ! library.isLoaded(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (library.isLoaded());
    auto tree = library.getPresetTree ("Test Synth");
    EXPECT_EQ (library.getPresetTree ("Test Synth"), tree);
    EXPECT_TRUE (library.getPresetTree ("Sample Player").hasType ("Samples"));

    tree.appendChild (juce::ValueTree ("Preset").setProperty ("name", "Lead", nullptr), nullptr);
    EXPECT_TRUE (library.findPreset ("Test Synth", "Lead").isValid());
    EXPECT_FALSE (library.findPreset ("Test Synth", "lead").isValid());

    auto pack = library.getPack ("Test Synth", "Synths");
    EXPECT_TRUE (pack.hasType ("pack"));
    EXPECT_EQ (library.getPack ("Test Synth", "Synths"), pack);
    // A name is tried as given, then in its display form.
    EXPECT_EQ (library.getPack ("Test Synth", "synths"), pack);
    EXPECT_NE (library.getPack ("Test Synth", "Drums"), pack);
}
