/*
 * Checks the crusher's sample arithmetic, its parameter and modulation wiring, its saved state and
 * its editor colouring. The shared fixture pins the sample rate and transport, quiets the noise
 * and prepares one processor. Exact sample checks then go through hook, which calls processHook
 * directly, while the allocation test drives the full processBlock. Process-wide state, namely the
 * shared sample rate and the style sheet seed, is put back afterwards so that one test does not
 * colour the next.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/BitCrusherProcessor.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"
#include "support/AllocationCounter.h"
#include "support/TransportForTests.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <vector>

using namespace colourtest;
using B = BitCrusherProcessor;

namespace
{
// Pumps the JUCE message loop for the given time, so callbacks queued by construction or by
// parameter changes can run before a test goes on.
void runMessages (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Returns the amounts in link order, leaving out links without a target. Targets are matched by
// value object rather than by MidiParam address, because several params can stand on one value
// object, as ParameterIdentity shows. A target linked twice gives two entries.
std::vector<float> linkAmountsTo (AutoMod& lfo, const MidiParam& target)
{
    std::vector<float> amounts;
    for (int i = 0; i < lfo.getNumLinks(); ++i)
        if (auto* t = lfo.getLink (i).target.get(); t != nullptr && t->getValueObject() == target.getValueObject())
            amounts.push_back (lfo.getLink (i).amount);
    return amounts;
}

// Reads at most 1000 values. The vector is first sized to give read a buffer, then cut to the
// count it returns, so an empty queue yields an empty vector.
std::vector<float> drain (LockFreeQueue& queue)
{
    std::vector<float> values (1000);
    values.resize ((size_t) queue.read (values.data(), (int) values.size()));
    return values;
}

// 48 kHz prepared and shared rate, 120 bpm 4/4; noise off and "Spread" at 100 % unless a case says otherwise.
struct BitCrusher : ServiceOff
{
    // The shared rate is saved before it is overwritten and set before prepare, so the processor
    // is prepared with 48 kHz already in place. Noise and spread are overridden because a new
    // processor starts with -60 and 150, which would disturb exact sample comparisons.
    BitCrusher()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
        runMessages();
        crusher.param (B::noiseIndex).setPlainValue (-100.0f);
        crusher.param (B::spreadIndex).setPlainValue (100.0f);
        prepare (crusher);
    }
    ~BitCrusher() override { shared->sampleRate.store (savedRate); }

    // The hook alone, without the base's gain and dry/wet stages.
    juce::AudioBuffer<float> hook (const std::vector<float>& left, const std::vector<float>& right)
    {
        const auto n = (int) left.size();
        juce::AudioBuffer<float> buffer (right.empty() ? 1 : 2, n);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, left[(size_t) i]);
            if (! right.empty())
                buffer.setSample (1, i, right[(size_t) i]);
        }
        juce::MidiBuffer midi;
        crusher.processHook (buffer, midi);
        return buffer;
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    float savedRate = 0.0f;
    // Declared last, so it is destroyed first, while the shared data and the play head still
    // exist.
    B crusher;
};
} // namespace

TEST_F (BitCrusher, NewProcessor)
{
    B fresh;
    EXPECT_EQ (fresh.getName(), "BitCrusher");
    EXPECT_EQ (fresh.effectTypeId, 17);
    EXPECT_EQ (fresh.getTailLengthSeconds(), 1.0);

    const struct
    {
        int index;
        float value;
    } initial[] = { { B::enabledIndex, 1.0f }, { B::mixIndex, 100.0f }, { B::noiseIndex, -60.0f },
                    { B::bitsIndex, 2.0f },    { B::rateReductionIndex, 1.0f }, { B::noiseModeIndex, 1.0f },
                    { B::spreadIndex, 150.0f } };
    for (const auto& row : initial)
        EXPECT_NEAR (fresh.param (row.index).getPlainValue(), row.value, 1e-3f) << row.index;
    EXPECT_EQ (fresh.param (B::rateReductionIndex).getParamName(), "Rate Redux");

    // The built-in LFO is expected to hold two links to the same filter frequency parameter, in
    // the order 1.0 then 0.5.
    auto lfo = fresh.getModulatorHost().getModulators()[0];
    ASSERT_NE (dynamic_cast<WaveGenMod*> (lfo.get()), nullptr);
    EXPECT_TRUE (lfo->isBuiltIn);
    EXPECT_EQ (lfo->ownerParam.get(), &fresh.param (B::filterFreqIndex));
    EXPECT_EQ (linkAmountsTo (*lfo, fresh.param (B::filterFreqIndex)), (std::vector<float>{ 1.0f, 0.5f }));
    EXPECT_EQ (fresh.getLfo().get(), lfo.get());

    EXPECT_FALSE (fresh.filter.autoLoadDefaultPreset);
    EXPECT_FALSE (fresh.widener.autoLoadDefaultPreset);
    EXPECT_TRUE (fresh.widener.usesBaseMix);
}

TEST_F (BitCrusher, ParameterIdentity)
{
    auto* wave = dynamic_cast<WaveGenMod*> (crusher.getLfo().get());
    ASSERT_NE (wave, nullptr);
    auto& f = crusher.filter;
    // One row per parameter in index order: the loop runs to numParameters and indexes rows
    // directly, so a new parameter needs its row at the matching position. A non-null third column
    // demands the very same value object, which is stricter than equal values: a change through
    // either param is then a change to both.
    const struct
    {
        const char* host;
        const char* shown;
        ParameterValueObject* shared; // null: the crusher's own
    } rows[] = { { "intPlugEnabled", "On", crusher.getEnabledParam().getValueObject() },
                 { "Mix", "Mix", crusher.getMixParam().getValueObject() },
                 { "Noise", "Noise", nullptr },
                 { "Bits", "Bits", nullptr },
                 { "Rate Reduction", "Rate Redux", nullptr },
                 { "Noise Mode", "Noise Mode", nullptr },
                 { "Spread", "Spread", nullptr },
                 { "Filter intPlugEnabled", "Filter On", f.param (0).getValueObject() },
                 { "Filter Mix", "Filter Mix", f.param (1).getValueObject() },
                 { "Filter Freq", "Filter Freq", f.param (2).getValueObject() },
                 { "Filter Res", "Filter Res", f.param (3).getValueObject() },
                 { "Filter Drive", "Filter Drive", f.param (4).getValueObject() },
                 { "Filter Slope", "Filter Slope", f.param (5).getValueObject() },
                 { "Filter Mode", "Freq", wave->freqParam.getValueObject() },
                 { "Filter LFO Freq", "Amp", wave->ampParam.getValueObject() },
                 { "Filter LFO Amp", "Skew", wave->skewParam.getValueObject() },
                 { "Filter LFO Warp", "Phase", wave->phaseParam.getValueObject() },
                 { "Filter LFO Phase", "Filter LFO Phase", f.param (10).getValueObject() } };

    ASSERT_EQ (crusher.params.size(), B::numParameters);
    for (int i = 0; i < B::numParameters; ++i)
    {
        SCOPED_TRACE (i);
        auto& p = crusher.param (i);
        EXPECT_EQ (p.getName (100), rows[i].host);
        EXPECT_EQ (p.getParamName(), rows[i].shown);
        if (rows[i].shared != nullptr)
            EXPECT_EQ (p.getValueObject(), rows[i].shared);
        EXPECT_EQ (crusher.getGroupName (i), i >= 8 && i <= 16 ? "Filter" : "");
    }
}

TEST_F (BitCrusher, CrushingCutsTowardZeroToTheBitStep)
{
    // The step is 2^-bits and the fraction is cut towards zero. At 2 bits 0.7 * 4 = 2.8 becomes 2,
    // giving 0.5, and -0.3 * 4 = -1.2 becomes -1, giving -0.25 where rounding down would give
    // -0.5. At 5 bits 0.3 * 32 = 9.6 becomes 9, giving 0.28125.
    const struct
    {
        float bits, in, out;
    } cases[] = { { 2.0f, 0.3f, 0.25f }, { 2.0f, -0.3f, -0.25f }, { 2.0f, 0.7f, 0.5f }, { 5.0f, 0.3f, 0.28125f } };
    for (const auto& c : cases)
    {
        auto x = c.in;
        B::crush (&x, 1, c.bits, 1);
        EXPECT_FLOAT_EQ (x, c.out) << c.bits << " " << c.in;
    }

    // Through the processor: Bits 2 on both channels.
    const auto out = hook ({ 0.3f, -0.3f, 0.7f }, { 0.3f, -0.3f, 0.7f });
    // Reuses the first three rows of cases, so those must stay at 2 bits and in the order of the
    // input above.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (out.getSample (c, i), cases[i].out, 1e-6f);
}

TEST_F (BitCrusher, HoldGroupsRestartWithEveryBlock)
{
    crusher.param (B::bitsIndex).setPlainValue (32.0f); // no audible cut: whole floats stay as they are
    crusher.param (B::rateReductionIndex).setPlainValue (4.0f);
    // Multiples of 1/16 are distinct, so a wrong source index shows up.
    std::vector<float> x (10);
    for (int i = 0; i < 10; ++i)
        x[(size_t) i] = 0.0625f * (float) (i + 1);

    for (int block = 0; block < 2; ++block)
    {
        const auto out = hook (x, x);
        // With a hold of 4, ten samples end in a group of only two. The second block expects the
        // same pattern, starting again from its own sample 0 instead of finishing that short
        // group.
        const int source[] = { 0, 0, 0, 0, 4, 4, 4, 4, 8, 8 };
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 10; ++i)
                EXPECT_NEAR (out.getSample (c, i), x[(size_t) source[i]], 1e-6f) << block << " " << c << " " << i;
    }
}

TEST_F (BitCrusher, SpreadNarrowsToTheMidOrDrivesTheWidener)
{
    crusher.param (B::bitsIndex).setPlainValue (32.0f);
    crusher.param (B::spreadIndex).setPlainValue (0.0f);
    // At spread 0 both channels carry the average, for example (0.5 + 0.25) / 2 = 0.375 for the
    // first sample.
    const std::vector<float> left{ 0.5f, -0.25f, 0.125f, 0.0f }, right{ 0.25f, 0.25f, -0.375f, 0.75f };
    const auto out = hook (left, right);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ (out.getSample (c, i), (left[(size_t) i] + right[(size_t) i]) / 2.0f) << c << " " << i;

    crusher.param (B::spreadIndex).setPlainValue (150.0f);
    // The output is dropped; the block is run so that the widener's normalised mix and width are
    // read after processing at the new spread.
    hook (left, right);
    EXPECT_FLOAT_EQ (crusher.widener.params[WiveloProcessor::mixIndex]->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (crusher.widener.params[WiveloProcessor::widthIndex]->getValue(), 0.5f);
}

TEST_F (BitCrusher, TheScopeTakesEveryTenthSampleAcrossBlocks)
{
    crusher.param (B::bitsIndex).setPlainValue (32.0f);
    // Empties the queues first, so that later reads hold only what this test's blocks push.
    for (auto& queue : crusher.scopeQueues)
        drain (*queue);
    // The expected indices below hold only when counting starts from phase 0.
    ASSERT_EQ (crusher.scopePhase, 0);

    std::vector<float> left (25), right (25);
    for (int i = 0; i < 25; ++i)
    {
        // The right channel is the left negated, so swapped queues would fail.
        left[(size_t) i] = 0.0078125f * (float) (i + 1);
        right[(size_t) i] = -left[(size_t) i];
    }
    const int expected[2][2] = { { 0, 10 }, { 5, 15 } };
    // The phase carries over between blocks: 25 samples leave 25 mod 10 = 5, so the next block's
    // first pick is at index 5, and 5 + 25 = 30 brings the phase back to 0.
    const int phaseAfter[] = { 5, 0 };
    for (int block = 0; block < 2; ++block)
    {
        hook (left, right);
        const auto q0 = drain (*crusher.scopeQueues[0]);
        const auto q1 = drain (*crusher.scopeQueues[1]);
        ASSERT_EQ (q0.size(), 2u);
        ASSERT_EQ (q1.size(), 2u);
        for (int t = 0; t < 2; ++t)
        {
            EXPECT_NEAR (q0[(size_t) t], left[(size_t) expected[block][t]], 1e-6f);
            EXPECT_NEAR (q1[(size_t) t], right[(size_t) expected[block][t]], 1e-6f);
        }
        EXPECT_EQ (crusher.scopePhase, phaseAfter[block]);
    }
}

TEST_F (BitCrusher, AMonoBlockAfterStereoBlocksIsTheCrushedInput)
{
    std::vector<float> loud (64, 0.9f), quiet (64);
    for (int i = 0; i < 64; ++i)
        quiet[(size_t) i] = 0.3f * std::sin (0.2f * (float) i);
    // Loud blocks of opposite sign come first, so anything left over from the stereo channels
    // would stand out against the quiet mono signal.
    for (int b = 0; b < 3; ++b)
        hook (loud, std::vector<float> (64, -0.9f));

    const auto out = hook (quiet, {});
    for (int i = 0; i < 64; ++i)
    {
        auto expected = quiet[(size_t) i];
        B::crush (&expected, 1, 2.0f, 1);
        EXPECT_NEAR (out.getSample (0, i), expected, 1e-6f) << i;
    }
}

TEST_F (BitCrusher, SaveAndLoadNeitherStacksLinksNorChangesTheTree)
{
    // Turns a plugin's saved state back into a ValueTree, so states are compared by structure and
    // properties instead of raw bytes.
    auto treeOf = [] (InternalPlugin& p) {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    };

    crusher.param (B::bitsIndex).setPlainValue (8.0f);
    B first, second, third;
    B* chain[] = { &crusher, &first, &second, &third };
    runMessages();
    // Each processor loads the state of the one before it, so a load that added links instead of
    // replacing them would grow the list, for example to 1.0, 0.5, 1.0, 0.5.
    for (int i = 1; i < 4; ++i)
    {
        copyState (*chain[i - 1], *chain[i]);
        auto lfo = chain[i]->getLfo();
        EXPECT_EQ (linkAmountsTo (*lfo, chain[i]->param (B::filterFreqIndex)), (std::vector<float>{ 1.0f, 0.5f })) << i;
        EXPECT_EQ (chain[i]->param (B::bitsIndex).getNormalisableRange().end, 24.0f);
        EXPECT_EQ (chain[i]->param (B::bitsIndex).getNormalisableRange().start, 2.0f);
        EXPECT_NEAR (chain[i]->param (B::bitsIndex).getPlainValue(), 8.0f, 1e-3f);
    }
    EXPECT_TRUE (treeOf (first).isEquivalentTo (treeOf (second)));
    EXPECT_TRUE (treeOf (second).isEquivalentTo (treeOf (third)));
}

TEST_F (BitCrusher, GaussianNoiseHasUnitDeviation)
{
    // With 100000 values the mean's standard error is about 0.003 and the deviation's about 0.002,
    // which the 0.01 tolerances leave room for. A much smaller sample would need wider ones.
    std::vector<float> values (100000);
    crusher.fillGaussian (0, values.data(), (int) values.size());
    double sum = 0.0, squares = 0.0;
    for (auto v : values)
        sum += v;
    const auto mean = sum / (double) values.size();
    for (auto v : values)
        squares += (v - mean) * (v - mean);
    EXPECT_NEAR (mean, 0.0, 0.01);
    EXPECT_NEAR (std::sqrt (squares / (double) values.size()), 1.0, 0.01);
}

TEST_F (BitCrusher, ProcessingAllocatesNothing)
{
    crusher.param (B::noiseIndex).setPlainValue (-30.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto signal = noise();
    std::size_t allocations = 0;
    bool finite = true;
    for (int b = 0; b < 40; ++b)
    {
        // Raises the spread midway, well after the warm-up, so the cost of switching to widening
        // is counted too.
        if (b == 20)
            crusher.param (B::spreadIndex).setPlainValue (180.0f);
        runMessages (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, signal (c, b * 512 + i));
        // Only processBlock is inside the count; the message loop, the parameter change and the
        // buffer fill stay outside. The first four blocks are run but not added, as warm-up.
        const auto counted = ql::test::countAllocations ([&] { crusher.processBlock (buffer, midi); });
        if (b >= 4)
            allocations += counted;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (finite);
}

TEST_F (BitCrusher, TheEditorSeedsTealTowardsViolet)
{
    MySharedData::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    // Starts from the default seed, so the palette check after createEditor sees the change that
    // opening the editor makes.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());

    std::unique_ptr<juce::AudioProcessorEditor> editor (crusher.createEditor());
    EXPECT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    // The order matters: the blend goes 80 % of the way from teal to violet, and only then is its
    // brightness replaced by 0.1.
    EXPECT_EQ (sheet->getPalette().seed, juce::Colours::teal.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    // The editor is destroyed before the seed is restored, because the default look and feel
    // outlives this test.
    editor.reset();
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}
