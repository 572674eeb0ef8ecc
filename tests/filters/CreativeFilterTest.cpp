/*
 * Drives the CreativeFilter engine through its whole life: construction, preparation, knob ramps,
 * type changes with their crossfade, modulation buffers, bad input and use from two threads. A
 * type change builds a new pair of models off to the side; the next block that holds samples swaps
 * it in and, if the type differs, fades from the old pair. Many tests therefore render the same
 * signal through several engines and compare them sample by sample. Engine members are read
 * directly to see state that the sound alone would not show, such as the fade position, the
 * pending flag and the display model.
 */
#include "support/AllocationCounter.h"
#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/CleanSVF.h"
#include "filters/LinearSVF.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ql::test;

namespace
{
juce::dsp::ProcessSpec spec44 (juce::uint32 blockSize = 512)
{
    return { 44100.0, blockSize, 2 };
}

// Sets the four knob targets and lets them take effect at once.
void setKnobs (CreativeFilter& engine, float cutoff, float knob1, float knob2, float slope)
{
    engine.setCutoff (cutoff);
    engine.setResonance (knob1);
    engine.setDrive (knob2);
    engine.setOrder (slope);
    // Without the jump the engine would start on ramps from its earlier values, and renders
    // compared with each other or with fixed gains would include that movement.
    engine.jumpSmoothedValuesToTargets();
}

// Renders a stereo signal through the engine in blocks; returns both channels.
struct Stereo
{
    std::vector<float> left, right;
};

// The input is taken by value, filtered in place and handed back, so the caller's signal stays
// intact for the next engine.
Stereo renderStereo (CreativeFilter& engine, Stereo input, int blockSize)
{
    const int total = (int) input.left.size();
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be shorter: 6000 samples in blocks of 512 end with one of 368.
        const int n = std::min (blockSize, total - start);
        processStereo (engine, input.left.data() + start, input.right.data() + start, n);
    }
    return input;
}

Stereo testSignal (int numSamples)
{
    Stereo s { sineSignal (300.0, numSamples, 0.4f), sineSignal (2500.0, numSamples, 0.3f) };
    // The fixed seed gives every call the same noise, so engines that are compared hear identical
    // input. The channels differ, so output that landed on the wrong side would show.
    juce::Random random (7);
    for (auto& x : s.right)
        x += 0.1f * (random.nextFloat() - 0.5f);
    return s;
}

double toneGainDb (const std::vector<float>& samples, double frequency, float amplitude, int start, int length)
{
    // measured over whole periods from start, against the absolute sample index
    const auto absolute = measureTone (samples.data(), start + length, frequency, filterTestRate, start);
    // Dividing by the input's amplitude makes 0 dB mean an unchanged tone.
    return toDb (absolute.magnitude / amplitude);
}

// A model that records how the engine drives it and passes its input through.
struct RecordingModel : FilterTopology
{
    struct Call
    {
        int sample;
        float cutoff, knob1, knob2, slope;
        bool forced;
    };

    void prepare (const juce::dsp::ProcessSpec&) override {}
    void reset() override {}
    float processSample (float x) override
    {
        ++samples;
        return x;
    }
    void setParameters (float c, float k1, float k2, float s) override
    {
        // The index is the number of samples already processed, so a call made just before sample
        // k carries k, and one at the end of a first block of 512 carries 512.
        calls.push_back ({ samples, c, k1, k2, s, forcedNext });
        // A forced update marks only the next parameter set, then the flag drops.
        forcedNext = false;
    }
    void updateCoefficients() override {}
    void forceCoefficientUpdate() override { forcedNext = true; }
    float getMagnitudeForFrequency (float, float) override { return 1.0f; }

    std::vector<Call> calls;
    int samples = 0;
    bool forcedNext = false;
};
} // namespace

