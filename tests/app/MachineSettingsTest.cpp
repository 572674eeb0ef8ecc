// The machine's own settings of the instrument (learned MIDI maps, the crossfader's curve, the timecode and its
// input pair): in their file soon after they change, while the instrument runs, and back after a restart,
// including maps learned on the parameters of an effect loaded after the start.
#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "deck/VinylAdaptor.h"
#include "framework/CommonConstants.h"
#include "effects/dynamics/GainProcessor.h"
#include "framework/MidiParam.h"
#include "app/QuillonProcessor.h"
#include "framework/SafeValueTreeReader.h"
#include "rack/EffectsHost.h"
#include "rack/RackTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/PumpUntil.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The instrument as a host builds it, prepared, with whatever it loads at the start done.
std::unique_ptr<QuillonProcessor> startInstrument()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->prepareToPlay (44100.0, 512);
    ql::test::pumpUntil ([&processor]
    {
        bool busy = processor->isBusy() || ! processor->settings.hasProperty ("pluginName");
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            busy = busy || processor->getSamplePlayer (p).isBusy();
        return ! busy;
    }, 30000);
    return processor;
}

// One block of silence carrying the given MIDI through the instrument, then the message loop.
void playMidi (QuillonProcessor& processor, const juce::MidiMessage& message)
{
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    processor.processBlock (block, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

juce::File settingsFile()
{
    return settingsFolder().getChildFile ("Quillon.settings");
}

juce::ValueTree storedSettings()
{
    return SafeValueTreeReader::readFromFile (settingsFile());
}

// The controller numbers of a parameter's stored map, below a settings node keyed by the parameter's learn id.
juce::Array<int> storedControllers (const juce::ValueTree& parent, const juce::Identifier& key)
{
    juce::Array<int> numbers;
    for (const auto& entry : parent.getChildWithName (key).getChildWithName (key).getChildWithName ("midiMap"))
        numbers.add ((int)entry.getProperty ("controllerNumber", -1));
    return numbers;
}
} // namespace

// A crash, or a second instance of the same project, finds what was learned and chosen since the start: each change
// is in the file while the instrument still runs.
TEST (MachineSettings, ReachTheirFileSoonAfterTheyChange)
{
    settingsFile().deleteFile();
    auto processor = startInstrument();
    auto& manager = processor->getDeckManager();
    auto& crossfader = manager.getCrossfaderParam();
    const auto vinylNode = [] (const juce::ValueTree& stored)
    { return stored.getChildWithName ("ttManager").getChildWithName ("turntable0").getChildWithName ("VinylAdaptor"); };

    struct Change
    {
        const char* what;
        std::function<void()> make;
        std::function<bool (const juce::ValueTree& stored)> isStored;
    };
    const Change changes[] = {
        { "a controller learned on the crossfader",
          [&] { crossfader.startLearning(); playMidi (*processor, juce::MidiMessage::controllerEvent (1, 21, 40)); },
          [&] (const juce::ValueTree& stored) { return storedControllers (stored.getChildWithName ("ttManager"), crossfader.getTreeKey()) == juce::Array<int> { 21 }; } },
        { "the crossfader's curve and offset",
          [&] { manager.getCurveParam().setPlainValue (2.0f); manager.getOffsetParam().setPlainValue (3.0f); },
          [&] (const juce::ValueTree& stored)
          {
              const auto node = stored.getChildWithName ("ttManager");
              const auto value = [&node] (const MidiParam& p) { return (double)node.getChildWithName (p.getTreeKey()).getChildWithName (p.getTreeKey())["value"]; };
              return std::abs (value (manager.getCurveParam()) - 2.0) < 1.0e-4 && std::abs (value (manager.getOffsetParam()) - 3.0) < 1.0e-4;
          } },
        { "the timecode and its input pair",
          [&] { processor->setDeckInputChannel (0, 3); processor->getDeck().getVinylAdaptor().setChannel (2); },
          [&] (const juce::ValueTree& stored) { return (int)vinylNode (stored)["Vtype"] == 3 && (int)vinylNode (stored)["channel"] == 2; } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        change.make();
        EXPECT_TRUE (ql::test::pumpUntil ([&] { return change.isStored (storedSettings()); }, 30000));
    }

    // Learning the same controller again keeps one entry, in the instrument and in the file.
    crossfader.startLearning();
    playMidi (*processor, juce::MidiMessage::controllerEvent (1, 21, 90));
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return ! crossfader.isWaitingForMidi(); }));
    EXPECT_EQ (crossfader.getMidiMap().size(), 1u);
    const auto crossfaderKey = crossfader.getTreeKey();
    processor.reset();
    EXPECT_EQ (storedControllers (storedSettings().getChildWithName ("ttManager"), crossfaderKey), juce::Array<int> { 21 });
}

// A controller learned on a knob of an effect that was put into the deck's chain after the start comes back with
// the set after a restart, and drives that knob again.
TEST (MachineSettings, AMapLearnedOnAnEffectLoadedAfterTheStartIsKept)
{
    settingsFile().deleteFile();
    juce::MemoryBlock set;
    {
        auto processor = startInstrument();
        auto* chain = processor->getDeck().getEffectsHostIfCreated();
        ASSERT_NE (chain, nullptr);
        auto slot = chain->getSlot (0);
        ql::test::rack::loadBuiltIn (*slot, GainProcessor::typeId);
        auto* gain = dynamic_cast<GainProcessor*> (slot->getProcessor());
        ASSERT_NE (gain, nullptr);
        auto& knob = *gain->params[0];

        knob.startLearning();
        for (int i = 0; i < 100 && knob.isWaitingForMidi(); ++i)
            playMidi (*processor, juce::MidiMessage::controllerEvent (1, 33, 64));
        ASSERT_TRUE (ql::test::pumpUntil ([&] { return knob.getMidiMap().size() == 1; }));
        processor->getStateInformation (set);
    }

    auto processor = startInstrument();
    processor->setStateInformation (set.getData(), (int)set.getSize());
    auto* chain = processor->getDeck().getEffectsHostIfCreated();
    ASSERT_NE (chain, nullptr);
    GainProcessor* gain = nullptr;
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return (gain = dynamic_cast<GainProcessor*> (chain->getEffectProcessor (0))) != nullptr && ! processor->isBusy(); }, 30000));
    auto& knob = *gain->params[0];
    EXPECT_EQ (knob.getMidiMap().size(), 1u);

    for (const int value : { 127, 0 })
    {
        SCOPED_TRACE (value);
        EXPECT_TRUE (ql::test::pumpUntil ([&]
        {
            playMidi (*processor, juce::MidiMessage::controllerEvent (1, 33, value));
            return std::abs (knob.getValue() - (float)value / 127.0f) < 1.0e-3f;
        })) << knob.getValue();
    }
}
