/*
 * Checks a stereo dynamics effect that splits the signal at two crossovers, follows the level of
 * the band between them and applies a gain taken from two banks of drawable curves. The tests feed
 * tones block by block and compare the output, or internal values such as envelopes, gain buffers
 * and crossover coefficients, with numbers derived from the settings. Where a tone has to continue
 * from one block to the next, the start index must advance by the block length, or the phase would
 * jump at the edge. Further tests cover make-up gain, bypass, history queues and bank selection
 * while audio runs.
 */
#include "TaviskTestSupport.h"
#include "support/TransportForTests.h"

#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include <limits>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace tavisk_ap_test
{

using namespace tavisktest;
using P = TaviskAP::ParameterIndex;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// Converts an amplitude ratio, so 0.5 is about -6.02 dB. Zero gives minus infinity, and
// comparisons with a tolerance need a value above it.
double toDb (double g) { return 20.0 * std::log10 (g); }
float fromDb (double dB) { return (float) std::pow (10.0, dB / 20.0); }

// The length is rounded up to whole blocks, so a render lasts at least as long as asked: 1 s at
// 48000 Hz is 93.75 blocks of 512 and becomes 94, or 48128 samples.
ql::test::RenderSettings settings (double seconds, double rate = 48000.0, int blockSize = 512)
{
    ql::test::RenderSettings s;
    s.sampleRate = rate;
    s.blockSize = blockSize;
    s.numBlocks = (int) std::ceil (seconds * rate / blockSize);
    return s;
}

// Feeds one block of a signal (absolute sample index from start) and returns the block after processing.
juce::AudioBuffer<float> processOne (juce::AudioProcessor& processor, const ql::test::SignalFn& signal, int64_t start,
                                     int n = 512, int channels = 2)
{
    juce::AudioBuffer<float> block (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            block.setSample (c, i, signal (c, start + i));
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    return block;
}

double rmsDb (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    return toDb (b.getRMSLevel (channel, start, length));
}
} // namespace

TEST_F (TaviskFixture, ConstructionGivesTheFourteenParameters)
{
    EXPECT_EQ (tavisk->getName(), "Tavisk");
    EXPECT_EQ (tavisk->effectTypeId, 19);
    ASSERT_EQ (tavisk->params.size(), (int) P::numParameters);

    // The names belong to the parameters from index 2 on. The two before them are the shared
    // enabled and mix parameters, and together with these twelve they make fourteen.
    const char* names[] = { "PreGain", "Lo Crossover", "Hi Crossover", "Morph", "Drive", "Attack", "Release",
                            "Smooth", "PostGain", "AutoMakeup", "AutoRelease", "Use Peak" };
    for (int i = 2; i < P::numParameters; ++i)
        EXPECT_EQ (param (i).getName (100), names[i - 2]) << i;

    // Comparing value objects instead of numbers ties the listed parameter to the one the accessor
    // returns; a separate parameter that merely held the same number would not do.
    EXPECT_EQ (param (P::enabledIndex).getValueObject(), tavisk->getEnabledParam().getValueObject());
    EXPECT_EQ (param (P::mixIndex).getValueObject(), tavisk->getMixParam().getValueObject());
    EXPECT_EQ (tavisk->getMixParam().getNormalisedValue(), 1.0f);

    EXPECT_EQ (param (P::loCrossoverIndex).getPlainValue(), 20.0f);
    EXPECT_NEAR (param (P::hiCrossoverIndex).getPlainValue(), 20000.0f, 0.5f);
    EXPECT_EQ (param (P::driveIndex).getMaxRange().start, -48.0f);
    EXPECT_NEAR (param (P::attackIndex).getPlainValue(), 10.0f, 1e-3f);
    EXPECT_NEAR (param (P::attackIndex).getNormalisedValue(), 0.5f, 1e-4f);
    // The full range of the release reaches down to 0, but the range in use starts at 0.01.
    EXPECT_EQ (param (P::releaseIndex).getMaxRange().start, 0.0f);
    EXPECT_EQ (param (P::releaseIndex).getCurrentRange().start, 0.01f);
    EXPECT_NEAR (param (P::releaseIndex).getPlainValue(), 100.0f, 1e-2f);
    // The starting value and the default are separate things: "Smooth" starts at 1 and "Use Peak"
    // at 0, while their defaults are 0 and 1.
    EXPECT_NEAR (param (P::smoothIndex).getPlainValue(), 1.0f, 1e-4f);
    EXPECT_EQ (param (P::smoothIndex).getDefaultValue(), 0.0f);
    EXPECT_EQ (param (P::usePeakIndex).getPlainValue(), 0.0f);
    EXPECT_EQ (param (P::usePeakIndex).getDefaultValue(), 1.0f);
    // getParamName gives a shorter label than the getName checked above: "Post" for "PostGain" and
    // "Peak" for "Use Peak".
    EXPECT_EQ (param (P::postGainIndex).getParamName(), "Post");
    EXPECT_EQ (param (P::usePeakIndex).getParamName(), "Peak");
    EXPECT_TRUE (param (P::morphIndex).isEnabled());
    EXPECT_EQ (tavisk->getParameters().size(), (int) P::numParameters);

    // The caller owns the editor. Holding it in a local pointer deletes it at the end of the test,
    // before the fixture destroys the processor it belongs to.
    std::unique_ptr<juce::AudioProcessorEditor> editor (tavisk->createEditor());
    ASSERT_NE (editor, nullptr);
}

// With identity banks the three bands add up to AP(lo) AP(hi): flat magnitude, the all-passes' phase. The split
// that adds the low band back without the high crossover's all-pass dips by 3.5 dB near 1200 Hz.
TEST_F (TaviskFixture, IdentityBanksGiveAFlatAllPassAcrossBothCrossovers)
{
    loadBothBanks (*tavisk, identity);
    set (P::loCrossoverIndex, 1000.0f);
    set (P::hiCrossoverIndex, 2000.0f);

    const std::pair<double, double> expectedPhase[] = { { 200.0, -49.0 },   { 500.0, -127.6 }, { 1000.0, 93.8 },
                                                        { 1200.0, 45.3 },   { 2000.0, -93.8 }, { 4000.0, 125.4 } };
    for (const auto& [hz, degrees] : expectedPhase)
    {
        const auto s = settings (1.0);
        const auto signal = ql::test::sine (hz, 48000.0, fromDb (-20.0));
        // The reference goes through the same helper with a function that does nothing, so both
        // signals agree in length and timing and any difference comes from the processor.
        const auto in = ql::test::renderOffline ([] (juce::AudioBuffer<float>&) {}, signal, s);
        const auto out = ql::test::renderOffline (*tavisk, signal, s);
        for (int c = 0; c < 2; ++c)
        {
            const auto a = ql::test::measureTone (in.getReadPointer (c), in.getNumSamples(), hz, 48000.0, 24000);
            const auto b = ql::test::measureTone (out.getReadPointer (c), out.getNumSamples(), hz, 48000.0, 24000);
            EXPECT_NEAR (toDb (b.magnitude / a.magnitude), 0.0, 0.02) << hz << " Hz";
            // The remainder folds the difference into -180 to 180 degrees. At 1000 Hz the low
            // crossover's all-pass turns the tone by -180 degrees and the high one's by about
            // -86.2; their sum of -266.2 folds to the 93.8 of the table.
            const auto phase = std::remainder (b.phase - a.phase, 2.0 * pi) * 180.0 / pi;
            EXPECT_NEAR (phase, degrees, 0.5) << hz << " Hz";
        }
    }
}

// A 12 kHz tone makes one period per 4-sample detector window, so the detector reads the tone's RMS.
struct TaviskStaticCurve : TaviskFixture
{
    static constexpr double bandLossDb = -0.045; // the band's two crossovers at 12 kHz

    TaviskStaticCurve()
    {
        loadBothBanks (*tavisk, twoToOne);
        tavisk->bandOnly = true;
        // The crossovers are set as far apart as these tests need, so that the 12 kHz tone lies
        // inside the band and loses only the small amount given above.
        set (P::loCrossoverIndex, 20.0f);
        set (P::hiCrossoverIndex, 20000.0f);
    }

    // A 12 kHz sine whose band RMS is bandDb dBFS.
    static ql::test::SignalFn toneWithBandRms (double bandDb)
    {
        // Adds the band's loss back and turns an RMS value into the peak of a sine. For -20 dBFS
        // the tone gets an RMS of -19.955 dB and a peak of about 0.142. For 0 dBFS the peak
        // exceeds 1, which float samples can hold.
        return ql::test::sine (12000.0, 48000.0, fromDb (bandDb - bandLossDb) * std::sqrt (2.0f));
    }
};

TEST_F (TaviskStaticCurve, SteadyTonesFollowTheDrawnCurve)
{
    // Above -30 dB the curve halves the distance: -10 dB lies 20 dB above that point and comes out
    // 10 dB above it, at -20.
    for (const auto& [bandDb, outDb] : { std::pair { -20.0, -25.0 }, { -10.0, -20.0 }, { 0.0, -15.0 } })
    {
        const auto out = ql::test::renderOffline (*tavisk, toneWithBandRms (bandDb), settings (0.7));
        // Only the last 9600 samples, or 0.2 s, are measured. The half second before them gives
        // the envelope and the gain ramps time to settle.
        EXPECT_NEAR (rmsDb (out, 0, out.getNumSamples() - 9600, 9600), outDb, 0.05) << bandDb;
        EXPECT_NEAR (rmsDb (out, 1, out.getNumSamples() - 9600, 9600), outDb, 0.05) << bandDb;
    }
}

TEST_F (TaviskStaticCurve, EnvelopeAttacksAndReleasesWithTheirTimeConstants)
{
    // With almost no smoothing the gain follows the detector at once, so the gain buffer reveals
    // the course of the envelope.
    set (P::smoothIndex, 0.001f);
    prepare();

    // Below -30 dB the curve is unity; above, L = -30 - 2 g recovers the detector level from the gain.
    const auto recover = [this] (std::vector<double>& levels) {
        const auto& gains = tavisk->gainBuffers[0];
        for (int i = 0; i < 512; ++i)
        {
            const auto g = toDb (gains[i]);
            // A level of -10 dB gets a gain of -10 dB, and -30 - 2 * (-10) leads back to -10. At
            // unity gain the level cannot be recovered, so -1 marks the sample and the check below
            // rejects it.
            levels.push_back (g < -0.01 ? std::pow (10.0, (-30.0 - 2.0 * g) / 20.0) : -1.0);
        }
    };

    const int stepBlock = 100; // the step lands at sample 51200, divisible by 4
    std::vector<double> levels;
    int64_t start = 0;
    for (int b = 0; b < stepBlock + 20; ++b, start += 512)
    {
        // The start index goes on through the step, so the level changes while the phase of the
        // tone runs on unbroken.
        processOne (*tavisk, toneWithBandRms (b < stepBlock ? -30.0 : -10.0), start);
        if (b >= stepBlock)
            recover (levels);
    }

    // Compares with an exponential whose distance to the target shrinks by exp (-1 / tau) per
    // sample. It begins at the measured value of sample from, so whatever happened before that
    // sample does not count. The tolerance is relative, 1 % of the predicted level.
    const auto check = [] (const std::vector<double>& e, double target, double tau, int from, int to) {
        ASSERT_GT (e[(size_t) from], 0.0);
        for (int k = from; k < to; ++k)
        {
            const auto predicted = target + (e[(size_t) from] - target) * std::exp (-(k - from) / tau);
            ASSERT_GT (e[(size_t) k], 0.0) << k;
            EXPECT_NEAR (e[(size_t) k] / predicted, 1.0, 0.01) << k;
        }
    };
    // An attack of 10 ms is 480 samples at 48000 Hz, and 10^-0.5 is the amplitude of -10 dB.
    // Starting at sample 4 leaves out the first detector window after the step.
    check (levels, std::pow (10.0, -0.5), 480.0, 4, 4000);

    // Stepping back to -30 dB: the release.
    levels.clear();
    for (int b = 0; b < 12; ++b, start += 512)
    {
        processOne (*tavisk, toneWithBandRms (-30.0), start);
        recover (levels);
    }
    // A release of 100 ms is 4800 samples, and 10^-1.5 is -30 dB. After 4000 samples the envelope
    // is still near -16 dB, so the gain stays below unity and the level can be recovered all the
    // way.
    check (levels, std::pow (10.0, -1.5), 4800.0, 4, 4000);
}

// Automatic make-up with the two channels compressed differently: each channel offers sqrt (input RMS / processed
// RMS) and channel 1's candidate, computed last, is the one kept. A band at -40 dBFS passes the curve at unity
// (only the band filters' 0.045 dB); one at 0 dBFS comes out 15 dB down.
TEST_F (TaviskStaticCurve, AutomaticMakeupTakesChannelOnesCandidate)
{
    param (P::autoMakeupIndex).setNormalisedValue (1.0f, true, 0.0);
    // The square root halves the decibels. At 0 dBFS the curve takes 15 dB and the candidate is
    // (0.045 + 15) / 2 = 7.52 dB; at -40 dBFS only the band loss counts and it is 0.02 dB.
    const auto candidateDb = [] (double bandDb) {
        const auto curveGainDb = bandDb > -30.0 ? -(bandDb + 30.0) / 2.0 : 0.0;
        return (-bandLossDb - curveGainDb) / 2.0;
    };
    // Both orders are run, so a rule that took the louder or the quieter channel would fail in one
    // of them.
    for (const auto& [leftDb, rightDb] : { std::pair { -40.0, 0.0 }, std::pair { 0.0, -40.0 } })
    {
        SCOPED_TRACE (juce::String (leftDb) + " / " + juce::String (rightDb) + " dBFS");
        prepare();
        const auto left = toneWithBandRms (leftDb);
        const auto right = toneWithBandRms (rightDb);
        const auto both = [&] (int c, int64_t n) { return c == 0 ? left (c, n) : right (c, n); };
        juce::AudioBuffer<float> last;
        for (int b = 0; b < 40; ++b)
            last = processOne (*tavisk, both, b * 512);
        // The smoother's target is read rather than its current value, so the result does not
        // depend on how far the ramp has come.
        EXPECT_NEAR (toDb (tavisk->outputGainSmoother.getTargetValue()), candidateDb (rightDb), 0.02);
        // Guards the test itself: if the two candidates were close together, the check above could
        // not tell which channel supplied the gain.
        EXPECT_GT (std::abs (candidateDb (leftDb) - candidateDb (rightDb)), 7.0);
        // The one gain applies to both channels.
        EXPECT_NEAR (rmsDb (last, 0, 0, 512), leftDb + (leftDb > -30.0 ? -(leftDb + 30.0) / 2.0 : 0.0) + candidateDb (rightDb), 0.05);
    }
}

TEST_F (TaviskFixture, DisabledBlockPassesUntouchedAndKeepsEveryState)
{
    prepare();
    // The lambda is called on the spot to fill in the settings. Preparation is off because it has
    // just been done; the noise only has to move the envelopes, gains and counters away from their
    // starting values.
    ql::test::renderOffline (*tavisk, ql::test::whiteNoise (3, 0.3f), [] { auto s = ql::test::RenderSettings(); s.numBlocks = 20; s.prepare = false; return s; }());
    // These are copies, since the processor's own members have to be compared with them after the
    // disabled block.
    const auto envelopes = tavisk->envelopes;
    const auto gains = tavisk->smoothedGains;
    const auto counters = std::pair (tavisk->historyCounter, tavisk->traceCounter);
    const auto pre = tavisk->preGainSmoother.getCurrentValue();

    tavisk->getEnabledParam().setPlainValue (0.0f);
    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (9);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            block.setSample (c, i, random.nextFloat() - 0.5f);
    juce::AudioBuffer<float> copy (block);
    juce::MidiBuffer midi;
    tavisk->processHook (block, midi);
    // Comparing bytes is stricter than comparing floats, as it would also notice a zero that
    // changed its sign.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (block.getReadPointer (c), copy.getReadPointer (c), 512 * sizeof (float)), 0);
    // State that has not moved lets the effect carry on from where it was once it is enabled
    // again.
    EXPECT_EQ (tavisk->envelopes, envelopes);
    EXPECT_EQ (tavisk->smoothedGains, gains);
    EXPECT_EQ (std::pair (tavisk->historyCounter, tavisk->traceCounter), counters);
    EXPECT_EQ (tavisk->preGainSmoother.getCurrentValue(), pre);
}

TEST_F (TaviskFixture, MorphSwitchedOffUsesTheSelectedBankAlone)
{
    tavisk->loadCurveBank (0, bankTree (identity), {});
    // Bank B turns every level into -30 dB, so its gain depends on the input and cannot be
    // mistaken for the 0 dB of the identity bank.
    tavisk->loadCurveBank (1, bankTree ({ { -60.0, -30.0 }, { 0.0, -30.0 } }, "B"), "B");
    set (P::morphIndex, 30.0f);
    set (P::smoothIndex, 0.001f);
    // The parameter is switched off but still holds 30 %, so reading it would blend the banks. The
    // choice has to come from the bankB property instead.
    param (P::morphIndex).setEnabled (false);
    tavisk->state.setProperty ("bankB", true, nullptr);
    prepare();

    const auto signal = ql::test::sine (12000.0, 48000.0, 0.1f);
    for (int b = 0; b < 40; ++b)
        processOne (*tavisk, signal, b * 512);
    const auto e = tavisk->envelopes[0];
    EXPECT_NEAR (toDb (tavisk->gainBuffers[0][511]), tavisk->computeGainDb (e, 1.0f), 1e-3);
    // A sine of peak 0.1 has an RMS of about -23 dB, so bank B has to give a gain of about -7 dB.
    EXPECT_NEAR (toDb (tavisk->gainBuffers[0][511]), -30.0 - toDb (e), 0.01);

    // Morph active: the parameter's 30 % blends.
    param (P::morphIndex).setEnabled (true);
    processOne (*tavisk, signal, 40 * 512);
    EXPECT_NEAR (toDb (tavisk->gainBuffers[0][511]), tavisk->computeGainDb (tavisk->envelopes[0], 0.3f), 1e-3);
}

TEST_F (TaviskFixture, CrossoversAreClampedAndKeptApart)
{
    // A crossover coefficient is the tangent of pi times frequency over sample rate. The helper
    // below compares ratios, so the same tolerance serves low and high frequencies.
    const auto warp = [] (double hz) { return (float) std::tan (pi * hz / 48000.0); };
    const auto near = [&] (float g, double hz) { EXPECT_NEAR (g / warp (hz), 1.0f, 2e-6f) << hz; };

    set (P::loCrossoverIndex, 5000.0f);
    set (P::hiCrossoverIndex, 1000.0f);
    prepare();
    near (tavisk->crossoverSections[0].g, 5000.0);
    // The low crossover wins when the two are set the wrong way round: it stays at 5000 Hz, and
    // the high one goes to 5010, 10 Hz above it, instead of the 1000 asked for.
    near (tavisk->crossoverSections[3].g, 5010.0);
    processOne (*tavisk, ql::test::silence(), 0);
    near (tavisk->crossoverSections[5].g, 5010.0);

    set (P::loCrossoverIndex, 20000.0f);
    set (P::hiCrossoverIndex, 20000.0f);
    // Four blocks are 2048 samples, more than the 960 of a 20 ms glide at 48000 Hz, so the
    // coefficients have arrived when they are read.
    for (int b = 0; b < 4; ++b)
        processOne (*tavisk, ql::test::silence(), b * 512);
    near (tavisk->crossoverSections[0].g, 18000.0);
    near (tavisk->crossoverSections[3].g, 20000.0);
    // The low crossover is held at 18000 Hz although 20000 was set, so the 10 Hz distance puts the
    // high one at 18010.
    set (P::hiCrossoverIndex, 1000.0f);
    for (int b = 4; b < 8; ++b)
        processOne (*tavisk, ql::test::silence(), b * 512);
    near (tavisk->crossoverSections[3].g, 18010.0);

    // The default 20000 starts at 18000 and glides up over 20 ms.
    TaviskAP fresh;
    fresh.setRateAndBufferSizeDetails (48000.0, 512);
    fresh.prepareToPlay (48000.0, 512);
    near (fresh.crossoverSections[3].g, 18000.0);
    // Three blocks are 1536 samples, which again outlasts the glide.
    for (int b = 0; b < 3; ++b)
        processOne (fresh, ql::test::silence(), b * 512);
    near (fresh.crossoverSections[3].g, 20000.0);
}

TEST_F (TaviskFixture, GainSmoothersFadeInOverTheFirstTwentyMilliseconds)
{
    set (P::preGainIndex, 6.0f);
    set (P::driveIndex, -6.0f);
    set (P::postGainIndex, 3.0f);
    prepare (44100.0, 512);

    const float targets[] = { fromDb (6.0), fromDb (-6.0), fromDb (3.0) };
    const auto values = [this] { return std::array { tavisk->preGainSmoother.getCurrentValue(),
                                                     tavisk->driveSmoother.getCurrentValue(),
                                                     tavisk->outputGainSmoother.getCurrentValue() }; };
    processOne (*tavisk, ql::test::sine (1000.0, 44100.0, 0.1f), 0);
    // The ramps start at zero and take 20 ms, which is 882 samples at 44100 Hz. After one block
    // they stand at 512/882, about 58 % of the target; the second block brings the count to 1024
    // and they have arrived.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR (values()[(size_t) k] / targets[k], 512.0 / 882.0, 1e-5) << k;
    processOne (*tavisk, ql::test::sine (1000.0, 44100.0, 0.1f), 512);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ (values()[(size_t) k], targets[k]) << k;
}

TEST_F (TaviskFixture, AutomaticMakeupOnlyAtFullValueAndCapped)
{
    loadBothBanks (*tavisk, identity);
    set (P::postGainIndex, -6.0f);

    // Off: "PostGain" applies. (The toggle snaps to 0 or 1, so a half-way normalised value never reaches the hook.)
    prepare();
    for (int b = 0; b < 10; ++b)
        processOne (*tavisk, ql::test::sine (1000.0, 48000.0, 0.1f), b * 512);
    EXPECT_FLOAT_EQ (tavisk->outputGainSmoother.getTargetValue(), fromDb (-6.0));

    // On: the candidate is sqrt (input RMS / processed RMS).
    param (P::autoMakeupIndex).setNormalisedValue (1.0f, true, 0.0);
    set (P::driveIndex, -12.0f);
    // The channels differ in level, but under unity curves the ratio of input to processed RMS is
    // the same for both, so it does not matter here which candidate is kept.
    const auto left = ql::test::sine (1000.0, 48000.0, 0.1f);
    const auto right = ql::test::sine (1000.0, 48000.0, 0.2f);
    const auto both = [&] (int c, int64_t n) { return c == 0 ? left (c, n) : right (c, n); };
    for (int b = 0; b < 30; ++b)
        processOne (*tavisk, both, b * 512);
    // A -12 dB drive with unity curves leaves the band 12 dB down: the candidate is sqrt (10^(12/20)).
    EXPECT_NEAR (toDb (tavisk->outputGainSmoother.getTargetValue()), 6.0, 0.1);

    // A curve that puts every level at -60 dB leaves a loud band 56 dB down: the make-up wants +28 dB, capped.
    loadBothBanks (*tavisk, { { -60.0, -60.0 }, { 0.0, -60.0 } });
    set (P::driveIndex, 0.0f);
    tavisk->bandOnly = true;
    // The block number carries on from the loop before, which keeps the tone continuous. A peak of
    // 0.9 is an RMS of about -3.9 dB, so a result at -60 dB lies 56 dB lower.
    for (int b = 0; b < 30; ++b)
        processOne (*tavisk, ql::test::sine (1000.0, 48000.0, 0.9f), (30 + b) * 512);
    EXPECT_EQ (tavisk->outputGainSmoother.getTargetValue(), TaviskAP::maxMakeupGain);
}

TEST_F (TaviskFixture, HistoryQueuesWaitForTheTransportWhileTracesRun)
{
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead stopped;
    // A stopped transport holds back the three history queues, while the two traces must fill
    // regardless.
    stopped.position.setIsPlaying (false);
    transport.apply (stopped);

    prepare (48000.0, 480);
    tavisk->historyRate = 100.0f; // history every 960 samples, traces every 480
    for (int b = 0; b < 10; ++b)
        processOne (*tavisk, ql::test::sine (1000.0, 48000.0, 0.3f), b * 480, 480);
    EXPECT_EQ (tavisk->inputHistory->getNumReady(), 0);
    EXPECT_EQ (tavisk->outputHistory->getNumReady(), 0);
    EXPECT_EQ (tavisk->gainHistory->getNumReady(), 0);
    // Ten blocks leave 240 entries in each trace, 24 for every block of 480 samples.
    EXPECT_EQ (tavisk->envelopeTrace->getNumReady(), 240);
    EXPECT_EQ (tavisk->outputTrace->getNumReady(), 240);
    EXPECT_EQ (tavisk->lastTraceLevelDb.load(), 0.0f);

    ql::test::ScriptedPlayHead playing;
    transport.apply (playing);
    for (int b = 10; b < 20; ++b)
        processOne (*tavisk, ql::test::sine (1000.0, 48000.0, 0.3f), b * 480, 480);
    // Ten blocks of 480 samples are 4800, and one entry per 960 samples makes 5. Equal counts show
    // that the three queues advance together.
    EXPECT_EQ (tavisk->inputHistory->getNumReady(), 5);
    EXPECT_EQ (tavisk->outputHistory->getNumReady(), 5);
    EXPECT_EQ (tavisk->gainHistory->getNumReady(), 5);
    // A peak of 0.3 is about -10.5 dB, so the stored level has to fall below -5 once the transport
    // plays, away from the 0 seen while it stood still.
    EXPECT_LT (tavisk->lastTraceLevelDb.load(), -5.0f);
}

TEST_F (TaviskFixture, OneNonFiniteSampleDoesNotSilenceTheEffect)
{
    prepare();
    const auto signal = ql::test::sine (1000.0, 48000.0, 0.3f);
    for (int b = 0; b < 10; ++b)
        processOne (*tavisk, signal, b * 512);

    // The bad value hits both channels at sample 100 of block 10, after ten ordinary blocks have
    // brought the envelopes and filters into motion.
    const auto poisoned = [&] (int c, int64_t n) {
        return n == 10 * 512 + 100 ? std::numeric_limits<float>::quiet_NaN() : signal (c, n);
    };
    processOne (*tavisk, poisoned, 10 * 512);
    for (int b = 11; b < 20; ++b)
    {
        const auto out = processOne (*tavisk, signal, b * 512);
        EXPECT_TRUE (ql::test::allFinite (out)) << b;
        // Blocks 11 and 12 have to be finite but may still be quiet; from block 13 on the tone
        // must be back.
        if (b > 12)
            EXPECT_GT (out.getRMSLevel (0, 0, 512), 0.01f) << b;
    }
    // An envelope and a smoothed gain are computed from their own previous values, so a
    // not-a-number left in either would spoil every later sample.
    EXPECT_TRUE (std::isfinite (tavisk->envelopes[0]));
    EXPECT_TRUE (std::isfinite (tavisk->smoothedGains[0]));
}

TEST_F (TaviskFixture, BankSelectionFollowsTheStateTreeWhileAudioRuns)
{
    tavisk->loadCurveBank (0, bankTree (identity), {});
    tavisk->loadCurveBank (1, bankTree ({ { -60.0, -30.0 }, { 0.0, -30.0 } }, "B"), "B");
    param (P::morphIndex).setEnabled (false);
    set (P::smoothIndex, 0.001f);
    prepare();

    // The flag is atomic because this thread writes it while the other one reads it.
    std::atomic<bool> done{ false };
    // Plays the part of the host's audio thread and keeps processing blocks while this thread
    // rewrites the selection in the state tree.
    std::thread audio ([&] {
        int64_t start = 0;
        while (! done.load())
        {
            processOne (*tavisk, ql::test::sine (12000.0, 48000.0, 0.1f), start);
            start += 512;
        }
    });
    // The last k is 9999, which is odd, so the final write stores false.
    for (int k = 0; k < 10000; ++k)
        tavisk->state.setProperty ("bankB", k % 2 == 0, nullptr);
    done = true;
    // Joining first means that no block is being processed on the other thread during the checks
    // and the block below.
    audio.join();

    // The last write selected bank A; the next block follows it.
    EXPECT_FALSE (tavisk->bankBSelected.load());
    processOne (*tavisk, ql::test::sine (12000.0, 48000.0, 0.1f), 0);
    // The identity bank gives 0 dB, whereas bank B would turn this tone down by about 7 dB, so the
    // two cannot be confused.
    EXPECT_NEAR (toDb (tavisk->gainBuffers[0][511]), 0.0, 1e-3);

    // A load replaces the tree: the selection follows the new one.
    juce::ValueTree replaced ("state");
    replaced.setProperty ("bankB", true, nullptr);
    // The assignment makes the state refer to another tree without setting a property on the old
    // one, so the selection has to be read again when the tree is replaced.
    tavisk->state = replaced;
    EXPECT_TRUE (tavisk->bankBSelected.load());
    EXPECT_TRUE ((bool) tavisk->getStateProperty ("bankB", false));
}

TEST_F (TaviskFixture, MonoBlocksPassUntouched)
{
    prepare();
    juce::AudioBuffer<float> mono (1, 512);
    for (int i = 0; i < 512; ++i)
        mono.setSample (0, i, 0.25f * (float) std::sin (i * 0.1));
    juce::AudioBuffer<float> copy (mono);
    juce::MidiBuffer midi;
    // The hook is called directly, so the byte comparison shows that the hook itself leaves a
    // one-channel block alone.
    tavisk->processHook (mono, midi);
    EXPECT_EQ (std::memcmp (mono.getReadPointer (0), copy.getReadPointer (0), 512 * sizeof (float)), 0);
}

TEST_F (TaviskFixture, ProcessingAllocatesNothing)
{
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead playing;
    // The transport has to be playing, since the history queues stay empty while it is stopped and
    // their writing would go unchecked.
    transport.apply (playing);
    // Make-up, automatic release and a moved crossover are switched on so that the count includes
    // the work they add.
    param (P::autoMakeupIndex).setNormalisedValue (1.0f, true, 0.0);
    set (P::autoReleaseIndex, 1.0f);
    set (P::loCrossoverIndex, 300.0f);
    prepare (48000.0, 512);

    // Both buffers are created once, before the loop, and reused for each block.
    juce::AudioBuffer<float> stereo (2, 512), mono (1, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 60; ++block)
    {
        // The change of rate at block 30 makes the history interval switch in the middle of the
        // run.
        tavisk->historyRate = block < 30 ? 600.0f : 20.0f;
        if (block == 20)
        {
            {
                // The point is moved while the bank's lock is held. The inner braces release the
                // lock before the table is rebuilt.
                const juce::ScopedLock lock (tavisk->curveBanks[0].getLock());
                tavisk->curveBanks[0].points[2]->y = 0.4f;
            }
            tavisk->rebuildGainTable (0);
        }
        // Blocks 3, 10, 17 and so on are mono, so the effect keeps changing between processing a
        // block and passing it through.
        auto& buffer = block % 7 == 3 ? mono : stereo;
        juce::Random random (block);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
        // This buffer refers to the channel memory of the other one instead of copying it. Every
        // third block is cut to 200 samples, so the length varies as well.
        juce::AudioBuffer<float> shorter (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), block % 3 == 0 ? 200 : 512);
        // Only processBlock runs inside the counted call; the random noise and the buffers are
        // made ready before it.
        const auto allocations = ql::test::countAllocations ([&] { tavisk->processBlock (shorter, midi); });
        EXPECT_EQ (allocations, 0u) << "block " << block;
        // Delivers pending messages between blocks, so that their handling stays out of the count.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}
} // namespace tavisk_ap_test
