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
#include "library/SearchLayout.h"
#include "app/QuillonProcessor.h"
#include "sampler/SamplePlayer.h"
#include "ui/AP_Editor.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

#include "../deck/DeckTestSupport.h"
#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/LockHolder.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>

namespace
{
// The wrapper type is pending state that JUCE's AudioProcessor constructor picks up, so it has to
// be set before createPluginFilter runs. The downcast relies on that factory building a
// QuillonProcessor, and the caller owns the result.
std::unique_ptr<QuillonProcessor> makeProcessor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    // Without this reset, a processor built later by other means would inherit the type asked for
    // here.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Runs the message loop until no processor is loading (at most ten seconds).
void settle (QuillonProcessor& processor)
{
    // 400 turns of 25 ms make up the ten seconds. Running out of time is not reported: the
    // function returns as usual, so a load that never ends shows up in the caller's own checks.
    auto* mm = juce::MessageManager::getInstance();
    for (int i = 0; i < 400; ++i)
    {
        mm->runDispatchLoopUntil (25);
        bool busy = processor.isBusy();
        // The players load on their own as well, so the processor being idle is not enough.
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            busy = busy || processor.getSamplePlayer (p).isBusy();
        // The first five turns never end the wait, even when nothing is busy. The earliest return
        // is on the sixth, after about 150 ms, which gives posted work the time to start and be
        // seen as busy.
        if (! busy && i > 4)
            return;
    }
}

MidiParam& hostParam (QuillonProcessor& processor, int index)
{
    // The index follows the host's order: 0 is Crossfade, 1 is Scratch and 2 + k is the Play
    // parameter of player k. It must lie within the list and name a MidiParam, because the result
    // of the cast is dereferenced at once.
    return *dynamic_cast<MidiParam*> (processor.getParameters()[index]);
}

// Reports no position at all. The play head test compares addresses, so two instances of this are
// enough to tell which one a child was given.
struct RecordingPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return {}; }
};
} // namespace

// Each host parameter is compared with its internal counterpart by value object. The same object
// on both sides means there is one stored value, so a write on either side is seen on the other
// without copying.
TEST (QuillonProcessor, HostParametersMirrorTheDeckManagerDeckAndPlayers)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    const auto& parameters = processor->getParameters();
    // A fatal check, since the loop below indexes seven entries.
    ASSERT_EQ (parameters.size(), 7);

    const char* names[] = { "Crossfade", "Scratch", "Play 1", "Play 2", "Play 3", "Play 4", "Play 5" };
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (names[i]);
        auto& param = hostParam (*processor, i);
        EXPECT_EQ (param.getName (100), names[i]);
        EXPECT_EQ (param.getParamName(), names[i]);
        // Crossfade, at index 0, is the one parameter that is not a meta parameter, JUCE's mark
        // for a parameter that may change others.
        EXPECT_EQ (param.isMetaParameter(), i != 0);
    }
    // Internal parameters with these names must not leak into the list a host sees.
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
    // The figures fit a skew of 0.33 applied symmetrically around zero. The value 4 lies half way
    // from the centre to 8, and 0.5^0.33 = 0.7955, so it maps to (1 + 0.7955) / 2 = 0.8978. Going
    // back, 0.75 is half way out, 0.5^(1/0.33) = 0.1224, and 8 * 0.1224 = 0.979.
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
        // The Play parameters start after Crossfade and Scratch, hence the offset of two: player 0
        // is host parameter 2 and player 4 is host parameter 6.
        auto& play = hostParam (*processor, 2 + k);
        EXPECT_EQ (play.getValueObject(), processor->getSamplePlayer (k).getLaunchParam().getValueObject());
        // A press keeps its velocity: no "Play" is stepped.
        EXPECT_FALSE (play.isDiscrete());
    }
    // The learn id is written without the space that the shown name "Play 1" has, so the two
    // strings are not interchangeable.
    EXPECT_EQ (hostParam (*processor, 2).getLearnId(), "Play1");

    // Player 2 belongs to host parameter 2 + 2 = 4, shown as "Play 3". The write is tried in both
    // directions, and 0.25 reads the same as a plain and as a normalised value here.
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

    // The channel name calls are deprecated in JUCE, so the warning is silenced around them and
    // nowhere else.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const char* inputs[] = { "Vinyl 1-L", "Vinyl 1-R", "Vinyl 2-L", "Vinyl 2-R", "none", "none", "none", "none" };
    // Names are asked for beyond the two channels of the bus. Four inputs are named, as two stereo
    // pairs, and the indices from 4 up answer "none".
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (processor->getInputChannelName (i), inputs[i]);
    EXPECT_EQ (processor->getOutputChannelName (0), "1");
    EXPECT_EQ (processor->getOutputChannelName (1), "2");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST (QuillonProcessor, LayoutsRefusedInPluginsAreAcceptedStandalone)
{
    // One channel count for each side, and whether a plug-in takes it. The accepted rows have two
    // to four channels on both sides; each refused row has one side outside that range, such as
    // 5/2 or 0/2.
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
    // The deck is a processor in its own right and has to report the same wrapper type as its
    // owner.
    EXPECT_EQ (standalone->getDeck().wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ins) + "/" + juce::String (c.outs));
        juce::AudioProcessor::BusesLayout layout;
        // Zero inputs are expressed as a disabled bus. The other counts use discrete channels, so
        // that the number of channels is tested and not a named speaker arrangement.
        layout.inputBuses.add (c.ins > 0 ? juce::AudioChannelSet::discreteChannels (c.ins)
                                         : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (c.outs));
        // The layout carries one input and one output bus, as the processor does. JUCE turns down
        // a layout with another number of buses before it asks the processor.
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.pluginAccepts);
        EXPECT_TRUE (standalone->checkBusesLayoutSupported (layout));
    }
}

