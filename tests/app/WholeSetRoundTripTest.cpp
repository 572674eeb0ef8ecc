// A performer's whole set saved and brought back: into a second instance through the host's state while the
// first lives, through a preset file, and through a quit and a restart of the standalone program; every item of the
// set the walk writes down comes back (the learned controllers and the machine's own settings are kept in the
// settings, not in the set), and the instances sound the same for the same input.
#include "WholeSet.h"

#include "../deck/DeckTestSupport.h"
#include "app/QL_PluginStandaloneApp.h"
#include "support/AllocationCounter.h"
#include "support/PostedMessages.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace whole_set_round_trip
{
using namespace ql::test::wholeset;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// An instrument on a transport of its own, prepared and settled: a plug-in of its own, or the standalone
// program's (which, on a machine without a sound card, nothing else drives).
struct Rig
{
    Rig() : owned (ql::test::makePluginProcessor()) { prepare (*owned); }
    explicit Rig (QuillonProcessor& program) { prepare (program); }

    void prepare (QuillonProcessor& instrument)
    {
        processor = &instrument;
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        settleAll (*processor);
        midi.ensureSize (256);
    }

    // Every player playing from the same place on a playing deck.
    void play()
    {
        auto& deck = processor->getDeck();
        deck.getParam (Turntable::playParam).setPlainValue (1.0f);
        for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
            processor->getSamplePlayer (i).startForTesting (rate * 0.25 * (double) i);
    }

    // One block of the shared input; returns what the instrument made of it.
    void runBlock (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& out, int index)
    {
        buffer.makeCopyOf (input);
        midi.clear();
        allocations += ql::test::countAllocations ([this] { processor->processBlock (buffer, midi); });
        head.advance (blockSize, rate);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, index * blockSize, buffer, ch, 0, blockSize);
    }

    ql::test::TestPlayHead head;
    std::unique_ptr<QuillonProcessor> owned;
    QuillonProcessor* processor = nullptr;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
};

// Runs the rigs block by block in step on the same noise, the message loop between blocks; one output each.
std::vector<juce::AudioBuffer<float>> runInStep (std::vector<Rig*> rigs, int blocks)
{
    std::vector<juce::AudioBuffer<float>> outs (rigs.size(), juce::AudioBuffer<float> (2, blocks * blockSize));
    juce::Random random (7);
    juce::AudioBuffer<float> input (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
        for (size_t r = 0; r < rigs.size(); ++r)
            rigs[r]->runBlock (input, outs[r], b);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return outs;
}

float levelDb (const juce::AudioBuffer<float>& out)
{
    const auto rms = std::sqrt (0.5f * (out.getRMSLevel (0, 0, out.getNumSamples()) * out.getRMSLevel (0, 0, out.getNumSamples())
                                        + out.getRMSLevel (1, 0, out.getNumSamples()) * out.getRMSLevel (1, 0, out.getNumSamples())));
    return juce::Decibels::gainToDecibels (rms, -200.0f);
}

// The standalone program, started as on a machine without a sound card; quitting it is its shutdown (the
// application object's own quit would end this process's message loop).
struct Program
{
    Program()
    {
        app->initialise ({});
        processor = dynamic_cast<QuillonProcessor*> (app->getProcessor());
    }
    ~Program()
    {
        app->shutdown();
        app.reset();
        ql::test::deliverPostedMessages();
    }

    std::unique_ptr<QL_PluginStandaloneApp> app = std::make_unique<QL_PluginStandaloneApp>();
    QuillonProcessor* processor = nullptr;
};

TEST (WholeSet, ComesBackThroughHostStatePresetFileAndARestart)
{
    Clips clips;
    ASSERT_TRUE (clips.ok);

    Rig first;
    buildSet (*first.processor, clips);
    ASSERT_TRUE (settleAll (*first.processor));
    const auto made = withoutMachineSettings (snapshot (*first.processor));
    ASSERT_GT (made.size(), 400u);

    juce::MemoryBlock blob;
    first.processor->getStateInformation (blob);
    first.processor->getMetaTree().setProperty ("name", "Whole Set", nullptr);
    ASSERT_TRUE (first.processor->savePreset().existsAsFile());

    Rig fromHost;
    fromHost.processor->setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (settleAll (*fromHost.processor));
    EXPECT_EQ (differences (made, withoutMachineSettings (snapshot (*fromHost.processor))), "") << "host state";

    Rig fromPreset;
    fromPreset.processor->loadPresetFromFile ("Whole Set", true);
    ASSERT_TRUE (settleAll (*fromPreset.processor));
    EXPECT_EQ (differences (made, withoutMachineSettings (snapshot (*fromPreset.processor))), "") << "preset file";

    // The set handed to the standalone program as its last set: the program holds it, writes it anew as it quits,
    // and holds it again after a restart.
    const auto setFile = QL_PluginStandaloneApp::getSetFile();
    ASSERT_TRUE (setFile.replaceWithData (blob.getData(), blob.getSize()));
    const auto programDifferences = [&made] (QuillonProcessor& held)
    {
        return differences (made, withoutMachineSettings (snapshot (held)));
    };
    {
        Program program;
        ASSERT_NE (program.processor, nullptr);
        ASSERT_TRUE (settleAll (*program.processor));
        EXPECT_EQ (programDifferences (*program.processor), "") << "program start";
        ASSERT_TRUE (setFile.deleteFile());
    }
    ASSERT_TRUE (setFile.existsAsFile()) << "the quit kept the set";
    Program restarted;
    ASSERT_NE (restarted.processor, nullptr);
    ASSERT_TRUE (settleAll (*restarted.processor));
    EXPECT_EQ (programDifferences (*restarted.processor), "") << "quit and restart";
    Rig fromRestart (*restarted.processor);

    const std::vector<Rig*> rigs { &first, &fromHost, &fromPreset, &fromRestart };
    for (auto* rig : rigs)
        rig->play();
    const auto outs = runInStep (rigs, 300);
    EXPECT_GT (levelDb (outs[0]), -40.0f);
    for (size_t r = 1; r < rigs.size(); ++r)
        EXPECT_NEAR (levelDb (outs[r]), levelDb (outs[0]), 0.1f) << r;
    // The two plug-in instances restored from the host state and the preset ran the same blocks from the same
    // state: the same samples. (The program's instance was made and prepared on the program's own way, so it is
    // held to the level.)
    EXPECT_TRUE (ql::test::buffersIdentical (outs[1], outs[2]));
    EXPECT_EQ (fromHost.allocations + fromPreset.allocations + fromRestart.allocations, 0u);
    setFile.deleteFile();
}
} // namespace whole_set_round_trip
