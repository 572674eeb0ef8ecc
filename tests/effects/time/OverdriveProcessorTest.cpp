/*
 * Tests an overdrive that chains a fatten curve, harmonic generators, an equaliser and a
 * compressor, the last two being whole processors embedded in it. Expected levels come from
 * formulas or from the lone generator, and the chain is rendered offline and measured against
 * them. A new processor is switched off, so a test that wants the effect has to enable it, which
 * the Overdrive fixture does in its constructor.
 */
#include "ColourEffectsTestSupport.h"

#include <complex>

#include "effects/time/OverdriveProcessor.h"
#include "effects/time/OversamplingWrapper.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TestProcessor.h"
#include "framework/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

using namespace colourtest;
using P = OverdriveProcessor;

namespace
{
// For tests that need the effect running. Values set before prepare() are in force from the first
// block; those set afterwards have to ramp in.
struct Overdrive : ServiceOff
{
    Overdrive() { mulgrave.getEnabledParam().setPlainValue (1.0f); }
    void set (int index, float plain) { mulgrave.params[index]->setPlainValue (plain); }

    P mulgrave;
};

// The level in dB of a tone in channel 0 over the second half of the output.
double toneDb (const juce::AudioBuffer<float>& out, double hz)
{
    const auto start = out.getNumSamples() / 2;
    const auto* samples = out.getReadPointer (0) + start;
    // The rate is fixed at 48 kHz, so audio rendered at another rate would be measured at the
    // wrong frequency.
    return 20.0 * std::log10 (ql::test::measureTone (samples, out.getNumSamples() - start, hz, 48000.0).magnitude);
}
} // namespace

TEST_F (ServiceOff, ANewMulgraveIsOffAndLeavesTheAudioAsAPlainProcessorDoes)
{
    P mulgrave;
    EXPECT_EQ (mulgrave.getName(), "Mulgrave");
    EXPECT_EQ (mulgrave.effectTypeId, 18);
    ASSERT_EQ (mulgrave.params.size(), P::numParameters);
    EXPECT_EQ (mulgrave.getEnabledParam().getPlainValue(), 0.0f);
    EXPECT_EQ (mulgrave.params[P::enabledIndex]->getPlainValue(), 0.0f);
    EXPECT_EQ (mulgrave.params[P::enabledIndex]->getLearnId(), "intPlugEnabled");

    const char* shown[] = { "On", "Mix", "Drive", "Fatten", "Dist B", "Dist C", "Dist D", "Dist E",
                            "Lo", "Mid", "Mid-Hi", "Hi", "Threshold", "Ratio", "Post Gain" };
    for (int i = 0; i < P::numParameters; ++i)
        EXPECT_EQ (mulgrave.params[i]->getParamName(), shown[i]) << i;
    // The tone and dynamics knobs share value objects with the embedded processors, so setting
    // either side sets both.
    EXPECT_EQ (mulgrave.params[P::lowIndex]->getValueObject(), mulgrave.equaliser.params[1]->getValueObject());
    EXPECT_EQ (mulgrave.params[P::ratioIndex]->getValueObject(), mulgrave.compressor.params[4]->getValueObject());
    // Attack and release are not among the fifteen parameters shown, so these values have to be
    // set on the embedded compressor itself.
    EXPECT_NEAR (mulgrave.compressor.params[CompressorProcessor::attackIndex]->getPlainValue(), 15.0f, 1e-3f);
    EXPECT_NEAR (mulgrave.compressor.params[CompressorProcessor::releaseIndex]->getPlainValue(), 350.0f, 1e-2f);
    // A default preset loaded by an embedded processor could overwrite values it shares with the
    // outer one.
    EXPECT_FALSE (mulgrave.compressor.autoLoadDefaultPreset);
    EXPECT_FALSE (mulgrave.equaliser.autoLoadDefaultPreset);

    ql::test::PlainProcessor plain;
    prepare (mulgrave);
    prepare (plain);
    const auto ours = render (mulgrave, noise(), 20);
    const auto reference = render (plain, noise(), 20);
    EXPECT_TRUE (sameChannel (ours, 0, reference, 0));
    EXPECT_TRUE (sameChannel (ours, 1, reference, 1));
}

