/*
 * Tests the audio follower by feeding it small made-up blocks and checking both its own samples
 * and what it adds to a linked value object. Follower owns the pair, and run() prepares the
 * target's buffer before it processes a block, an order the exact numbers depend on. Parameters
 * and smoothing state carry over from one run() to the next, so some tests put a parameter back
 * before going on. The last test swaps the list of sources from a second thread while blocks run.
 */
#include "ModulationTestSupport.h"
#include "support/AllocationCounter.h"

#include "modulation/AudioMod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <functional>
#include <thread>

using namespace ql::test;

namespace
{
// An audio follower linked at amount 1 to a value object that accepts audio-rate modulation, "Depth" 100,
// "Time" 0, "Step" "Off", "Log Mode" "Lin", bipolar.
struct Follower
{
    // The flag has to be set for the link to have any effect, as a later test shows with a target
    // that lacks it. Depth 100 and amount 1 make the written values equal the follower's own
    // samples.
    Follower()
    {
        target.getValueObject()->acceptsAudioMod = true;
        target.getValueObject()->prepareAudioModBuffer (AudioMod::maxSamples);
        mod->depthParam.setPlainValue (100.0f);
        mod->addLink (&target, 1.0f);
    }
    // This body runs before the members are destroyed, so the link is dropped while target still
    // exists.
    ~Follower() { mod->clearLinks(); }

    // Runs one block of n samples from fn (k) on channel 0 at 48 kHz and 120 BPM.
    void run (int n, const std::function<float (int)>& fn, int channels = 1)
    {
        juce::AudioBuffer<float> block (channels, n);
        block.clear();
        for (int k = 0; k < n; ++k)
            block.setSample (0, k, fn (k));
        // Processing adds to the target's buffer, so it is prepared afresh for each block;
        // otherwise a second run() would find the first one's output summed in.
        target.getValueObject()->prepareAudioModBuffer (n);
        mod->processAudioBlock (block, 48000.0, 120.0);
    }

    const float* written() { return target.getValueObject()->getAudioModBuffer(); }

    MidiParam target{ "Target", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::ReferenceCountedObjectPtr<AudioMod> mod{ new AudioMod() };
};
} // namespace

TEST (AudioMod, ParametersAsTheTableSays)
{
    AudioMod mod;
    EXPECT_EQ (mod.getModType(), 8);
    EXPECT_EQ (mod.depthParam.getPlainValue(), 50.0f);
    EXPECT_EQ (mod.speedParam.getLearnId(), "Speed");
    EXPECT_EQ (mod.speedParam.getParamName(), "Time");
    EXPECT_EQ (mod.logModeParam.getLearnId(), "LogMode");
    EXPECT_EQ (mod.logModeParam.getPlainValue(), 0.0f);
    EXPECT_NEAR (mod.speedParam.getMaxRange().convertTo0to1 (2.5f), 0.5f, 1e-4f);
    EXPECT_TRUE (mod.stepParam.isChoice);
    EXPECT_EQ (mod.stepParam.choices.size(), 7);
}

TEST (AudioMod, ShapesTheSignal)
{
    Follower f;
    f.mod->logModeParam.setPlainValue (1.0f);
    // The expected values follow (dB + 80) / 80 with the sign kept: 0.1 is -20 dB and gives 0.75,
    // 0.001 is -60 dB and gives 0.25, and 0.00001 is -100 dB, below the floor, and gives 0.
    const float in[] = { 0.1f, 0.001f, 0.00001f, -0.1f };
    const float out[] = { 0.75f, 0.25f, 0.0f, -0.75f };
    f.run (4, [&] (int k) { return in[k]; });
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (f.mod->getSamples()[k], out[k], 1e-5f) << in[k];
        EXPECT_NEAR (f.written()[k], out[k], 1e-5f) << in[k];
    }
    EXPECT_NEAR (f.mod->peakLevel.load(), 0.75f, 1e-5f);
    f.mod->logModeParam.setPlainValue (0.0f);

