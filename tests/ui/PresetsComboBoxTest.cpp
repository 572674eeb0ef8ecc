#include "ControlTestSupport.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "rack/EffectsHost.h"
#include "rack/PresetsComboBox.h"
#include "rack/RackTestSupport.h"
#include "support/SettledFolders.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ql::test;

namespace
{
const juce::String synthName ("Combo Test Synth");

struct NamedProcessor : public PlainProcessor
{
    const juce::String getName() const override { return synthName; }
};

// The processor's presets live in an all-users folder of the test's own; the user's folder has none of them.
class PresetsComboBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        common = juce::File::createTempFile ("combo-presets");
        ASSERT_TRUE (common.createDirectory());
        setCommonPresetsFolderOverride (common);
        presetsFolder().getChildFile (synthName).deleteRecursively();
        MySharedData::getInstance()->showDebug = false;
    }
    void TearDown() override
    {
        screen.reset();
        boxOnScreen.reset();
        processor.reset();
        MySharedData::getInstance()->showDebug = false;
        setCommonPresetsFolderOverride ({});
        common.deleteRecursively();
    }

    void writePreset (const juce::String& pack, const juce::String& name)
    {
        auto file = common.getChildFile (synthName).getChildFile (pack).getChildFile (name + ".fx");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name
                              + "\" product_name=\"" + synthName + "\" product_version=\"9.37\"><asset/></Preset>");
    }

    // Marks a preset as loaded and unchanged.
    static void markLoaded (NamedProcessor& p, const juce::String& name)
    {
        p.changePresetMetadata ([&name] (juce::ValueTree& meta)
        {
            meta.setProperty ("name", name, nullptr);
            meta.setProperty ("product_version", "9.37", nullptr);
        });
        p.referenceState = p.state.createCopy();
    }

    // A processor with the one preset "A" of pack "Core" loaded, and its box on the screen at the given height.
    NamedProcessor& showBoxWithPresetA (int height = 100)
    {
        writePreset ("Core", "A");
        processor = std::make_unique<NamedProcessor>();
        processor->presetNames = { "A" };
        markLoaded (*processor, "A");
        boxOnScreen = std::make_unique<PresetsComboBox> (processor.get());
        screen = std::make_unique<OnScreen> (*boxOnScreen, juce::Rectangle<int> (0, 0, 200, height));
        return *processor;
    }

    EditorShowing editor;
    juce::File common;
    std::unique_ptr<NamedProcessor> processor;
    std::unique_ptr<PresetsComboBox> boxOnScreen;
    std::unique_ptr<OnScreen> screen;
};

// The hue of the most saturated pixel left of the box's arrow: the colour the name is drawn in (antialiased
// edges only mix it with the neutral background).
float textHue (const juce::Image& image)
{
    float bestSaturation = -1.0f, hue = -1.0f;
    const auto arrowStart = image.getWidth() - image.getHeight() + (int) (0.25f * (float) image.getHeight());
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < juce::jmin (arrowStart, image.getWidth()); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 0 && c.getSaturation() > bestSaturation)
            {
                bestSaturation = c.getSaturation();
                hue = c.getHue();
            }
        }
    return hue;
}

float hueDistance (float a, float b)
{
    const auto d = std::abs (a - b);
    return juce::jmin (d, 1.0f - d);
}

bool anyTicked (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().isTicked)
            return true;
    return false;
}

} // namespace