//==============================================================================
TEST (CreativeFilterLifecycle, Construction)
{
    CreativeFilter engine;
    EXPECT_EQ (engine.currentType.load(), 13);
    EXPECT_EQ (engine.previousType.load(), 13);
    EXPECT_EQ (engine.pendingType.load(), 13);
    EXPECT_EQ (engine.filterMode.load(), 7);
    EXPECT_EQ (engine.fadePosition.load(), 1.0f);
    EXPECT_FALSE (engine.switchPending.load());
    EXPECT_TRUE (engine.displayDirty.load());
    // A new engine has no display model; prepare builds it.
    EXPECT_EQ (engine.display, nullptr);
    EXPECT_EQ (engine.bandColour, juce::Colour ((juce::uint8) 255, (juce::uint8) 165, (juce::uint8) 0, (juce::uint8) 255));
    EXPECT_TRUE (engine.useLeft && engine.useRight);
    EXPECT_FALSE (engine.bandSet || engine.bandEnabled);
    EXPECT_EQ (engine.workBuffer.getNumChannels(), 2);
    EXPECT_EQ (engine.workBuffer.getNumSamples(), 512);

    ASSERT_NE (dynamic_cast<LinearSVF*> (engine.current->left.get()), nullptr);
    // The position tells the two otherwise equal instances apart, which lets "Spread" treat left
    // and right differently.
    EXPECT_EQ (engine.current->left->channelPosition, 0.0f);
    EXPECT_EQ (engine.current->right->channelPosition, 1.0f);
    EXPECT_EQ (engine.current->left->filterMode, 1); // the constructed pair stays in mode 1

    // Without a display model the magnitude comes from the current left model.
    EXPECT_EQ (engine.getMagnitudeForFrequency (2000.0f, 44100.0f),
               engine.current->left->getMagnitudeForFrequency (2000.0f, 44100.0f));
}

TEST (CreativeFilterLifecycle, SettersAndTypeRequests)
{
    CreativeFilter engine;
    engine.setCutoff (5.0f);
    EXPECT_EQ (engine.smoothedCutoff.getTargetValue(), 20.0f);
    engine.setCutoff (30000.0f);
    EXPECT_EQ (engine.smoothedCutoff.getTargetValue(), 20000.0f);
    engine.setResonance (-3.0f);
    // Only the cutoff is limited at its setter. This knob is also a gain in dB in some modes, so
    // negative values have to pass.
    EXPECT_EQ (engine.smoothedResonance.getTargetValue(), -3.0f);

    // Cleared by hand first, because a new engine starts out dirty and the check would otherwise
    // prove nothing.
    engine.displayDirty = false;
    engine.setOrder (48.0f);
    EXPECT_TRUE (engine.displayDirty.load());

    // Type 19 is refused and the earlier request stands, while -1 is stored. In both cases the
    // setter only records a request: the type in use and the pending flag stay as they were.
    engine.setFilterType (19);
    EXPECT_EQ (engine.pendingType.load(), 13);
    engine.setFilterType (-1);
    EXPECT_EQ (engine.pendingType.load(), -1);
    EXPECT_EQ (engine.currentType.load(), 13);
    EXPECT_FALSE (engine.switchPending.load());

    engine.setFilterMode (99);
    EXPECT_EQ (engine.filterMode.load(), 99);
}

TEST (CreativeFilterLifecycle, PrepareKeepsOrRebuildsTheDisplayModel)
{
    CreativeFilter engine;
    engine.prepare (spec44());
    const auto* first = engine.display.get();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (engine.displaySampleRate, 44100.0);
    // The fade lasts 10 ms, which is 441 samples at this rate.
    EXPECT_NEAR (engine.fadeIncrement, 1.0f / 441.0f, 1e-8f);

    // A rate that differs by a fraction of a hertz keeps the display model, while the move to 48
    // kHz rebuilds it.
    engine.prepare ({ 44100.4, 512, 2 });
    EXPECT_EQ (engine.display.get(), first);
    engine.prepare ({ 48000.0, 256, 2 });
    EXPECT_NE (engine.display.get(), nullptr);
    // The stored rate shows the rebuild. A changed pointer could not be relied on, since a new
    // model may be placed at the address the old one left.
    EXPECT_EQ (engine.displaySampleRate, 48000.0);
    EXPECT_EQ (engine.workBuffer.getNumSamples(), 256);
    EXPECT_EQ (engine.workBuffer.getNumChannels(), 2);
}

