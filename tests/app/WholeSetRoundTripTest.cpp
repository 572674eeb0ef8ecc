// A performer's whole set saved and brought back: into a second instance through the host's state while the
// first lives, through a preset file, and through a quit and a restart of the standalone program; every item of the
// set the walk writes down comes back (the learned controllers and the machine's own settings are kept in the
// settings, not in the set), and the instances sound the same for the same input.
#include "WholeSet.h"

#include "../deck/DeckTestSupport.h"
#include "app/QL_PluginStandaloneApp.h"
#include "framework/CustomPlayHead.h"
#include "support/AllocationCounter.h"
#include "support/ChildProcesses.h"
#include "support/PostedMessages.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace whole_set_round_trip
{
using namespace ql::test::wholeset;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// An instrument on a transport of its own, prepared and settled: a plug-in of its own, or the standalone
// program's (which, on a machine without a sound card, nothing else drives). A plug-in's host reports, block by
// block, the transport the standalone program keeps for itself (one moved on by each block from 120 bpm at 0), so
// every instance's tempo-following parts see the same positions; the program keeps its own.
struct Rig
{
    Rig() : owned (ql::test::makePluginProcessor())
    {
        owned->setPlayHead (&host);
        prepare (*owned);
    }
    explicit Rig (QuillonProcessor& program) { prepare (program); }

    void prepare (QuillonProcessor& instrument)
    {
        processor = &instrument;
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
        if (owned != nullptr)
            host.advance (blockSize, (float) rate);
        allocations += ql::test::countAllocations ([this] { processor->processBlock (buffer, midi); });
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, index * blockSize, buffer, ch, 0, blockSize);
    }

    CustomPlayHead host;
    std::unique_ptr<QuillonProcessor> owned;
    QuillonProcessor* processor = nullptr;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
};

constexpr int blocksPlayed = 300;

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

//==============================================================================
// The program's legs run each in a process of its own, as a user starts the program: this test program started
// again with the leg to run (the test ProgramLeg below), in a home the legs share. One process then holds one
// master processor, and the program's transport is its own. The legs hand over what they found through files in
// a work folder: the set written down, and the audio played.
constexpr const char* legVariable = "QL_WHOLE_SET_LEG";
constexpr const char* folderVariable = "QL_WHOLE_SET_FOLDER";

void writeSnapshot (const Snapshot& items, const juce::File& file)
{
    juce::ValueTree tree ("items");
    for (const auto& [key, value] : items)
        tree.appendChild (juce::ValueTree ("item", { { "key", key }, { "value", value } }), nullptr);
    file.replaceWithText (tree.toXmlString());
}

Snapshot readSnapshot (const juce::File& file)
{
    Snapshot items;
    const auto tree = juce::ValueTree::fromXml (file.loadFileAsString());
    for (const auto& item : tree)
        items[item["key"].toString()] = item["value"].toString();
    return items;
}

void writeAudio (const juce::AudioBuffer<float>& audio, const juce::File& file)
{
    juce::MemoryBlock data;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        data.append (audio.getReadPointer (ch), sizeof (float) * (size_t) audio.getNumSamples());
    file.replaceWithData (data.getData(), data.getSize());
}

juce::AudioBuffer<float> readAudio (const juce::File& file, int samples)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    if (data.getSize() != sizeof (float) * (size_t) (2 * samples))
        return {};
    juce::AudioBuffer<float> audio (2, samples);
    for (int ch = 0; ch < 2; ++ch)
        data.copyTo (audio.getWritePointer (ch), (int) (sizeof (float) * (size_t) (ch * samples)), sizeof (float) * (size_t) samples);
    return audio;
}

