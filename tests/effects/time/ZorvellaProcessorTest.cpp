/*
 * Checks an effect made of a 31-band equaliser, an 8 kHz low-pass that can be switched and an
 * optional limiter, next to a compressor whose settings are saved but do not alter the sound.
 * Audio is compared block by block with a reference chain, which must be fed the fade-in blocks
 * too so that both chains hold the same filter state. The remaining tests cover the limiter curve,
 * the links between outer and inner parameters, saved state and the colours that opening the
 * editor sets.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/ZorvellaProcessor.h"
#include "framework/MySharedData.h"
#include "support/ProcessorTestHelpers.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <array>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace zorvella_processor_test
{

using namespace colourtest;
using P = ZorvellaProcessor;

namespace
{
// The equaliser with Zorvella's settings, followed by the 8 kHz low-pass, block by block.
struct Reference
{
    Reference()
    {
        eq.autoLoadDefaultPreset = false;
        prepare (eq);
        for (auto& f : lowPass)
            f.setCoefficients (juce::IIRCoefficients::makeLowPass (48000.0, 8000.0));
    }

    // Works in place. The equaliser runs on every call, while the low-pass is skipped when filter
    // is false: its state is then held, not cleared, and the next filtered block goes on from it.
    void process (juce::AudioBuffer<float>& block, bool filter)
    {
        juce::MidiBuffer midi;
        eq.processBlock (block, midi);
        if (filter)
            for (int c = 0; c < 2; ++c)
                lowPass[(size_t) c].processSamples (block.getWritePointer (c), block.getNumSamples());
    }

    GraphicEQProcessor eq { 31 };
    std::array<juce::IIRFilter, 2> lowPass;
};

// Every processor's first 50 ms fade in from the unprocessed input (2400 samples at 48 kHz).
constexpr int fadeInBlocks = 5;

float limiterStage (float x)
{
    auto y = P::normalisedTanh (x);
    P::softClip (&y, 1);
    return y;
}
} // namespace

TEST (ZorvellaLimiter, TanhThenTheClampedCubic)
{
    // The rows fit tanh (x) / tanh (1) followed by 1.5 y - 0.5 y^3. For 2.0 that is 1.2658, then
    // 1.8987 - 1.0141 = 0.8846. The curve reaches 1 at an input of 1 and falls towards 0.8377 for
    // large ones, so a louder input can give a smaller output.
    const std::pair<float, float> rows[] = { { 0.1f, 0.1952f }, { 0.5f, 0.7985f }, { 1.0f, 1.0f },
                                             { 2.0f, 0.8846f }, { 100.0f, 0.8377f } };
    for (const auto& [x, y] : rows)
    {
        EXPECT_NEAR (limiterStage (x), y, 5e-5f) << x;
        EXPECT_NEAR (limiterStage (-x), -y, 5e-5f) << x;
    }
    EXPECT_EQ (limiterStage (0.0f), 0.0f);

    // The clamp follows the cubic: an input that the cubic alone takes beyond 1 stays at 1.
    float samples[] = { 1.2f, -1.2f, 3.0f };
    // Clips in place: 1.2 gives 1.8 - 0.864 = 0.936. For 3.0 the cubic gives 4.5 - 13.5 = -9,
    // which the clamp limits to -1, so the sign is opposite to the input's.
    P::softClip (samples, 3);
    EXPECT_NEAR (samples[0], 0.936f, 1e-5f);
    EXPECT_NEAR (samples[1], -0.936f, 1e-5f);
    EXPECT_EQ (samples[2], -1.0f);
}

TEST_F (ServiceOff, ANewZorvellaHasThirtySixParametersAndStartsOff)
{
    P zorvella;
    EXPECT_EQ (zorvella.getName(), "Zorvella");
    EXPECT_EQ (zorvella.effectTypeId, 41);
    ASSERT_EQ (zorvella.params.size(), 36);
    EXPECT_EQ (zorvella.getEnabledParam().getPlainValue(), 0.0f);
    EXPECT_EQ (zorvella.params[P::useLimiterIndex]->getParamName(), "Limit");
    EXPECT_EQ (zorvella.params[P::useLimiterIndex]->getPlainValue(), 0.0f);
    EXPECT_EQ (zorvella.params[P::filterMixIndex]->getParamName(), "Filter");
    EXPECT_EQ (zorvella.params[P::filterMixIndex]->getPlainValue(), 1.0f);
    EXPECT_EQ (zorvella.params[P::filterMixIndex]->getDefaultValue(), 1.0f);
    // In the equaliser's own list Q is at index 1 and the bands start at 2, while the outer list
    // uses qIndex and firstBandIndex. A change to either layout must keep these pairs matched.
    EXPECT_EQ (zorvella.params[P::qIndex]->getValueObject(), zorvella.graphicEq.params[1]->getValueObject());
    for (int band = 0; band < 31; ++band)
        EXPECT_EQ (zorvella.params[P::firstBandIndex + band]->getValueObject(),
                   zorvella.graphicEq.params[2 + band]->getValueObject()) << band;

    // A new effect has already given its inner compressor these four settings; the state test
    // below expects the same four after loading.
    auto plain = [&] (int i) { return zorvella.compressor.params[i]->getPlainValue(); };
    EXPECT_NEAR (plain (CompressorProcessor::attackIndex), 0.25f, 1e-4f);
    EXPECT_EQ (plain (CompressorProcessor::autoReleaseIndex), 1.0f);
    EXPECT_NEAR (plain (CompressorProcessor::softClipIndex), 1.0f, 1e-4f);
    EXPECT_EQ (plain (CompressorProcessor::autoMakeupIndex), 1.0f);
}

TEST_F (ServiceOff, OutputIsTheEqualiserThroughTheEightKilohertzLowPass)
{
    P zorvella;
    zorvella.getEnabledParam().setPlainValue (1.0f);
    zorvella.params[P::firstBandIndex + 20]->setPlainValue (6.0f);
    prepare (zorvella);
    Reference reference;
    reference.eq.params[2 + 20]->setPlainValue (6.0f);

    const auto input = noise();
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, input (c, b * 512 + i));
        juce::AudioBuffer<float> expected (block);
        zorvella.processBlock (block, midi);
        reference.process (expected, true);
        // Blocks 0 to 4 hold 2560 samples, more than the 2400 of the fade-in. The reference has
        // already processed them, which keeps its filter history in step.
        if (b < fadeInBlocks)
            continue;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (block.getSample (c, i), expected.getSample (c, i), 1e-6f) << b << " " << c << " " << i;
    }
}

TEST_F (ServiceOff, TheLowPassGoesOnFromWhereItStoppedAndTheCompressorChangesNothing)
{
    P zorvella, other;
    for (auto* z : { &zorvella, &other })
    {
        z->getEnabledParam().setPlainValue (1.0f);
        prepare (*z);
    }
    // These settings would change the signal strongly if the compressor were in its path, so the
    // two instances are compared for exact equality below.
    other.compressor.params[CompressorProcessor::thresholdIndex]->setPlainValue (-50.0f);
    other.compressor.params[CompressorProcessor::ratioIndex]->setPlainValue (0.1f);
    other.compressor.params[CompressorProcessor::preGainIndex]->setPlainValue (12.0f);
    Reference reference;

    const auto input = noise (0.8f);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 30; ++b)
    {
        // The low-pass is on for blocks 0 to 4, off for 5 to 14 and on again from 15. Block 15
        // matches the reference only if the filter resumes with the state left after block 4
        // instead of starting from zero.
        const auto on = b < 5 || b >= 15;
        zorvella.params[P::filterMixIndex]->setPlainValue (on ? 1.0f : 0.0f);
        other.params[P::filterMixIndex]->setPlainValue (on ? 1.0f : 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, input (c, b * 512 + i));
        juce::AudioBuffer<float> expected (block), second (block);
        zorvella.processBlock (block, midi);
        other.processBlock (second, midi);
        reference.process (expected, on);
        if (b < fadeInBlocks)
            continue;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_NEAR (block.getSample (c, i), expected.getSample (c, i), 1e-6f) << b << " " << c << " " << i;
                ASSERT_EQ (block.getSample (c, i), second.getSample (c, i)) << b << " " << c << " " << i;
            }
    }
}

TEST_F (ServiceOff, AOneChannelBlockReadsAndWritesOnlyChannelZero)
{
    P mono, stereo;
    for (auto* z : { &mono, &stereo })
    {
        z->getEnabledParam().setPlainValue (1.0f);
        z->params[P::useLimiterIndex]->setPlainValue (1.0f);
        prepare (*z);
    }
    const auto input = noise (1.5f);
    const auto one = render (mono, input, 12, 1);
    // The lambda ignores the channel number, so both stereo channels get the signal of the
    // one-channel run, and channel 0 must come out the same.
    const auto two = render (stereo, [&] (int, int i) { return input (0, i); }, 12, 2);
    EXPECT_TRUE (sameChannel (one, 0, two, 0));
}

TEST_F (ServiceOff, SaveAndLoadKeepTheCompressorsOwnSettings)
{
    P zorvella;
    zorvella.compressor.params[CompressorProcessor::thresholdIndex]->setPlainValue (-33.0f);
    zorvella.params[P::firstBandIndex + 3]->setPlainValue (-4.0f);
    zorvella.params[P::useLimiterIndex]->setPlainValue (1.0f);

    P restored;
    // This differs from the 0.25 in the saved state, so the check below shows that loading
    // replaces the compressor's settings and does not just leave them alone.
    restored.compressor.params[CompressorProcessor::attackIndex]->setPlainValue (100.0f);
    copyState (zorvella, restored);

    auto plain = [&] (int i) { return restored.compressor.params[i]->getPlainValue(); };
    EXPECT_NEAR (plain (CompressorProcessor::thresholdIndex), -33.0f, 1e-3f);
    EXPECT_NEAR (plain (CompressorProcessor::attackIndex), 0.25f, 1e-4f);
    EXPECT_EQ (plain (CompressorProcessor::autoReleaseIndex), 1.0f);
    EXPECT_NEAR (plain (CompressorProcessor::softClipIndex), 1.0f, 1e-4f);
    EXPECT_EQ (plain (CompressorProcessor::autoMakeupIndex), 1.0f);
    EXPECT_NEAR (restored.graphicEq.params[2 + 3]->getPlainValue(), -4.0f, 1e-3f);
    EXPECT_EQ (restored.params[P::useLimiterIndex]->getPlainValue(), 1.0f);

    // A state without the compressor's child leaves the compressor as it is.
    juce::ValueTree tree ("session");
    zorvella.saveStateExtras (tree);
    EXPECT_TRUE (tree.getChildWithName ("compressor").isValid());
    tree.removeChild (tree.getChildWithName ("compressor"), nullptr);
    P older;
    older.loadStateExtras (tree);
    // Loading may continue on the message thread and on the compressor's load thread, so both get
    // time to finish before the values are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    older.compressor.getLoadSaveThread().waitForThreadToExit (10000);
    EXPECT_NEAR (older.compressor.params[CompressorProcessor::thresholdIndex]->getPlainValue(),
                 P().compressor.params[CompressorProcessor::thresholdIndex]->getPlainValue(), 1e-4f);
}

TEST_F (ServiceOff, TheEditorSeedsRedAndOverridesFivePaletteEntries)
{
    MySharedData::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);

    P zorvella;
    std::unique_ptr<juce::AudioProcessorEditor> editor (zorvella.createEditor());
    ASSERT_NE (editor, nullptr);

    // A second sheet with the same seed supplies the expected colours for the 30 ids that are not
    // overridden, out of the 35 compared.
    StyleSheet reference;
    reference.setSeedColour (juce::Colours::red.withBrightness (0.1f));
    const auto red = juce::Colours::red.withRotatedHue (-0.12f).withSaturation (0.6f);
    for (int id = 10000; id <= 10034; ++id)
    {
        juce::Colour expected = reference.findColour (id);
        if (id == 10000)
            expected = red.withBrightness (0.0f);
        else if (id == 10001)
            expected = red.withBrightness (0.2f);
        else if (id == 10020)
            expected = red.withBrightness (0.4f);
        else if (id == 10002)
            expected = juce::Colours::orangered.withRotatedHue (-0.12f).withSaturation (0.8f).withBrightness (0.4f);
        else if (id == 10005)
            expected = juce::Colours::aliceblue;
        EXPECT_EQ (sheet->findColour (id), expected) << id;
    }
    EXPECT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    // The editor goes first, while its processor still exists. The sheet is the default look and
    // feel of the whole process, so its seed is then put back for the tests that follow.
    editor.reset();
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}
} // namespace zorvella_processor_test
