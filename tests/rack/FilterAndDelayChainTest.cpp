/*
 * Runs the filter, delay, reverb and bit crusher as rack effects, from their identity in the
 * factory to streaming in a master chain and a save and reload. The streaming tests load effects
 * into slots, wait for the slots to report loaded, then feed continuous noise block by block while
 * pumping messages in between. One of them counts allocations during parameter changes; another
 * compares a delay in a slot with one that stands alone. The last test passes a delay's settings
 * through a ValueTree into a second host.
 */
#include "RackTestSupport.h"

#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/KestroProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "app/QuillonProcessor.h"
#include "rack/InternalEffectFactory.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

using namespace ql::test;
using namespace ql::test::rack;

TEST (FilterAndDelayChain, FactoryNamesAndTails)
{
    // Any request made through this base goes to the local machine and not to a remote server.
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const struct
    {
        int id;
        const char* name;
        double tail;
    } rows[] = { { 2, "Kestro", 1.0 }, { 4, "Delay", 10.0 }, { 10, "Reverb", 1.0 }, { 17, "BitCrusher", 1.0 } };
    for (const auto& row : rows)
    {
        std::unique_ptr<InternalPlugin> effect (createInternalEffect (row.id));
        ASSERT_NE (effect, nullptr) << row.id;
        EXPECT_EQ (effect->getName(), row.name);
        EXPECT_EQ (effect->effectTypeId, row.id);
        EXPECT_EQ (effect->getTailLengthSeconds(), row.tail);
    }
    // The temporary unique_ptr lives until the end of the full expression, so the raw pointer from
    // the cast is still valid when it is compared.
    EXPECT_NE (dynamic_cast<KestroProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (2)).get()), nullptr);
    EXPECT_NE (dynamic_cast<DelayProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (4)).get()), nullptr);
    EXPECT_NE (dynamic_cast<ReverbProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (10)).get()), nullptr);
    EXPECT_NE (dynamic_cast<BitCrusherProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (17)).get()),
               nullptr);
}