TEST (CreativeFilterLifecycle, RampLengthsAndDisplayFollowsTargetsAtBlockEnds)
{
    CreativeFilter engine;
    engine.setFilterMode (1);
    setKnobs (engine, 1000.0f, 0.707f, 0.0f, 12.0f);
    engine.prepare (spec44());

    std::vector<float> l (2205, 0.0f), r (2205, 0.0f);
    engine.setCutoff (4000.0f);
    engine.setOrder (24.0f);
    // The cutoff ramp takes 220 samples, about 5 ms: still moving after 219, finished after one
    // more.
    processStereo (engine, l.data(), r.data(), 219);
    EXPECT_TRUE (engine.smoothedCutoff.isSmoothing());
    processStereo (engine, l.data(), r.data(), 1);
    EXPECT_FALSE (engine.smoothedCutoff.isSmoothing());
    EXPECT_EQ (engine.smoothedCutoff.getCurrentValue(), 4000.0f);
    // The blocks so far add up to 220, and these 1984 bring the total to 2204. One more sample
    // completes the slope's ramp of 2205, which is 50 ms.
    processStereo (engine, l.data(), r.data(), 2205 - 221);
    EXPECT_TRUE (engine.smoothedOrder.isSmoothing());
    processStereo (engine, l.data(), r.data(), 1);
    EXPECT_FALSE (engine.smoothedOrder.isSmoothing());
    EXPECT_FALSE (engine.isSmoothing());

    const float before = engine.getMagnitudeForFrequency (4000.0f, 44100.0f);
    // A new target alone leaves the curve as it was; the end of the next block refreshes it. One
    // sample is enough, because the curve uses the target of 500 Hz and not the smoothed cutoff,
    // which has barely begun to move.
    engine.setCutoff (500.0f);
    EXPECT_EQ (engine.getMagnitudeForFrequency (4000.0f, 44100.0f), before);
    processStereo (engine, l.data(), r.data(), 1);
    auto expected = makeDrivenModel (13, 1, 500.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_FLOAT_EQ (engine.getMagnitudeForFrequency (4000.0f, 44100.0f),
                     expected->getMagnitudeForFrequency (4000.0f, 44100.0f));

    engine.updateDisplayFilter (4000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_NEAR (toDb (engine.getMagnitudeForFrequency (4000.0f, 44100.0f)), -1.09, 0.05);
}

TEST (CreativeFilterLifecycle, EmptyBlocksReturnAtOnce)
{
    CreativeFilter engine;
    engine.prepare (spec44());
    changeFilterType (engine, 0);
    // The null pointers are acceptable only because the length is 0, so the engine has to return
    // before touching them.
    processStereo (engine, nullptr, nullptr, 0);
    engine.processMono (nullptr, 0);
    juce::dsp::AudioBlock<float> none;
    engine.process (juce::dsp::ProcessContextReplacing<float> (none));
    EXPECT_TRUE (engine.switchPending.load()); // the swap waits for a real block
    EXPECT_EQ (engine.currentType.load(), 13);
}

//==============================================================================
TEST (CreativeFilterTypeChange, StereoFadeMixesOldAndNewWithOneGainPerFrame)
{
    // Three engines with equal knobs take part: one is caught in the fade, one stays on the old
    // type and one has already finished its change. The first must equal a weighted sum of the
    // other two.
    auto makeEngine = []
    {
        auto engine = std::make_unique<CreativeFilter>();
        setKnobs (*engine, 1000.0f, 0.707f, 0.0f, 12.0f);
        engine->prepare (spec44());
        return engine;
    };
    const auto input = testSignal (512);

    auto switching = makeEngine();
    changeFilterType (*switching, 0);
    auto* oldPair = switching->current.get();
    const auto mixed = renderStereo (*switching, input, 512);

    auto stayed = makeEngine();
    const auto oldOut = renderStereo (*stayed, input, 512);

    auto switched = makeEngine();
    changeFilterType (*switched, 0);
    // 1024 silent samples outlast the 441-sample fade. The reset then clears the filter state, so
    // this engine meets the signal as freshly as the new pair inside the fading one does.
    renderStereo (*switched, { std::vector<float> (1024, 0.0f), std::vector<float> (1024, 0.0f) }, 512);
    switched->reset();
    const auto newOut = renderStereo (*switched, input, 512);

    float g = 0.0f;
    for (int k = 0; k < 512; ++k)
    {
        // The gain starts at 0 and grows by 1 / 441 per sample: at k = 100 the mix is about 77%
        // old and 23% new. It reaches 1 near k = 441 and is held there for the rest of the block.
        const float gain = std::min (g, 1.0f);
        ASSERT_NEAR (mixed.left[(size_t) k], (1.0f - gain) * oldOut.left[(size_t) k] + gain * newOut.left[(size_t) k], 1e-4f) << k;
        ASSERT_NEAR (mixed.right[(size_t) k], (1.0f - gain) * oldOut.right[(size_t) k] + gain * newOut.right[(size_t) k], 1e-4f) << k;
        g += switching->fadeIncrement;
    }
    // the fade really mixed two different filters
    EXPECT_GT (std::abs (oldOut.left[200] - newOut.left[200]), 1e-3f);

    EXPECT_EQ (switching->fadePosition.load(), 1.0f);
    EXPECT_EQ (switching->previousType.load(), 0);
    EXPECT_EQ (switching->currentType.load(), 0);
    EXPECT_EQ (switching->fading, nullptr);
    // The new pair was built while the old one was still in use, so their addresses must differ.
    EXPECT_NE (switching->current.get(), oldPair);
    EXPECT_NE (dynamic_cast<CleanSVF*> (switching->current->left.get()), nullptr);
}

TEST (CreativeFilterTypeChange, SameTypeSwapsWithoutFade)
{
    CreativeFilter engine;
    engine.prepare (spec44());
    auto* before = engine.current.get();
    changeFilterType (engine, 13);
    std::vector<float> l (64, 0.5f), r (64, 0.5f);
    processStereo (engine, l.data(), r.data(), 64);
    // The freshly built pair does come in, but with equal types there is nothing to blend, so the
    // fade position stays at 1.
    EXPECT_NE (engine.current.get(), before);
    EXPECT_EQ (engine.currentType.load(), 13);
    EXPECT_EQ (engine.previousType.load(), 13);
    EXPECT_EQ (engine.fadePosition.load(), 1.0f);
    EXPECT_FALSE (engine.switchPending.load());
}

TEST (CreativeFilterTypeChange, LongFadedBlocksAreMixedInPieces)
{
    // A fade longer than the blocks: 0.2 s. Mono blocks of 6000 cross the 4096-sample scratch; stereo blocks of
    // 6000 cross the 512-sample work buffer.
    for (bool mono : { true, false })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        auto makeEngine = []
        {
            auto engine = std::make_unique<CreativeFilter>();
            // The fade time has to be set before prepare, which turns it into the step per sample:
            // 0.2 s is 8820 samples.
            engine->fadeTime = 0.2f;
            engine->setFilterMode (1);
            setKnobs (*engine, 800.0f, 0.707f, 0.0f, 24.0f);
            engine->prepare (spec44());
            return engine;
        };
        auto run = [mono] (CreativeFilter& engine, Stereo signal)
        {
            if (mono)
                engine.processMono (signal.left.data(), (int) signal.left.size());
            else
                processStereo (engine, signal.left.data(), signal.right.data(), (int) signal.left.size());
            return signal;
        };
        const auto input = testSignal (6000);

        auto switching = makeEngine();
        changeFilterType (*switching, 0);
        const auto mixed = run (*switching, input);

        auto stayed = makeEngine();
        const auto oldOut = run (*stayed, input);

        auto switched = makeEngine();
        changeFilterType (*switched, 0);
        // 9000 silent samples carry this engine past the whole fade of 8820, so that only the new
        // type is heard afterwards.
        run (*switched, { std::vector<float> (9000, 0.0f), std::vector<float> (9000, 0.0f) });
        switched->reset();
        const auto newOut = run (*switched, input);

        float g = 0.0f;
        const float increment = switching->fadeIncrement;
        ASSERT_NEAR (increment, 1.0f / 8820.0f, 1e-8f);
        // The gain must run on unbroken where one piece ends and the next begins, after 4096
        // samples in mono or every 512 in stereo. It needs no upper limit here, since 6000 / 8820
        // is about 0.68.
        for (size_t k = 0; k < 6000; ++k)
        {
            ASSERT_NEAR (mixed.left[k], (1.0f - g) * oldOut.left[k] + g * newOut.left[k], 1e-4f) << k;
            if (! mono)
            {
                ASSERT_NEAR (mixed.right[k], (1.0f - g) * oldOut.right[k] + g * newOut.right[k], 1e-4f) << k;
            }
            g += increment;
        }
        EXPECT_LT (switching->fadePosition.load(), 1.0f);
    }
}

TEST (CreativeFilterTypeChange, SecondChangeWhilePendingReplacesTheWaitingPair)
{
    CreativeFilter engine;
    engine.prepare (spec44());
    // No block runs between these requests, so each one finds the previous pair still waiting.
    // Only the last, type 5, may reach the sound.
    changeFilterType (engine, 0);
    changeFilterType (engine, 13);
    changeFilterType (engine, 5);
    std::vector<float> l (512, 0.1f), r (512, 0.1f);
    processStereo (engine, l.data(), r.data(), 512);
    EXPECT_EQ (engine.currentType.load(), 5);
    EXPECT_EQ (engine.switchPending.load(), false);
    // The audio side has taken the waiting pair, so the slot is empty again.
    EXPECT_EQ (engine.next.load(), nullptr);

    // switchPending without a built pair keeps the current pair
    auto* before = engine.current.get();
    engine.switchPending = true;
    processStereo (engine, l.data(), r.data(), 512);
    EXPECT_EQ (engine.current.get(), before);
    EXPECT_EQ (engine.currentType.load(), 5);
}

TEST (CreativeFilterTypeChange, KnobInfoFollowsTheTypeInEffectAndTheEngineMode)
{
    CreativeFilter engine;
    EXPECT_EQ (engine.getKnobInfo (1).name, "Boost"); // type 13 in the engine's mode 7
    engine.setFilterMode (1);
    EXPECT_EQ (engine.getKnobName (1), "Res");
    EXPECT_EQ (engine.getKnobName (2), "Spread");
    engine.setFilterType (5);
    engine.switchPending = true; // pending: the requested type answers (a CleanSVF for now)
    // While a switch is pending the requested type counts as the one in effect, so the knob labels
    // change before the sound does.
    EXPECT_EQ (engine.getTypeInEffect(), 5);
    EXPECT_EQ (engine.getKnobName (0), "Cutoff");
}

//==============================================================================
TEST (CreativeFilterModulation, BuffersReplaceTheSmoothedValuesForTheirLength)
{
    CreativeFilter engine;
    setKnobs (engine, 1000.0f, 0.707f, 0.0f, 12.0f);
    engine.prepare (spec44());
    auto recorder = std::make_unique<RecordingModel>();
    // The raw pointer stays usable after the move because the engine's pair now owns the recorder.
    auto* spy = recorder.get();
    engine.current->left = std::move (recorder);
    engine.current->right = std::make_unique<RecordingModel>();

    // The buffer is shorter than the 512-sample block, so samples 0 to 99 should take 300 Hz and
    // the rest the smoothed 1000 Hz.
    std::vector<float> cutoffs (100, 300.0f);
    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    engine.setOrder (24.0f); // a slow ramp of 2205 steps
    // A null buffer leaves its knob to the smoother.
    engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, 100);
    processStereo (engine, l.data(), r.data(), 512);

    ASSERT_GE (spy->calls.size(), 2u);
    EXPECT_EQ (spy->calls[0].sample, 0);
    EXPECT_EQ (spy->calls[0].cutoff, 300.0f);
    bool returnedToSmoother = false;
    for (const auto& call : spy->calls)
    {
        if (call.sample > 0 && call.sample < 100)
        {
            EXPECT_EQ (call.cutoff, 300.0f) << call.sample;
        }
        if (call.sample >= 100 && call.sample < 512)
        {
            EXPECT_EQ (call.cutoff, 1000.0f) << call.sample;
            returnedToSmoother = true;
        }
    }
    // Without this the loop above would also pass if no parameters had been set after the buffer
    // ran out.
    EXPECT_TRUE (returnedToSmoother);
    // the block end passes the smoothed values; the order ramp advanced by exactly one step per sample
    EXPECT_EQ (spy->calls.back().sample, 512);
    EXPECT_EQ (spy->calls.back().cutoff, 1000.0f);
    // After 512 of 2205 steps the slope should stand at 12 + 2.786 = 14.786. The smoothers must
    // therefore keep moving even while the cutoff comes from a buffer.
    EXPECT_NEAR (engine.smoothedOrder.getCurrentValue(), 12.0f + 12.0f * 512.0f / 2205.0f, 1e-3f);
    // The buffers belong to the caller and count for one block only, so the engine has to let go
    // of them at its end.
    EXPECT_EQ (engine.cutoffModulation, nullptr);
    EXPECT_EQ (engine.modulationLength, 0);

    // The next block without buffers uses the smoothers throughout.
    spy->calls.clear();
    processStereo (engine, l.data(), r.data(), 512);
    for (const auto& call : spy->calls)
        EXPECT_EQ (call.cutoff, 1000.0f);
    EXPECT_NEAR (engine.smoothedOrder.getCurrentValue(), 12.0f + 12.0f * 1024.0f / 2205.0f, 1e-3f);
}

