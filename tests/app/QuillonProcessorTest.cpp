// The instrument's main processor as the host and the rest of the system meet it: its host parameters, identity,
// buses and layouts, the children it prepares and feeds, files, ownership, sessions, settings and its editor.
#include "deck/QuillonEditor.h"
#include "deck/Turntable.h"
#include "deck/TurntableDebugView.h"
#include "deck/TurntableManager.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"
#include "framework/QuillonProcessor.h"
#include "sampler/SamplePlayer.h"
#include "ui/AP_Editor.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
std::unique_ptr<QuillonProcessor> makeProcessor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Runs the message loop until no processor is loading (at most ten seconds).
void settle (QuillonProcessor& processor)
{
    auto* mm = juce::MessageManager::getInstance();
    for (int i = 0; i < 400; ++i)
    {
        mm->runDispatchLoopUntil (25);
        bool busy = processor.isBusy();
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            busy = busy || processor.getSamplePlayer (p).isBusy();
        if (! busy && i > 4)
            return;
    }
}

MidiParam& hostParam (QuillonProcessor& processor, int index)
{
    return *dynamic_cast<MidiParam*> (processor.getParameters()[index]);
}

struct RecordingPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return {}; }
};
} // namespace

TEST (QuillonProcessor, HostParametersMirrorTheDeckManagerDeckAndPlayers)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    const auto& parameters = processor->getParameters();
    ASSERT_EQ (parameters.size(), 7);

    const char* names[] = { "Crossfade", "Scratch", "Play 1", "Play 2", "Play 3", "Play 4", "Play 5" };
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (names[i]);
        auto& param = hostParam (*processor, i);
        EXPECT_EQ (param.getName (100), names[i]);
        EXPECT_EQ (param.getParamName(), names[i]);
        EXPECT_EQ (param.isMetaParameter(), i != 0);
    }
    for (auto* param : parameters)
        for (auto* name : { "Enabled", "Mix", "Live", "intPlugEnabled" })
            EXPECT_NE (param->getName (100), name);

    auto& crossfade = hostParam (*processor, 0);
    EXPECT_EQ (crossfade.getValueObject(), processor->getDeckManager().getCrossfaderParam().getValueObject());
    EXPECT_FLOAT_EQ (crossfade.getValue(), 0.5f);

    auto& scratch = hostParam (*processor, 1);
    auto& freqTarget = *processor->getDeck().params[Turntable::freqTargetParam];
    EXPECT_EQ (freqTarget.getLearnId(), "freqTarget");
    EXPECT_EQ (scratch.getValueObject(), freqTarget.getValueObject());
    for (auto* range : { &scratch.getNormalisableRange(), &freqTarget.getNormalisableRange() })
    {
        EXPECT_FLOAT_EQ (range->start, -8.0f);
        EXPECT_FLOAT_EQ (range->end, 8.0f);
        EXPECT_NEAR (range->convertTo0to1 (0.0f), 0.5f, 1.0e-6f);
        EXPECT_NEAR (range->convertTo0to1 (8.0f), 1.0f, 1.0e-6f);
        EXPECT_NEAR (range->convertTo0to1 (4.0f), 0.897768f, 1.0e-5f);
        EXPECT_NEAR (range->convertFrom0to1 (0.75f), 0.979215f, 1.0e-5f);
    }

    for (int k = 0; k < QuillonProcessor::numSamplePlayers; ++k)
    {
        auto& play = hostParam (*processor, 2 + k);
        EXPECT_EQ (play.getValueObject(), processor->getSamplePlayer (k).getLaunchParam().getValueObject());
        EXPECT_EQ (play.isBoolean(), k == 0);
    }
    EXPECT_EQ (hostParam (*processor, 2).getLearnId(), "Play1");
    EXPECT_EQ (hostParam (*processor, 2).getNumSteps(), 2);

    auto& launch3 = processor->getSamplePlayer (2).getLaunchParam();
    hostParam (*processor, 4).setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (launch3.getPlainValue(), 1.0f);
    launch3.setPlainValue (0.25f);
    EXPECT_FLOAT_EQ (hostParam (*processor, 4).getValue(), 0.25f);
}