// The filter, the delay, the reverb and the bit crusher in the master's chain, at two host rates and two block
// sizes: noise in, a filter model swap, a delay time change, a reverb size change and the crusher's spread crossing
// 100 % both ways mid-stream while the response curve is refreshed on the message thread; finite output, and no
// block allocates after warm-up.
TEST (FilterAndDelayChain, MasterChainRunsWithoutAllocatingThroughSwapsAndTimeChanges)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    for (const double rate : { 44100.0, 48000.0 })
        for (const int block : { 64, 512 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (block));
            auto processor = makeStandaloneMaster();
            processor->setRateAndBufferSizeDetails (rate, block);
            processor->prepareToPlay (rate, block);
            auto* host = processor->getEffectsHost();
            ASSERT_NE (host, nullptr);
            const int ids[] = { KestroProcessor::typeId, DelayProcessor::typeId, ReverbProcessor::typeId,
                                BitCrusherProcessor::typeId };
            for (int s = 0; s < 4; ++s)
            {
                processor->addEffect (std::make_unique<juce::PluginDescription> (builtInDescription (ids[s])));
                // Each slot has to be loaded before the next effect is added, since the casts
                // below rely on effect s sitting in slot s.
                ASSERT_TRUE (pumpUntil ([&] { return host->getSlot (s)->isLoaded(); }));
            }
            auto* kestro = dynamic_cast<KestroProcessor*> (host->getEffectProcessor (0));
            auto* delay = dynamic_cast<DelayProcessor*> (host->getEffectProcessor (1));
            ASSERT_NE (kestro, nullptr);
            auto* reverb = dynamic_cast<ReverbProcessor*> (host->getEffectProcessor (2));
            auto* crusher = dynamic_cast<BitCrusherProcessor*> (host->getEffectProcessor (3));
            ASSERT_NE (delay, nullptr);
            ASSERT_NE (reverb, nullptr);
            ASSERT_NE (crusher, nullptr);
            // The wait is bounded at 40 pumps, and the test goes on even if the processor is still
            // busy after them.
            for (int i = 0; i < 40 && processor->isBusy(); ++i)
                pumpMessages (25);

            const auto input = whiteNoise (7, 0.5f);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            int allocating = 0;
            bool finite = true;
            // The changes are spread over the 200 blocks so that each one takes effect in a
            // running stream: the model at 60, the delay time at 100, the reverb size at 120 and
            // the spread at 140 and 170.
            for (int b = 0; b < 200; ++b)
            {
                if (b == 60)
                    kestro->setTopology (3);
                if (b == 100)
                    delay->tapParam (0, DelayProcessor::timeOffset).setPlainValue (0.125f);
                if (b == 120)
                    reverb->param (ReverbProcessor::sizeIndex).setPlainValue (90.0f);
                if (b == 140 || b == 170)
                    crusher->param (BitCrusherProcessor::spreadIndex).setPlainValue (b == 140 ? 60.0f : 180.0f);
                // Blocks 0, 8, 16 and so on up to 192 are preceded by a curve refresh and a short
                // pump, which interleaves message thread work with the audio.
                if (b % 8 == 0)
                {
                    kestro->refreshResponseCurve (300);
                    pumpMessages (2);
                }
                // The sample index runs on across blocks, so the noise has no seam at a block
                // boundary. With 64-sample blocks, block 3 starts at sample 192. The cast makes
                // the product 64-bit.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (c, i, input (c, (int64_t) b * block + i));
                midi.clear();
                // The count covers processBlock alone. The parameter changes, the curve refresh
                // and the buffer filling are outside the lambda and may allocate.
                const auto allocations = countAllocations ([&] { processor->processBlock (buffer, midi); });
                // Blocks 0 to 4 are the warm-up. The remaining 195 must not allocate, and they
                // include every block at which a parameter changes.
                if (b > 4 && allocations != 0)
                    ++allocating;
                // Once a block holds a non-finite sample the flag stays false, so one check after
                // the loop covers the whole run.
                finite = finite && allFinite (buffer);
            }
            EXPECT_EQ (allocating, 0);
            EXPECT_TRUE (finite);
        }
}

// In a slot the delay runs its own LFOs: the sweep's current value moves from block to block while its stored value
// stays where the user put it. Outside a slot nothing moves it.
TEST (FilterAndDelayChain, TheDelaysSweepLfosRunOnlyInASlot)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    auto processor = makeStandaloneMaster();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    auto* host = processor->getEffectsHost();
    ASSERT_NE (host, nullptr);
    processor->addEffect (std::make_unique<juce::PluginDescription> (builtInDescription (DelayProcessor::typeId)));
    ASSERT_TRUE (pumpUntil ([&] { return host->getSlot (0)->isLoaded(); }));
    auto* slotted = dynamic_cast<DelayProcessor*> (host->getEffectProcessor (0));
    ASSERT_NE (slotted, nullptr);
    for (int i = 0; i < 40 && processor->isBusy(); ++i)
        pumpMessages (25);

    // The reference delay is built directly, without a host or slot, but with the same rate and
    // block size, so that being in a slot is the difference under test.
    DelayProcessor alone;
    alone.setRateAndBufferSizeDetails (48000.0, 512);
    alone.prepareToPlay (48000.0, 512);

    // Reads the parameter's own normalised value and maps it through the range to plain units. The
    // lambda after it reads getPlainValue, and the test needs both because a running LFO separates
    // the two.
    const auto stored = [] (DelayProcessor& d) {
        auto& sweep = d.tapParam (0, DelayProcessor::sweepOffset);
        return sweep.getNormalisableRange().convertFrom0to1 (sweep.getValue());
    };
    const auto current = [] (DelayProcessor& d) { return d.tapParam (0, DelayProcessor::sweepOffset).getPlainValue(); };

    const auto input = whiteNoise (3, 0.25f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Array<float> slottedValues, aloneValues;
    for (int b = 0; b < 60; ++b)
    {
        for (auto* target : { static_cast<juce::AudioProcessor*> (processor.get()), static_cast<juce::AudioProcessor*> (&alone) })
        {
            // The buffer is filled again for each target because processBlock overwrites it in
            // place; otherwise the second delay would be fed the first one's output.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, input (c, (int64_t) b * 512 + i));
            midi.clear();
            target->processBlock (buffer, midi);
        }
        pumpMessages (1);
        // The first 20 blocks are left out to let things settle, which leaves 40 readings from
        // each delay.
        if (b >= 20)
        {
            slottedValues.add (current (*slotted));
            aloneValues.add (current (alone));
            EXPECT_NEAR (stored (*slotted), 3000.0f, 1.0f) << b;
        }
    }

    int moves = 0;
    for (int i = 1; i < slottedValues.size(); ++i)
        moves += slottedValues[i] != slottedValues[i - 1] ? 1 : 0;
    // The 40 readings give 39 neighbouring pairs, and more than 20 of them must differ. This shows
    // steady movement without requiring a change at every single block.
    EXPECT_GT (moves, slottedValues.size() / 2);
    for (auto v : aloneValues)
        EXPECT_FLOAT_EQ (v, 3000.0f);
    // The test sets no sweep on either delay, so 3000 is the value they start with, and the delay
    // outside a slot must still hold it.
    EXPECT_NEAR (stored (alone), 3000.0f, 1.0f);
}