//==============================================================================
// A "Peak" band ramped from 0 to +12 dB ends at +12 dB in the sound, whatever the model's update counter was
// doing when the ramp started.
TEST (CreativeFilterSettling, RampedBoostReachesTheSoundForEveryCounterPhase)
{
    // Each round starts the ramp after a different number of parameter sets. Phase 5, for example,
    // uses two nudge blocks with two sets each and one equal block with a single set.
    for (int phase = 0; phase < 64; ++phase)
    {
        SCOPED_TRACE (phase);
        CreativeFilter engine;
        engine.setFilterMode (7);
        setKnobs (engine, 1000.0f, 0.0f, 0.0f, 12.0f);
        engine.prepare (spec44());

        float l = 0.0f, r = 0.0f;
        processStereo (engine, &l, &r, 1);
        // Each nudge block passes two parameter sets (the moved sample and the block end), an equal one passes one.
        const float nudged = 1005.0f, equal = 1000.0f;
        for (int i = 0; i < phase / 2; ++i)
        {
            engine.setModulationBuffers (&nudged, nullptr, nullptr, nullptr, 1);
            processStereo (engine, &l, &r, 1);
        }
        if (phase % 2 == 1)
        {
            engine.setModulationBuffers (&equal, nullptr, nullptr, nullptr, 1);
            processStereo (engine, &l, &r, 1);
        }

        // The boost starts to ramp only now, with the update counter at the phase prepared above.
        engine.setResonance (12.0f);
        const int total = 16384;
        auto left = sineSignal (1000.0, total, 0.1f);
        auto right = left;
        for (int start = 0; start < total; start += 512)
            processStereo (engine, left.data() + start, right.data() + start, 512);

        // The first 8192 samples are left out, so the ramp and the filter's settling do not colour
        // the measurement.
        const double soundDb = toneGainDb (left, 1000.0, 0.1f, 8192, 8192);
        EXPECT_NEAR (soundDb, 12.0, 0.05);
        // The drawn curve must agree with the sound as well, since both come from the same knob
        // targets.
        EXPECT_NEAR (soundDb, toDb (engine.getMagnitudeForFrequency (1000.0f, 44100.0f)), 0.05);
    }
}