// The instrument runs inside at twice the host's rate and block size: 44100 Hz with 512 samples
// becomes 88200 Hz with 1024. The deck, the players and the shared device setup must all agree on
// the doubled figures.
TEST (QuillonProcessor, PrepareRoutesTheInternalRateToItsChildren)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    // Taken before prepare, so that the checks at the end can show the base limiter's times did
    // not move.
    const auto baseAttack = processor->getLimiter().attackSamples.load();
    const auto baseRelease = processor->getLimiter().releaseSamples.load();
    // Switched off on purpose: prepare is expected to switch the deck on again, and the check for
    // 1 below would prove nothing if it had been on all along.
    processor->getDeck().getEnabledParam().setPlainValue (0.0f);

    // Records the rate and block size in the JUCE base class. prepareToPlay does not do that by
    // itself, so the two calls go together with the same figures, as a host makes them.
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

    // These lengths are in samples at the doubled rate of 88200 Hz: 88.2 is 1 ms of attack, 44 is
    // 0.5 ms of hold (44.1 cut to a whole number) and 8820 is 100 ms of release. Computed at 44100
    // Hz, each would be half as long.
    EXPECT_NEAR (processor->getOwnLimiter().attackSamples.load(), 88.2f, 1.0e-3f);
    EXPECT_EQ (processor->getOwnLimiter().holdLength.load(), 44);
    EXPECT_NEAR (processor->getOwnLimiter().releaseSamples.load(), 8820.0f, 1.0e-2f);
    EXPECT_FLOAT_EQ (processor->getOwnLimiter().thresholdDb.load(), -6.0f);
    // The base class limiter is a separate object. It keeps the times read before prepare and a
    // threshold of 0 dB, while the instrument's own limiter sits at -6 dB.
    EXPECT_FLOAT_EQ (processor->getLimiter().attackSamples.load(), baseAttack);
    EXPECT_FLOAT_EQ (processor->getLimiter().releaseSamples.load(), baseRelease);
    EXPECT_FLOAT_EQ (processor->getLimiter().thresholdDb.load(), 0.0f);
}

TEST (QuillonProcessor, HookBeforePrepareLeavesTheBlockUntouched)
{
    // The processor is used straight after construction, with no rate or block size given. The
    // hook must then pass the audio through bit for bit.
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    juce::AudioBuffer<float> block (2, 256);
    // The fixed seed makes the noise the same on each run. The samples lie between -1 and 1.
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    juce::AudioBuffer<float> copy (block);
    juce::MidiBuffer midi;
    // Calls the hook itself rather than processBlock, so nothing around the hook can account for a
    // change in the samples.
    processor->processHook (block, midi);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (block.getReadPointer (ch), copy.getReadPointer (ch), sizeof (float) * 256), 0);
}

TEST (QuillonProcessor, ArmToRecordReachesEveryPlayerWithinOneBlock)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    // Set after prepare, so it cannot have been handed on there. The single block that follows has
    // to carry the flag to the players.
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
    // The same processor is prepared twice, the second time with a higher rate and a larger block,
    // so the buffers sized by the first prepare must not be relied on afterwards.
    for (const auto& [rate, block] : { std::pair { 44100.0, 512 }, std::pair { 96000.0, 1024 } })
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // Room is reserved up front, so that the MIDI buffer does not have to grow while a block
        // is being counted.
        midi.ensureSize (1024);
        for (int i = 0; i < 20; ++i)
        {
            buffer.clear();
            midi.clear();
            // The controller value changes with each block, so there is a new message to handle
            // every time and not a repeat of the last one.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i), 0);
            const auto allocations = ql::test::countAllocations ([&] { processor->processBlock (buffer, midi); });
            // Blocks 0 to 2 may still allocate as things warm up. From block 3 on the count must
            // be zero.
            if (i > 2)
            {
                EXPECT_EQ (allocations, 0u) << "block " << i;
            }
        }
        EXPECT_TRUE (ql::test::allFinite (buffer));
    }
}

TEST (QuillonProcessor, PlayHeadReachesDeckAndPlayersOnceAndNullIsIgnored)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    RecordingPlayHead head, other;
    // Setting the same head a second time must be harmless. The last part of this test shows that
    // such a repeat is not passed on to the children.
    processor->setPlayHead (&head);
    processor->setPlayHead (&head);
    EXPECT_EQ (processor->getPlayHead(), &head);
    EXPECT_EQ (processor->getDeck().getPlayHead(), &head);
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        EXPECT_EQ (processor->getSamplePlayer (p).getPlayHead(), &head);

    // A null play head does not clear the one already set, neither in the processor nor in the
    // deck.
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
    // The second argument ends up as the adaptor's vinyl type, not as a channel number. Any type
    // other than the 0 used further down, here 3, also enables the adaptor; 0 disables it and
    // clears the type.
    processor->setDeckInputChannel (0, 3);
    EXPECT_TRUE (adaptor.isEnabled());
    EXPECT_EQ (adaptor.getVinylType(), 3);
    EXPECT_EQ (processor->getDeckTimecodeType (0), 3);
    processor->setDeckInputChannel (0, 0);
    EXPECT_FALSE (adaptor.isEnabled());
    EXPECT_EQ (adaptor.getVinylType(), 0);
    EXPECT_EQ (processor->getDeckTimecodeType (0), 0);
    adaptor.setChannel (0);
    EXPECT_EQ (processor->getDeckInputPair (0), 0);
    EXPECT_EQ (processor->getVinylInputMeter().getName(), "vinyl");

    processor->setDebugTimecode (true);
    EXPECT_TRUE (processor->isDebugTimecode());
    EXPECT_TRUE (processor->getDeck().isDebugTimecode());

    // The view comes back as a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<juce::Component> view (processor->createDebugUI());
    EXPECT_NE (dynamic_cast<TurntableDebugView*> (view.get()), nullptr);
}

