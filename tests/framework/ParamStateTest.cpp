/*
 * Pins down the stored form of a MidiParam and the behaviour of parameter arrays. The state tests
 * save to a ValueTree or fill one by hand, load it into a parameter set up differently, and
 * compare ranges, value and units. The settings variant wraps that state in an outer child which
 * carries the inversion. The array tests cover placeholders made on demand, slots that share
 * another object's value objects after syncWithProcessor, and the menu built from a processor's
 * parameters and groups.
 */
#include "framework/InternalPlugin.h"
#include "support/TestProcessor.h"
#include "framework/MidiParam.h"

#include <gtest/gtest.h>

TEST (ParamState, SavedChildHoldsTheStateInOrder)
{
    MidiParam p ("Attack Slope", {0.0f, 10.0f});
    p.setCurrentRange (2.0f, 8.0f);
    p.setUnits ("ms");
    p.setPlainValue (5.0f);

    juce::ValueTree tree ("session");
    p.saveState (tree);
    // The child is named after the parameter with the space removed.
    const auto child = tree.getChildWithName ("AttackSlope");
    ASSERT_TRUE (child.isValid());

    // The order is checked as well as the presence, so adding or moving a property in saveState
    // fails here.
    const char* keys[] = {"UnQ_Prop_CurrentRange_min",
                          "UnQ_Prop_CurrentRange_max",
                          "UnQ_Prop_MaxRange_min",
                          "UnQ_Prop_MaxRange_max",
                          "units",
                          "QIndex",
                          "pitch_QIndex",
                          "value"};
    ASSERT_EQ (child.getNumProperties(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (child.getPropertyName (i).toString(), keys[i]);

    EXPECT_DOUBLE_EQ ((double)child.getProperty ("UnQ_Prop_CurrentRange_min"), 2.0);
    EXPECT_DOUBLE_EQ ((double)child.getProperty ("UnQ_Prop_CurrentRange_max"), 8.0);
    EXPECT_DOUBLE_EQ ((double)child.getProperty ("UnQ_Prop_MaxRange_min"), 0.0);
    EXPECT_DOUBLE_EQ ((double)child.getProperty ("UnQ_Prop_MaxRange_max"), 10.0);
    EXPECT_EQ (child.getProperty ("units").toString(), "ms");
    EXPECT_EQ ((int)child.getProperty ("QIndex"), 0);
    EXPECT_EQ ((int)child.getProperty ("pitch_QIndex"), 1);
    EXPECT_NEAR ((double)child.getProperty ("value"), 5.0, 1.0e-5);
    // The child is written even when it has nothing to store.
    EXPECT_TRUE (child.getChildWithName ("Automator").isValid());
    EXPECT_EQ (child.getChildWithName ("Automator").getNumProperties(), 0);

    // Built with a range of 0 to 1, so the end of 10 can only come from the tree, and a value of 5
    // survives only if the stored range is in force when it is applied.
    MidiParam q ("Attack Slope", {0.0f, 1.0f});
    q.loadState (tree);
    EXPECT_EQ (q.getMaxRange().end, 10.0f);
    EXPECT_EQ (q.getCurrentRange().start, 2.0f);
    EXPECT_NEAR (q.getPlainValue(), 5.0f, 1.0e-5f);
    EXPECT_EQ (q.getUnits(), "ms");
}

// A missing value gives the parameter its default on skewed ranges too, whichever way the default was given.
TEST (ParamState, MissingValueResetsToTheDefault)
{
    // A skew of 0 is a marker for setting the skew by a centre value instead. The flag normalised
    // says how defaultValue is to be read; expected is in plain units.
    struct Case
    {
        float start, end, skew, defaultValue;
        bool normalised;
        float expected;
    };
    // A normalised default is a linear fraction of the range, whatever the skew: 0.25 of 0 to 100
    // is 25, where the skewed mapping would give 6.25. Likewise 0.01 + 0.5 * 0.99 is 0.505.
    const Case cases[] = {
        { 0.0f, 100.0f, 0.5f, 0.25f, true, 25.0f },
        { 1.0f, 200.0f, 0.0f, 100.0f, false, 100.0f }, // skew 0: set for a centre of 25, as the deck's "Sensitivity"
        { 0.01f, 1.0f, 0.0f, 0.5f, true, 0.505f },      // the same with a centre of 0.2
        { -60.0f, 12.0f, 1.0f, -12.0f, false, -12.0f },
    };
    for (const auto& c : cases)
    {
        MidiParam p ("Level", { c.start, c.end });
        if (c.skew != 0.0f)
            p.setSkewFactor (c.skew);
        else
            p.setSkewForCentre (c.start == 1.0f ? 25.0 : 0.2);
        p.setDefaultValue (c.defaultValue, c.normalised);
        // Moves the parameter away from its default, so a load that did nothing would be noticed.
        p.setPlainValue (c.start);

        juce::ValueTree tree ("session");
        // Holds only the upper end of a range and no value. The lone end must be ignored, so the
        // range keeps the one it was built with.
        tree.getOrCreateChildWithName ("Level", nullptr).setProperty ("UnQ_Prop_MaxRange_max", 50.0, nullptr);
        p.loadState (tree);
        // The tolerance is a thousandth of the range's width, 0.1 for 0 to 100.
        EXPECT_NEAR (p.getPlainValue(), c.expected, 1.0e-3f * (c.end - c.start)) << c.start << " " << c.end;
        EXPECT_EQ (p.getMaxRange().end, c.end);
    }
}

TEST (ParamState, MixAndPanRanges)
{
    MidiParam mix ("FX Mix", {0.0f, 1.0f});
    mix.setUnits ("%");
    mix.setModeRange (ParameterValueObject::BEAT, {0.015625f, 4.0f});
    // Goes to sync type 3 and back to 0 before the load, and the stored QIndex of 3 must not bring
    // a beat quantisation back.
    mix.setSyncType (3);
    mix.setSyncType (0);
    mix.setUnits ("%");
    juce::ValueTree tree ("session");
    auto child = tree.getOrCreateChildWithName ("FXMix", nullptr);
    child.setProperty ("value", 40.0, nullptr);
    child.setProperty ("QIndex", 3, nullptr);
    mix.loadState (tree);
    EXPECT_EQ (mix.getMaxRange().start, 0.0f);
    EXPECT_EQ (mix.getMaxRange().end, 100.0f);
    EXPECT_EQ (mix.getValueObject()->getBeatQuantisation(), 0);

    MidiParam pan ("Pan", {0.0f, 1.0f});
    juce::ValueTree panTree ("session");
    // The tree carries no range, so the -100 to 100 expected below is set by the load itself.
    panTree.getOrCreateChildWithName ("Pan", nullptr).setProperty ("value", 0.0, nullptr);
    pan.loadState (panTree);
    EXPECT_EQ (pan.getMaxRange().start, -100.0f);
    EXPECT_EQ (pan.getMaxRange().end, 100.0f);
}

TEST (ParamState, BadStoredValuesAndRangesAreIgnored)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> fill;
        float expectedValue;
    };
    // An unusable value gives the default of 3. An unusable range is dropped on its own, and the
    // good value of 4 stored beside it still counts.
    const Case cases[] = {
        {"nan value",
         [] (juce::ValueTree& c) { c.setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr); }, 3.0f},
        {"inf text", [] (juce::ValueTree& c) { c.setProperty ("value", "inf", nullptr); }, 3.0f},
        {"empty range",
         [] (juce::ValueTree& c)
         {
             c.setProperty ("value", 4.0, nullptr);
             c.setProperty ("UnQ_Prop_MaxRange_min", 5.0, nullptr);
             c.setProperty ("UnQ_Prop_MaxRange_max", 5.0, nullptr);
         },
         4.0f},
        {"reversed range",
         [] (juce::ValueTree& c)
         {
             c.setProperty ("value", 4.0, nullptr);
             c.setProperty ("UnQ_Prop_MaxRange_min", 10.0, nullptr);
             c.setProperty ("UnQ_Prop_MaxRange_max", 0.0, nullptr);
         },
         4.0f},
    };

    for (const auto& c : cases)
    {
        MidiParam p ("Bad", {0.0f, 10.0f});
        p.setDefaultValue (3.0f, false);
        juce::ValueTree tree ("session");
        auto child = tree.getOrCreateChildWithName ("Bad", nullptr);
        c.fill (child);
        p.loadState (tree);
        EXPECT_EQ (p.getMaxRange().start, 0.0f) << c.what;
        EXPECT_EQ (p.getMaxRange().end, 10.0f) << c.what;
        EXPECT_EQ (p.getCurrentRange().end, 10.0f) << c.what;
        EXPECT_NEAR (p.getPlainValue(), c.expectedValue, 1.0e-5f) << c.what;
    }
}