TEST (QuillonProcessor, IdentityBusesAndChannelNames)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (processor->getName(), "Quillon");
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Vinyl In");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (processor->getBus (true, 0)->getNumberOfChannels(), 2);
    EXPECT_EQ (processor->getBus (false, 0)->getNumberOfChannels(), 2);
    EXPECT_TRUE (processor->getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor->getBus (false, 0)->isEnabled());
    EXPECT_TRUE (processor->isInstrumentProcessor);
    EXPECT_FALSE (processor->usesBaseMix);

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const char* inputs[] = { "Vinyl 1-L", "Vinyl 1-R", "Vinyl 2-L", "Vinyl 2-R", "none", "none", "none", "none" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (processor->getInputChannelName (i), inputs[i]);
    EXPECT_EQ (processor->getOutputChannelName (0), "1");
    EXPECT_EQ (processor->getOutputChannelName (1), "2");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST (QuillonProcessor, LayoutsRefusedInPluginsAreAcceptedStandalone)
{
    struct Case
    {
        int ins, outs;
        bool pluginAccepts;
    };
    const Case cases[] = { { 2, 2, true }, { 3, 3, true }, { 4, 4, true }, { 2, 4, true },  { 1, 2, false },
                           { 2, 1, false }, { 2, 5, false }, { 5, 2, false }, { 0, 2, false } };

    auto plugin = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    auto standalone = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (standalone->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (standalone->getDeck().wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ins) + "/" + juce::String (c.outs));
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.ins > 0 ? juce::AudioChannelSet::discreteChannels (c.ins)
                                         : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (c.outs));
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.pluginAccepts);
        EXPECT_TRUE (standalone->checkBusesLayoutSupported (layout));
    }
}

TEST (QuillonProcessor, PrepareRoutesTheInternalRateToItsChildren)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    const auto baseAttack = processor->getLimiter().attackSamples.load();
    const auto baseRelease = processor->getLimiter().releaseSamples.load();
    processor->getDeck().getEnabledParam().setPlainValue (0.0f);

    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->prepareToPlay (44100.0, 512);

    EXPECT_DOUBLE_EQ (processor->getDeck().getSampleRate(), 88200.0);
    EXPECT_EQ (processor->getDeck().getBlockSize(), 1024);
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
    {
        EXPECT_DOUBLE_EQ (processor->getSamplePlayer (p).getSampleRate(), 88200.0);
        EXPECT_EQ (processor->getSamplePlayer (p).getBlockSize(), 1024);
    }
    const auto shared = processor->getSharedData();
    EXPECT_DOUBLE_EQ (shared->deviceSetup.sampleRate, 88200.0);
    EXPECT_EQ (shared->deviceSetup.bufferSize, 1024);
    EXPECT_FLOAT_EQ (processor->getDeck().getEnabledParam().getPlainValue(), 1.0f);

    EXPECT_NEAR (processor->getOwnLimiter().attackSamples.load(), 88.2f, 1.0e-3f);
    EXPECT_EQ (processor->getOwnLimiter().holdLength.load(), 44);
    EXPECT_NEAR (processor->getOwnLimiter().releaseSamples.load(), 8820.0f, 1.0e-2f);
    EXPECT_FLOAT_EQ (processor->getOwnLimiter().thresholdDb.load(), -6.0f);
    EXPECT_FLOAT_EQ (processor->getLimiter().attackSamples.load(), baseAttack);
    EXPECT_FLOAT_EQ (processor->getLimiter().releaseSamples.load(), baseRelease);
    EXPECT_FLOAT_EQ (processor->getLimiter().thresholdDb.load(), 0.0f);
}

TEST (QuillonProcessor, HookBeforePrepareLeavesTheBlockUntouched)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    juce::AudioBuffer<float> block (2, 256);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    juce::AudioBuffer<float> copy (block);
    juce::MidiBuffer midi;
    processor->processHook (block, midi);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (block.getReadPointer (ch), copy.getReadPointer (ch), sizeof (float) * 256), 0);
}

TEST (QuillonProcessor, ArmToRecordReachesEveryPlayerWithinOneBlock)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    processor->armToRec = true;
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    processor->processBlock (block, midi);
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        EXPECT_TRUE (processor->getSamplePlayer (p).armToRec);
}

TEST (QuillonProcessor, ProcessBlockAllocatesNothingAfterPrepare)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    for (const auto& [rate, block] : { std::pair { 44100.0, 512 }, std::pair { 96000.0, 1024 } })
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (int i = 0; i < 20; ++i)
        {
            buffer.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i), 0);
            const auto allocations = ql::test::countAllocations ([&] { processor->processBlock (buffer, midi); });
            if (i > 2)
                EXPECT_EQ (allocations, 0u) << "block " << i;
        }
        EXPECT_TRUE (ql::test::allFinite (buffer));
    }
}