TEST (QuillonProcessor, AudioFilesGoToTheFirstEmptyPlayer)
{
    // The unique folder name keeps test runs that overlap from sharing or deleting each other's
    // files.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-players-" + juce::Uuid().toString());
    // Writes a short stereo tone and returns its full path. A failed write is reported with EXPECT
    // because GoogleTest's ASSERT macros need a function returning void, and this one returns a
    // string.
    auto fixture = [&] (const juce::String& name) {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::wav16,
                                                  { ql::test::FixtureSignal::tone, 0.5f, 440.0, 2, 44100.0, 2000 }));
        return file.getFullPathName();
    };
    // Waits for two things: the path must be the requested one and the clip must no longer be
    // loading. Either alone could hold too early, for example when no load has begun yet.
    auto loaded = [] (SamplePlayer& player, const juce::String& path) {
        return ql::test::pumpUntil ([&] { return player.getClipPath() == path && ! player.getClip().loading.load(); }, 30000);
    };

    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    // Player 2 is left out, so the free place lies between filled ones. Neither "the first player"
    // nor "the one after the last filled" would pass as an answer.
    for (int p : { 0, 1, 3, 4 })
    {
        const auto path = fixture ("held" + juce::String (p) + ".wav");
        processor->getSamplePlayer (p).loadAudioFile (path);
        EXPECT_TRUE (loaded (processor->getSamplePlayer (p), path));
    }

    // The list of shown messages is shared by the whole process, so messages from earlier work
    // have to go before the empty check below means anything.
    clearShownDisplayMessages();
    const auto newPath = fixture ("new.wav");
    processor->loadAudioFile (newPath);
    // Checked before waiting for the load: the focus moves to the chosen player within the call,
    // while the file may still be decoding.
    EXPECT_EQ (processor->getSharedData()->getFocusedProcessor(), &processor->getSamplePlayer (2));
    EXPECT_TRUE (loaded (processor->getSamplePlayer (2), newPath));
    EXPECT_TRUE (processor->getSamplePlayer (2).hasAudio());
    EXPECT_TRUE (getShownDisplayMessages().isEmpty());

    // With five players filled, a sixth file has nowhere to go. It must produce the message and
    // leave the paths of the players as they were.
    const auto sixth = fixture ("sixth.wav");
    processor->loadAudioFile (sixth);
    EXPECT_EQ (getShownDisplayMessages(), juce::StringArray ("No Empty Players"));
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        EXPECT_NE (processor->getSamplePlayer (p).getClipPath(), sixth);
    clearShownDisplayMessages();
    // The processor goes first, so that no player can still be using a file when the folder is
    // deleted.
    processor.reset();
    folder.deleteRecursively();
}

TEST (QuillonProcessor, AFileDecodesInTheBackgroundWhileBlocksRunWithoutAllocating)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-e2e-" + juce::Uuid().toString());
    const auto file = folder.getChildFile ("minute.flac");
    // One minute at 48000 Hz, 2880000 frames, is long enough for many blocks to run while the file
    // is still being decoded.
    ASSERT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::flac24,
                                              { ql::test::FixtureSignal::tone, 0.5f, 440.0, 2, 48000.0, 48000 * 60 }));

    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->prepareToPlay (44100.0, 512);
    auto& clip = processor->getSamplePlayer (0).getClip();
    // The clip's rate is the doubled internal one, and it has to be in place before the load
    // because the decoded audio is converted to it.
    ASSERT_EQ (clip.sampleRate.load(), 88200.0f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, allocatingBlocks { 0 };
    // Stands in for the host's audio thread and renders while this thread loads the file and pumps
    // messages. It uses the processor directly, so it must be joined before the processor is
    // destroyed.
    std::thread render ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 3; ++i)
            processor->processBlock (buffer, midi); // settle
        while (! stop.load())
        {
            // processBlock writes its output into the same buffer, so without this the last output
            // would come back as input.
            buffer.clear();
            if (ql::test::countAllocations ([&] { processor->processBlock (buffer, midi); }) != 0)
                ++allocatingBlocks;
            ++blocks;
        }
    });

    processor->loadAudioFile (file.getFullPathName());
    // "Not loading" is also true before the load has begun, so the clip must have samples as well.
    const bool done = ql::test::pumpUntil ([&] { return ! clip.loading.load() && clip.getNumSamples() > 0; }, 120000);
    const int blocksBefore = blocks.load();
    // Lets more than five further blocks run after the clip has arrived, so that blocks with the
    // finished clip are counted too, and not just those during decoding.
    ql::test::pumpUntil ([&] { return blocks.load() > blocksBefore + 5; });
    stop = true;
    render.join();

    EXPECT_TRUE (done);
    EXPECT_EQ (clip.getLastLoadResult().code, AudioClip::LoadCode::ok);
    // 60 seconds at the clip's rate of 88200 Hz give 5292000 samples, whereas the file itself
    // holds 2880000.
    EXPECT_EQ (clip.getNumSamples(), 5292000);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (allocatingBlocks.load(), 0);
    processor.reset();
    folder.deleteRecursively();
}

