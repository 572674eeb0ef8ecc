/*
 * Checks how a processor creates, retypes, links and removes modulators, and how their output
 * reaches a parameter during processBlock. ConstantMod gives a known modulation and DepthProcessor
 * a known base of 0.5, so a correct sum can be predicted: 0.25 on top makes 0.75. The threaded
 * tests run blocks beside edits or reads on another thread, stop the block thread through an
 * atomic flag and join it before the processor goes out of scope. The last tests count memory
 * allocations inside processBlock, because audio code must not wait on the heap.
 */
#include "effects/dynamics/GainProcessor.h"
#include "modulation/MetaMod.h"
#include "framework/MidiParam.h"
#include "modulation/ModulatorHost.h"
#include "support/AllocationCounter.h"
#include "support/PumpUntil.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using ql::test::PlainProcessor;

namespace
{
// A control-rate modulator whose output is one constant value.
struct ConstantMod : public AutoMod
{
    // Takes the LFO type because a modulator of type none would count as an empty slot, not as a
    // running one.
    explicit ConstantMod (float v) : value (v) { setModType (modTypeLfo); }
    void processMod (ModState* state) override
    {
        if (state != nullptr)
            fillBlock (*state, value);
    }
    // Atomic because processMod reads it on whichever thread runs the blocks.
    std::atomic<float> value;
};

// A processor with one listed parameter "Depth" (0..1, at 0.5).
struct DepthProcessor : public PlainProcessor
{
    DepthProcessor()
    {
        depth = params.add (new MidiParam ("Depth", {0.0f, 1.0f}));
        depth->setPlainValue (0.5f);
        // Sets the normalised field as well, so both forms of the value start at 0.5; on a 0 to 1
        // range they are the same number.
        depth->getValueObject()->setNormalisedValueField (0.5f);
        registerParameters();
    }
    MidiParam* depth = nullptr;
};

// Puts the modulator in the host's ordinary list and then links it to target at full amount, so
// value is added to the parameter unscaled. A null target leaves it running without a link. The
// returned pointer shares ownership and keeps the modulator alive after it leaves the list.
AutoMod::Ptr addConstant (InternalPlugin& processor, MidiParam* target, float value)
{
    AutoMod::Ptr modulator = new ConstantMod (value);
    processor.getModulatorHost().addModulator (ModulatorHost::ordinary, modulator);
    if (target != nullptr)
        modulator->addLink (target, 1.0f);
    return modulator;
}

// Runs one stereo block filled with the constant dc. The MIDI buffer is taken by value, so
// whatever the processor does to it stays out of the caller's copy.
void runBlock (InternalPlugin& processor, int n = 256, float dc = 0.0f, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> block (2, n);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), dc, n);
    processor.processBlock (block, midi);
}

// Returns a borrowed pointer, good only while the list or another AutoMod::Ptr still holds the
// modulator.
AutoMod* modulatorAt (InternalPlugin& processor, int index)
{
    return processor.getModulatorHost().getModulators()[index].get();
}
} // namespace

TEST (ModulatorHosting, StartsWithOneEmptySlotAndRefusesUnknownKinds)
{
    PlainProcessor processor;
    auto& host = processor.getModulatorHost();
    ASSERT_EQ (host.getModulators().size(), 1);
    EXPECT_EQ (modulatorAt (processor, 0)->getModType(), modTypeNone);
    EXPECT_EQ (host.getModulators (ModulatorHost::meta).size(), 0);
    EXPECT_EQ (host.getModulators (ModulatorHost::midi).size(), 0);
    EXPECT_EQ (host.dirtyMask.load() & 7, 7);

    // Types that cannot be created give null and must leave the list as it was, with no half-made
    // entry.
    for (const int type : {5, 7, 99})
    {
        EXPECT_EQ (processor.createModulator (type), nullptr) << type;
        EXPECT_EQ (host.getModulators().size(), 1);
    }

    auto lfo = processor.createModulator (modTypeLfo);
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->getModType(), modTypeLfo);
    // createModulator appends and does not use up the empty slot, so one LFO makes two modulators
    // and two states.
    EXPECT_EQ (host.getModulators().size(), 2);
    EXPECT_EQ (host.getStates().size(), 2);
    EXPECT_EQ (lfo->getNumRegisteredStates(), 1);
}