TEST (QuillonProcessor, PlayHeadReachesDeckAndPlayersOnceAndNullIsIgnored)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    RecordingPlayHead head, other;
    processor->setPlayHead (&head);
    processor->setPlayHead (&head);
    EXPECT_EQ (processor->getPlayHead(), &head);
    EXPECT_EQ (processor->getDeck().getPlayHead(), &head);
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        EXPECT_EQ (processor->getSamplePlayer (p).getPlayHead(), &head);

    processor->setPlayHead (nullptr);
    EXPECT_EQ (processor->getPlayHead(), &head);
    EXPECT_EQ (processor->getDeck().getPlayHead(), &head);

    // Same pointer again: the children are left alone, even when one was given another play head meanwhile.
    processor->getSamplePlayer (1).setPlayHead (&other);
    processor->setPlayHead (&head);
    EXPECT_EQ (processor->getSamplePlayer (1).getPlayHead(), &other);
}

TEST (QuillonProcessor, VinylInputDebugTimecodeAndDebugView)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    auto& adaptor = processor->getDeck().getVinylAdaptor();
    processor->setDeckInputChannel (0, 3);
    EXPECT_TRUE (adaptor.isEnabled());
    EXPECT_EQ (adaptor.getVinylType(), 3);
    EXPECT_EQ (processor->getDeckTimecodeType (0), 3);
    processor->setDeckInputChannel (0, 0);
    EXPECT_FALSE (adaptor.isEnabled());
    EXPECT_EQ (adaptor.getVinylType(), 3);
    EXPECT_EQ (processor->getDeckInputPair (0), 0);
    EXPECT_EQ (processor->getVinylInputMeter().getName(), "vinyl");

    processor->setDebugTimecode (true);
    EXPECT_TRUE (processor->isDebugTimecode());
    EXPECT_TRUE (processor->getDeck().isDebugTimecode());

    std::unique_ptr<juce::Component> view (processor->createDebugUI());
    EXPECT_NE (dynamic_cast<TurntableDebugView*> (view.get()), nullptr);
}

TEST (QuillonProcessor, AudioFilesGoToTheFirstEmptyPlayer)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-players-" + juce::Uuid().toString());
    auto fixture = [&] (const juce::String& name) {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::wav16,
                                                  { ql::test::FixtureSignal::tone, 0.5f, 440.0, 2, 44100.0, 2000 }));
        return file.getFullPathName();
    };
    auto loaded = [] (SamplePlayer& player, const juce::String& path) {
        return ql::test::pumpUntil ([&] { return player.getClipPath() == path && ! player.getClip().loading.load(); }, 30000);
    };

    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    for (int p : { 0, 1, 3, 4 })
    {
        const auto path = fixture ("held" + juce::String (p) + ".wav");
        processor->getSamplePlayer (p).loadAudioFile (path);
        EXPECT_TRUE (loaded (processor->getSamplePlayer (p), path));
    }

    clearShownDisplayMessages();
    const auto newPath = fixture ("new.wav");
    processor->loadAudioFile (newPath);
    EXPECT_EQ (processor->getSharedData()->getFocusedProcessor(), &processor->getSamplePlayer (2));
    EXPECT_TRUE (loaded (processor->getSamplePlayer (2), newPath));
    EXPECT_TRUE (processor->getSamplePlayer (2).hasAudio());
    EXPECT_TRUE (getShownDisplayMessages().isEmpty());

    const auto sixth = fixture ("sixth.wav");
    processor->loadAudioFile (sixth);
    EXPECT_EQ (getShownDisplayMessages(), juce::StringArray ("No Empty Players"));
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        EXPECT_NE (processor->getSamplePlayer (p).getClipPath(), sixth);
    clearShownDisplayMessages();
    processor.reset();
    folder.deleteRecursively();
}

TEST (QuillonProcessor, AFileDecodesInTheBackgroundWhileBlocksRunWithoutAllocating)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-e2e-" + juce::Uuid().toString());
    const auto file = folder.getChildFile ("minute.flac");
    ASSERT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::flac24,
                                              { ql::test::FixtureSignal::tone, 0.5f, 440.0, 2, 48000.0, 48000 * 60 }));

    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->prepareToPlay (44100.0, 512);
    auto& clip = processor->getSamplePlayer (0).getClip();
    ASSERT_EQ (clip.sampleRate.load(), 88200.0f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, allocatingBlocks { 0 };
    std::thread render ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 3; ++i)
            processor->processBlock (buffer, midi); // settle
        while (! stop.load())
        {
            buffer.clear();
            if (ql::test::countAllocations ([&] { processor->processBlock (buffer, midi); }) != 0)
                ++allocatingBlocks;
            ++blocks;
        }
    });

    processor->loadAudioFile (file.getFullPathName());
    const bool done = ql::test::pumpUntil ([&] { return ! clip.loading.load() && clip.getNumSamples() > 0; }, 120000);
    const int blocksBefore = blocks.load();
    ql::test::pumpUntil ([&] { return blocks.load() > blocksBefore + 5; });
    stop = true;
    render.join();

    EXPECT_TRUE (done);
    EXPECT_EQ (clip.getLastLoadResult().code, AudioClip::LoadCode::ok);
    EXPECT_EQ (clip.getNumSamples(), 5292000);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (allocatingBlocks.load(), 0);
    processor.reset();
    folder.deleteRecursively();
}