TEST (QuillonProcessor, OwnershipFollowsTheMetaFlagAndPurchaseReplies)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    // True when each player's flag equals the expected value; a missing property counts as not
    // owned. A mix of owned and not owned players therefore fails for both values.
    auto ownedEverywhere = [&] (bool expected)
    {
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            if ((bool)processor->getSamplePlayer (p).getMetaTree().getProperty ("owned", false) != expected)
                return false;
        return true;
    };

    // No message loop runs between this change and the check, so the flag has to reach the players
    // within the call that sets it.
    processor->meta.setProperty ("owned", true, nullptr);
    EXPECT_TRUE (ownedEverywhere (true));
    processor->meta.setProperty ("owned", false, nullptr);
    EXPECT_TRUE (ownedEverywhere (false));

    // The two replies have the same status of 200 and differ in their address alone. The first
    // must leave the players not owned and the second must mark them owned, which shows that the
    // address decides.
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
    // Tree names are case-sensitive: "Quillon" is the session as a whole, and "quillon" inside it
    // is the main processor's own part, next to the parts of the players and the deck manager.
    const auto session = root.getChildWithName ("Quillon");
    ASSERT_TRUE (session.isValid());
    const auto quillon = session.getChildWithName ("quillon");
    ASSERT_TRUE (quillon.isValid());
    // The main processor's own chain, and nothing else.
    EXPECT_EQ (quillon.getNumProperties(), 0);
    EXPECT_EQ (quillon.getNumChildren(), 1);
    EXPECT_TRUE (quillon.getChildWithName ("effectsChain").isValid());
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

    // The live state is moved away from the saved one, with the launch back at 0 and player 3
    // unlinked. Otherwise the checks below would pass even if the load did nothing.
    launch.setPlainValue (0.0f);
    processor->getSamplePlayer (3).setLinkedTurntable (nullptr);
    processor->setStateInformation (blob.getData(), (int)blob.getSize());
    settle (*processor);

    EXPECT_FLOAT_EQ (hostParam (*processor, 4).getValue(), 1.0f);
    // The link is expected to point at this processor's own deck object again.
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
    // Thread timing differs from run to run, so the round trip is repeated to meet more of the
    // possible orders.
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        // Each round and player gets a cue of its own, from 0.01 for player 0 in round 0 to 0.40
        // for player 4 in round 7. A value from another player or an earlier round would thus be
        // noticed.
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            processor->getSamplePlayer (p).setCue (1, 0.01f * (float)(round * 5 + p + 1));
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        // 0.9 is outside the saved range of 0.01 to 0.40, so a player that was not restored is
        // easy to tell.
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            processor->getSamplePlayer (p).setCue (1, 0.9f);

        processor->setStateInformation (blob.getData(), (int)blob.getSize());
        // One turn of the message loop before the first look at isBusy, so that work posted by the
        // call above can begin.
        mm->runDispatchLoopUntil (1);
        // At most 2000 turns of about 1 ms. The short turns matter because the checks below are
        // meant to run as soon as the processor stops being busy.
        for (int i = 0; i < 2000 && processor->isBusy(); ++i)
            mm->runDispatchLoopUntil (1);
        ASSERT_FALSE (processor->isBusy());

        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        {
            auto& player = processor->getSamplePlayer (p);
            EXPECT_FALSE (player.getLoadSaveThread().isThreadRunning()) << p;
            EXPECT_FLOAT_EQ (player.getCueControl().getCue (1), 0.01f * (float)(round * 5 + p + 1)) << p;
            EXPECT_FALSE (player.state.isAChildOf (processor->state)) << p;
            // Stronger than the check before it: the two trees may not even share a common
            // ancestor, through which listeners could also be reached.
            EXPECT_NE (player.state.getRoot(), processor->state.getRoot()) << p;
        }
        // A thread started by a message posted at the end of the load would show up now, although
        // the first check had passed.
        mm->runDispatchLoopUntil (5);
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            EXPECT_FALSE (processor->getSamplePlayer (p).getLoadSaveThread().isThreadRunning()) << p;
    }
}

TEST (QuillonProcessor, SettingsAreWrittenAtDestructionAndRestored)
{
    const auto file = settingsFolder().getChildFile ("Quillon.settings");
    // A file left by an earlier run would make the existence check below pass without anything
    // being written.
    file.deleteFile();
    {
        auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        settle (*processor);
        processor->liveScratch = true;
        // Changed so that the end of the test can show what the settings leave out: the crossfader
        // does not come back at 0.9.
        processor->getDeckManager().getCrossfaderParam().setPlainValue (0.9f);
    }
    ASSERT_TRUE (file.existsAsFile());

    // The file is a plain binary ValueTree, so it can be read without the processor and checked
    // for what was stored.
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
    // liveScratch comes from the file. The crossfader stands at the 0.5 a new instance starts
    // with, not at the 0.9 the first one had when it was destroyed.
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
        // Keeps the lock for 300 ms. The flag goes up after the lock is taken, so seeing it set
        // proves that the lock is held.
        std::thread holder ([&held, &lock = processor->getProcessorLock()] {
            const juce::ScopedLock scoped (lock);
            held = true;
            juce::Thread::sleep (300);
        });
        // Starting the settings pass before the holder has the lock would let the pass run
        // through, and the case under test would not arise.
        while (! held)
            juce::Thread::sleep (1);
        processor->startSettingsPass();
        // The processor is destroyed while its settings pass is still waiting for the lock. Any
        // settings file found afterwards would have come from this instance, as the old one was
        // deleted at the start.
        processor.reset();
        holder.join();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (file.existsAsFile());
}

