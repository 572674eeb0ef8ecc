// The instrument's start as a host makes it, with a "Default" preset the user saved: the default preset and the
// machine's settings both come in, and the message thread never waits for either.
#include "deck/Turntable.h"
#include "framework/CommonConstants.h"
#include "app/QuillonProcessor.h"
#include "rack/EffectsHost.h"
#include "sampler/SamplePlayer.h"
#include "support/MessageThreadWatch.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<QuillonProcessor> createAsHost()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->prepareToPlay (44100.0, 512);
    return processor;
}

bool settingsTaken (QuillonProcessor& processor)
{
    return ! processor.isBusy() && processor.settings.hasProperty ("pluginName");
}
} // namespace

TEST (StartUp, WithADefaultPresetTheSettingsAndThePresetComeWithoutHoldingTheMessageThread)
{
    const auto preset = presetsFolder().getChildFile ("Quillon/User/Default.fx");
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());
    ASSERT_TRUE (preset.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"Default\" "
                                         "product_name=\"Quillon\" product_version=\"9.37\"><asset/><Quillon>"
                                         "<Scratch value=\"0.25\"/></Quillon></Preset>"));

    // A controller learned on the deck chain's mix in an earlier run is in the settings file.
    const auto learned = juce::MidiMessage::controllerEvent (1, 40, 0);
    {
        auto processor = createAsHost();
        ASSERT_TRUE (ql::test::MessageThreadWatch().pumpUntil ([&] { return settingsTaken (*processor); }));
        auto* chain = processor->getDeck().getEffectsHostIfCreated();
        ASSERT_NE (chain, nullptr);
        chain->getMixParam().addMidiMapEntry (MidiMapEntry::fromMessage (learned));
    }

    // The processor and its editor made as a host makes them; what they leave to the message loop is watched (the
    // window's frames are a matter of their own, with a benchmark of their own).
    ql::test::MessageThreadWatch watch;
    auto processor = createAsHost();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    EXPECT_TRUE (watch.pumpUntil ([&] { return settingsTaken (*processor) && processor->getPresetName() == "Default"; }));
    EXPECT_TRUE (watch.pumpUntil ([&] { return ! processor->isBusy(); }));
    watch.pumpFor (300);
    EXPECT_TRUE (watch.withinLimits());

    // The settings reached the deck's chain, and what the instrument now holds as its settings covers every slot.
    auto* chain = processor->getDeck().getEffectsHostIfCreated();
    ASSERT_NE (chain, nullptr);
    const auto map = chain->getMixParam().getMidiMap();
    ASSERT_EQ (map.size(), 1u);
    EXPECT_TRUE (map.front().message.isControllerOfType (40));
    const auto chainSettings = processor->settings.getChildWithName ("ttManager").getChildWithName ("turntable0");
    ASSERT_GT (chain->getNumSlots(), 0);
    for (int slot = 0; slot < chain->getNumSlots(); ++slot)
        EXPECT_TRUE (chainSettings.getChildWithName ("plugRef" + juce::String (slot)).isValid()) << slot;
    EXPECT_TRUE (chainSettings.getChildWithName (chain->getMixParam().getTreeKey()).isValid());

    editor.reset();
    processor.reset();
    preset.deleteFile();
}

// Each empty player keeps a recording room of several megabytes, made on the message thread. The message loop runs
// whatever is queued in one go, so the five rooms made at once were one long piece of work at every start: they
// come one after another, and every player still gets its room.
TEST (StartUp, ThePlayersRecordingRoomsComeOneAfterAnother)
{
    auto processor = createAsHost();
    const auto countRooms = [&]
    {
        int rooms = 0;
        for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
            rooms += processor->getSamplePlayer (i).getClip().getRecordingRoomFrames() > 0 ? 1 : 0;
        return rooms;
    };

    ASSERT_EQ (countRooms(), 0);
    int mostInOnePass = 0, before = 0;
    ql::test::MessageThreadWatch watch;
    EXPECT_TRUE (watch.pumpUntil (
        [&]
        {
            const auto now = countRooms();
            mostInOnePass = std::max (mostInOnePass, now - before);
            before = now;
            return now == QuillonProcessor::numSamplePlayers;
        },
        60000));
    EXPECT_LT (mostInOnePass, QuillonProcessor::numSamplePlayers);
}
