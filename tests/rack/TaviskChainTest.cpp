#include "RackTestSupport.h"

#include "effects/dynamics/TaviskAP.h"
#include "rack/InternalEffectFactory.h"
#include "support/AllocationCounter.h"

#include <cmath>

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
juce::ValueTree identityBank (juce::ValueTree tree, const juce::String& suffix)
{
    tree.setProperty ("numCntlPoints" + suffix, 2, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree child ("cntl" + suffix + juce::String (i));
        juce::ValueTree in ("in_dB"), out ("out_dB");
        in.setProperty ("value", i == 0 ? -60.0 : 0.0, nullptr);
        out.setProperty ("value", i == 0 ? -60.0 : 0.0, nullptr);
        child.appendChild (in, nullptr);
        child.appendChild (out, nullptr);
        child.setProperty ("curveType", 0, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}
} // namespace

// Tavisk from the factory in a master processor's chain at 96 kHz: with identity banks and crossovers at 1000 and
// 2000 Hz given through its state, a 1200 Hz tone comes out at its input level (the plain three-band split would
// dip 3.5 dB there), and no block allocates.
TEST (TaviskChain, MasterChainPassesTheCrossoverRegionFlatAtNinetySixKilohertz)
{
    // Tavisk stays out of the built-in list: the slot gets a "Native" description with its type id.
    juce::PluginDescription description;
    {
        std::unique_ptr<InternalPlugin> fromFactory (createInternalEffect (TaviskAP::typeId));
        ASSERT_NE (dynamic_cast<TaviskAP*> (fromFactory.get()), nullptr);
        fromFactory->fillInPluginDescription (description);
    }
    ASSERT_EQ (description.category, "Native");
    ASSERT_EQ (description.uniqueId, TaviskAP::typeId);

    HostOwner owner;
    owner.processor.setAsMasterProcessor (true);
    auto& slot = *owner.host->getSlot (0);
    slot.loadDescription (description, true);
    ASSERT_TRUE (pumpUntil ([&] { return slot.isLoaded(); }, 3000));
    pumpMessages (30);
    auto* tavisk = dynamic_cast<TaviskAP*> (owner.host->getEffectProcessor (0));
    ASSERT_NE (tavisk, nullptr);

    // The settings arrive as a saved slot state: a Tavisk with identity banks and crossovers at 1000 and 2000 Hz
    // writes its session into the payload, and the slot's effect loads it.
    juce::ValueTree payload ("effect0");
    {
        TaviskAP saved;
        saved.loadStateExtras (identityBank (identityBank (juce::ValueTree ("state"), {}), "B"));
        saved.params[TaviskAP::loCrossoverIndex]->setPlainValue (1000.0f);
        saved.params[TaviskAP::hiCrossoverIndex]->setPlainValue (2000.0f);
        saved.addSessionToState (payload);
    }
    ASSERT_TRUE (payload.getChildWithName (tavisk->getStateIdentifier()).isValid());
    EXPECT_NE (tavisk->params[TaviskAP::loCrossoverIndex]->getPlainValue(), 1000.0f);
    slot.getEffect()->loadState (payload);
    ASSERT_TRUE (pumpUntil (
        [&] {
            return ! tavisk->isBusy()
                   && std::abs (tavisk->params[TaviskAP::loCrossoverIndex]->getPlainValue() - 1000.0f) < 0.5f
                   && std::abs (tavisk->params[TaviskAP::hiCrossoverIndex]->getPlainValue() - 2000.0f) < 0.5f;
        },
        10000));
    pumpMessages();
    {
        const juce::ScopedLock lock (tavisk->curveBanks[1].getLock());
        ASSERT_EQ (tavisk->curveBanks[1].points.size(), 2);
    }

    constexpr double rate = 96000.0;
    constexpr int blockSize = 512;
    owner.processor.setRateAndBufferSizeDetails (rate, blockSize);
    owner.processor.prepareToPlay (rate, blockSize);
    ASSERT_EQ (owner.processor.getOversamplingFactor(), 1);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto amplitude = std::pow (10.0f, -12.0f / 20.0f);
    double sumIn = 0.0, sumOut = 0.0;
    const int blocks = (int) (1.0 * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1200.0
                                                                      * (b * blockSize + i) / rate));
        const auto inRms = buffer.getRMSLevel (0, 0, blockSize);
        midi.clear();
        const auto allocations = countAllocations ([&] { owner.processor.processBlock (buffer, midi); });
        if (b > 2)
        {
            EXPECT_EQ (allocations, 0u) << "block " << b;
        }
        if (b >= blocks / 2)
        {
            sumIn += inRms * inRms;
            sumOut += (double) buffer.getRMSLevel (0, 0, blockSize) * buffer.getRMSLevel (0, 0, blockSize);
        }
        if (b % 16 == 0)
            pumpMessages (1);
    }
    EXPECT_NEAR (10.0 * std::log10 (sumOut / sumIn), 0.0, 0.05);
}