TEST (CreativeFilterSettling, ModeChangeWithStaticKnobsReachesACleanSvfPair)
{
    CreativeFilter engine;
    engine.setFilterMode (1);
    setKnobs (engine, 1000.0f, 0.707f, 0.0f, 12.0f);
    engine.prepare (spec44());
    changeFilterType (engine, 0);

    const int blocks = 24;
    auto left = sineSignal (100.0, blocks * 512, 0.1f);
    auto right = left;
    for (int b = 0; b < 12; ++b)
        processStereo (engine, left.data() + b * 512, right.data() + b * 512, 512);
    // Starting at sample 2048 leaves the 441-sample fade from the type change behind.
    EXPECT_NEAR (toneGainDb (left, 100.0, 0.1f, 2048, 4096), 0.03, 0.05);

    // Only the mode changes and no knob moves, so the engine has to pass the new mode to the
    // running pair by itself.
    engine.setFilterMode (2);
    for (int b = 12; b < blocks; ++b)
        processStereo (engine, left.data() + b * 512, right.data() + b * 512, 512);
    // 100 Hz lies one decade below the 1000 Hz cutoff, and a 12 dB per octave highpass falls by
    // about 40 dB per decade.
    EXPECT_NEAR (toneGainDb (left, 100.0, 0.1f, 12 * 512, 12 * 512), -40.0, 0.05);
    EXPECT_NEAR (toneGainDb (right, 100.0, 0.1f, 12 * 512, 12 * 512), -40.0, 0.05);
    EXPECT_NEAR (toDb (engine.getMagnitudeForFrequency (100.0f, 44100.0f)), -40.0, 0.05);
}

