#include "RackTestSupport.h"

#include "effects/time/GlitchProcessor.h"
#include "effects/time/OverdriveProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/ZorvellaProcessor.h"
#include "app/QuillonProcessor.h"
#include "rack/InternalEffectFactory.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include <functional>
#include <tuple>

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
const int colourEffects[] = { OverdriveProcessor::typeId, ZorvellaProcessor::typeId };
// The effects run together in the master's chain.
const int chainEffects[] = { OverdriveProcessor::typeId, ZorvellaProcessor::typeId, GlitchProcessor::typeId,
                             StutterProcessor::typeId };
constexpr int numChainEffects = (int) std::size (chainEffects);
} // namespace

TEST (ColourEffectsChain, FactoryNamesAndTails)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    // A new glitch has no slice yet: no tail.
    const std::tuple<int, const char*, double> rows[] = { { 18, "Mulgrave", 1.0 }, { 41, "Zorvella", 1.0 },
                                                          { 11, "Vantrow", 0.0 },  { 52, "Stutter", 1.0 } };
    for (const auto& [id, name, tail] : rows)
    {
        std::unique_ptr<InternalPlugin> effect (createInternalEffect (id));
        ASSERT_NE (effect, nullptr) << id;
        EXPECT_EQ (effect->getName(), name);
        EXPECT_EQ (effect->effectTypeId, id);
        EXPECT_EQ (effect->getTailLengthSeconds(), tail);
    }
    EXPECT_NE (dynamic_cast<StutterProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (52)).get()), nullptr);
    EXPECT_NE (dynamic_cast<OverdriveProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (18)).get()), nullptr);
    EXPECT_NE (dynamic_cast<ZorvellaProcessor*> (std::unique_ptr<InternalPlugin> (createInternalEffect (41)).get()), nullptr);
}

// A new overdrive or saturation in a slot is switched on; switched off, it adds nothing.
TEST (ColourEffectsChain, ANewEffectInASlotIsOnAndPassesItsInputWhenSwitchedOff)
{
    for (const int id : colourEffects)
    {
        SCOPED_TRACE (id);
        HostOwner owner;
        owner.host->prepareToPlay (48000.0, 512);
        loadBuiltIn (*owner.host->getSlot (0), id);
        auto* effect = dynamic_cast<InternalPlugin*> (owner.host->getEffectProcessor (0));
        ASSERT_NE (effect, nullptr);
        // Make the effect audible when on: the overdrive's post-gain, the saturation's limiter on a loud sine.
        effect->params[id == 18 ? OverdriveProcessor::postGainIndex : ZorvellaProcessor::useLimiterIndex]->setPlainValue (id == 18 ? 12.0f : 1.0f);
        pumpMessages();

        const auto input = sine (1000.0, 48000.0, 0.9f);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        auto run = [&] (int blocks) {
            float difference = 0.0f;
            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (c, i, input (c, (int64_t) b * 512 + i));
                const juce::AudioBuffer<float> dry (buffer);
                owner.host->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        difference = juce::jmax (difference, std::abs (buffer.getSample (c, i) - dry.getSample (c, i)));
            }
            return difference;
        };

        // Chosen into a slot it comes up switched on, so that its knobs act at once; switched off it passes its
        // input untouched once its tail has run out.
        EXPECT_EQ (effect->getEnabledParam().getPlainValue(), 1.0f);
        EXPECT_GT (run (20), 0.05f);
        effect->getEnabledParam().setPlainValue (0.0f);
        pumpMessages();
        run (200);
        EXPECT_EQ (run (20), 0.0f);
    }
}

namespace
{
// Runs 200 blocks of noise through the master and returns how many blocks after warm-up allocated; a callback may
// change the effects before a block.
int allocatingBlocks (QuillonProcessor& processor, int block, const std::function<void (int)>& beforeBlock, bool& finite)
{
    const auto input = whiteNoise (7, 0.5f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int allocating = 0;
    for (int b = 0; b < 200; ++b)
    {
        beforeBlock (b);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, input (c, (int64_t) b * block + i));
        midi.clear();
        const auto allocations = countAllocations ([&] { processor.processBlock (buffer, midi); });
        if (b > 4 && allocations != 0)
            ++allocating;
        finite = finite && allFinite (buffer);
        if (b % 8 == 0)
            pumpMessages (2);
    }
    return allocating;
}

std::unique_ptr<QuillonProcessor> preparedMaster (double rate, int block)
{
    auto processor = makeStandaloneMaster();
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}
} // namespace

// The effects in the master processor's chain, at two host rates and two block sizes: noise in, every parameter
// moved once mid-stream, finite output, and no block allocates after warm-up.
TEST (ColourEffectsChain, MasterChainRunsWithoutAllocatingWhileEveryParameterMoves)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const int block : { 64, 512 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (block));
            bool finite = true;
            auto processor = preparedMaster (rate, block);
            auto* host = processor->getEffectsHost();
            ASSERT_NE (host, nullptr);
            for (int s = 0; s < numChainEffects; ++s)
            {
                processor->addEffect (std::make_unique<juce::PluginDescription> (builtInDescription (chainEffects[s])));
                ASSERT_TRUE (pumpUntil ([&] { return host->getSlot (s)->isLoaded(); }));
            }
            std::vector<InternalPlugin*> effects;
            for (int s = 0; s < numChainEffects; ++s)
            {
                auto* effect = dynamic_cast<InternalPlugin*> (host->getEffectProcessor (s));
                ASSERT_NE (effect, nullptr);
                effect->getEnabledParam().setPlainValue (1.0f);
                effects.push_back (effect);
            }
            for (int i = 0; i < 40 && processor->isBusy(); ++i)
                pumpMessages (25);

            const auto withEffects = allocatingBlocks (
                *processor, block,
                [&] (int b) {
                    if (b == 100)
                        for (auto* effect : effects)
                            for (int p = 1; p < effect->params.size(); ++p)
                                effect->params[p]->setNormalisedValue (0.7f, true, 0.0);
                },
                finite);
            EXPECT_EQ (withEffects, 0);
            EXPECT_TRUE (finite);

            // The effects measure the bar at the master's internal rate, twice a host rate below 96 kHz.
            if (rate == 48000.0)
            {
                EXPECT_EQ (dynamic_cast<GlitchProcessor*> (effects[2])->getBarLength(), 192000);
                EXPECT_EQ (dynamic_cast<StutterProcessor*> (effects[3])->getBarLength(), 192000);
            }
        }
}