// A host sets a session right after making the instance, while its settings pass is still waiting for the
// processor lock: the session load waits for that pass instead of cutting it, so both the settings and the
// session arrive.
TEST (QuillonProcessor, ASessionSetRightAfterConstructionKeepsTheSettingsPass)
{
    const auto file = settingsFolder().getChildFile ("Quillon.settings");
    file.deleteFile();
    juce::MemoryBlock blob;
    {
        auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        settle (*processor);
        // Two markers that travel by different routes: liveScratch is stored in the settings file
        // and the cue in the session. The final checks can then tell which of the two failed to
        // arrive.
        processor->liveScratch = true;
        processor->getSamplePlayer (1).setCue (1, 0.25f);
        processor->getStateInformation (blob);
    }
    ASSERT_TRUE (file.existsAsFile());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // Declared outside the inner block so that it outlives the holder, which refers to this
    // processor's lock and load job.
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    {
        // The holder lets go when the load job is asked to stop, or a while after the session load was asked
        // for (the settings pass then runs first, however long that takes).
        auto& job = processor->getLoadSaveThread();
        // Zero means that the session load has not been asked for yet.
        std::atomic<juce::uint32> askedAt{ 0 };
        // The condition is judged while the other thread holds the lock. If the session load cut
        // the settings pass short, the stop request would release the lock early, and liveScratch
        // would then be missing at the end.
        ql::test::LockHolder holder (processor->getProcessorLock(), [&job, &askedAt]
                                     {
                                         // Read once, so that the test for zero and the
                                         // subtraction use the same value. The subtraction is
                                         // unsigned and stays correct when the millisecond counter
                                         // wraps around.
                                         const auto asked = askedAt.load();
                                         return job.threadShouldExit()
                                             || (asked != 0 && juce::Time::getMillisecondCounter() - asked > 200);
                                     });
        processor->startSettingsPass();
        processor->setStateInformation (blob.getData(), (int)blob.getSize());
        // The counter can itself be 0, which would read as "not asked yet", so it is raised to at
        // least 1.
        askedAt = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
        // Asked for right after the time is noted, while the holder is still meant to keep the
        // lock for 200 ms and the settings pass has not got through.
        processor->restartStateLoad();
    }
    settle (*processor);

    EXPECT_TRUE (processor->liveScratch);
    EXPECT_FLOAT_EQ (processor->getSamplePlayer (1).getCueControl().getCue (1), 0.25f);
}

// A set loads on its thread, holding the processor's lock while its chains grow (each new slot is built under
// the message manager's lock), while on the message thread the processor's browser answers changes of its
// focused item and the preset menu reads the preset list. Neither side may wait for the other: every load ends,
// with every slot the set asks for.
TEST (QuillonProcessor, ASetLoadAndTheBrowserAnsweringOnTheMessageThreadNeverWaitForEachOther)
{
    // The set starts as the state of a fresh instance, and the chains in it are then enlarged.
    // That makes each load build many slots, which is the work that needs both locks.
    juce::MemoryBlock set;
    {
        auto source = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        settle (*source);
        source->getStateInformation (set);
    }
    constexpr int slots = 12;
    auto root = juce::ValueTree::readFromData (set.getData(), set.getSize());
    ASSERT_TRUE (root.isValid());
    // Calls itself for each child, hence std::function: a plain lambda cannot refer to itself by
    // name. A ValueTree passed by value still refers to the same data, so the changes reach root.
    std::function<void (juce::ValueTree)> growChains = [&] (juce::ValueTree tree)
    {
        if (tree.hasType ("effectsChain"))
            tree.setProperty ("numOfEffects", slots, nullptr);
        for (auto child : tree)
            growChains (child);
    };
    growChains (root);
    juce::MemoryOutputStream grown;
    root.writeToStream (grown);

    // A bounded wait for each load: a load still running after a minute is stopped, which lets both go again.
    std::mutex mutex;
    // Together with the mutex this tells the watchdog that a load has ended, so that it does not
    // sleep through its full minute in a good round.
    std::condition_variable ended;
    bool loaded = false;
    std::atomic<bool> stuck { false };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        settle (*processor);
        auto& player = processor->getSamplePlayer (1);
        // Made after the processor it refers to, and so destroyed before it at the end of each
        // round.
        SearchLayout browser (*processor);
        juce::ValueTree pack ("pack"), item ("preset");
        item.setProperty ("id", 7, nullptr);
        pack.appendChild (item, nullptr);
        // With the pack focused, later changes to its child item are what the browser has to
        // answer on this thread.
        browser.setFocused (pack);

        loaded = false;
        // Without this thread, two sides waiting for each other would hang the test for good.
        // Asking the job to exit lets the loop below finish, and the stuck flag then turns the
        // hang into a failure.
        std::thread watchdog ([&, &job = processor->getLoadSaveThread()]
        {
            std::unique_lock<std::mutex> lock (mutex);
            // The predicate covers both a wake-up without cause and a load that ended before this
            // wait began. A false result means that the minute passed with the load still running.
            if (! ended.wait_for (lock, std::chrono::seconds (60), [&] { return loaded; }))
            {
                stuck = true;
                job.signalThreadShouldExit();
            }
        });

        processor->setStateInformation (grown.getData(), (int) grown.getDataSize());
        auto* mm = juce::MessageManager::getInstance();
        const auto busy = [&]
        {
            bool any = processor->isBusy();
            for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
                any = any || processor->getSamplePlayer (p).isBusy();
            return any;
        };
        // At least five changes are made even if the load is not yet seen as busy, and then as
        // many as it takes.
        for (int change = 0; change < 5 || busy(); ++change)
        {
            // The counter gives a new value each time, because a ValueTree does not notify its
            // listeners when a property is set to the value it already has.
            item.setProperty ("owned", change, nullptr);
            std::ignore = processor->getPresetList(); // as the preset menu reads it
            mm->runDispatchLoopUntil (1);
        }
        {
            // The flag is written under the mutex. Otherwise the watchdog could test it, find it
            // false and miss the notification that follows before it starts to wait.
            const std::lock_guard<std::mutex> lock (mutex);
            loaded = true;
        }
        ended.notify_all();
        // Must come before the next check: a failing ASSERT leaves the function, and destroying a
        // std::thread that has not been joined ends the whole program.
        watchdog.join();
        ASSERT_FALSE (stuck.load()) << "the set load and the browser waited for each other";

        // The accessor may return null when no effects host has been made for the player, so this
        // is checked before the slots are counted.
        auto* chain = player.getEffectsHostIfCreated();
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ (chain->getNumSlots(), slots);
    }
}