TEST_F (PresetsComboBoxTest, OneSubMenuPerPackWithIdsFromTheNameList)
{
    writePreset ("Core", "A");
    writePreset ("Core", "B");
    writePreset ("User", "C");
    writePreset ("", "D");

    NamedProcessor p;
    p.presetNames = { "A", "B", "C", "D" };
    markLoaded (p, "A");

    PresetsComboBox box (&p);
    OnScreen screen (box, { 0, 0, 200, 100 });
    box.rebuild();

    EXPECT_EQ (box.getShownText(), "A");
    juce::StringArray titles;
    for (juce::PopupMenu::MenuItemIterator it (box.getMenu()); it.next();)
    {
        titles.add (it.getItem().text);
        EXPECT_NE (it.getItem().subMenu, nullptr);
        EXPECT_NE (it.getItem().image, nullptr) << "pack icon of " << it.getItem().text;
    }
    EXPECT_EQ (titles, juce::StringArray ({ "Core", "User", "No Pack" }));

    for (const auto* title : { "Core", "User", "No Pack" })
        ASSERT_NE (findSubMenu (box.getMenu(), title), nullptr) << title;
    const auto core = entriesOf (*findSubMenu (box.getMenu(), "Core"));
    ASSERT_EQ (core.size(), 2u);
    EXPECT_EQ (core[0].id, 1);
    EXPECT_TRUE (core[0].ticked);
    EXPECT_EQ (core[1].id, 2);
    EXPECT_FALSE (core[1].ticked);
    EXPECT_EQ (entriesOf (*findSubMenu (box.getMenu(), "User"))[0].id, 3);
    EXPECT_EQ (entriesOf (*findSubMenu (box.getMenu(), "No Pack"))[0].id, 4);

    box.handleMenuResult (3);
    EXPECT_TRUE (pumpUntil ([&] { return p.getPresetName() == "C"; }, 5000));

    // A dismissed menu loads nothing.
    box.handleMenuResult (0);
    pump (50);
    EXPECT_EQ (p.getPresetName(), "C");
}

// The preset shown as current (ticked) is read again from its file when it is chosen again: that is how a
// performer who turned its knobs gets its saved form back.
TEST_F (PresetsComboBoxTest, ChoosingTheCurrentPresetAgainRevertsItsChanges)
{
    struct CutoffProcessor : public NamedProcessor
    {
        CutoffProcessor()
        {
            params.add (new MidiParam ("Cutoff", { 0.0f, 1.0f }));
            registerParameters();
        }
    };
    auto file = common.getChildFile (synthName).getChildFile ("Core").getChildFile ("A.fx");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"A\" product_name=\""
                                       + synthName + "\" product_version=\"9.37\"><asset/><ComboTestSynth>"
                                                     "<Cutoff value=\"0.25\"/></ComboTestSynth></Preset>"));
    CutoffProcessor p;
    p.presetNames = { "A" };
    auto& cutoff = *p.params[0];
    p.loadPresetFromFile ("A", false);
    ASSERT_TRUE (pumpUntil ([&] { return p.getPresetName() == "A" && ! p.isBusy() && cutoff.getPlainValue() == 0.25f; }, 10000));

    PresetsComboBox box (&p);
    OnScreen screen (box, { 0, 0, 200, 100 });
    cutoff.setPlainValue (0.9f);
    pump();
    box.rebuild();
    const auto core = entriesOf (*findSubMenu (box.getMenu(), "Core"));
    ASSERT_EQ (core.size(), 1u);

    box.handleMenuResult (core[0].id);
    EXPECT_TRUE (pumpUntil ([&] { return ! p.isBusy() && cutoff.getPlainValue() == 0.25f; }, 10000)) << cutoff.getPlainValue();
    box.rebuild();
    EXPECT_EQ (box.getShownText(), "A");
}

TEST_F (PresetsComboBoxTest, LoosePresetsOnlyOrNothingAtAll)
{
    NamedProcessor p;
    PresetsComboBox box (&p);
    OnScreen screen (box, { 0, 0, 200, 100 });

    box.rebuild();
    EXPECT_EQ (box.getMenu().getNumItems(), 0);

    common.getChildFile (synthName).getChildFile ("Empty Pack").createDirectory();
    writePreset ("", "D");
    p.presetNames = { "D" };
    box.rebuild();
    const auto entries = entriesOf (box.getMenu());
    ASSERT_EQ (entries.size(), 1u);
    ASSERT_NE (findSubMenu (box.getMenu(), "No Pack"), nullptr);
    EXPECT_EQ (findSubMenu (box.getMenu(), "Empty Pack"), nullptr);
}