TEST (ModulatorHosting, ModulatorForAParameterIsFoundAgainThroughMirrors)
{
    DepthProcessor processor;
    processor.setAsMasterProcessor (true);
    // The first request makes the modulator and links it to the parameter at amount 1; the same
    // request again must find this one through its owner parameter.
    auto first = processor.getOrCreateModulatorFor (modTypeAdsr, processor.depth);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getModType(), modTypeAdsr);
    ASSERT_EQ (first->getNumLinks(), 1);
    EXPECT_EQ (first->getLink (0).target.get(), processor.depth);
    EXPECT_EQ (first->getLink (0).amount, 1.0f);
    EXPECT_EQ (first->ownerParam.get(), processor.depth);

    EXPECT_EQ (processor.getOrCreateModulatorFor (modTypeAdsr, processor.depth), first);

    MidiParam mirror ("Depth Mirror", *processor.depth);
    // Brings the mirror's source up to date before the lookup. The lookup then goes by the source,
    // so the mirror finds the existing modulator and adds no second link.
    mirror.updateMirror();
    ASSERT_EQ (mirror.getMirrorSource(), processor.depth);
    EXPECT_EQ (processor.getOrCreateModulatorFor (modTypeAdsr, &mirror), first);
    EXPECT_EQ (first->getNumLinks(), 1);
}

TEST (ModulatorHosting, RetypingDropsLinksAndClearsTheirModulation)
{
    DepthProcessor processor;
    auto modulator = processor.getOrCreateModulatorFor (modTypeLfo, processor.depth);
    auto* vo = processor.depth->getValueObject();
    // Plants leftover modulation by hand, without running a block, so the zeros expected below can
    // only come from the retyping.
    vo->modSum = 0.3f;
    vo->modOffset = 0.2f;
    vo->publishedModOffset = 0.2f;

    // The same type, or a locked modulator: unchanged.
    processor.setModulatorType (0, modTypeLfo);
    EXPECT_EQ (modulatorAt (processor, 0), modulator.get());
    modulator->locked = true;
    processor.setModulatorType (0, modTypeSeq);
    EXPECT_EQ (modulatorAt (processor, 0), modulator.get());
    modulator->locked = false;

    // Retyping replaces the object in the slot. The old one is still held by modulator here, which
    // lets the test see that its links were dropped too.
    processor.setModulatorType (0, modTypeSeq);
    auto* seq = modulatorAt (processor, 0);
    EXPECT_NE (seq, modulator.get());
    EXPECT_EQ (seq->getModType(), modTypeSeq);
    EXPECT_EQ (seq->getNumLinks(), 0);
    EXPECT_EQ (modulator->getNumLinks(), 0);
    EXPECT_EQ (vo->modSum, 0.0f);
    EXPECT_EQ (vo->modOffset, 0.0f);
    EXPECT_EQ (vo->publishedModOffset.load(), 0.0f);
    EXPECT_EQ (vo->modLinkCount, 0);

    // A MIDI request gives an empty modulator at the end of the list.
    processor.createModulator (modTypeLfo);
    // Slot 0 held the sequencer and slot 1 the LFO. The sequencer goes, the LFO moves down to
    // index 0 and a modulator without a type is added behind it.
    processor.setModulatorType (0, modTypeMidi);
    auto& list = processor.getModulatorHost().getModulators();
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0]->getModType(), modTypeLfo);
    EXPECT_EQ (list[1]->getModType(), modTypeNone);
}

