/*
 * Exercises the effect chain under real-time conditions: blocks must not allocate, must not wait
 * for a lock, and must survive effects being loaded, saved and deleted on other threads. Separate
 * threads play the audio callback, the saver or a lock holder, while the test thread acts as the
 * message thread and pumps its loop so that pending loads and unloads can finish. Atomic flags and
 * counters tie the threads together, and each test stops and joins its threads before it ends
 * normally. A last test runs the complete instrument with built-in and hosted effects in its
 * chain.
 */
#include "RackTestSupport.h"

#include "app/QuillonProcessor.h"
#include "framework/CommonConstants.h"
#include "modulation/AutoMod.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"
#include "standin/StandInService.h"
#include "web/API_Adaptor.h"

#include <atomic>
#include <thread>

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
// Writes controllers 30 to 33 at samples 0, 16, 32 and 48, pulled back to the last sample if the
// block is shorter. The values move with the block number and wrap at 128: block 20 gives
// controller 30 the value 140 % 128 = 12.
void fillCc (juce::MidiBuffer& midi, int block, int numSamples)
{
    midi.clear();
    for (int e = 0; e < 4; ++e)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 30 + e, (block * 7 + e) % 128),
                       juce::jmin (numSamples - 1, e * 16));
}

// Pumps at least six times, since an idle report in the first five rounds is not accepted, and at
// most 400 times. It returns quietly if the processor is still busy then, so the caller's own
// checks have to notice.
void settle (QuillonProcessor& processor)
{
    for (int i = 0; i < 400; ++i)
    {
        pumpMessages (25);
        if (!processor.isBusy() && i > 4)
            return;
    }
}

// Measures from sample 30 x 512 = 15360 on, so the first 320 ms, with any short ramps in them,
// stay out of the result. The tone lies 30 dB below full scale, which leaves room for the gain
// applied later.
double sineLevel (QuillonProcessor& processor)
{
    RenderSettings settings;
    settings.sampleRate = 48000.0;
    settings.blockSize = 512;
    settings.numBlocks = 60;
    // Keeps the preparation the caller made; the render only sends blocks.
    settings.prepare = false;
    const auto out = renderOffline (processor, sine (1000.0, 48000.0, 0.0316228f), settings);
    return measureTone (out.getReadPointer (0), out.getNumSamples(), 1000.0, 48000.0, 30 * 512).magnitude;
}
} // namespace

TEST (ChainRealTime, TwelveSlotsAllocateNothingPerBlock)
{
    for (const int block : {64, 512, 4096})
    {
        SCOPED_TRACE (block);
        HostOwner owner;
        owner.host->prepareToPlay (48000.0, block);
        loadBuiltIn (*owner.host->getSlot (0), GainProcessor::typeId);
        loadBuiltIn (*owner.host->getSlot (5), GainProcessor::typeId);
        // The returned slot is not needed; the call is there for the length of the chain, which
        // the next line requires to be twelve.
        owner.host->getSlot (11);
        ASSERT_EQ (owner.host->getNumSlots(), 12);
        // Halfway, so that both the processed and the unprocessed signal contribute to the output.
        owner.host->getMixParam().setPlainValue (50.0f);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi, second;
        // Reserves room up front so that the controller events do not make the buffer grow.
        midi.ensureSize (1024);
        for (int b = 0; b < 12; ++b)
        {
            fillCc (midi, b, block);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, block);
            // Only the two calls an audio callback would make are counted; filling the buffers and
            // pumping messages stay outside.
            const auto allocations = countAllocations ([&] {
                owner.host->handleIncomingMidi (midi, second);
                owner.host->processBlock (buffer, midi);
            });
            // Blocks 0 to 2 may still allocate while things warm up.
            if (b > 2)
                EXPECT_EQ (allocations, 0u) << "block " << b;
            pumpMessages (5);
        }
    }
}