TEST (QuillonProcessor, EditorSeedsTheStyleSheetAndFillsTheTopBar)
{
    for (auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        auto processor = makeProcessor (type);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        // The editor a host gets is an outer frame with the top bar. The instrument's own content
        // is the panel inside it, fetched further down.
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
        // The arrays are compared element by element, so the order in the bar counts as well as
        // the set of controls. The DAW button comes last and is expected in the plug-in but not
        // standalone.
        juce::Array<juce::Component*> expected { &content->syncButton, &content->slipButton, &content->controlLabel,
                                                 &content->vinylButton, &content->vinylMeter, &content->midiButton,
                                                 &content->midiMeter };
        if (plugin)
            expected.add (&content->dawButton);
        EXPECT_EQ (frame->getTopBarComponents(), expected);

        // The header controls follow the automation button in the bar, one after the other.
        std::vector<int> xs { 91, 141, 161, 261, 321, 326, 386 };
        // The extra button starts 5 pixels after the MIDI meter, at 386 + 5 = 391.
        if (plugin)
            xs.push_back (391);
        // Seven controls standalone and eight in a plug-in. The loop below indexes one list by the
        // length of the other, so the sizes have to match first.
        ASSERT_EQ ((size_t) expected.size(), xs.size());
        for (size_t i = 0; i < xs.size(); ++i)
        {
            EXPECT_EQ (expected[(int) i]->getX(), xs[i]) << i;
            EXPECT_EQ (expected[(int) i]->getY(), 2) << i;
            EXPECT_EQ (expected[(int) i]->getHeight(), 21) << i;
        }

        // The 1100-pixel content opens 1100 wide, with the bar scaled to fit.
        EXPECT_EQ (frame->getWidth(), 1100);
        // The content takes 370 of these pixels, which leaves 30 above it.
        EXPECT_EQ (frame->getHeight(), 400);
        // The bar is laid out for a width of 1108 and shrunk by 1100 / 1108, about 0.993.
        EXPECT_FLOAT_EQ (frame->getLayout().getTransform().mat00, 1100.0f / 1108.0f);
        EXPECT_TRUE (content->syncButton.getTooltip().startsWith ("Sync\n"));
        EXPECT_TRUE (content->slipButton.getTooltip().startsWith ("Slip Mode\n"));
        EXPECT_EQ (content->controlLabel.getText(), "Control");
        EXPECT_EQ (content->vinylMeter.getName(), "vinyl");

        // JUCE delivers a triggered click through the message queue, so its effect shows after the
        // loop has run and not on return.
        content->dawButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (processor->isDebugTimecode());
        EXPECT_TRUE (processor->getDeck().isDebugTimecode());

        // An editor must not outlive its processor. The loop then runs once more, so that messages
        // left from this round are handled before the next type is built.
        editor.reset();
        processor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

namespace
{
// The instrument prepared at 48000 Hz with 512-sample blocks on a test transport. Each block runs on an audio
// thread of its own while this (message) thread waits, with seeded noise as its input; the message loop runs
// after it.
struct InstrumentRig
{
    InstrumentRig()
    {
        processor = ql::test::makePluginProcessor();
        // The transport is in place before prepare, so the first block already sees it.
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        settle (*processor);
        midi.ensureSize (256);
    }

    // Runs one block, with a learned note at sample 100 when note > 0; returns the block's allocations.
    size_t runBlock (int note = 0)
    {
        // processBlock may have left events in the buffer, so it is emptied first. A note of 0
        // stands for no event, which means that note number 0 cannot be sent through this
        // function.
        midi.clear();
        if (note > 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 100);
        // Filled anew each time because the last block's output is still in the buffer. The input
        // is noise between -0.25 and 0.25.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
        size_t allocations = 0;
        // The counter lives on the audio thread and just around processBlock, so filling the
        // buffers and running the message loop are left out of the count. The result is read after
        // the join, when the thread has finished writing it.
        std::thread audio ([&]
        {
            ql::test::AllocationCounter counter;
            processor->processBlock (buffer, midi);
            allocations = counter.allocations();
        });
        audio.join();
        // The transport moves after the block, by 512 / 48000 s or about 10.7 ms, so each block
        // sees the position of its own first sample.
        head.advance (512, 48000.0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        return allocations;
    }

    // Moves time on where allocations do not matter; the counts are dropped.
    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            runBlock();
    }

    // Declared before the processor so that it is destroyed after it, since the processor keeps a
    // pointer to it.
    ql::test::TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    // The fixed seed gives each rig the same run of input noise.
    juce::Random random { 5 };
};

// A host's automation write: the parameter's listeners hear it even when the value does not change.
void hostWrite (SamplePlayer& p, int index, float value)
{
    p.getParam (index).setValueNotifyingHost (value);
}

// A copy with data of its own: a recorded clip's buffer refers to its recording room.
juce::AudioBuffer<float> samplesOf (SamplePlayer& p)
{
    // A load or a recording can change the clip's buffer from another thread, so the copy is made
    // under the clip's lock.
    const juce::ScopedLock lock (p.getClip().lock);
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (p.getClip().buffer);
    return copy;
}

// Bit-for-bit comparison of the first two channels. Different lengths, or fewer than two channels
// on either side, count as different.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() < 2 || b.getNumChannels() < 2)
        return false;
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

// A learned Record and a learned Clear arriving inside the instrument's callback act as a panel's press would:
// Record on an empty player records from the next block, Clear empties a loaded player once the message loop has
// run. The blocks that carry them allocate nothing, though views listen to both parameters.
TEST (QuillonProcessor, LearnedRecordAndClearActWithoutAllocatingInTheBlock)
{
    InstrumentRig rig;
    auto& recorder = rig.processor->getSamplePlayer (0);
    auto& loaded = rig.processor->getSamplePlayer (1);
    // Mode 1 is the one-shot mode, and mode 0 is the loop mode that the session test below also
    // uses.
    recorder.setPlayMode (1);
    loaded.setClipForTesting (ql::test::makeNoiseClip (96000, 0.25f));
    auto& record = recorder.getParam (SamplePlayer::recordParam);
    auto& clear = loaded.getParam (SamplePlayer::clearParam);
    // Two different notes, 60 for Record and 61 for Clear, so that each can be sent in a block of
    // its own and reaches the intended player alone.
    record.addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::noteOn (1, 60, 1.0f)));
    clear.addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::noteOn (1, 61, 1.0f)));
    // Takes the place of a view: with a listener attached, a parameter change has to be announced,
    // and that must not cost an allocation in the block either.
    struct Listener : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    } listener;
    record.addChangeListener (&listener);
    clear.addChangeListener (&listener);
    // Ten blocks without notes, so that allocations made while warming up are over before the
    // counting starts.
    rig.run (10);

    // The first block carries the note and the second is the one that records. Both have to stay
    // free of allocations.
    EXPECT_EQ (rig.runBlock (60), 0u);
    EXPECT_EQ (rig.runBlock(), 0u);
    EXPECT_TRUE (recorder.isLiveRecording());
    EXPECT_GT (recorder.getWritePosition(), 0.0);
    EXPECT_EQ (record.getValue(), 1.0f);

    EXPECT_EQ (rig.runBlock (61), 0u);
    // The block just passes the request on. The clip is emptied on the message thread, so the loop
    // has to be pumped before the length drops to 0.
    EXPECT_TRUE (ql::test::pumpUntil ([&] { return loaded.getClipLength() == 0; }, 5000));
    // Clear falls back to 0 once it has acted, while Record stays at 1 for as long as the
    // recording runs.
    EXPECT_EQ (clear.getValue(), 0.0f);
    EXPECT_FALSE (loaded.isReady());
    // JUCE may merge several change messages into one, so a lower bound is checked and not an
    // exact count.
    EXPECT_TRUE (ql::test::pumpUntil ([&] { return listener.changes >= 2; }, 5000));
    EXPECT_TRUE (recorder.isLiveRecording());

    // The listener is a local object and goes before the rig does, so it has to be taken off both
    // parameters first.
    record.removeChangeListener (&listener);
    clear.removeChangeListener (&listener);
}