TEST (ModulatorHosting, RemovingKeepsOneEmptySlot)
{
    DepthProcessor processor;
    auto modulator = processor.getOrCreateModulatorFor (modTypeLfo, processor.depth);
    auto& host = processor.getModulatorHost();

    // Removing the only modulator empties it in place: the same object stays in slot 0 with no
    // type and no links, so the list never runs empty.
    processor.removeModulator (0);
    ASSERT_EQ (host.getModulators().size(), 1);
    EXPECT_EQ (modulatorAt (processor, 0), modulator.get());
    EXPECT_EQ (modulator->getModType(), modTypeNone);
    EXPECT_EQ (modulator->getNumLinks(), 0);

    auto second = processor.createModulator (modTypeEnv);
    const auto states = host.getStates().size();
    // This pointer and second keep the removed objects alive, so the test can still ask the
    // modulator for its registered states afterwards.
    AutoMod::ModState::Ptr state = host.getStates().getLast();
    processor.removeModulator (1);
    EXPECT_EQ (host.getModulators().size(), 1);
    EXPECT_EQ (host.getStates().size(), states - 1);
    EXPECT_FALSE (host.getModulators().contains (second.get()));
    EXPECT_EQ (second->getNumRegisteredStates(), 0);
}

TEST (ModulatorHosting, SumsReachParametersOnMasterAndSlotEffectsOnly)
{
    struct Case
    {
        bool master, slotEffect;
        float value, offset, sum;
    };
    // The offset shown on the controls: the master's own parameters and a slot effect's modulated ones alike.
    for (const auto c : {Case{true, false, 0.75f, 0.25f, 0.0f}, Case{false, true, 0.75f, 0.25f, 0.0f},
                         Case{false, false, 0.5f, 0.0f, 0.0f}})
    {
        // A fresh processor for each case, given its role before prepareToPlay. On a master or a
        // slot effect 0.5 + 0.25 gives 0.75 and the offset is published; with neither role the
        // value stays at 0.5.
        DepthProcessor processor;
        processor.setAsMasterProcessor (c.master);
        processor.isSlotEffect = c.slotEffect;
        addConstant (processor, processor.depth, 0.25f);
        processor.prepareToPlay (44100.0, 256);
        runBlock (processor);

        auto* vo = processor.depth->getValueObject();
        EXPECT_NEAR (processor.depth->getPlainValue(), c.value, 1.0e-6f) << c.master << c.slotEffect;
        EXPECT_NEAR (vo->publishedModOffset.load(), c.offset, 1.0e-6f);
        // The sum is collected anew for each block and is back at 0 once it has been applied, so
        // it cannot pile up from block to block.
        EXPECT_EQ (vo->modSum, c.sum);
    }

    // Only the default empty slot: the application step never runs.
    DepthProcessor idle;
    idle.setAsMasterProcessor (true);
    idle.prepareToPlay (44100.0, 256);
    // A planted sum that is still there after the block shows that the step which would use and
    // clear it was skipped.
    idle.depth->getValueObject()->modSum = 0.3f;
    runBlock (idle);
    EXPECT_EQ (idle.depth->getValueObject()->modSum, 0.3f);
    EXPECT_EQ (idle.depth->getPlainValue(), 0.5f);
}

// A value read sample by sample from its timed queue (as a deck reads its volume) hears modulation from the next
// block on, and hears it go when the link goes quiet, as the readers of the current value do.
TEST (ModulatorHosting, ModulationReachesAValueReadFromItsTimedQueue)
{
    DepthProcessor processor;
    processor.setAsMasterProcessor (true);
    auto* vo = processor.depth->getValueObject();
    vo->timedQueue = true;
    processor.prepareToPlay (44100.0, 256);
    auto modulator = addConstant (processor, processor.depth, 0.25f);

    const auto readBlock = [&]
    {
        // Copies the 256 samples out, so each result stands apart from the buffer that later reads
        // use.
        const auto* values = vo->getValueBuffer (256, 44100);
        return std::vector<float> (values, values + 256);
    };
    // Reads once at the unmodulated 0.5, so the reads after the block have a change to follow.
    readBlock();
    runBlock (processor);
    EXPECT_NEAR (processor.depth->getPlainValue(), 0.75f, 1.0e-6f);
    // The queue's reader ramps towards a new value; after its ramp it holds the modulated value.
    for (int block = 0; block < 8; ++block)
        readBlock();
    for (const auto v : readBlock())
        ASSERT_NEAR (v, 0.75f, 1.0e-6f);

    // The link's amount at 0: the value returns to its own base, in the queue as well.
    modulator->setLinkAmount (0, 0.0f);
    runBlock (processor);
    EXPECT_NEAR (processor.depth->getPlainValue(), 0.5f, 1.0e-6f);
    // Eight reads are 2048 samples, about 46 ms at 44100 Hz, which leaves the ramp time to finish
    // before the exact comparison.
    for (int block = 0; block < 8; ++block)
        readBlock();
    for (const auto v : readBlock())
        ASSERT_NEAR (v, 0.5f, 1.0e-6f);
}