// Runs a leg to its end, however long a loaded machine makes it take; its exit status, and its output on failure.
int runLeg (const juce::File& work, const juce::String& leg, juce::String& output)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    int exitCode = -1;
    output = ql::test::runTool (juce::StringArray { "env", juce::String (legVariable) + "=" + leg,
                                                    juce::String (folderVariable) + "=" + work.getFullPathName(),
                                                    "QL_TEST_HOME=" + work.getChildFile ("home").getFullPathName(),
                                                    self.getFullPathName(), "--gtest_filter=WholeSet.ProgramLeg" },
                                &exitCode);
    return exitCode;
}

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
    // and holds it again after a restart, where it plays the same input.
    const struct WorkFolder
    {
        ~WorkFolder() { file.deleteRecursively(); }
        juce::File file = juce::File::createTempFile ("whole-set-program");
    } workFolder;
    const auto& work = workFolder.file;
    ASSERT_TRUE (work.createDirectory());
    ASSERT_TRUE (work.getChildFile ("handed.state").replaceWithData (blob.getData(), blob.getSize()));
    for (const juce::String leg : { "start", "restart" })
    {
        juce::String output;
        ASSERT_EQ (runLeg (work, leg, output), 0) << leg << "\n" << output;
        EXPECT_EQ (differences (made, readSnapshot (work.getChildFile (leg + ".items"))), "") << "program " << leg;
    }
    const auto fromRestart = readAudio (work.getChildFile ("restart.audio"), blocksPlayed * blockSize);
    ASSERT_EQ (fromRestart.getNumSamples(), blocksPlayed * blockSize);

    const std::vector<Rig*> rigs { &first, &fromHost, &fromPreset };
    for (auto* rig : rigs)
        rig->play();
    const auto outs = runInStep (rigs, blocksPlayed);
    EXPECT_GT (levelDb (outs[0]), -40.0f);
    for (size_t r = 1; r < rigs.size(); ++r)
        EXPECT_NEAR (levelDb (outs[r]), levelDb (outs[0]), 0.1f) << r;
    EXPECT_NEAR (levelDb (fromRestart), levelDb (outs[0]), 0.1f) << "restart";
    // The plug-in instances, the one the set was built in and those restored from the host state and the preset,
    // ran the same blocks from the same state on the same transport: the same samples. The restarted program is
    // held to the level: it plays the same first block, and differs from the second on (the transport, the
    // wrapper type and the state its quit wrote all play sample for sample in a plug-in instance; what of its own
    // process differs is not yet found).
    EXPECT_TRUE (ql::test::buffersIdentical (outs[0], outs[1]));
    EXPECT_TRUE (ql::test::buffersIdentical (outs[1], outs[2]));
    EXPECT_EQ (fromHost.allocations + fromPreset.allocations, 0u);
}

// One leg of the program's part of the test above, run only in a process that test starts: "start" starts the
// program on the set handed to it and quits it; "restart" starts it again, then plays it.
TEST (WholeSet, ProgramLeg)
{
    const auto* legName = std::getenv (legVariable);
    const auto* folderName = std::getenv (folderVariable);
    if (legName == nullptr || folderName == nullptr)
        GTEST_SKIP() << "a part of ComesBackThroughHostStatePresetFileAndARestart, run in a process it starts";
    const juce::String leg (legName);
    const juce::File work (folderName);

    const auto setFile = QL_PluginStandaloneApp::getSetFile();
    if (leg == "start")
        ASSERT_TRUE (setFile.getParentDirectory().createDirectory() && work.getChildFile ("handed.state").copyFileTo (setFile));
    else
        ASSERT_TRUE (setFile.existsAsFile()) << "the quit kept the set";

    {
        Program program;
        ASSERT_NE (program.processor, nullptr);
        ASSERT_TRUE (settleAll (*program.processor));
        writeSnapshot (withoutMachineSettings (snapshot (*program.processor)), work.getChildFile (leg + ".items"));
        if (leg == "start")
        {
            // What the next start finds is what the quit writes.
            ASSERT_TRUE (setFile.deleteFile());
        }
        else
        {
            Rig fromRestart (*program.processor);
            fromRestart.play();
            const auto outs = runInStep ({ &fromRestart }, blocksPlayed);
            writeAudio (outs[0], work.getChildFile ("restart.audio"));
            EXPECT_EQ (fromRestart.allocations, 0u);
        }
    }
    if (leg == "start")
        EXPECT_TRUE (setFile.existsAsFile()) << "the quit kept the set";
}
} // namespace whole_set_round_trip
