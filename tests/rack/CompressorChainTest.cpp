/*
 * Drives one compressor through a processor's block callback and compares the settled output peak
 * with a fixed level, then checks that its parameters and mode pass through a ValueTree into a
 * second host. The tree is the sole link between the two halves, as the first owner is destroyed
 * before the second one exists. The level is measured before the settings are changed for saving,
 * so the expected figure belongs to the first settings.
 */
#include "RackTestSupport.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "rack/InternalEffectFactory.h"
#include "support/AllocationCounter.h"

#include <cmath>

using namespace ql::test;
using namespace ql::test::rack;

// The compressor from the factory levels a sine in a master processor's chain at 96 kHz (no oversampling there),
// allocates nothing per block, and comes back from a saved chain with its settings.
TEST (CompressorChain, MasterChainCompressesAtNinetySixKilohertzAndSurvivesASavedChain)
{
    {
        std::unique_ptr<InternalPlugin> multiband (createInternalEffect (MBandCompressorProcessor::typeId));
        EXPECT_NE (dynamic_cast<MBandCompressorProcessor*> (multiband.get()), nullptr);
    }

    juce::ValueTree tree ("state");
    {
        HostOwner owner;
        owner.processor.setAsMasterProcessor (true);
        loadBuiltIn (*owner.host->getSlot (0), CompressorProcessor::typeId);
        auto* compressor = dynamic_cast<CompressorProcessor*> (owner.host->getEffectProcessor (0));
        ASSERT_NE (compressor, nullptr);
        compressor->params[CompressorProcessor::enableEqIndex]->setPlainValue (0.0f);
        compressor->params[CompressorProcessor::ratioIndex]->setPlainValue (0.5f);
        compressor->setCompressorMode (0);
        pumpMessages();

        constexpr double rate = 96000.0;
        constexpr int blockSize = 512;
        owner.processor.setRateAndBufferSizeDetails (rate, blockSize);
        owner.processor.prepareToPlay (rate, blockSize);
        ASSERT_EQ (owner.processor.getOversamplingFactor(), 1);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto amplitude = std::pow (10.0f, -6.0f / 20.0f);
        float peak = 0.0f;
        // 1.2 s make 225 blocks (115200 / 512). The peak is taken over the last 40 of them, about
        // 213 ms, which keeps the compressor's initial transient out of the reading.
        const int blocks = (int) (1.2 * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            // The phase comes from the absolute sample index, so the sine runs on across block
            // borders without clicks that would disturb the level.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0
                                                                          * (b * blockSize + i) / rate));
            midi.clear();
            const auto allocations = countAllocations ([&] { owner.processor.processBlock (buffer, midi); });
            // Blocks 0 to 2 may still allocate; from block 3 on a single allocation fails the
            // test.
            if (b > 2)
            {
                EXPECT_EQ (allocations, 0u) << "block " << b;
            }
            if (b >= blocks - 40)
                peak = juce::jmax (peak, buffer.getMagnitude (0, 0, blockSize));
            if (b % 16 == 0)
                pumpMessages (1);
        }
        // The sine goes in with a peak of -6 dB, so this reading means a net drop of 3.371 dB.
        EXPECT_NEAR (20.0 * std::log10 (peak), -9.371, 0.05);

        // The mode changes from 0 to 2 here, so a restored 2 cannot be a leftover of the mode used
        // for the measurement.
        compressor->params[CompressorProcessor::thresholdIndex]->setPlainValue (-27.0f);
        compressor->setCompressorMode (2);
        owner.host->saveEffectsChain (tree);
    }

    HostOwner target;
    target.host->loadEffectsChain (tree);
    ASSERT_TRUE (pumpUntil ([&] {
        auto slot = target.host->getExistingSlot (0);
        return slot != nullptr && slot->isLoaded();
    }));
    pumpMessages();
    auto* restored = dynamic_cast<CompressorProcessor*> (target.host->getEffectProcessor (0));
    ASSERT_NE (restored, nullptr);
    EXPECT_NEAR (restored->params[CompressorProcessor::thresholdIndex]->getPlainValue(), -27.0f, 1e-3f);
    EXPECT_EQ (restored->params[CompressorProcessor::enableEqIndex]->getPlainValue(), 0.0f);
    EXPECT_EQ (restored->compressorMode.load(), 2);
}