TEST (ModulatorHosting, MetaModulatorOutputsItsKnob)
{
    PlainProcessor master;
    master.setAsMasterProcessor (true);
    auto meta = master.getOrCreateMetaMod();
    auto* metaMod = dynamic_cast<MetaMod*> (meta.get());
    ASSERT_NE (metaMod, nullptr);
    EXPECT_EQ (metaMod->getModType(), modTypeMeta);
    EXPECT_EQ (metaMod->metaParam.getUnits(), "%");
    master.prepareToPlay (44100.0, 128);

    auto& states = master.getModulatorHost().getStates (ModulatorHost::meta);
    // The knob is in percent and the output is a fraction of one: 50 gives 0.5 and -100 gives -1,
    // so the sign is kept.
    for (const auto& [knob, expected] : {std::pair{50.0f, 0.5f}, std::pair{-100.0f, -1.0f}})
    {
        metaMod->metaParam.setPlainValue (knob);
        // The new knob setting only shows in the state's output after a block has been run.
        runBlock (master, 128);
        ASSERT_EQ (states.size(), 1);
        auto* state = states.getObjectPointerUnchecked (0);
        ASSERT_GE (state->output.size(), 128);
        for (int i = 0; i < 128 * 2; i += 17)
            EXPECT_EQ (state->output[i], expected);
    }
}

TEST (ModulatorHosting, InputLevelFollowsAudioOrHeldNotes)
{
    {
        PlainProcessor slotEffect;
        slotEffect.isSlotEffect = true;
        // Adds a modulator without a target: only the level measured in its state matters here. It
        // is the newest one, so its state is the last in the list.
        addConstant (slotEffect, nullptr, 0.1f);
        slotEffect.prepareToPlay (44100.0, 256);
        runBlock (slotEffect, 256, 0.5f);
        auto* state = slotEffect.getModulatorHost().getStates().getLast().get();
        EXPECT_NEAR (state->inputLevel, 0.5f, 1.0e-6f);
    }

    // JUCE's AudioProcessor constructor reads this setting, so it has to be set before the object
    // is built. It is reset straight after, so that processors made later are not taken for
    // standalone ones.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    PlainProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    standalone.isSlotEffect = true;
    addConstant (standalone, nullptr, 0.1f);
    standalone.prepareToPlay (44100.0, 256);
    auto* state = standalone.getModulatorHost().getStates().getLast().get();

    juce::MidiBuffer on, off;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    // The audio is 0.5 in both blocks, yet the level is 1 while the note is held and 0 after its
    // note-off: in the standalone case held notes decide it, not the signal.
    runBlock (standalone, 256, 0.5f, on);
    EXPECT_EQ (state->inputLevel, 1.0f);
    runBlock (standalone, 256, 0.5f, off);
    EXPECT_EQ (state->inputLevel, 0.0f);
}

//==============================================================================
TEST (ModulatorHosting, HeldLiveLockNeverStallsTheAudioThread)
{
    DepthProcessor master;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (44100.0, 64);
    auto& host = master.getModulatorHost();

    // Steps the two threads through a fixed order: 1 means the editor holds the lock, 2 lets it go
    // on. The editor waits for 2, which is set only after the blocks have run, so a block that
    // waited for the lock would hang the test.
    std::atomic<int> phase{0};
    std::thread editor (
        [&]
        {
            const juce::ScopedLock hold (host.getModulators().getLock());
            phase = 1;
            while (phase.load() != 2)
                std::this_thread::yield();
            // Adds the modulator with the lock still held. JUCE's CriticalSection can be entered
            // again by the thread that owns it, so locking inside the call does not block.
            addConstant (master, master.depth, 0.25f);
        });

    while (phase.load() != 1)
        std::this_thread::yield();
    for (int i = 0; i < 100; ++i)
        runBlock (master, 64);
    EXPECT_EQ (master.depth->getPlainValue(), 0.5f);
    phase = 2;
    editor.join();

    // The lock is free and the edit complete, so this block must pick up the new modulator: 0.5 +
    // 0.25 = 0.75.
    runBlock (master, 64);
    EXPECT_NEAR (master.depth->getPlainValue(), 0.75f, 1.0e-6f);
}