TEST (QuillonProcessor, OwnershipFollowsTheMetaFlagAndPurchaseReplies)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    auto ownedEverywhere = [&] (bool expected)
    {
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            if ((bool)processor->getSamplePlayer (p).getMetaTree().getProperty ("owned", false) != expected)
                return false;
        return true;
    };

    processor->meta.setProperty ("owned", true, nullptr);
    EXPECT_TRUE (ownedEverywhere (true));
    processor->meta.setProperty ("owned", false, nullptr);
    EXPECT_TRUE (ownedEverywhere (false));

    API_Adaptor::Response reply;
    reply.status = 200;
    reply.url = juce::URL (API_Adaptor::getServiceBase() + "presets/get_preset/");
    processor->onApiResponse (reply);
    EXPECT_TRUE (ownedEverywhere (false));
    reply.url = juce::URL (API_Adaptor::getServiceBase() + "presets/purchase/");
    processor->onApiResponse (reply);
    EXPECT_TRUE (ownedEverywhere (true));
}

TEST (QuillonProcessor, SessionHoldsThePlayersAndTheDeckManager)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    settle (*processor);

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    const auto session = root.getChildWithName ("Quillon");
    ASSERT_TRUE (session.isValid());
    const auto quillon = session.getChildWithName ("quillon");
    ASSERT_TRUE (quillon.isValid());
    EXPECT_EQ (quillon.getNumProperties(), 0);
    EXPECT_EQ (quillon.getNumChildren(), 0);
    for (int i = 0; i < 5; ++i)
    {
        const auto sampler = session.getChildWithName ("Sampler" + juce::String (i));
        ASSERT_TRUE (sampler.isValid()) << i;
        EXPECT_TRUE (sampler.getChildWithName ("SamplePlayer").isValid()) << i;
    }
    EXPECT_TRUE (session.getChildWithName ("turntableManager").isValid());
}

TEST (QuillonProcessor, SessionRoundTripRestoresPlayersAndRelinksThem)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    settle (*processor);

    auto& launch = processor->getSamplePlayer (2).getLaunchParam();
    launch.setPlainValue (1.0f);
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    launch.setPlainValue (0.0f);
    processor->getSamplePlayer (3).setLinkedTurntable (nullptr);
    processor->setStateInformation (blob.getData(), (int)blob.getSize());
    settle (*processor);

    EXPECT_FLOAT_EQ (hostParam (*processor, 4).getValue(), 1.0f);
    EXPECT_EQ (processor->getSamplePlayer (3).getLinkedTurntable(), &processor->getDeck());
}

// A session load restores the players on its own thread, each from a private copy of its part of the session:
// once the processor is no longer busy every player is restored, no load-save thread of a player runs or is
// posted, and no player's tree hangs inside the processor's (whose listeners another thread would then call).
TEST (QuillonProcessor, SessionLoadRestoresPlayersOnItsOwnThreadFromPrivateTrees)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    processor->prepareToPlay (48000.0, 512);
    settle (*processor);

    auto* mm = juce::MessageManager::getInstance();
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            processor->getSamplePlayer (p).setCue (1, 0.01f * (float)(round * 5 + p + 1));
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            processor->getSamplePlayer (p).setCue (1, 0.9f);

        processor->setStateInformation (blob.getData(), (int)blob.getSize());
        mm->runDispatchLoopUntil (1);
        for (int i = 0; i < 2000 && processor->isBusy(); ++i)
            mm->runDispatchLoopUntil (1);
        ASSERT_FALSE (processor->isBusy());

        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        {
            auto& player = processor->getSamplePlayer (p);
            EXPECT_FALSE (player.getLoadSaveThread().isThreadRunning()) << p;
            EXPECT_FLOAT_EQ (player.getCueControl().getCue (1), 0.01f * (float)(round * 5 + p + 1)) << p;
            EXPECT_FALSE (player.state.isAChildOf (processor->state)) << p;
            EXPECT_NE (player.state.getRoot(), processor->state.getRoot()) << p;
        }
        mm->runDispatchLoopUntil (5);
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            EXPECT_FALSE (processor->getSamplePlayer (p).getLoadSaveThread().isThreadRunning()) << p;
    }
}