    struct Skew
    {
        float skew, input, expected;
    };
    // The results are powers of the input: skew 50 gives 0.25 ^ 0.5 = 0.5 and skew -100 gives 0.5
    // ^ 2 = 0.25. At skew 90 the expected 0.9013 is 0.5 ^ 0.15, not the 0.9330 that an exponent of
    // 1 - 0.9 = 0.1 would give.
    for (auto c : { Skew{ 50, 0.25f, 0.5f }, Skew{ -100, 0.5f, 0.25f }, Skew{ 90, 0.5f, 0.9013f } })
    {
        f.mod->skewParam.setPlainValue (c.skew);
        f.run (1, [&] (int) { return c.input; });
        EXPECT_NEAR (f.mod->getSamples()[0], c.expected, 1e-4f) << c.skew;
    }
    f.mod->skewParam.setPlainValue (0.0f);

    // "Time" 0, "Step" "Off": the output follows the input exactly; the buffer gains amount x depth x sample.
    f.mod->depthParam.setPlainValue (50.0f);
    f.run (256, [] (int k) { return std::sin (0.1f * (float) k) * 1.5f; });
    for (int k = 0; k < 256; ++k)
    {
        const auto shaped = juce::jlimit (-1.0f, 1.0f, std::sin (0.1f * (float) k) * 1.5f);
        ASSERT_EQ (f.mod->getSamples()[k], shaped) << k;
        ASSERT_EQ (f.written()[k], 0.5f * shaped) << k;
    }
}

TEST (AudioMod, SmoothsAndHolds)
{
    Follower f;
    f.mod->speedParam.setPlainValue (1.0f);
    f.mod->shapeParamAudio.setPlainValue (0.0f);
    f.run (100, [] (int) { return 1.0f; });
    // A time of 1 acts as one millisecond, 48 samples at 48 kHz, and 1 - exp (-1 / 48) = 0.020618.
    // A step from 0 to 1 has then covered 1 - 1 / e = 0.6321 after 48 samples, at index 47.
    EXPECT_NEAR (f.mod->attackCoefficient, 0.020618f, 1e-6f);
    EXPECT_NEAR (f.mod->getSamples()[47], 0.6321f, 1e-4f);

    f.mod->shapeParamAudio.setPlainValue (50.0f);
    f.run (1, [] (int) { return 0.0f; });
    // Shape 50 lengthens the attack by half and halves the release: 72 samples give 1 - exp (-1 /
    // 72) = 0.013793, and 24 samples give 1 - exp (-1 / 24) = 0.040811.
    EXPECT_NEAR (f.mod->attackCoefficient, 0.013793f, 1e-6f);
    EXPECT_NEAR (f.mod->releaseCoefficient, 0.040811f, 1e-6f);

    // "Step" 0.25 at 120 BPM: runs of 6000 equal samples holding the input at their first sample; the state
    // carries across blocks.
    Follower h;
    // At 120 BPM a beat lasts 0.5 s, or 24000 samples, so a quarter of it is 6000. The ramp fed in
    // below differs at every sample, which tells from the output which input sample was held.
    h.mod->stepParam.setPlainValue (0.25f);
    ASSERT_EQ (h.mod->stepParam.getPlainValue(), 0.25f);
    h.run (8192, [] (int k) { return (float) k / 20000.0f; });
    const auto* s = h.mod->getSamples();
    for (int k = 1; k < 6000; ++k)
        ASSERT_EQ (s[k], s[0]) << k;
    EXPECT_EQ (s[0], 0.0f);
    EXPECT_NEAR (s[6000], 6000.0f / 20000.0f, 1e-6f);
    EXPECT_NE (s[5999], s[6000]);
    const auto heldAcross = s[6000];
    // This block covers samples 8192 to 16383 of the ramp. The hold begun at 6000 is still in
    // force at its start, and the next begins at 12000, index 3808 here.
    h.run (8192, [] (int k) { return (float) (k + 8192) / 20000.0f; });
    EXPECT_EQ (h.mod->getSamples()[0], heldAcross);
    EXPECT_NEAR (h.mod->getSamples()[12000 - 8192], 12000.0f / 20000.0f, 1e-6f);

    // With a step chosen, a time of 10 does not set the speed: both coefficients are those of 24
    // samples, or 0.5 ms, where 10 ms would be 480 samples.
    h.mod->speedParam.setPlainValue (10.0f);
    h.run (16, [] (int) { return 0.5f; });
    EXPECT_NEAR (h.mod->attackCoefficient, 0.040811f, 1e-6f);
    EXPECT_NEAR (h.mod->releaseCoefficient, 0.040811f, 1e-6f);
}