TEST (ParamState, SettingsVersion)
{
    juce::ValueTree settings ("MySettings");
    {
        MidiParam volume ("Volume", {0.0f, 10.0f});
        volume.settingsMode = 2;
        volume.setInverted (true);
        volume.loadStateAndMidiMap (settings);
        // Set again so that the saved state is inverted whatever the load from an empty tree did
        // to the flag.
        volume.setInverted (true);
        volume.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 100), {}));
        volume.setNormalisedValue (0.3f, true, 0.0);
        volume.saveStateAndInverted (settings);
    }

    // Two levels of the same name: the outer child holds the inversion, the inner one the ordinary
    // state together with the MIDI map.
    const auto outer = settings.getChildWithName ("Volume");
    EXPECT_TRUE ((bool)outer.getProperty ("inverted"));
    const auto inner = outer.getChildWithName ("Volume");
    EXPECT_TRUE (inner.getChildWithName ("midiMap").isValid());
    EXPECT_TRUE (inner.hasProperty ("value"));
    EXPECT_TRUE (inner.hasProperty ("UnQ_Prop_MaxRange_max"));

    // Inversion and MIDI map return in both modes, but only mode 2 brings back the stored 0.3.
    for (int mode : {2, 0})
    {
        MidiParam restored ("Volume", {0.0f, 10.0f});
        restored.settingsMode = mode;
        restored.loadStateAndMidiMap (settings);
        EXPECT_TRUE (restored.isInverted());
        EXPECT_EQ (restored.getMidiMap().size(), 1u);
        EXPECT_NEAR (restored.getValue(), mode == 2 ? 0.3f : 1.0f, 1.0e-5f) << mode;
    }
}

