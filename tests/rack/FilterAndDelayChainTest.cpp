#include "RackTestSupport.h"

#include "effects/time/DelayProcessor.h"
#include "effects/time/KestroProcessor.h"
#include "framework/QuillonProcessor.h"
#include "rack/InternalEffectFactory.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

using namespace ql::test;
using namespace ql::test::rack;

TEST (FilterAndDelayChain, FactoryNamesAndTails)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    const struct
    {
        int id;
        const char* name;
        double tail;
    } rows[] = { { 2, "Kestro", 1.0 }, { 4, "Delay", 10.0 } };
    for (const auto& row : rows)
    {
        std::unique_ptr<InternalPlugin> effect (createInternalEffect (row.id));
        ASSERT_NE (effect, nullptr) << row.id;
        EXPECT_EQ (effect->getName(), row.name);
        EXPECT_EQ (effect->effectTypeId, row.id);
        EXPECT_EQ (effect->getTailLengthSeconds(), row.tail);
    }
    EXPECT_NE (dynamic_cast<KestroProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (2)).get()), nullptr);
    EXPECT_NE (dynamic_cast<DelayProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (4)).get()), nullptr);
}

// The filter and the delay in the master's chain, at two host rates and two block sizes: noise in, a filter model
// swap and a delay time change mid-stream while the response curve is refreshed on the message thread; finite
// output, and no block allocates after warm-up.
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
            const int ids[] = { KestroProcessor::typeId, DelayProcessor::typeId };
            for (int s = 0; s < 2; ++s)
            {
                processor->addEffect (std::make_unique<juce::PluginDescription> (builtInDescription (ids[s])));
                ASSERT_TRUE (pumpUntil ([&] { return host->getSlot (s)->isLoaded(); }));
            }
            auto* kestro = dynamic_cast<KestroProcessor*> (host->getEffectProcessor (0));
            auto* delay = dynamic_cast<DelayProcessor*> (host->getEffectProcessor (1));
            ASSERT_NE (kestro, nullptr);
            ASSERT_NE (delay, nullptr);
            for (int i = 0; i < 40 && processor->isBusy(); ++i)
                pumpMessages (25);

            const auto input = whiteNoise (7, 0.5f);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            int allocating = 0;
            bool finite = true;
            for (int b = 0; b < 200; ++b)
            {
                if (b == 60)
                    kestro->setTopology (3);
                if (b == 100)
                    delay->tapParam (0, DelayProcessor::timeOffset).setPlainValue (0.125f);
                if (b % 8 == 0)
                {
                    kestro->refreshResponseCurve (300);
                    pumpMessages (2);
                }
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (c, i, input (c, (int64_t) b * block + i));
                midi.clear();
                const auto allocations = countAllocations ([&] { processor->processBlock (buffer, midi); });
                if (b > 4 && allocations != 0)
                    ++allocating;
                finite = finite && allFinite (buffer);
            }
            EXPECT_EQ (allocating, 0);
            EXPECT_TRUE (finite);
        }
}