TEST_F (PresetsComboBoxTest, ChangedOrAnnotatedNamesTickNothing)
{
    auto& p = showBoxWithPresetA();
    auto& box = *boxOnScreen;
    // A saturated text colour, so that its hue can be read back from the pixels.
    const auto textColour = juce::Colour (0xffff0000);
    box.setColour (StyleSheet::textColourId, textColour);

    box.rebuild();
    const auto plain = render (box);
    EXPECT_TRUE (anyTicked (box.getMenu()));
    EXPECT_LT (hueDistance (textHue (plain), textColour.getHue()), 0.02f);

    p.state.setProperty ("Cutoff", 0.25f, nullptr);
    box.rebuild();
    EXPECT_EQ (box.getShownText(), "*A*");
    EXPECT_FALSE (anyTicked (box.getMenu()));
    const auto changed = render (box);
    EXPECT_LT (hueDistance (textHue (changed), textColour.withRotatedHue (0.1f).getHue()), 0.02f)
        << "a changed preset's name is drawn in a turned hue";

    p.referenceState = p.state.createCopy();
    MySharedData::getInstance()->showDebug = true;
    box.rebuild();
    EXPECT_EQ (box.getShownText(), "A - 9.37");
    EXPECT_FALSE (anyTicked (box.getMenu()));
}

TEST_F (PresetsComboBoxTest, ABusyLockUpdatesTheTextAndLeavesTheMenuForLater)
{
    auto& p = showBoxWithPresetA();
    auto& box = *boxOnScreen;

    p.changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("name", "Other", nullptr); });
    whileAnotherThreadHoldsTheLock (p, [&] { box.rebuild(); });

    EXPECT_EQ (box.getShownText(), "Other");
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
    box.rebuild();
    EXPECT_EQ (box.getMenu().getNumItems(), 1);
}

// The box reads the session on the message thread, the way its timer does, while loads on another thread
// replace it: it shows the preset loaded before, one load's name, marked or not, or none between a load's
// reset and its session.
TEST_F (PresetsComboBoxTest, SessionsReplacedByLoadsOnAnotherThreadAreReadWhole)
{
    auto& p = showBoxWithPresetA();
    auto& box = *boxOnScreen;

    std::atomic<bool> done{ false };
    std::thread loader ([&] {
        for (int i = 0; i < 200; ++i)
        {
            juce::ValueTree session (p.getStateIdentifier());
            session.setProperty ("loaded_preset", "Take " + juce::String (i), nullptr);
            juce::ValueTree root ("state");
            root.appendChild (session, nullptr);
            p.loadStateTreeNow (root);
        }
        done.store (true);
    });

    int reads = 0, torn = 0;
    while (! done.load())
    {
        box.rebuild();
        const auto name = box.getShownText().removeCharacters ("*");
        if (name.isNotEmpty() && name != "A" && ! (name.startsWith ("Take ") && name.fromFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789")))
            ++torn;
        ++reads;
    }
    loader.join();
    EXPECT_EQ (torn, 0) << reads;
    box.rebuild();
    EXPECT_EQ (box.getShownText(), "Take 199") << "a finished load is the session as last loaded";
}

TEST_F (PresetsComboBoxTest, AListedPresetMissingFromTheNameListIsAddedAndSorted)
{
    // "Preset 9" of the later pack sorts before "Preset 10" of the earlier one: every id must still hold.
    writePreset ("Core", "Preset 10");
    writePreset ("Core", "alpha");
    writePreset ("User", "Preset 9");
    writePreset ("User", "ALPHA"); // found ignoring case, not added
    NamedProcessor p;
    p.presetNames = { "alpha", "Preset 10" };
    markLoaded (p, "Preset 10");
    PresetsComboBox box (&p);
    OnScreen screen (box, { 0, 0, 200, 100 });
    box.rebuild();

    EXPECT_EQ (p.getPresetList(), juce::StringArray ({ "alpha", "Preset 9", "Preset 10" }));
    int items = 0;
    for (const auto* pack : { "Core", "User" })
    {
        ASSERT_NE (findSubMenu (box.getMenu(), pack), nullptr) << pack;
        for (const auto& item : entriesOf (*findSubMenu (box.getMenu(), pack)))
        {
            ++items;
            EXPECT_TRUE (p.getPresetList()[item.id - 1].equalsIgnoreCase (item.text)) << item.text;
            EXPECT_EQ (item.ticked, item.text == "Preset 10");
        }
    }
    EXPECT_EQ (items, 4);
}

// Ids follow the name list as it is at each build, also when only the list changed since the last one.
TEST_F (PresetsComboBoxTest, IdsFollowTheNameListWhenOnlyTheListChanged)
{
    writePreset ("Core", "B");
    writePreset ("Core", "c");
    ql::test::settleFolders (common);
    NamedProcessor p;
    p.presetNames = { "B", "c" };
    markLoaded (p, "c");
    PresetsComboBox box (&p);
    OnScreen screen (box, { 0, 0, 200, 100 });

    struct Case
    {
        juce::StringArray names;
        std::vector<int> ids;
        std::vector<bool> ticks;
    };
    const Case cases[] = {
        { { "B", "c" }, { 1, 2 }, { false, true } },
        { { "A", "B", "c" }, { 2, 3 }, { false, true } },
        // The first name equal ignoring case gives the id; only the exact text ticks, and it is not that one.
        { { "A", "B", "C", "c" }, { 2, 3 }, { false, false } },
        { { "A", "b", "C" }, { 2, 3 }, { false, false } },
    };
    for (const auto& c : cases)
    {
        p.presetNames = c.names;
        box.rebuild();
        ASSERT_NE (findSubMenu (box.getMenu(), "Core"), nullptr) << c.names.joinIntoString (",");
        const auto entries = entriesOf (*findSubMenu (box.getMenu(), "Core"));
        ASSERT_EQ (entries.size(), c.ids.size()) << c.names.joinIntoString (",");
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].id, c.ids[i]) << c.names.joinIntoString (",") << " " << entries[i].text;
            EXPECT_EQ (entries[i].ticked, c.ticks[i]) << c.names.joinIntoString (",") << " " << entries[i].text;
        }
    }
}