//==============================================================================
TEST (CreativeFilterNonFinite, StereoNanIsDroppedAndTheChannelRecovers)
{
    auto run = [] (bool withNan)
    {
        // Each run builds its own engine, so the single NaN is the only difference between the two
        // results.
        CreativeFilter engine;
        engine.setFilterMode (1);
        setKnobs (engine, 1000.0f, 0.707f, 0.0f, 12.0f);
        engine.prepare (spec44());
        Stereo s { sineSignal (440.0, 4096, 0.5f), sineSignal (440.0, 4096, 0.5f) };
        if (withNan)
            s.left[100] = std::numeric_limits<float>::quiet_NaN();
        return renderStereo (engine, s, 512);
    };
    const auto clean = run (false);
    const auto hit = run (true);

    // The bad sample itself comes out as exactly 0.
    EXPECT_EQ (hit.left[100], 0.0f);
    for (size_t i = 0; i < hit.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (hit.left[i])) << i;
        ASSERT_EQ (hit.right[i], clean.right[i]) << i; // the other channel is untouched, bit for bit
    }
    // The left filter starts again from other state than the undisturbed run, so the two only
    // converge. 2048 samples, about 46 ms, are allowed for that.
    for (size_t i = 100 + 2048; i < hit.left.size(); ++i)
        ASSERT_NEAR (hit.left[i], clean.left[i], 1e-3f) << i;
}