TEST (ModulatorHosting, EditsAgainstARunningAudioThread)
{
    DepthProcessor master;
    master.setAsMasterProcessor (true);
    master.autoLoadDefaultPreset = false;
    master.prepareToPlay (44100.0, 128);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 128);
            juce::MidiBuffer midi;
            while (running.load())
            {
                block.clear();
                midi.clear();
                master.processBlock (block, midi);
                ++blocks;
            }
        });

    // The fixed seed repeats the same stream of random numbers on each run; only the timing
    // against the audio thread differs.
    juce::Random random (7);
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        // Read again on each pass because the edits change the length. Removal leaves one slot
        // behind, so nextInt never gets an empty range.
        const auto count = master.getModulatorHost().getModulators().size();
        switch (random.nextInt (6))
        {
            case 0:
                master.createModulator (1 + random.nextInt (4));
                break;
            case 1:
                // Types run from 0 to 8, which includes 5 and 7, the ones createModulator refuses,
                // so refused requests are mixed in with the valid ones.
                master.setModulatorType (random.nextInt (count), random.nextInt (9));
                break;
            case 2:
                master.removeModulator (random.nextInt (count));
                break;
            case 3:
                master.getOrCreateModulatorFor (modTypeLfo, master.depth);
                break;
            case 4:
                if (auto* modulator = modulatorAt (master, random.nextInt (count)))
                    modulator->addLink (master.depth, random.nextFloat());
                break;
            default:
                master.removeLinksToParams (0, 1);
                break;
        }
        // Delivers what the edits and blocks have posted, so messages are handled between edits
        // and do not pile up.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    running = false;
    audio.join();
    // Guards against an empty pass: the edits prove nothing unless blocks really ran beside them.
    EXPECT_GT (blocks.load(), 10);
}

TEST (ModulatorHosting, RemovingAnAudioRateModulatorWhileBlocksRun)
{
    // An audio-rate modulator moves "Depth" sample by sample while the audio thread runs its blocks; the message
    // thread removes it and makes it again, round after round. The audio thread alone writes the per-sample
    // buffers.
    DepthProcessor master;
    auto* object = master.depth->getValueObject();
    // Set before the audio thread starts, so the parameter can be moved sample by sample and not
    // only once per block.
    object->acceptsAudioMod = true;
    master.setAsMasterProcessor (true);
    master.autoLoadDefaultPreset = false;
    master.prepareToPlay (44100.0, 128);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0}, modulatedBlocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 128);
            juce::MidiBuffer midi;
            while (running.load())
            {
                // processBlock works in place, so the input is filled again each time to give the
                // audio-rate modulator a steady signal.
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 128);
                midi.clear();
                master.processBlock (block, midi);
                // Counted on the audio thread right after its own block, so the per-sample values
                // are looked at by the thread that writes them.
                if (object->getRenderedPerSampleValues() != nullptr)
                    ++modulatedBlocks;
                ++blocks;
            }
        });

    // Looks the modulator up by type, because removal works by index. A result of -1 means there
    // is none.
    const auto audioIndex = [&]
    {
        const auto& modulators = master.getModulatorHost().getModulators();
        for (int i = 0; i < modulators.size(); ++i)
            if (modulators[i] != nullptr && modulators[i]->getModType() == modTypeAudio)
                return i;
        return -1;
    };
    // Waits until the count has gone up by more than three, from 10 to 14 for example. At most one
    // of those blocks was already under way at the call, so the others ran entirely after the
    // edit.
    const auto blocksGoOn = [&]
    {
        const auto before = blocks.load();
        return ql::test::pumpUntil ([&] { return blocks.load() > before + 3; });
    };
    for (int round = 0; round < 20; ++round)
    {
        master.getOrCreateModulatorFor (modTypeAudio, master.depth);
        ASSERT_TRUE (blocksGoOn());
        ASSERT_GE (audioIndex(), 0);
        master.removeModulator (audioIndex());
        ASSERT_TRUE (blocksGoOn());
    }
    running = false;
    audio.join();
    // Without this the rounds could pass even if no block had ever been modulated at audio rate.
    EXPECT_GT (modulatedBlocks.load(), 0);
}