TEST (ChainRealTime, AHeldEffectLockSkipsTheSlotWithoutWaiting)
{
    HostOwner owner;
    owner.host->prepareToPlay (48000.0, 512);
    auto slot = owner.host->getSlot (0);
    loadBuiltIn (*slot, GainProcessor::typeId);
    // If the effect did run, the output would be silent and could not match the input.
    setGainDb (slot->getProcessor(), -100.0f);

    std::atomic<bool> held{false}, release{false};
    // The lock has to be held by another thread: JUCE's critical section is re-entrant, so a lock
    // taken on the test's own thread would not keep processing out.
    std::thread holder ([&] {
        const juce::ScopedLock lock (slot->getEffect()->getEffectLock());
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Blocks may start only once the lock is really taken, otherwise the first ones could slip
    // through to the effect.
    while (!held)
        std::this_thread::yield();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto input = sine (440.0, 48000.0, 0.5f);
    int completed = 0;
    bool unchanged = true;
    // The lock is released only after this loop, so a block that waited for it would never return
    // and the test would hang here.
    for (int b = 0; b < 100; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, input (ch, (int64_t)b * 512 + i));
        juce::AudioBuffer<float> copy (buffer);
        owner.host->processBlock (buffer, midi);
        // Differences are collected and not asserted on the spot: a fatal assertion would return
        // before the join, and destroying a joinable std::thread ends the process.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                unchanged = unchanged && buffer.getSample (ch, i) == copy.getSample (ch, i);
        ++completed;
    }
    // Must come before the join, because the holder leaves its loop only on this flag.
    release = true;
    holder.join();

    EXPECT_EQ (completed, 100);
    EXPECT_TRUE (unchanged);
}

TEST (ChainRealTime, StressOfLoadsBlocksAndSaves)
{
    HostOwner owner;
    auto testPlugin = listTestPlugin();
    ASSERT_NE (testPlugin, nullptr);
    owner.host->prepareToPlay (48000.0, 256);
    auto* host = owner.host;
    host->getSlot (3);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, saves{0};

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi, second;
        int b = 0;
        while (!stop)
        {
            fillCc (midi, b++, 256);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 256);
            host->handleIncomingMidi (midi, second);
            host->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Saves the chain over and over on its own thread while slots change. It keeps references
    // only, so the host and the counter must outlive it.
    struct Saver : public juce::Thread
    {
        Saver (EffectsHost& h, std::atomic<int>& n) : juce::Thread ("Plug Load-Save Thread"), host (h), count (n) {}
        void run() override
        {
            while (!threadShouldExit())
            {
                juce::ValueTree tree ("state");
                host.saveEffectsChain (tree);
                ++count;
                sleep (2);
            }
        }
        EffectsHost& host;
        std::atomic<int>& count;
    } saver (*host, saves);
    saver.startThread();

    // A fixed seed, so the slots are drawn from the same random sequence in every run.
    juce::Random random (27);
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    int step = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        auto slot = host->getSlot (random.nextInt (host->getNumSlots()));
        // Each step does one of five jobs in turn: load a built-in effect, load the test plug-in,
        // clear the slot, add a slot as long as there are fewer than eight, or refresh the
        // parameter mirrors.
        switch (step++ % 5)
        {
            case 0: slot->loadDescription (builtInDescription (GainProcessor::typeId), true); break;
            case 1: slot->loadDescription (*testPlugin, true); break;
            case 2: slot->clear(); break;
            case 3:
                if (host->getNumSlots() < 8)
                    host->addSlot();
                break;
            default: slot->getEffect()->updateParameterMirrors(); break;
        }
        // Lets the message loop run between steps, so that loads and unloads overlap with blocks
        // and saves at varying stages.
        pumpMessages (15);
    }

    // Both threads have ended before the slots are emptied below, so the final clean-up has no
    // competition.
    saver.stopThread (5000);
    stop = true;
    audio.join();

    for (int i = 0; i < host->getNumSlots(); ++i)
        host->getSlot (i)->clear();
    pumpMessages (300);

    // Guards against an empty success: the stress means something only if blocks and saves really
    // took place.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (saves.load(), 0);
}

