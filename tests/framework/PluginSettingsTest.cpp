#include "SharedDataTestSupport.h"

#include "framework/InternalPlugin.h"
#include "support/TestProcessor.h"
#include "framework/MidiParam.h"
#include "framework/SafeValueTreeReader.h"

using ql::test::SharedDataTest;

namespace
{
// A processor named like the main one, with three list parameters of different settings modes.
struct NamedProcessor : public ql::test::PlainProcessor
{
    NamedProcessor()
    {
        params.add (new MidiParam ("Attack Slope", {0.0f, 10.0f}));
        params.add (new MidiParam ("Volume", {-80.0f, 6.0f}));
        params.add (new MidiParam ("Tone", {0.0f, 1.0f}));
        attack().settingsMode = 0;
        volume().settingsMode = 2;
        tone().settingsMode = 1;
    }

    const juce::String getName() const override { return "Quillon"; }

    MidiParam& attack() { return *params[0]; }
    MidiParam& volume() { return *params[1]; }
    MidiParam& tone() { return *params[2]; }
};

juce::MidiBuffer controller (int channel, int number, int value)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 0);
    return buffer;
}

juce::File quillonSettingsFile()
{
    return settingsFolder().getChildFile ("Quillon.settings");
}
} // namespace

TEST_F (SharedDataTest, ProcessorSettingsRoundTripThroughTheSectionFile)
{
    {
        NamedProcessor processor;
        processor.loadPluginSettings();
        EXPECT_TRUE (processor.getSharedData()->settingsReady.load());

        processor.attack().addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 74, 0), {}));
        processor.attack().setPlainValue (3.0f);
        processor.volume().setPlainValue (-12.0f);
        processor.tone().setInverted (true);
        processor.quickLaunchNames.set (3, "Deep Cut");
        processor.armToRec = true;
        processor.savePluginSettings();
    }

    const auto stored = SafeValueTreeReader::readFromFile (quillonSettingsFile());
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getType().toString(), "Quillon");
    EXPECT_EQ (stored["pluginName"].toString(), "Quillon");
    EXPECT_TRUE ((bool)stored["armToRec"]);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (stored["favorite" + juce::String (i)].toString(), i == 3 ? "Deep Cut" : "") << i;
    EXPECT_TRUE (stored.getChildWithName ("Live").isValid());

    const auto attack = stored.getChildWithName ("AttackSlope");
    ASSERT_TRUE (attack.isValid());
    EXPECT_FALSE ((bool)attack["inverted"]);
    const auto attackMap = attack.getChildWithName ("AttackSlope");
    EXPECT_TRUE (attackMap.getChildWithName ("midiMap").getChildWithName ("mapEntry").isValid())
        << attack.toXmlString();
    EXPECT_FALSE (attackMap.hasProperty ("value")) << attack.toXmlString();

    const auto volume = stored.getChildWithName ("Volume");
    ASSERT_TRUE (volume.isValid());
    EXPECT_FALSE ((bool)volume["inverted"]);
    EXPECT_NEAR ((double)volume.getChildWithName ("Volume")["value"], -12.0, 1.0e-4);

    const auto tone = stored.getChildWithName ("Tone");
    ASSERT_TRUE (tone.isValid());
    EXPECT_TRUE ((bool)tone["inverted"]);
    EXPECT_TRUE (tone.getChildWithName ("Tone").isValid());

    // A fresh object and processor restore the maps, flags and settings-only states, not the preset values.
    NamedProcessor restored;
    restored.loadPluginSettings();
    EXPECT_EQ (restored.attack().getPlainValue(), 0.0f);
    EXPECT_TRUE (restored.attack().handleIncomingMidi (controller (1, 74, 127), "", restored.attack().getValue()));
    EXPECT_NEAR (restored.attack().getPlainValue(), 10.0f, 1.0e-4f);
    EXPECT_NEAR (restored.volume().getPlainValue(), -12.0f, 1.0e-4f);
    EXPECT_TRUE (restored.tone().isInverted());
    EXPECT_EQ (restored.quickLaunchNames[3], "Deep Cut");
    EXPECT_EQ (restored.quickLaunchNames[0], "");
    EXPECT_TRUE (restored.armToRec);
}

TEST_F (SharedDataTest, SettingsNeverLoadedWriteNoFile)
{
    {
        NamedProcessor processor;
        processor.armToRec = true;
        processor.savePluginSettings();
    }
    EXPECT_FALSE (quillonSettingsFile().exists());
}

TEST_F (SharedDataTest, LiveMakesEnabledMomentaryAndLightBlue)
{
    NamedProcessor processor;
    EXPECT_EQ (processor.getEnabledParam().triggerMode, 1);
    EXPECT_EQ (processor.getEnabledParam().tint, juce::Colours::gold);
    EXPECT_EQ (processor.getEnabledParam().getParamName(), "Enabled");

    processor.getLiveParam().setPlainValue (1.0f);
    EXPECT_EQ (processor.getEnabledParam().triggerMode, 2);
    EXPECT_EQ (processor.getEnabledParam().tint, juce::Colours::lightblue);

    processor.setLiveMode (false);
    EXPECT_EQ (processor.getEnabledParam().triggerMode, 1);
    EXPECT_EQ (processor.getEnabledParam().tint, juce::Colours::gold);
    EXPECT_EQ (processor.getLiveParam().getPlainValue(), 0.0f);
}

TEST_F (SharedDataTest, FocusChangesReachEveryRegisteredProcessor)
{
    struct CountingProcessor : public NamedProcessor
    {
        void focusedProcessorChanged() override { ++focusChanges; }
        int focusChanges = 0;
    };

    // Every processor registers when it is built; making one the master registers nothing twice.
    CountingProcessor a, b, unregistered;
    a.setAsMasterProcessor (true);
    b.setAsMasterProcessor (true);
    b.setAsMasterProcessor (true);

    auto shared = a.getSharedData();
    EXPECT_EQ (shared->processors.size(), 3);
    shared->unregisterProcessor (&unregistered);
    EXPECT_EQ (shared->processors.size(), 2);

    shared->setFocusedProcessor (&b);
    EXPECT_EQ (shared->getFocusedProcessor(), &b);
    EXPECT_EQ (a.focusChanges, 1);
    EXPECT_EQ (b.focusChanges, 1);
    EXPECT_EQ (unregistered.focusChanges, 0);

    shared->unregisterProcessor (&b);
    EXPECT_EQ (shared->processors.size(), 1);
    shared->setFocusedProcessor (nullptr);
    EXPECT_EQ (a.focusChanges, 2);
    EXPECT_EQ (b.focusChanges, 1);
}