TEST (ModulatorHosting, TheWindowReadsATintTheBlocksMove)
{
    // The modulation passes tint "Depth" toward its modulator's colour on the audio thread while the window reads
    // the tint to draw the knob.
    DepthProcessor master;
    master.setAsMasterProcessor (true);
    master.autoLoadDefaultPreset = false;
    auto modulator = addConstant (master, master.depth, 0.5f);
    // Set before the audio thread starts, so the blocks only ever read it.
    modulator->colour = juce::Colours::red;
    master.prepareToPlay (44100.0, 64);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            while (running.load())
            {
                runBlock (master, 64);
                ++blocks;
            }
        });

    int reddened = 0;
    while (blocks.load() < 200)
    {
        // Takes one copy and tests both channels on that copy, so red and green come from the same
        // read.
        const juce::Colour shown = master.depth->tint;
        // Full red with less than full green counts as a tint toward red; plain white, with green
        // at 255, does not.
        if (shown.getRed() == 255 && shown.getGreen() < 255)
            ++reddened;
    }
    running = false;
    audio.join();
    EXPECT_GT (reddened, 0);
}

//==============================================================================
TEST (ProcessorRealTime, GainBlocksAllocateNothing)
{
    for (const int blockSize : {64, 512, 4096})
    {
        GainProcessor gain;
        gain.prepareToPlay (44100.0, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < 5; ++i)
        {
            block.clear();
            // A single impulse keeps the block from being pure silence.
            block.setSample (0, 0, 0.5f);
            // Only processBlock is inside the count, so preparing the block is left out. Even the
            // first block after prepareToPlay has to pass, which means all buffers must be sized
            // there.
            const auto allocations = ql::test::countAllocations ([&] { gain.processBlock (block, midi); });
            EXPECT_EQ (allocations, 0u) << "block size " << blockSize << ", block " << i;
        }
    }
}

TEST (ProcessorRealTime, ModulatedMasterBlocksAllocateNothing)
{
    for (const int blockSize : {64, 512, 4096})
    {
        DepthProcessor master;
        master.setAsMasterProcessor (true);
        master.autoLoadDefaultPreset = false;
        addConstant (master, master.depth, 0.2f);
        // A second modulator on the same parameter, so the blocks also have to add links together:
        // 0.5 + 0.2 - 0.1 = 0.6.
        addConstant (master, master.depth, -0.1f);
        master.prepareToPlay (44100.0, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        // Reserves room up front, so the few events of each block do not make the buffer grow.
        midi.ensureSize (4096);

        for (int i = 0; i < 5; ++i)
        {
            for (int s = 0; s < blockSize; ++s)
                block.setSample (0, s, 0.3f * std::sin (0.05f * (float)s));
            midi.clear();
            // Each block has a new note, 60 to 64, that starts on its first sample and ends on its
            // last, with a controller in the middle, so the MIDI handling is measured along with
            // the modulation.
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8)100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 64), blockSize / 2);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + i), blockSize - 1);

            // The first block moves the modulated value and posts its one change notice to the message
            // thread, which may grow JUCE's message queue; every block after it must allocate nothing.
            const auto allocations = ql::test::countAllocations ([&] { master.processBlock (block, midi); });
            if (i > 0)
                EXPECT_EQ (allocations, 0u) << "block size " << blockSize << ", block " << i;
            // As a host's message thread would, deliver what the block posted before the next one.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }
}