TEST (ChainRealTime, UnloadingAnEffectWhoseParameterAModulatorMovesWhileBlocksRun)
{
    // The master's modulators move a parameter of the effect in its first slot while the audio thread runs its
    // blocks; the effect is unloaded, and with it the parameter, on the message thread. Round after round, with
    // a block-rate and an audio-rate modulator in turn.
    PlainProcessor master;
    master.setAsMasterProcessor (true);
    master.setRateAndBufferSizeDetails (48000.0, 2048);
    master.prepareToPlay (48000.0, 2048);
    auto* host = master.getEffectsHost();
    ASSERT_NE (host, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // No pause between blocks, which makes it likely that an unload falls into the middle of one.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 2048);
        juce::MidiBuffer midi;
        while (!stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, buffer.getNumSamples());
            master.processBlock (buffer, midi);
            ++blocks;
        }
    });

    auto slot = host->getSlot (0);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        loadBuiltIn (*slot, GainProcessor::typeId);
        auto* effect = dynamic_cast<InternalPlugin*> (slot->getProcessor());
        ASSERT_NE (effect, nullptr);
        const auto kind = round % 2 == 0 ? modTypeLfo : modTypeAudio;
        // Parameters of other types are skipped, as only this type can be a modulation target
        // here.
        for (auto* parameter : effect->getParameters())
            if (auto* target = dynamic_cast<MidiParam*> (parameter))
                master.getOrCreateModulatorFor (kind, target); // linked at full amount
        const auto before = blocks.load();
        // Waits for five more finished blocks. One may have been under way when the count was
        // read, so at least four began after the links were made.
        ASSERT_TRUE (pumpUntil ([&] { return blocks.load() > before + 4; }));

        slot->clear();
        // Clearing may take effect only later through the message loop, so the test pumps until
        // the slot reports empty.
        ASSERT_TRUE (pumpUntil ([&] { return !slot->isLoaded(); }));
        // Counted afresh after the unload, so the blocks awaited next belong to the emptied chain.
        const auto after = blocks.load();
        ASSERT_TRUE (pumpUntil ([&] { return blocks.load() > after + 4; })) << "blocks go on without the effect";
    }

    stop = true;
    audio.join();
}

// An effect that, like the built-in ones, leaves stopping its reply passes to whoever deletes it. Its reply hook
// holds the pass until the effect's own destructor begins or its deletion has been under way for a while, and notes
// which came first.
struct HeldReplyEffect : public PlainProcessor
{
    // Sets the flag as the first act of destruction, before any base class is torn down.
    ~HeldReplyEffect() override { destructorBegan = true; }

    void onDownloadFinished (const API_Adaptor::Response&) override
    {
        insideHook = true;
        while (! destructorBegan.load())
        {
            // Zero means that deletion has not started, in which case the hook goes on waiting.
            // After that it gives up once more than 500 ms have passed, so a deletion that waits
            // for the reply pass can complete.
            const auto since = clearingSince.load();
            if (since != 0 && juce::Time::getMillisecondCounter() - since > 500)
                break;
            juce::Thread::yield();
        }
        hookSawDestructor = destructorBegan.load();
    }

    // Static, because the test reads them after the effect has been deleted.
    static inline std::atomic<bool> insideHook{false}, destructorBegan{false}, hookSawDestructor{false};
    static inline std::atomic<juce::uint32> clearingSince{0};
};