TEST (CreativeFilterNonFinite, MonoInfinityIsDroppedAndTheChannelRecovers)
{
    auto run = [] (bool withInf)
    {
        CreativeFilter engine;
        engine.setFilterMode (1);
        setKnobs (engine, 1000.0f, 0.707f, 0.0f, 12.0f);
        engine.prepare (spec44());
        auto s = sineSignal (440.0, 4096, 0.5f);
        if (withInf)
            s[100] = std::numeric_limits<float>::infinity();
        // 4096 is a whole multiple of 512, so a fixed block length never runs past the end.
        for (size_t start = 0; start < s.size(); start += 512)
            engine.processMono (s.data() + start, 512);
        return s;
    };
    const auto clean = run (false);
    const auto hit = run (true);
    EXPECT_EQ (hit[100], 0.0f);
    for (size_t i = 0; i < hit.size(); ++i)
        ASSERT_TRUE (std::isfinite (hit[i])) << i;
    // As in stereo, the output has to be back within 1e-3 of the undisturbed run after 2048
    // samples.
    for (size_t i = 100 + 2048; i < hit.size(); ++i)
        ASSERT_NEAR (hit[i], clean[i], 1e-3f) << i;
}

//==============================================================================
TEST (CreativeFilterAudioThread, ProcessingAllocatesNothing)
{
    CreativeFilter engine;
    engine.setFilterMode (1);
    setKnobs (engine, 1000.0f, 0.707f, 0.0f, 48.0f);
    engine.prepare (spec44());

    juce::AudioBuffer<float> buffer (2, 512);
    auto fill = [&buffer]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.3f * std::sin (0.05f * (float) (i + 7 * c)));
    };
    // All the vectors are sized here, before counting begins, so that only the engine's own
    // allocations could be counted.
    std::vector<float> cutoffs (512), orders (512);
    for (int i = 0; i < 512; ++i)
    {
        cutoffs[(size_t) i] = 200.0f + 10.0f * (float) i;
        // The slope runs from 12 to 96 and then drops back to 12, so it both creeps and jumps
        // within one block.
        orders[(size_t) i] = 12.0f + (float) (i % 85);
    }
    std::vector<float> mono (6000, 0.25f);

    for (int round = 0; round < 3; ++round)
    {
        changeFilterType (engine, round % 2 == 0 ? 0 : 13); // built on this thread, outside the count
        engine.setFilterMode (round + 1);
        const auto allocations = countAllocations ([&]
        {
            // Processing works in place, so the buffer is refilled before each stereo block.
            fill();
            processBuffer (engine, buffer); // swaps and fades
            fill();
            processBuffer (engine, buffer);
            engine.setCutoff (3000.0f + 100.0f * (float) round);
            engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, orders.data(), 512);
            fill();
            processBuffer (engine, buffer);
            engine.processMono (mono.data(), (int) mono.size());
            // A block with a single channel takes the engine's process call through its
            // one-channel case.
            juce::dsp::AudioBlock<float> oneChannel (buffer.getArrayOfWritePointers(), 1, 512);
            engine.process (juce::dsp::ProcessContextReplacing<float> (oneChannel));
        });
        EXPECT_EQ (allocations, 0u) << round;
    }

    // A mono fade through processMono allocates nothing either.
    changeFilterType (engine, 13);
    // The last round left type 0 in place, so this is a real change of type, and 6000 samples
    // cover its whole fade.
    EXPECT_EQ (countAllocations ([&] { engine.processMono (mono.data(), (int) mono.size()); }), 0u);
    EXPECT_TRUE (allFinite (buffer));
}

