#include "SharedDataTestSupport.h"

#include "framework/InternalPlugin.h"
#include "support/TestProcessor.h"
#include "framework/MidiParam.h"
#include "framework/SafeValueTreeReader.h"
#include "framework/ValueTreeFile.h"

#include <algorithm>
#include <thread>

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

namespace
{
// Masters whose settings load as an instance's do, through their settings passes on their load-save threads:
// all started before any is waited for.
void loadThroughTheSettingsPass (std::initializer_list<NamedProcessor*> processors)
{
    for (auto* p : processors)
    {
        p->setAsMasterProcessor (true);
        p->startSettingsPass();
    }
    const auto idle = [&processors]
    {
        return std::none_of (processors.begin(), processors.end(), [] (auto* p) { return p->isBusy(); });
    };
    ASSERT_TRUE (ql::test::pumpUntil (idle, 120000));
}

// The stored section with every quick-launch name present (one of them set) and a key of the editor frame.
void storeSettingsFile()
{
    juce::ValueTree stored ("Quillon");
    stored.setProperty ("pluginName", "Quillon", nullptr);
    for (int i = 0; i < 10; ++i)
        stored.setProperty ("favorite" + juce::String (i), i == 1 ? "Stored" : "", nullptr);
    stored.setProperty ("width", 700, nullptr);
    ASSERT_TRUE (writeValueTreeFile (quillonSettingsFile(), stored));
}
} // namespace

// Two instances of the instrument in one process (a host's two tracks) and an editor frame share the section:
// loaded one after the other or at once, each changes settings of its own, and all of it reaches the file and
// the next instance, whichever saves last.
TEST_F (SharedDataTest, TwoInstancesKeepEachOthersSettings)
{
    for (const bool atOnce : { false, true })
    {
        SCOPED_TRACE (atOnce ? "loaded at once" : "loaded one after the other");
        storeSettingsFile();
        {
            auto a = std::make_unique<NamedProcessor>();
            auto b = std::make_unique<NamedProcessor>();
            if (atOnce)
                loadThroughTheSettingsPass ({ a.get(), b.get() });
            else
            {
                loadThroughTheSettingsPass ({ a.get() });
                loadThroughTheSettingsPass ({ b.get() });
            }

            a->quickLaunchNames.set (3, "Deep Cut");
            a->armToRec = true;
            a->attack().addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 74, 0), {}));
            b->quickLaunchNames.set (5, "Chirp");
            b->tone().setInverted (true);
            b->volume().setPlainValue (-12.0f);
            // An editor frame of the instrument closes meanwhile.
            a->getSharedData()->changeSettings ("Quillon", [&] (juce::ValueTree& section) { section.setProperty ("width", 900, nullptr); });

            // The first one saves twice: its second save must not undo what the other saved in between.
            a->savePluginSettings();
            b->savePluginSettings();
            a->savePluginSettings();
            b.reset();
            a.reset();
        }

        const auto stored = SafeValueTreeReader::readFromFile (quillonSettingsFile());
        EXPECT_EQ ((int)stored["width"], 900);

        NamedProcessor next;
        next.loadPluginSettings();
        EXPECT_EQ (next.quickLaunchNames[1], "Stored");
        EXPECT_EQ (next.quickLaunchNames[3], "Deep Cut");
        EXPECT_EQ (next.quickLaunchNames[5], "Chirp");
        EXPECT_TRUE (next.armToRec);
        EXPECT_TRUE (next.attack().handleIncomingMidi (controller (1, 74, 127), "", next.attack().getValue()));
        EXPECT_TRUE (next.tone().isInverted());
        EXPECT_NEAR (next.volume().getPlainValue(), -12.0f, 1.0e-4f);
    }
}

// One instance's load and save on another thread while a second instance loads and saves on the message
// thread, over and over, each learning and dropping MIDI maps on the way: neither touches the other's settings
// nor the shared section unguarded, and each one's last changes are what the file holds.
TEST_F (SharedDataTest, ConcurrentLoadsAndSavesOfTwoInstancesKeepTheirOwnChanges)
{
    constexpr int rounds = 1000;
    storeSettingsFile();
    {
        NamedProcessor a, b;
        const auto run = [] (NamedProcessor& p, MidiParam& mapped, int slot, const juce::String& tag)
        {
            for (int i = 0; i < rounds; ++i)
            {
                p.loadPluginSettings();
                p.quickLaunchNames.set (slot, tag + juce::String (i));
                mapped.clearMidiMap();
                for (int k = 0; k < 1 + i % 3; ++k)
                    mapped.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, (i + k) % 100, 0), {}));
                p.savePluginSettings();
            }
        };
        std::thread other ([&] { run (a, a.attack(), 0, "a"); });
        run (b, b.tone(), 2, "b");
        other.join();
    }

    const auto stored = SafeValueTreeReader::readFromFile (quillonSettingsFile());
    EXPECT_EQ (stored["favorite0"].toString(), "a" + juce::String (rounds - 1));
    EXPECT_EQ (stored["favorite1"].toString(), "Stored");
    EXPECT_EQ (stored["favorite2"].toString(), "b" + juce::String (rounds - 1));

    // The maps of the last round, and no controller of the rounds before.
    const int last = rounds - 1;
    NamedProcessor next;
    next.loadPluginSettings();
    for (auto* mapped : { &next.attack(), &next.tone() })
        for (int number = 0; number < 100; ++number)
        {
            const bool wanted = (number - last % 100 + 100) % 100 < 1 + last % 3;
            EXPECT_EQ (mapped->handleIncomingMidi (controller (1, number, 127), "", mapped->getValue()), wanted)
                << mapped->getParamName() << " " << number;
        }
}