// Listings of unchanged folders are kept between builds: a preset saved or deleted right after a build of
// folders last changed long ago shows at the next build.
TEST_F (PresetsComboBoxTest, SavedAndDeletedPresetsShowAtTheNextBuild)
{
    auto& p = showBoxWithPresetA();
    auto& box = *boxOnScreen;
    const auto userPack = presetsFolder().getChildFile (synthName).getChildFile ("User");
    ASSERT_TRUE (userPack.createDirectory());
    const auto buildOfSettledFolders = [&]
    {
        ql::test::settleFolders (common);
        ql::test::settleFolders (presetsFolder());
        box.rebuild();
    };

    buildOfSettledFolders();
    EXPECT_EQ (findSubMenu (box.getMenu(), "User"), nullptr);
    p.savePreset ([] (juce::ValueTree& meta) { meta.setProperty ("name", "Saved", nullptr); });
    ASSERT_TRUE (userPack.getChildFile ("Saved.fx").existsAsFile());
    box.rebuild();
    ASSERT_NE (findSubMenu (box.getMenu(), "User"), nullptr);
    const auto saved = entriesOf (*findSubMenu (box.getMenu(), "User"));
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].text, "Saved");
    EXPECT_EQ (p.getPresetList()[saved[0].id - 1], "Saved");

    buildOfSettledFolders();
    ASSERT_NE (findSubMenu (box.getMenu(), "User"), nullptr);
    p.deletePreset ("Saved");
    ASSERT_FALSE (userPack.getChildFile ("Saved.fx").exists());
    box.rebuild();
    EXPECT_EQ (findSubMenu (box.getMenu(), "User"), nullptr);
    ASSERT_NE (findSubMenu (box.getMenu(), "Core"), nullptr);
}