TEST (ChainRealTime, AnEffectGoesWithItsChainWhileItStoresADownloadReply)
{
    // An effect's own web client finishes a download, whose reply pass runs on the download's thread and calls
    // into the effect, while the chain's owner goes (a host removes the instance) and with it the effect: the pass
    // ends before the effect's own destructor begins.
    auto master = std::make_unique<PlainProcessor>();
    master->setAsMasterProcessor (true);
    master->prepareToPlay (48000.0, 512);
    auto* host = master->getEffectsHost();
    ASSERT_NE (host, nullptr);
    auto* effect = new HeldReplyEffect();
    host->getSlot (0)->getEffect()->setProcessor (effect);
    ASSERT_TRUE (host->getSlot (0)->getEffect()->hasProcessor());

    StandInService service;
    ASSERT_TRUE (API_Adaptor::setServiceBase (service.getBaseUrl()));
    const auto media = juce::File::createTempFile ("media");
    ASSERT_TRUE (media.getChildFile ("API/Media/1").createDirectory());
    // The path below the temporary folder mirrors the path in the address requested further down.
    ASSERT_TRUE (media.getChildFile ("API/Media/1/clip.wav").replaceWithText ("x"));
    service.setMediaFolder (media);
    userDownloadsFolder().deleteRecursively();

    effect->getApi().downloadMedia (service.getBaseUrl() + "API/Media/1/clip.wav");
    // Deletion may begin only when the reply pass is inside the effect, otherwise the two would
    // not overlap.
    ASSERT_TRUE (pumpUntil ([] { return HeldReplyEffect::insideHook.load(); }));
    // Starts the hook's 500 ms clock just before the deletion; at least 1, since zero stands for
    // "not started".
    HeldReplyEffect::clearingSince = juce::jmax (1u, juce::Time::getMillisecondCounter());
    master.reset();
    EXPECT_TRUE (HeldReplyEffect::destructorBegan.load());
    // The hook must have ended by its time limit. Had the destructor begun first, the hook would
    // have seen the flag and recorded true.
    EXPECT_FALSE (HeldReplyEffect::hookSawDestructor.load());

    media.deleteRecursively();
    // The service base is a class-wide setting and would otherwise still point at the local
    // service after this test.
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
}

TEST (ChainEndToEnd, TheInstrumentsMasterChain)
{
    auto processor = makeStandaloneMaster();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    processor->getMixParam().setPlainValue (0.0f);
    settle (*processor);

    auto* host = processor->getEffectsHost();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getHostName(), "FXHost");

    // Measured before the effect is loaded, so that any other gain in the path cancels out in the
    // ratio.
    const auto dryLevel = sineLevel (*processor);

    processor->addEffect (std::make_unique<juce::PluginDescription> (builtInDescription (GainProcessor::typeId)));
    ASSERT_TRUE (pumpUntil ([&] { return host->getSlot (0)->isLoaded(); }));
    settle (*processor);
    // 6.0206 dB is a factor of 2, so the tone should come out twice as strong as in the first
    // measurement.
    host->getSlot (0)->getEffect()->params[0]->setPlainValue (6.0206f);
    const auto wetLevel = sineLevel (*processor);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (wetLevel / dryLevel), 6.02, 0.05);

    // Allocation-free with the built-in loaded and controller traffic.
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (int b = 0; b < 12; ++b)
        {
            buffer.clear();
            fillCc (midi, b, 512);
            const auto allocations = countAllocations ([&] { processor->processBlock (buffer, midi); });
            // The first four blocks may still allocate.
            if (b > 3)
                EXPECT_EQ (allocations, 0u) << "block " << b;
            pumpMessages (5);
        }
    }

    auto testPlugin = listTestPlugin();
    auto dragonfly = listDragonfly();
    ASSERT_NE (testPlugin, nullptr);
    ASSERT_NE (dragonfly, nullptr);
    loadHosted (*host->getSlot (1), *testPlugin);
    loadHosted (*host->getSlot (2), *dragonfly);
    // Both figures are double what the processor was prepared with: 2 x 48000 = 96000 Hz and 2 x
    // 512 = 1024 samples.
    for (int s : {1, 2})
    {
        auto* instance = host->getEffectProcessor (s);
        ASSERT_NE (instance, nullptr) << s;
        EXPECT_EQ (instance->getSampleRate(), 96000.0) << s;
        EXPECT_EQ (instance->getBlockSize(), 1024) << s;
    }

    RenderSettings settings;
    settings.numBlocks = 40;
    settings.prepare = false;
    const auto out = renderOffline (*processor, whiteNoise (3, 0.2f), settings);
    EXPECT_TRUE (allFinite (out));

    // Empties the slots and lets the message loop finish the unloading while the processor still
    // exists.
    for (int s = 0; s < 3; ++s)
        host->getSlot (s)->clear();
    pumpMessages (300);
}