// The embedded crossover equaliser at 0 dB on every band, as the math gives it: each crossover is two cascaded
// Butterworth state-variable sections (Q 1/sqrt 2, prewarped with tan (pi f / fs)), and the bands split at
// sqrt (200 x 8000) are each followed by the all-pass of their own split, at 200 Hz and at 8 kHz:
// H = LP4c (LP4lo + HP4lo) + HP4c (LP4hi + HP4hi). The sum is not flat: from 2 to 5 kHz it stands 0.27 to
// 0.67 dB above its level at 1 kHz.
static double crossoverSumDb (double hz, double rate = 48000.0)
{
    const auto fourthOrder = [&] (double cutoff) {
        // w is the warped frequency relative to the cutoff. At the cutoff w = 1 and d = i sqrt 2,
        // so the low-pass and the high-pass are both -0.5: each is 6 dB down, they are in phase,
        // and their sum has magnitude 1.
        const auto w = std::tan (juce::MathConstants<double>::pi * hz / rate)
                       / std::tan (juce::MathConstants<double>::pi * cutoff / rate);
        const std::complex<double> d (1.0 - w * w, std::sqrt (2.0) * w);
        return std::pair { std::pow (1.0 / d, 2), std::pow (-w * w / d, 2) };
    };
    // The centre split lies at sqrt (1600000), about 1265 Hz.
    const auto [lowCentre, highCentre] = fourthOrder (std::sqrt (200.0 * 8000.0));
    const auto [lowLo, highLo] = fourthOrder (200.0);
    const auto [lowHi, highHi] = fourthOrder (8000.0);
    return 20.0 * std::log10 (std::abs (lowCentre * (lowLo + highLo) + highCentre * (lowHi + highHi)));
}

// 2x^2, 4x^3 - 3x, 8x^4 - 8x^2 and 16x^5 - 20x^3 + 5x of a full-scale sine each carry their harmonic at the
// sine's own amplitude: the lone oversampled generator gives it at 0 dB. Through the chain (fatten off, 5 Hz DC
// block, flat equaliser, compressor) the harmonic keeps that level relative to the fundamental, moved only by the
// crossover's response at the two frequencies; the compressor's gain is steady over a whole period and scales both.
TEST_F (ServiceOff, EachDistStageAddsItsHarmonicAtTheGeneratorsLevel)
{
    for (int stage = 0; stage < P::numStages; ++stage)
    {
        SCOPED_TRACE (stage);
        // Stage 0 makes the second harmonic, 2000 Hz, and each further stage the next one up. The
        // generator's modes are offset by 2 in the same way.
        const auto harmonic = 1000.0 * (stage + 2);

        OversamplingWrapper generator;
        generator.setMode (2 + stage);
        generator.prepare (48000.0, 512);
        const auto lone = ql::test::renderOffline ([&] (juce::AudioBuffer<float>& b) { generator.process (b); },
                                                   ql::test::sine (1000.0, 48000.0, 1.0f), { 48000.0, 512, 90 });
        const auto generatorLevel = toneDb (lone, harmonic);
        EXPECT_NEAR (generatorLevel, 0.0, 0.01);

        double withStage = 0.0, without = 0.0;
        // The run at 0 percent is the control: the harmonic must be at least 20 dB weaker there,
        // so it comes from the stage and not from the rest of the chain. Each run has its own
        // processor, and no filter or compressor state carries over.
        for (const float percent : { 100.0f, 0.0f })
        {
            P mulgrave;
            mulgrave.getEnabledParam().setPlainValue (1.0f);
            mulgrave.params[P::distBIndex + stage]->setPlainValue (percent);
            prepare (mulgrave);
            const auto out = render (mulgrave, sineOf (1000.0), 90);
            const auto relative = toneDb (out, harmonic) - toneDb (out, 1000.0);
            (percent > 0.0f ? withStage : without) = relative;
        }
        const auto expected = generatorLevel + crossoverSumDb (harmonic) - crossoverSumDb (1000.0);
        EXPECT_NEAR (withStage, expected, 0.1);
        EXPECT_LT (without, withStage - 20.0);
    }
}

TEST (MulgraveFatten, CurveValuesAndTheKnobCentre)
{
    // The expected values follow (1 + k) x / (1 + k |x|): for x = 0.5 and k = 12 that is 6.5 / 7 =
    // 0.928571. The curve is odd and leaves -1, 0 and 1 where they are.
    EXPECT_NEAR (P::fatten (0.5f, 12.0f), 0.928571f, 1e-6f);
    EXPECT_NEAR (P::fatten (0.1f, 12.0f), 0.590909f, 1e-6f);
    EXPECT_EQ (P::fatten (1.0f, 12.0f), 1.0f);
    EXPECT_EQ (P::fatten (-1.0f, 12.0f), -1.0f);
    EXPECT_EQ (P::fatten (0.0f, 12.0f), 0.0f);

    // This test has no fixture, so it sets the service base itself, before the processor is
    // constructed.
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    P mulgrave;
    mulgrave.params[P::fattenIndex]->setPlainValue (25.0f);
    const auto position = mulgrave.params[P::fattenIndex]->getNormalisedValue();
    EXPECT_NEAR (position, 0.5f, 1e-5f);
    // The amount follows the knob's position, not its plain value: 25 sits at the centre, so k =
    // 12 * 0.5 = 6 and the result is 3.5 / 4 = 0.875.
    EXPECT_NEAR (P::fatten (0.5f, 12.0f * position), 0.875f, 1e-5f);
}