TEST (CreativeFilterAudioThread, TypeChangesFromAnotherThreadWhileProcessing)
{
    CreativeFilter engine;
    setKnobs (engine, 1000.0f, 0.707f, 0.0f, 24.0f);
    engine.prepare (spec44());

    std::atomic<bool> done { false };
    // Atomic because the audio thread writes it. The result is checked on the main thread after
    // the join.
    std::atomic<bool> allFiniteOutput { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (11);
        int blocks = 0;
        // At least ten blocks run even if the other thread finishes its changes first.
        while (! done.load() || blocks < 10)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            // Stereo and mono blocks alternate, so swaps and fades are met in both paths.
            if (blocks % 3 == 0)
                processBuffer (engine, buffer);
            else
                engine.processMono (buffer.getWritePointer (0), 512);
            if (! allFinite (buffer))
                allFiniteOutput = false;
            ++blocks;
        }
    });

    juce::Random random (5);
    for (int change = 0; change < 1000; ++change)
    {
        // This draws from 0 to 18, all of which the engine accepts; 19 would be refused.
        const int type = random.nextInt (19);
        engine.setFilterType (type);
        for (int knob = 0; knob < 4; ++knob)
            juce::ignoreUnused (engine.getKnobInfoForType (knob, type, engine.filterMode.load()));
        engine.applyFilterType (type);
        // The flag is raised after applyFilterType. If the audio thread sees the flag but finds no
        // waiting pair, it simply keeps the current one.
        engine.switchPending = true;
        engine.displayDirty = true;
        if (change % 7 == 0)
            engine.setFilterMode (1 + random.nextInt (11));
        // Reading the curve here makes the display model a shared object too, because the audio
        // thread refreshes it at the end of its blocks.
        for (float f : { 50.0f, 500.0f, 5000.0f })
            juce::ignoreUnused (engine.getMagnitudeForFrequency (f, 44100.0f));
        juce::ignoreUnused (engine.getKnobInfo (1));
        if (change % 10 == 0)
            std::this_thread::yield();
    }
    done = true;
    // The join has to come before the result is read and before the engine goes out of scope.
    audio.join();
    EXPECT_TRUE (allFiniteOutput.load());
}

// The engine sets a pair's parameters through their stereo parameter function: it leaves both instances as their
// own setParameters calls would, bit for bit, whether the right one takes the left one's coefficients (spread 0)
// or computes its own (spread), under a cutoff sweep with resonance, slope and spread moving now and then.
TEST (CreativeFilterStereoParameters, PairFunctionMatchesTwoOwnCalls)
{
    juce::Random random (7);
    std::vector<float> noise (4096);
    for (auto& x : noise)
        x = random.nextFloat() * 2.0f - 1.0f;

    for (int type : { (int) FilterTypeIds::cleanSVF, (int) FilterTypeIds::linearSVF })
        for (int mode : { FilterModes::lowPass, FilterModes::bandPass, FilterModes::peak, FilterModes::lowShelf })
            for (float spread : { 0.0f, 40.0f })
            {
                std::unique_ptr<FilterTopology> pair[2], own[2];
                // Index 0 is the left channel and 1 the right, passed on as the channel position,
                // so the two sets of models start out identical.
                for (int c = 0; c < 2; ++c)
                {
                    pair[c] = makeDrivenModel (type, mode, 800.0f, 0.7f, spread, 24.0f, (float) c);
                    own[c] = makeDrivenModel (type, mode, 800.0f, 0.7f, spread, 24.0f, (float) c);
                }
                // The function is called through a pointer below, so a model that offers none has
                // to stop the test here.
                ASSERT_NE (pair[0]->stereoParameters, nullptr) << type;

                for (size_t i = 0; i < noise.size(); ++i)
                {
                    // The cutoff sweeps geometrically between 100 and 15000 Hz; the middle of the
                    // sine gives 100 x sqrt(150), about 1225 Hz.
                    const float cutoff = 100.0f * std::pow (150.0f, 0.5f + 0.5f * std::sin ((float) i * 0.003f));
                    const float resonance = i < 1000 ? 0.7f : 4.0f;
                    const float slope = i < 2000 ? 24.0f : 60.0f;
                    // At sample 3000 a spread of 0 becomes 40 and 40 becomes 0. This tests going
                    // from shared coefficients to separate ones as well as the way back.
                    const float spreadNow = i < 3000 ? spread : 40.0f - spread;
                    pair[0]->stereoParameters (*pair[0], *pair[1], cutoff, resonance, spreadNow, slope);
                    for (auto& model : own)
                        model->setParameters (cutoff, resonance, spreadNow, slope);

                    // The right channel hears the noise backwards, so a mix-up of the two channels
                    // cannot pass unnoticed.
                    float l = noise[i], r = noise[noise.size() - 1 - i];
                    const float expectedLeft = own[0]->processSample (l);
                    const float expectedRight = own[1]->processSample (r);
                    pair[0]->stereoSample (*pair[0], *pair[1], l, r);
                    ASSERT_EQ (l, expectedLeft) << type << ", mode " << mode << ", spread " << spread << " at " << i;
                    ASSERT_EQ (r, expectedRight) << type << ", mode " << mode << ", spread " << spread << " at " << i;
                }
                // Equal sound is not the whole check: the response each model reports must match
                // exactly as well.
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ (pair[c]->getMagnitudeForFrequency (1000.0f, 44100.0f),
                               own[c]->getMagnitudeForFrequency (1000.0f, 44100.0f))
                        << type << ", mode " << mode << ", spread " << spread;
            }
}
