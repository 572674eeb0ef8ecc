/*
 * Runs five internal effects one after another, each in slot 0 of a fresh 96 kHz master, and
 * judges the master's output instead of calling the effect directly. Loading and parameter changes
 * are given time to settle by pumping messages before audio starts. Each block is then filled,
 * processed under an allocation counter and checked for finite samples. The shared sample rate is
 * raised for the whole run and put back at the end.
 */
#include "RackTestSupport.h"

#include "effects/time/RingModProcessor.h"
#include "rack/InternalEffectFactory.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

using namespace ql::test;
using namespace ql::test::rack;

// The vibrato, chorus, flanger, Wivelo and ring modulator (all three of its effects on), each built by the
// factory in a slot of a master at 96 kHz: 200 blocks of -12 dBFS noise in changing block lengths give finite
// output, and no block after the first allocates.
TEST (SweptEffectsChain, EachRunsInASlotWithoutAllocating)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    auto shared = MySharedData::getInstance();
    const auto savedRate = shared->sampleRate.load();
    shared->sampleRate.store (96000.0f);

    for (const int typeId : {38, 15, 8, 54, 35})
    {
        PlainProcessor master;
        master.setAsMasterProcessor (true);
        master.setRateAndBufferSizeDetails (96000.0, 512);
        master.prepareToPlay (96000.0, 512);
        auto* host = master.getEffectsHost();
        ASSERT_NE (host, nullptr);
        loadBuiltIn (*host->getSlot (0), typeId);
        auto* effect = dynamic_cast<InternalPlugin*> (host->getEffectProcessor (0));
        ASSERT_NE (effect, nullptr) << typeId;
        EXPECT_EQ (effect->effectTypeId, typeId);
        if (auto* ringMod = dynamic_cast<RingModProcessor*> (effect))
            for (auto index : {RingModProcessor::flangerEnableIndex, RingModProcessor::chorusEnableIndex,
                               RingModProcessor::stereoEnableIndex})
                ringMod->params[index]->setPlainValue (1.0f);
        // Waits at most 40 x 25 ms, one second, for the master to settle.
        for (int i = 0; i < 40 && master.isBusy(); ++i)
            pumpMessages (25);

        const int lengths[] = {512, 256, 100, 512, 37};
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // Seeding with the type id gives each effect the same noise on every run.
        juce::Random random (typeId);
        int allocating = 0;
        bool finite = true;
        for (int b = 0; b < 200; ++b)
        {
            const auto n = lengths[b % 5];
            // The last argument keeps the existing memory, so going from 37 back to 512 samples
            // needs no new storage.
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
            midi.clear();
            const auto allocations = countAllocations ([&] { master.processBlock (buffer, midi); });
            if (b > 0 && allocations != 0)
                ++allocating;
            finite = finite && allFinite (buffer);
            // Messages run between blocks, outside the counted call, so their allocations are not
            // charged to processing.
            if (b % 8 == 0)
                pumpMessages (2);
        }
        EXPECT_EQ (allocating, 0) << typeId;
        EXPECT_TRUE (finite) << typeId;
    }
    shared->sampleRate.store (savedRate);
}