// A delay in a slot comes back as it was set: its tap filters' cutoffs and its slot mix, also once the message loop
// has delivered the filters' relabelling.
TEST (FilterAndDelayChain, ARestoredDelayKeepsItsTapFiltersAndSlotMix)
{
    HostOwner source;
    loadBuiltIn (*source.host->getSlot (0), DelayProcessor::typeId);
    auto* delay = dynamic_cast<DelayProcessor*> (source.host->getEffectProcessor (0));
    ASSERT_NE (delay, nullptr);
    // The two taps get different cutoffs, so a restore that swapped them or copied one over the
    // other would fail.
    const float cutoffs[] = { 5133.0f, 20000.0f };
    for (int t = 0; t < 2; ++t)
        delay->tapParam (t, DelayProcessor::sweepOffset).setPlainValue (cutoffs[t]);
    delay->tapParam (1, DelayProcessor::resOffset).setNormalisedValue (0.65f, true, 0.0);
    source.host->getSlot (0)->getEffect()->getMixParam().setPlainValue (70.0f);
    // Messages queued by the changes above are delivered before the chain is saved.
    pumpMessages (100);

    juce::ValueTree tree ("state");
    source.host->saveEffectsChain (tree);
    HostOwner target;
    target.host->loadEffectsChain (tree);
    ASSERT_TRUE (pumpUntil ([&] { return target.host->getExistingSlot (0)->isLoaded(); }));
    pumpMessages (200);

    auto* restored = dynamic_cast<DelayProcessor*> (target.host->getEffectProcessor (0));
    ASSERT_NE (restored, nullptr);
    for (int t = 0; t < 2; ++t)
        EXPECT_NEAR (restored->tapParam (t, DelayProcessor::sweepOffset).getPlainValue(), cutoffs[t], 0.5f) << t;
    EXPECT_NEAR (restored->tapParam (1, DelayProcessor::resOffset).getNormalisedValue(), 0.65f, 1.0e-4f);
    EXPECT_NEAR (target.host->getSlot (0)->getEffect()->getMixParam().getPlainValue(), 70.0f, 1.0e-3f);
    // The mix is read through the slot's effect and again through the restored processor, and the
    // two routes must agree on 70.
    EXPECT_NEAR (restored->getMixParam().getPlainValue(), 70.0f, 1.0e-3f);
}
