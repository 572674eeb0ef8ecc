/*
 * Feeds a constant 0.25 through a tremolo in slot 0 of a 96 kHz master, so that the output level
 * reads directly as the gain. The effect is loaded and its parameters set before messages are
 * pumped, and the gain range is gathered only after a settling time. The shared sample rate is
 * changed for the run and restored at the end.
 */
#include "RackTestSupport.h"

#include "effects/time/TremoloProcessor.h"
#include "rack/InternalEffectFactory.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

using namespace ql::test;
using namespace ql::test::rack;

// The tremolo built by the factory in a slot of a master at 96 kHz: "Depth" 8 % keeps the gain between 0.42 and
// 0.5, and no block allocates after the first.
TEST (TremoloChain, RunsInASlotWithinItsGainRangeWithoutAllocating)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    auto shared = MySharedData::getInstance();
    const auto savedRate = shared->sampleRate.load();
    shared->sampleRate.store (96000.0f);

    PlainProcessor master;
    master.setAsMasterProcessor (true);
    master.setRateAndBufferSizeDetails (96000.0, 512);
    master.prepareToPlay (96000.0, 512);
    auto* host = master.getEffectsHost();
    ASSERT_NE (host, nullptr);
    loadBuiltIn (*host->getSlot (0), TremoloProcessor::typeId);
    auto* tremolo = dynamic_cast<TremoloProcessor*> (host->getEffectProcessor (0));
    ASSERT_NE (tremolo, nullptr);
    tremolo->params[TremoloProcessor::depthIndex]->setPlainValue (8.0f);
    tremolo->params[TremoloProcessor::freqIndex]->setPlainValue (5.0f);
    for (int i = 0; i < 40 && master.isBusy(); ++i)
        pumpMessages (25);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Both start at the far end of the range, so the first measured block replaces them.
    float lo = 1.0f, hi = 0.0f;
    int allocating = 0;
    for (int b = 0; b < 200; ++b)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 512);
        midi.clear();
        const auto allocations = countAllocations ([&] { master.processBlock (buffer, midi); });
        if (b > 0 && allocations != 0)
            ++allocating;
        // Skips the first 5312 samples, 50 ms plus one block. Block 10 starts at 5120 and is left
        // out; block 11 starts at 5632 and is the first one measured.
        if (b * 512 >= 4800 + 512)
            for (int c = 0; c < 2; ++c)
            {
                const auto r = buffer.findMinMax (c, 0, 512);
                // The input is 0.25, so times 4 turns a sample into its gain: 0.105 becomes 0.42.
                lo = juce::jmin (lo, r.getStart() * 4.0f);
                hi = juce::jmax (hi, r.getEnd() * 4.0f);
            }
        if (b % 8 == 0)
            pumpMessages (2);
    }
    EXPECT_EQ (allocating, 0);
    EXPECT_GE (lo, 0.42f - 1e-3f);
    EXPECT_LE (hi, 0.5f + 1e-3f);
    // The inner limits prove that the gain really sweeps; a constant 0.45 would pass the two
    // checks above.
    EXPECT_LT (lo, 0.43f);
    EXPECT_GT (hi, 0.49f);
    shared->sampleRate.store (savedRate);
}