TEST_F (PresetsComboBoxTest, ChangesFromAnyThreadRebuildOnTheTimerAndNotWhileHidden)
{
    auto& p = showBoxWithPresetA (150);
    auto& box = *boxOnScreen;
    EXPECT_EQ (box.getHeight(), 100); // half the width at most

    box.rebuild();
    p.changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("name", "B", nullptr); });
    std::thread audio ([&] { box.audioProcessorChanged (&p, juce::AudioProcessorListener::ChangeDetails()); });
    audio.join();
    EXPECT_EQ (box.getShownText(), "A"); // nothing posted, nothing done yet
    EXPECT_TRUE (pumpUntil ([&] { return box.getShownText() == "B"; }, 2000));

    // Not ready to paint: old text, old menu.
    editor.shared->editorVisible = false;
    p.changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("name", "A", nullptr); });
    box.rebuild();
    EXPECT_EQ (box.getShownText(), "B");
    EXPECT_EQ (box.getMenu().getNumItems(), 1);
    editor.shared->editorVisible = true;
}

TEST (PresetsComboBoxRackRow, AnEmptySlotShowsThePlaceholder)
{
    EditorShowing editor;
    NamedProcessor owner;
    owner.setAsMasterProcessor (true);
    auto slot = owner.getEffectsHost()->getSlot (0);
    ASSERT_NE (slot, nullptr);

    PresetsComboBox box (slot.get());
    OnScreen screen (box, { 0, 0, 200, 100 });
    box.rebuild();
    EXPECT_EQ (box.getDrawnText(), " presets ");
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
}

// Hosted plug-ins through the real hosts list their own programs: the VST2 Dragonfly Plate its one "Default", the
// VST3 test plug-in "Default" and an unnamed program, listed as "program". The second replaces the first in the
// slot with a current program of the same name, and still gets a menu of its own.
TEST (PresetsComboBoxRackRow, AHostedPluginListsItsProgramsAndNamesTheUnnamed)
{
    EditorShowing editor;
    ql::test::rack::HostOwner owner;
    owner.host->prepareToPlay (48000.0, 512);
    auto slot = owner.host->getSlot (0);
    ASSERT_NE (slot, nullptr);
    PresetsComboBox box (slot.get());
    OnScreen screen (box, { 0, 0, 200, 100 });

    struct Program
    {
        int id;
        juce::String text;
        bool ticked;
    };
    const auto expectMenu = [&box] (const std::vector<Program>& expected, const juce::String& drawn)
    {
        box.rebuild();
        const auto entries = entriesOf (box.getMenu());
        ASSERT_EQ (entries.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (entries[i].id, expected[i].id) << i;
            EXPECT_EQ (entries[i].text, expected[i].text) << i;
            EXPECT_EQ (entries[i].ticked, expected[i].ticked) << i;
        }
        EXPECT_EQ (box.getDrawnText(), drawn);
    };

    auto dragonfly = ql::test::rack::listDragonfly();
    ASSERT_NE (dragonfly, nullptr);
    ql::test::rack::loadHosted (*slot, *dragonfly);
    ASSERT_NE (slot->getProcessor(), nullptr);
    expectMenu ({ { 1, "Default", true } }, "Default");

    auto testPlugin = ql::test::rack::listTestPlugin();
    ASSERT_NE (testPlugin, nullptr);
    ql::test::rack::loadHosted (*slot, *testPlugin);
    auto* hosted = slot->getProcessor();
    ASSERT_NE (hosted, nullptr);
    ASSERT_EQ (hosted->getName(), "QlTestPlugin");
    expectMenu ({ { 1, "Default", true }, { 2, "program", false } }, "Default");

    // Choosing the unnamed program switches the plug-in to it; its empty name draws the placeholder.
    box.handleMenuResult (2);
    EXPECT_EQ (hosted->getCurrentProgram(), 1);
    expectMenu ({ { 1, "Default", false }, { 2, "program", true } }, " presets ");

    slot->clear();
    ql::test::rack::pumpUntil ([&] { return ! slot->isLoaded(); }, 3000);
}