TEST (ParamArrays, PlaceholdersAndSync)
{
    ObjectWithParamArray empty;
    // Asking for index 2 of an empty array fills it with placeholders up to that index, named from
    // Parameter0.
    auto* p2 = empty.getParam (2);
    ASSERT_EQ (empty.params.size(), 3);
    EXPECT_EQ (p2, empty.params[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (empty.params[i]->getName (100), "Parameter" + juce::String (i));
    EXPECT_EQ (empty.getParam (-1), nullptr);
    EXPECT_EQ (empty.getParamValueObject (7), nullptr);

    ObjectWithParamArray other;
    other.params.add (new MidiParam ("Enabled", {0.0f, 1.0f}));
    other.params.add (new MidiParam ("Gain", {0.0f, 1.0f}));
    other.params.add (new MidiParam ("Mix", {0.0f, 1.0f}));

    ObjectWithParamArray fresh;
    ObjectWithParamArray plain;
    for (auto name : {"A", "B", "C"})
        plain.params.add (new MidiParam (name, {0.0f, 1.0f}));
    // Syncing an empty array creates the slots, here named from Parameter1, and each shares its
    // value object with the source's parameter.
    fresh.syncWithProcessor (&plain);
    ASSERT_EQ (fresh.params.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (fresh.params[i]->getName (100), "Parameter" + juce::String (i + 1));
        EXPECT_EQ (fresh.params[i]->getValueObject(), plain.params[i]->getValueObject());
    }

    ObjectWithParamArray slot;
    slot.getParam (2);
    auto* untouched = slot.params[2]->getValueObject();
    // A leading "Enabled" is skipped: slot 0 gets Gain and slot 1 gets Mix. Slot 2 has no
    // counterpart left and keeps its own value object, noted beforehand.
    slot.syncWithProcessor (&other);
    EXPECT_EQ (slot.params[0]->getValueObject(), other.params[1]->getValueObject());
    EXPECT_EQ (slot.params[1]->getValueObject(), other.params[2]->getValueObject());
    EXPECT_EQ (slot.params[2]->getValueObject(), untouched);

    // A null processor unlinks the slots; they stay in the array, but disabled and without a name.
    slot.syncWithProcessor (nullptr);
    for (auto* p : slot.params)
    {
        EXPECT_NE (p->getValueObject(), other.params[1]->getValueObject());
        EXPECT_FALSE (p->isEnabled());
        EXPECT_TRUE (p->getParamName().isEmpty());
    }
}

TEST (ParamArrays, MenuOfAProcessorWithGroups)
{
    ql::test::PlainProcessor processor;
    for (auto name : {"Attack", "Release", "", "Low", "High", "Out"})
        processor.params.add (new MidiParam (name, {0.0f, 1.0f}));
    processor.params[2]->setParamName ("");
    // The two indices are the first and last parameter of a group, both included. Index 4 lies in
    // "EQ" and in "Top", and the group added later names it.
    processor.addParamGroup (0, 1, "Env");
    processor.addParamGroup (3, 4, "EQ");
    processor.addParamGroup (4, 4, "Top");
    EXPECT_EQ (processor.getGroupName (4), "Top");
    EXPECT_EQ (processor.getGroupName (5), "");

    juce::PopupMenu menu;
    ObjectWithParamArray::addParamsToMenu (&processor, menu, processor.params[3]);

    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.emplace_back (item.itemID, item.text);
        // An item's id is 30000 plus the parameter's index, so the tick belongs to index 3, the
        // parameter passed as the current one.
        EXPECT_EQ (item.isTicked, item.itemID == 30003);
    }
    // Group headings have id 0. Index 2 has no name and is left out, but the ids after it do not
    // close up. "Out" belongs to no group and follows without a heading.
    const std::vector<std::pair<int, juce::String>> expected{
        {0, "Env"},     {30000, "Attack"}, {30001, "Release"}, {0, "EQ"},
        {30003, "Low"}, {0, "Top"},        {30004, "High"},    {30005, "Out"},
    };
    EXPECT_EQ (items, expected);
}