TEST_F (Overdrive, DistBRampsInOverExactlyFiveMilliseconds)
{
    prepare (mulgrave);
    set (P::distBIndex, 100.0f);
    auto& smoother = mulgrave.distSmoothers[0];
    // 5 ms at 48 kHz are 240 samples. The first block stops one sample short of that, and the
    // one-sample block after it has to finish the ramp at exactly 1.
    EXPECT_EQ (smoother.getRampLength(), 240);

    juce::AudioBuffer<float> block (2, 239);
    block.clear();
    juce::MidiBuffer midi;
    mulgrave.processBlock (block, midi);
    EXPECT_LT (smoother.getCurrentValue(), 1.0f);
    EXPECT_TRUE (smoother.isSmoothing());

    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    mulgrave.processBlock (one, midi);
    EXPECT_EQ (smoother.getCurrentValue(), 1.0f);
    EXPECT_FALSE (smoother.isSmoothing());
}

TEST_F (Overdrive, PreGainAtTheBottomSilencesTheOutput)
{
    set (P::preGainIndex, -100.0f);
    set (P::distCIndex, 50.0f);
    prepare (mulgrave);
    const auto out = render (mulgrave, sineOf (1000.0), 100);
    const auto tail = out.getNumSamples() / 2;
    // The limit is 1e-6. A plain gain of -100 dB would leave about 1e-5 of a full-scale sine, so
    // the bottom of the range has to act as silence. The first half is left out to let the chain
    // settle.
    for (int c = 0; c < 2; ++c)
        EXPECT_LE (out.getMagnitude (c, tail, out.getNumSamples() - tail), std::pow (10.0f, -120.0f / 20.0f));
}

TEST_F (Overdrive, AOneChannelStreamMatchesChannelZeroOfItsStereoCopy)
{
    set (P::fattenIndex, 60.0f);
    set (P::distCIndex, 70.0f);
    P stereo;
    stereo.getEnabledParam().setPlainValue (1.0f);
    stereo.params[P::fattenIndex]->setPlainValue (60.0f);
    stereo.params[P::distCIndex]->setPlainValue (70.0f);
    prepare (mulgrave);
    prepare (stereo);

    const auto input = noise();
    const auto mono = render (mulgrave, input, 30, 1);
    // Both channels get the noise of channel 0, so a stage that links the channels sees the same
    // signal as in the one-channel run.
    const auto both = render (stereo, [&] (int, int i) { return input (0, i); }, 30, 2);
    EXPECT_TRUE (sameChannel (mono, 0, both, 0));
    EXPECT_TRUE (ql::test::allFinite (mono));
}

TEST_F (Overdrive, AfterLoadingAStatePreGainSpansItsRangeWithZeroDecibelsAtTheCentre)
{
    set (P::preGainIndex, -6.0f);
    set (P::distDIndex, 40.0f);
    // Set through the outer parameter and checked below on the equaliser's own, which shows that
    // shared values survive the copy too.
    mulgrave.params[P::lowIndex]->setPlainValue (3.0f);

    P restored;
    copyState (mulgrave, restored);

    auto& preGain = *restored.params[P::preGainIndex];
    EXPECT_NEAR (preGain.getPlainValue(), -6.0f, 1e-3f);
    EXPECT_NEAR (restored.params[P::distDIndex]->getPlainValue(), 40.0f, 1e-3f);
    EXPECT_NEAR (restored.equaliser.params[1]->getPlainValue(), 3.0f, 1e-3f);
    const auto range = preGain.getNormalisableRange();
    EXPECT_NEAR (range.start, -100.0f, 1e-4f);
    EXPECT_NEAR (range.end, 24.0f, 1e-4f);
    // The range is skewed: a linear one from -100 to 24 would have -38 dB at its centre. Loading a
    // state must not lose the skew.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 0.0f, 1e-3f);
    EXPECT_EQ (preGain.getUnits(), "dB");
    EXPECT_NEAR (preGain.getDefaultValue(), P::preGainResetPosition, 1e-6f);
    // A new processor is off, so this value can only have come from the copied state.
    EXPECT_EQ (restored.getEnabledParam().getPlainValue(), 1.0f);
}

TEST_F (ServiceOff, TheEditorSeedsOliveDrabAroundTheOverdrivePanel)
{
    MySharedData::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);

    P mulgrave;
    std::unique_ptr<juce::AudioProcessorEditor> editor (mulgrave.createEditor());
    ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    EXPECT_EQ (sheet->getPalette().seed, juce::Colours::olivedrab.withBrightness (0.1f));
    // The editor is destroyed before the seed is restored, since the look-and-feel is global and
    // outlives the test.
    editor.reset();
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}