TEST (QuillonProcessor, SettingsAreWrittenAtDestructionAndRestored)
{
    const auto file = settingsFolder().getChildFile ("Quillon.settings");
    file.deleteFile();
    {
        auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        settle (*processor);
        processor->liveScratch = true;
        processor->getDeckManager().getCrossfaderParam().setPlainValue (0.9f);
    }
    ASSERT_TRUE (file.existsAsFile());

    juce::FileInputStream in (file);
    const auto tree = juce::ValueTree::readFromStream (in);
    EXPECT_EQ (tree.getType().toString(), "Quillon");
    EXPECT_EQ (tree.getProperty ("pluginName").toString(), "Quillon");
    EXPECT_TRUE (tree.hasProperty ("liveScratch"));
    EXPECT_TRUE (tree.getChildWithName ("ttManager").isValid());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (tree.getChildWithName ("samplePlayer" + juce::String (i)).isValid()) << i;

    // A fresh shared state reads the file again.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    auto again = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    settle (*again);
    EXPECT_TRUE (again->liveScratch);
    EXPECT_FLOAT_EQ (again->getDeckManager().getCrossfaderParam().getPlainValue(), 0.5f);
}

TEST (QuillonProcessor, DestroyedWhileLoadingWritesNoSettings)
{
    const auto file = settingsFolder().getChildFile ("Quillon.settings");
    file.deleteFile();
    {
        auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        // Another thread holds the processor lock for a moment, so the settings pass is surely still running
        // when the processor goes, however fast the machine.
        std::atomic<bool> held{ false };
        std::thread holder ([&held, &lock = processor->getProcessorLock()] {
            const juce::ScopedLock scoped (lock);
            held = true;
            juce::Thread::sleep (300);
        });
        while (! held)
            juce::Thread::sleep (1);
        processor->startSettingsPass();
        processor.reset();
        holder.join();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (file.existsAsFile());
}

TEST (QuillonProcessor, EditorSeedsTheStyleSheetAndFillsTheTopBar)
{
    for (auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        auto processor = makeProcessor (type);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);

        auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
        ASSERT_NE (dynamic_cast<StyleSheet*> (&lookAndFeel), nullptr);
        EXPECT_EQ (lookAndFeel.findColour (StyleSheet::seedColourId), juce::Colours::seagreen.withBrightness (0.12f));

        auto* content = dynamic_cast<QuillonEditor*> (frame->getPanel());
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->getName(), "Container");
        EXPECT_EQ (content->getWidth(), 1100);
        EXPECT_EQ (content->getHeight(), 370);

        const bool plugin = type != juce::AudioProcessor::wrapperType_Standalone;
        juce::Array<juce::Component*> expected { &content->syncButton, &content->slipButton, &content->controlLabel,
                                                 &content->vinylButton, &content->vinylMeter, &content->midiButton,
                                                 &content->midiMeter };
        if (plugin)
            expected.add (&content->dawButton);
        EXPECT_EQ (frame->getTopBarComponents(), expected);

        // The header controls follow the automation button in the bar, one after the other.
        std::vector<int> xs { 91, 141, 161, 261, 321, 326, 386 };
        if (plugin)
            xs.push_back (391);
        ASSERT_EQ ((size_t) expected.size(), xs.size());
        for (size_t i = 0; i < xs.size(); ++i)
        {
            EXPECT_EQ (expected[(int) i]->getX(), xs[i]) << i;
            EXPECT_EQ (expected[(int) i]->getY(), 2) << i;
            EXPECT_EQ (expected[(int) i]->getHeight(), 21) << i;
        }

        // The 1100-pixel content opens 1100 wide, with the bar scaled to fit.
        EXPECT_EQ (frame->getWidth(), 1100);
        EXPECT_EQ (frame->getHeight(), 400);
        EXPECT_FLOAT_EQ (frame->getLayout().getTransform().mat00, 1100.0f / 1108.0f);
        EXPECT_TRUE (content->syncButton.getTooltip().startsWith ("Sync\n"));
        EXPECT_TRUE (content->slipButton.getTooltip().startsWith ("Slip Mode\n"));
        EXPECT_EQ (content->controlLabel.getText(), "Control");
        EXPECT_EQ (content->vinylMeter.getName(), "vinyl");

        content->dawButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (processor->isDebugTimecode());
        EXPECT_TRUE (processor->getDeck().isDebugTimecode());

        editor.reset();
        processor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}
