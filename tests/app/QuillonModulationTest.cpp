// The step, curve and audio-rate modulators inside the whole instrument: their block sums reach a host parameter
// after the block, the audio follower's per-sample values reach the output strip within the block, and the
// audio thread allocates nothing while the message thread edits the ring and the curve.
#include "deck/TurntableManager.h"
#include "framework/MidiParam.h"
#include "app/QuillonProcessor.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/SeqMod.h"

#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace quillon_modulation_test
{

namespace
{
constexpr double rate = 96000.0;
constexpr int blockSize = 480;

template <typename Mod>
juce::ReferenceCountedObjectPtr<Mod> create (QuillonProcessor& processor, int type)
{
    juce::ReferenceCountedObjectPtr<Mod> mod (dynamic_cast<Mod*> (processor.createModulator (type).get()));
    return mod;
}

// The input block: DC 0.2 on "Vinyl 1-L", silence on "Vinyl 1-R".
void fillInput (juce::AudioBuffer<float>& buffer)
{
    buffer.clear();
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.2f, buffer.getNumSamples());
}
} // namespace

TEST (QuillonModulation, StepCurveAndAudioModulatorsReachTheirTargetsWithoutAllocating)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->setAsMasterProcessor (true);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return ! processor->isBusy(); }, 10000));
    ASSERT_EQ (processor->getOversamplingFactor(), 1);
    ASSERT_EQ (processor->getMainBusNumInputChannels(), 2);
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (processor->getInputChannelName (0), "Vinyl 1-L");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    auto& crossfade = processor->getDeckManager().getCrossfaderParam();
    ASSERT_EQ (crossfade.getName (100), "Crossfade");
    crossfade.setNormalisedValue (0.5f, true, 0.0);

    auto seq = create<SeqMod> (*processor, modTypeSeq);
    ASSERT_NE (seq, nullptr);
    seq->fillAll (0.25f);
    seq->rangeParam.setPlainValue (1.0f);
    seq->addLink (&crossfade, 1.0f);

    auto curveMod = create<CurveMod> (*processor, modTypeCurve);
    ASSERT_NE (curveMod, nullptr);
    {
        const juce::ScopedLock lock (curveMod->curve.getLock());
        curveMod->curve.deleteAllPoints();
        curveMod->curve.addPoint (0.0f, 0.8f);
        curveMod->curve.addPoint (1.0f, 0.8f);
    }
    curveMod->loopModeParam.setPlainValue (1.0f);
    curveMod->rangeParam.setPlainValue (0.0f);
    curveMod->addLink (&crossfade, 0.25f);

    auto follower = create<AudioMod> (*processor, modTypeAudio);
    ASSERT_NE (follower, nullptr);
    ASSERT_FALSE (follower->getAudioSourceChoices().isEmpty()); // given on the editing side
    EXPECT_EQ (follower->getSourceIndex(), 0);
    EXPECT_EQ (follower->getAudioSourceChoices()[0].firstChannel, 0);
    follower->depthParam.setPlainValue (50.0f);
    follower->speedParam.setPlainValue (0.0f);
    follower->stepParam.setPlainValue (0.0f); // "Off"
    follower->logModeParam.setPlainValue (0.0f); // "Lin"
    auto& volume = processor->getOutputStrip().getVolume();
    follower->addLink (&volume, 1.0f);
    ql::test::pumpMessages (50);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    // One block: the two block sums, 0.25 · 1 + 0.8 · 0.25, are added to "Crossfade" after the hook.
    fillInput (buffer);
    processor->processBlock (buffer, midi);
    EXPECT_NEAR (crossfade.getNormalisedValue(), 0.95f, 1e-5f);

    // Within the same block the output strip's "Volume" followed the DC: 0.2 · 50 % above the position of 0 dB.
    auto* vo = volume.getValueObject();
    ASSERT_NE (vo, nullptr);
    ASSERT_TRUE (vo->perSampleRendered);
    const auto& range = vo->getMaxRange();
    const auto expected = range.convertFrom0to1 (range.convertTo0to1 (0.0f) + 0.1f);
    EXPECT_NEAR (expected, 3.23f, 0.005f);
    const auto* perSample = vo->getPerSampleValues();
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (perSample[i], expected, 1e-4f) << "sample " << i;

    // Audio blocks on their own thread while the message thread redraws the ring and edits the curve.
    std::atomic<bool> done { false };
    std::atomic<size_t> allocations { 0 };
    std::atomic<int> blocksRun { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer events;
        events.ensureSize (1024);
        for (int b = 0; b < 400; ++b)
        {
            fillInput (block);
            events.clear();
            allocations += ql::test::countAllocations ([&] { processor->processBlock (block, events); });
            blocksRun = b + 1;
            std::this_thread::yield();
        }
        done = true;
    });

    int edits = 0;
    while (! done.load())
    {
        {
            const juce::ScopedLock lock (seq->pointsLock);
            for (int k = 0; k < 64; ++k)
                juce::ignoreUnused (seq->valueAt ((float) k / 64.0f));
        }
        seq->writeValue ((float) (edits % 16) / 16.0f, (edits % 2) == 0 ? 0.25f : -0.25f);
        {
            const juce::ScopedLock lock (curveMod->curve.getLock());
            auto* point = curveMod->curve.addPoint (0.5f, 0.3f);
            curveMod->curve.rebuildPath();
            curveMod->curve.points.removeObject (point);
        }
        curveMod->curve.rebuildPath();
        ++edits;
        ql::test::pumpMessages (1);
    }
    audio.join();

    EXPECT_EQ (blocksRun.load(), 400);
    EXPECT_GT (edits, 1);
    EXPECT_EQ (allocations.load(), 0u);

    for (auto* mod : std::initializer_list<AutoMod*> { seq.get(), curveMod.get(), follower.get() })
        mod->clearLinks();
    processor->releaseResources();
}
} // namespace quillon_modulation_test