TEST (AudioMod, OutputRangeSourceAndTargets)
{
    Follower f;
    f.mod->depthParam.setPlainValue (50.0f);
    // One period is 480 samples, so 4800 samples reach both peaks ten times. The reported range
    // includes the depth: 0.8 x 0.5 = 0.4.
    const auto sine = [] (int k) { return 0.8f * std::sin (juce::MathConstants<float>::twoPi * (float) k / 480.0f); };
    f.run (4800, sine);
    EXPECT_NEAR (f.mod->outputLow.load(), -0.4f, 1e-3f);
    EXPECT_NEAR (f.mod->outputHigh.load(), 0.4f, 1e-3f);
    f.mod->rangeParam.setPlainValue (0.0f);
    f.run (4800, sine);
    EXPECT_NEAR (f.mod->outputLow.load(), 0.0f, 1e-3f);
    EXPECT_NEAR (f.mod->outputHigh.load(), 0.4f, 1e-3f);
    f.mod->rangeParam.setPlainValue (1.0f);

    // Source index 5 with two choices selects the last; its channel 2 on a 2-channel block reads channel 1.
    juce::Array<AudioSourceChoice> choices;
    choices.add ({ "input", "Input", 0 });
    choices.add ({ "sidechain", "Sidechain", 2 });
    f.mod->setAudioSourceChoices (choices);
    f.mod->setSourceIndex (5);
    EXPECT_EQ (f.mod->getSourceIndex(), 1);
    juce::AudioBuffer<float> stereo (2, 8);
    stereo.clear();
    for (int k = 0; k < 8; ++k)
        stereo.setSample (1, k, 0.5f);
    f.mod->processAudioBlock (stereo, 48000.0, 120.0);
    EXPECT_EQ (f.mod->getSamples()[3], 0.5f);

    // A value object without the flag is left alone.
    MidiParam plain ("Plain", juce::NormalisableRange<float> (0.0f, 1.0f));
    plain.getValueObject()->prepareAudioModBuffer (AudioMod::maxSamples);
    f.mod->addLink (&plain, 1.0f);
    f.mod->processAudioBlock (stereo, 48000.0, 120.0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (plain.getValueObject()->getAudioModBuffer()[k], 0.0f);

    // A longer block: the first 8192 samples are handled, nothing is written past them.
    juce::AudioBuffer<float> longBlock (1, 10000);
    for (int k = 0; k < 10000; ++k)
        longBlock.setSample (0, k, 0.25f);
    f.mod->setSourceIndex (0);
    // Earlier blocks have added to this buffer, so it is prepared again: 0.25 x depth 0.5 x amount
    // 1 then leaves exactly 0.125 at the last handled sample.
    f.target.getValueObject()->prepareAudioModBuffer (8192);
    EXPECT_EQ (countAllocations ([&] { f.mod->processAudioBlock (longBlock, 48000.0, 120.0); }), 0u);
    EXPECT_EQ (f.written()[8191], 0.125f);
    EXPECT_EQ (f.target.getValueObject()->audioModCapacity, 8192);
    // plain was declared after f and is destroyed first, so its link, the second one, is removed
    // while it still exists.
    f.mod->removeLink (1);
}

TEST (AudioMod, SavesAllItsSettingsAndKeepsThemForOlderFiles)
{
    AudioMod mod;
    mod.depthParam.setPlainValue (70.0f);
    mod.rangeParam.setPlainValue (0.0f);
    mod.syncParam.setPlainValue (1.0f);
    mod.skewParam.setPlainValue (-40.0f);
    mod.shapeParamAudio.setPlainValue (30.0f);
    mod.speedParam.setPlainValue (5.0f);
    mod.stepParam.setPlainValue (0.0625f);
    mod.logModeParam.setPlainValue (1.0f);
    juce::Array<AudioSourceChoice> choices;
    choices.add ({ "input", "Input", 0 });
    choices.add ({ "sidechain", "Sidechain", 2 });
    mod.setAudioSourceChoices (choices);
    mod.setSourceIndex (1);

    juce::ValueTree tree ("mod");
    mod.saveToTree (tree);
    AudioMod loaded;
    loaded.setAudioSourceChoices (choices);
    loaded.loadFromTree (tree);
    const std::pair<MidiParam*, MidiParam*> pairs[] = {
        { &mod.depthParam, &loaded.depthParam }, { &mod.rangeParam, &loaded.rangeParam },
        { &mod.syncParam, &loaded.syncParam },   { &mod.skewParam, &loaded.skewParam },
        { &mod.shapeParamAudio, &loaded.shapeParamAudio }, { &mod.speedParam, &loaded.speedParam },
        { &mod.stepParam, &loaded.stepParam },   { &mod.logModeParam, &loaded.logModeParam },
    };
    for (auto [a, b] : pairs)
        EXPECT_NEAR (b->getPlainValue(), a->getPlainValue(), 1e-4f) << a->getName (64);
    EXPECT_EQ (loaded.getSourceIndex(), 1);

    // A tree holding just three base parameters. Loading it takes the depth from the tree, while
    // skew 20 and time 3, which it lacks, keep the values set beforehand.
    juce::ValueTree older ("mod");
    for (auto* p : { &mod.depthParam, &mod.rangeParam, &mod.syncParam })
        p->saveState (older);
    AudioMod kept;
    kept.skewParam.setPlainValue (20.0f);
    kept.speedParam.setPlainValue (3.0f);
    kept.loadFromTree (older);
    EXPECT_NEAR (kept.depthParam.getPlainValue(), 70.0f, 1e-4f);
    EXPECT_NEAR (kept.skewParam.getPlainValue(), 20.0f, 1e-4f);
    EXPECT_NEAR (kept.speedParam.getPlainValue(), 3.0f, 1e-4f);
    EXPECT_EQ (kept.logModeParam.getPlainValue(), 0.0f);
}

// The editing side replaces the source choices (a processor's buses changed) while blocks run: a block reads
// only the published channel of the chosen source, never the array being replaced. Under the address sanitizer
// a read of the replaced array is a read of freed memory. Each block follows the source chosen at its start.
TEST (AudioMod, ChoicesReplacedWhileBlocksRunAreNeverReadHalfWay)
{
    Follower f;
    juce::Array<AudioSourceChoice> two;
    two.add ({ "a", "A", 0 });
    two.add ({ "b", "B", 1 });
    f.mod->setAudioSourceChoices (two);
    f.mod->setSourceIndex (1);

    std::atomic<bool> done{ false };
    std::thread editor ([&f, &done]
                        {
                            for (int i = 0; i < 4000; ++i)
                            {
                                // Both list sizes put entry c on channel c % 2, so the selected
                                // entry 1 is on channel 1 before and after each swap and the
                                // expected output stays constant.
                                juce::Array<AudioSourceChoice> choices;
                                for (int c = 0; c < (i % 2 == 0 ? 8 : 2); ++c)
                                    choices.add ({ "c" + juce::String (c), "C", c % 2 });
                                f.mod->setAudioSourceChoices (choices);
                            }
                            done = true;
                        });
    juce::AudioBuffer<float> block (2, 64);
    // This thread plays the audio side. It goes on until the editor has finished, and for at least
    // 100 blocks in case the editor ends early.
    for (int blocks = 0; ! done.load() || blocks < 100; ++blocks)
    {
        block.clear();
        juce::FloatVectorOperations::fill (block.getWritePointer (1), 0.5f, 64);
        f.target.getValueObject()->prepareAudioModBuffer (64);
        f.mod->processAudioBlock (block, 48000.0, 120.0);
        ASSERT_NEAR (f.written()[63], 0.5f, 1e-6f) << blocks; // the source on channel 1 throughout
    }
    editor.join();
}