// A session keeps a loaded file with the settings made on it by hand, and the loops recorded in the players as
// files of their own, bit for bit, with their loop points.
TEST (QuillonProcessor, SessionKeepsLoadedAndRecordedClipsWithTheirSettings)
{
    const auto folder = juce::File::createTempFile ("session-clips");
    ASSERT_TRUE (folder.createDirectory());
    const auto flac = folder.getChildFile ("round.flac");
    ql::test::FixtureSpec spec;
    spec.frames = 96000;
    ASSERT_TRUE (ql::test::writeAudioFixture (flac, ql::test::FixtureFormat::flac24, spec));

    InstrumentRig rig;
    // Recordings are named after those already kept for this user.
    mediaCacheFolder().getChildFile (juce::String (MySharedData::getInstance()->getUserId())).deleteRecursively();
    auto& loaded = rig.processor->getSamplePlayer (0);
    loaded.setPlayMode (0);
    loaded.loadAudioFile (flac.getFullPathName());
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return loaded.isReady() && !loaded.isLoadPending(); }, 30000));
    loaded.getParam (SamplePlayer::measureLengthParam).setPlainValue (2.0f);
    // Eight different cues from 0.1 to 0.8, so that a swapped or missing one is seen after the
    // restore.
    for (int i = 0; i < 8; ++i)
        loaded.setCue (i, 0.1f * (float)(i + 1));
    loaded.getLoopPoints()[0]->setPlainValue (0.25f);
    loaded.getLoopPoints()[1]->setPlainValue (0.75f);
    // The samples as first loaded, kept for a bit-for-bit comparison with what the restored
    // session loads.
    const auto fresh = samplesOf (loaded);

    // Player 1 records a loop of a bar and a half, ended at the bar clock; player 2 records one-shot.
    auto& loop = rig.processor->getSamplePlayer (1);
    auto& oneShot = rig.processor->getSamplePlayer (2);
    loop.setPlayMode (0);
    oneShot.setPlayMode (1);
    hostWrite (loop, SamplePlayer::recordParam, 1.0f);
    hostWrite (oneShot, SamplePlayer::recordParam, 1.0f);
    // 100 blocks are 51200 samples, about 1.07 s, which is what the one-shot player records.
    rig.run (100);
    // Writes the value the parameter already has. The second write still acts and ends the
    // recording, because listeners hear it all the same.
    hostWrite (oneShot, SamplePlayer::recordParam, 1.0f);
    // By now 280 blocks have run, 143360 samples or 2.99 s. The loop is asked to stop at that
    // point and runs on until its bar clock ends it.
    rig.run (180);
    hostWrite (loop, SamplePlayer::recordParam, 1.0f);
    // Bounded at 400 blocks, about 4.3 s, so that a recording that never ends fails the next check
    // and does not hang the test.
    for (int b = 0; b < 400 && (loop.isLiveRecording() || loop.isFinishingRecording()); ++b)
        rig.runBlock();
    ASSERT_FALSE (loop.isLiveRecording());
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return !loop.isFinishingRecording() && loop.isReady(); }, 10000));
    ASSERT_FALSE (oneShot.isLiveRecording());
    ASSERT_TRUE (oneShot.isReady());
    EXPECT_EQ (loop.getPlayMode(), 0);
    const auto loopIn = loop.getLoopPoints()[0]->getPlainValue(), loopOut = loop.getLoopPoints()[1]->getPlainValue();
    const auto loopSamples = samplesOf (loop), oneShotSamples = samplesOf (oneShot);
    // Two silent clips would compare as equal, so both recordings must hold some signal for the
    // later comparisons to mean anything.
    ASSERT_GT (loopSamples.getMagnitude (0, loopSamples.getNumSamples()), 0.0f);
    ASSERT_GT (oneShotSamples.getMagnitude (0, oneShotSamples.getNumSamples()), 0.0f);

    juce::MemoryBlock blob;
    rig.processor->getStateInformation (blob);
    // The first instrument is gone before the second is made, so the restored players cannot take
    // anything from it.
    rig.processor.reset();

    InstrumentRig restoredRig;
    auto& restored = *restoredRig.processor;
    restored.setStateInformation (blob.getData(), (int)blob.getSize());
    settle (restored);

    auto& p0 = restored.getSamplePlayer (0);
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return p0.isReady(); }, 30000));
    EXPECT_EQ (p0.getClipPath(), flac.getFullPathName());
    EXPECT_TRUE (sameSamples (samplesOf (p0), fresh));
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (p0.getCueControl().getCue (i), 0.1f * (float)(i + 1)) << i;
    EXPECT_FLOAT_EQ (p0.getLoopPoints()[0]->getPlainValue(), 0.25f);
    EXPECT_FLOAT_EQ (p0.getLoopPoints()[1]->getPlainValue(), 0.75f);
    EXPECT_EQ (p0.getParam (SamplePlayer::measureLengthParam).getPlainValue(), 2.0f);

    // Each entry holds the player's index, the expected file name, the samples as recorded and the
    // play mode. The second recording finds "untitled.wav" taken and gets the number 2.
    const std::tuple<int, const char*, const juce::AudioBuffer<float>*, int> recorded[] = {
        { 1, "untitled.wav", &loopSamples, 0 }, { 2, "untitled (2).wav", &oneShotSamples, 1 } };
    for (const auto& [index, name, samples, mode] : recorded)
    {
        SCOPED_TRACE (name);
        auto& p = restored.getSamplePlayer (index);
        ASSERT_TRUE (ql::test::pumpUntil ([&] { return p.isReady(); }, 30000));
        EXPECT_EQ (juce::File (p.getClipPath()).getFileName(), name);
        EXPECT_EQ (p.getPlayMode(), mode);
        EXPECT_TRUE (sameSamples (samplesOf (p), *samples));
    }
    EXPECT_FLOAT_EQ (restored.getSamplePlayer (1).getLoopPoints()[0]->getPlainValue(), loopIn);
    EXPECT_FLOAT_EQ (restored.getSamplePlayer (1).getLoopPoints()[1]->getPlainValue(), loopOut);

    // The one-shot recording ends on live input; the same file loaded as any other file gets its end fades.
    const auto last = oneShotSamples.getNumSamples() - 1;
    // This has to hold for the check further down: had the last sample been zero already, a fade
    // could not change it.
    EXPECT_NE (oneShotSamples.getSample (0, last), 0.0f);
    auto& other = restored.getSamplePlayer (3);
    const auto oneShotFile = restored.getSamplePlayer (2).getClipPath();
    other.loadAudioFile (oneShotFile);
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return other.isReady() && other.getClipPath() == oneShotFile; }, 30000));
    const auto faded = samplesOf (other);
    // The same index is read from both buffers next, so their lengths have to agree.
    ASSERT_EQ (faded.getNumSamples(), oneShotSamples.getNumSamples());
    EXPECT_NE (faded.getSample (0, last), oneShotSamples.getSample (0, last));

    // Saved again, the recordings keep their files and come back as they were recorded once more.
    juce::MemoryBlock again;
    // Saved from the restored instrument, whose recordings came from files and were not made in
    // it.
    restored.getStateInformation (again);
    InstrumentRig thirdRig;
    thirdRig.processor->setStateInformation (again.getData(), (int)again.getSize());
    settle (*thirdRig.processor);
    auto& p1 = thirdRig.processor->getSamplePlayer (1);
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return p1.isReady(); }, 30000));
    // Still the first name: a second save does not write the recording out again under a new
    // number.
    EXPECT_EQ (juce::File (p1.getClipPath()).getFileName(), "untitled.wav");
    EXPECT_TRUE (sameSamples (samplesOf (p1), loopSamples));
    folder.deleteRecursively();
}
