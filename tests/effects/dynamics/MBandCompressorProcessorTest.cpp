/*
 * Tests a three-band compressor built from three single-band compressors, with crossovers at 200
 * and 8000 Hz. Its 24 parameters are three mixes followed by seven settings per band, so the
 * thresholds are at 3, 10 and 17, and many tests step through the list by 7. Tones rendered
 * through it are checked against the crossovers' all-pass response, a reference render or the
 * uncompressed level. The remaining tests cover saved state, allocation and the delay rings. A
 * render needs prepare first, and some tests replace the processor to start without old filter
 * state.
 */
#include "CompressorTestSupport.h"
#include "EqualiserTestSupport.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "framework/PlugLoadSave.h"
#include "support/AllocationCounter.h"
#include "support/PostedMessages.h"
#include "support/ResidentPages.h"

using namespace comptest;
using P = CompressorProcessor;

namespace
{
struct MultibandFixture : ::testing::Test
{
    MultibandFixture()
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        multiband = std::make_unique<MBandCompressorProcessor>();
    }

    MidiParam& param (int index) { return *multiband->params[index]; }

    // The rate and block size are stored first, as a JUCE host does, because prepareToPlay does
    // not itself set what getSampleRate and getBlockSize return.
    void prepare (double rate = 48000.0, int blockSize = 512)
    {
        multiband->setRateAndBufferSizeDetails (rate, blockSize);
        multiband->prepareToPlay (rate, blockSize);
    }

    std::unique_ptr<MBandCompressorProcessor> multiband;
};

// The second-order all-pass of a crossover section at fc: (s^2 - sqrt2 s + 1) / (s^2 + sqrt2 s + 1).
eqtest::Complex allPass (double f, double fc, double fs)
{
    const auto s = eqtest::bilinearS (f, fc, fs);
    // On the frequency axis the numerator is the conjugate of the denominator, so the magnitude is
    // 1 and just the phase turns. At fc, where s is j, the quotient is -1, or 180 degrees.
    return (s * s - std::sqrt (2.0) * s + 1.0) / (s * s + std::sqrt (2.0) * s + 1.0);
}
} // namespace

TEST_F (MultibandFixture, TwentyFourNamedCopiesOfTheBandParameters)
{
    EXPECT_EQ (multiband->getName(), "Multiband Compressor");
    EXPECT_EQ (multiband->effectTypeId, 3);
    for (auto* c : { &multiband->loCompressor, &multiband->midCompressor, &multiband->hiCompressor })
        EXPECT_FALSE (c->autoLoadDefaultPreset);

    juce::StringArray expected { "Lo Mix", "Mid Mix", "Hi Mix" };
    // Runs parallel to the names below: entry j here is the inner parameter behind name j. The two
    // lists must change together, as their order is also that of the outer parameters within a
    // band.
    const int sources[] = { P::thresholdIndex, P::ratioIndex, P::attackIndex, P::releaseIndex,
                            P::lookaheadIndex, P::postGainIndex, P::kneeIndex };
    const char* names[] = { "Threshold", "Ratio", "Attack", "Release", "Lookahead", "Gain", "Knee" };
    const std::pair<const char*, CompressorProcessor*> bands[] = {
        { "Lo", &multiband->loCompressor }, { "Mid", &multiband->midCompressor }, { "Hi", &multiband->hiCompressor }
    };
    for (const auto& [prefix, c] : bands)
        for (const auto* name : names)
            expected.add (juce::String (prefix) + " " + name);

    ASSERT_EQ (multiband->params.size(), 24);
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_EQ (param (i).getParamName(), expected[i]);
        EXPECT_EQ (param (i).getLearnId(), expected[i].removeCharacters (" "));
    }

    // For example, b = 1 and j = 0 give 10, the threshold of the middle band, and b = 2 and j = 6
    // give 23, the last parameter, the knee of the high band.
    for (int b = 0; b < 3; ++b)
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ (param (3 + 7 * b + j).getValueObject(), bands[b].second->params[sources[j]]->getValueObject());

    for (int i = 3; i < 24; i += 7)
        EXPECT_NEAR (param (i).getPlainValue(), -15.0f, 1e-4f);

    // Setting the first mix alone must move the other two and the mixes inside the three
    // compressors, so the three outer mixes act as one control.
    param (0).setPlainValue (60.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (param (i).getPlainValue(), 60.0f, 1e-4f);
    for (auto* c : { &multiband->loCompressor, &multiband->midCompressor, &multiband->hiCompressor })
        EXPECT_NEAR (c->params[P::mixIndex]->getPlainValue(), 60.0f, 1e-4f);
}

TEST_F (MultibandFixture, EachBandKeepsItsOwnThresholdThroughSaveAndLoad)
{
    // Three different values, none of them the default of -15 dB, so that bands swapped or left
    // unrestored would show.
    param (3).setPlainValue (-10.0f);
    param (10).setPlainValue (-20.0f);
    param (17).setPlainValue (-30.0f);
    juce::MemoryBlock state;
    multiband->getStateInformation (state);

    MBandCompressorProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // Loading goes on after setStateInformation returns. The loop runs first for messages already
    // posted, then the load thread gets up to ten seconds to end, then the loop runs again for
    // what that thread posted. Reading sooner could still find the defaults.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    restored.getLoadSaveThread().waitForThreadToExit (10000);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_NEAR (restored.params[3]->getPlainValue(), -10.0f, 1e-3f);
    EXPECT_NEAR (restored.params[10]->getPlainValue(), -20.0f, 1e-3f);
    EXPECT_NEAR (restored.params[17]->getPlainValue(), -30.0f, 1e-3f);
}

// With no gain change the bands sum to the all-pass of both splits.
TEST_F (MultibandFixture, UncompressedBandsSumToTheTwoAllPasses)
{
    for (int i = 3; i < 24; i += 7)
        param (i).setPlainValue (0.0f);

    const struct
    {
        double hz, degrees;
    } rows[] = { { 50.0, -42.2 }, { 200.0, 176.3 }, { 1000.0, 14.3 }, { 8000.0, -176.3 }, { 16000.0, 57.1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.hz);
        // The phases of the two splits add. At 200 Hz the lower split gives -180 degrees and the
        // upper about -3.7, and -183.7 is the same angle as the table's 176.3.
        const auto h = allPass (row.hz, 200.0, 48000.0) * allPass (row.hz, 8000.0, 48000.0);
        EXPECT_NEAR (eqtest::angleDifference (eqtest::degreesOf (h), row.degrees), 0.0, 0.5);

        // A new processor per tone, so that no filter or gain state from the last tone enters the
        // measurement. It comes with default thresholds of -15 dB, which therefore have to be
        // raised to 0 dB again.
        multiband = std::make_unique<MBandCompressorProcessor>();
        for (int i = 3; i < 24; i += 7)
            param (i).setPlainValue (0.0f);
        prepare();
        const auto input = sineAt (-30.0, row.hz);
        const auto out = render (*multiband, input, 48000);
        juce::AudioBuffer<float> in (1, 48000);
        for (int i = 0; i < 48000; ++i)
            in.setSample (0, i, input (0, i));
        const auto o = ql::test::measureTone (out.getReadPointer (0), 48000, row.hz, 48000.0, 24000);
        // The input is measured in the same way as the output, so the level ratio and phase
        // difference below do not depend on the tone's starting phase or on how measureTone scales
        // its results.
        const auto x = ql::test::measureTone (in.getReadPointer (0), 48000, row.hz, 48000.0, 24000);
        EXPECT_NEAR (gainToDb (o.magnitude / x.magnitude), 0.0, 0.02);
        EXPECT_NEAR (eqtest::angleDifference ((o.phase - x.phase) * 180.0 / eqtest::pi, row.degrees), 0.0, 0.5);
    }
}

TEST_F (MultibandFixture, LongestLookaheadDelaysEveryBand)
{
    for (int i = 3; i < 24; i += 7)
        param (i).setPlainValue (0.0f);
    // One tone in each band, below 200 Hz, between the splits and above 8000 Hz, so that a band
    // left undelayed would spoil the match.
    const auto a = sineAt (-30.0, 100.0), b = sineAt (-30.0, 1000.0), h = sineAt (-30.0, 11000.0);
    const Signal signal = [=] (int c, int i) { return a (c, i) + b (c, i) + h (c, i); };

    prepare();
    const auto plain = render (*multiband, signal, 24000);

    multiband = std::make_unique<MBandCompressorProcessor>();
    for (int i = 3; i < 24; i += 7)
        param (i).setPlainValue (0.0f);
    // Parameter 14 is 10 + 4, the look-ahead of the middle band: 5 ms at 48 kHz is 240 samples.
    // The other two bands are left alone and must still come out 240 samples later, or the bands
    // would no longer line up when summed.
    param (14).setPlainValue (5.0f);
    prepare();
    EXPECT_EQ (multiband->getLatencySamples(), 240);
    const auto delayed = render (*multiband, signal, 24000);
    // Starts halfway through the render to leave the filters time to settle, which also keeps i -
    // 240 well above zero.
    for (int c = 0; c < 2; ++c)
        for (int i = 12000; i < 24000; ++i)
            ASSERT_NEAR (delayed.getSample (c, i), plain.getSample (c, i - 240), 1e-6f) << c << " " << i;
}

TEST_F (MultibandFixture, LowThresholdCompressesOnlyTheLowBand)
{
    // Reached through the inner compressors, since this switch is not among the 24 outer
    // parameters.
    for (auto* c : { &multiband->loCompressor, &multiband->midCompressor, &multiband->hiCompressor })
        c->params[P::enableEqIndex]->setPlainValue (0.0f);
    param (10).setPlainValue (0.0f);
    param (17).setPlainValue (0.0f);

    // Renders one tone in the low band and one in the middle band together, and returns their two
    // output levels. Just the low threshold differs between calls, and prepare runs again before
    // each render.
    auto levels = [&] (float loThreshold) {
        param (3).setPlainValue (loThreshold);
        prepare();
        const auto low = sineAt (-10.0, 100.0), high = sineAt (-10.0, 1000.0);
        const auto out = render (*multiband, [&] (int, int i) { return low (0, i) + high (0, i); }, 48000);
        const auto l = ql::test::measureTone (out.getReadPointer (0), 48000, 100.0, 48000.0, 24000);
        const auto h = ql::test::measureTone (out.getReadPointer (0), 48000, 1000.0, 48000.0, 24000);
        return std::pair { gainToDb (l.magnitude), gainToDb (h.magnitude) };
    };
    const auto open = levels (0.0f);
    const auto squeezed = levels (-40.0f);
    // The 100 Hz tone at -10 dB is 30 dB over the lower threshold and has to drop by more than 3
    // dB. Comparing with the open run takes the crossover's own effect on the levels out of the
    // result.
    EXPECT_LT (squeezed.first, open.first - 3.0);
    EXPECT_NEAR (squeezed.second, open.second, 0.1);
}

TEST_F (MultibandFixture, ProcessingAllocatesNothingAndMonoPassesUntouched)
{
    prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        juce::Random random (block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        // Blocks 0, 3, 6 and so on are cut to 100 samples by a view onto the same memory. The view
        // is made outside the counted call, and there is no warm-up block: the first block after
        // prepare must already allocate nothing.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, block % 3 == 0 ? 100 : 512);
        EXPECT_EQ (ql::test::countAllocations ([&] { multiband->processBlock (view, midi); }), 0u) << block;
        ql::test::deliverPostedMessages();
    }

    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 3, 0.5f);
    // A single channel is handed back as it came, so the lone sample must return with exactly the
    // same value.
    multiband->processHook (mono, midi);
    EXPECT_EQ (mono.getSample (0, 3), 0.5f);
}

TEST_F (MultibandFixture, PreparedRingsAreZeroWithTheirMemoryInPlace)
{
    // The three bands' alignment rings and their compressors' look-ahead rings, on the first preparation and on a
    // new rate and longer block after the rings were written.
    for (const auto& [rate, blockSize] : { std::pair (48000.0, 65536), std::pair (96000.0, 131072) })
    {
        SCOPED_TRACE (rate);
        prepare (rate, blockSize);
        for (int band = 0; band < 3; ++band)
        {
            // A ring has to hold a whole block plus 10 ms of delay: 65536 + 480 = 66016 samples in
            // the first pass and 131072 + 960 = 132032 in the second.
            EXPECT_GE (multiband->getAlignRing (band).getNumSamples(), blockSize + (int) (0.01 * rate)) << band;
            EXPECT_TRUE (ql::test::zeroWithMemoryInPlace (multiband->getAlignRing (band))) << band;
        }
        for (auto* band : { &multiband->loCompressor, &multiband->midCompressor, &multiband->hiCompressor })
            for (auto* ring : { &band->lookaheadBuffer, &band->rawLookaheadBuffer })
                EXPECT_TRUE (ql::test::zeroWithMemoryInPlace (*ring));
        // Leaves signal in the rings, so that the second pass shows prepare clearing used memory
        // and not just finding fresh memory at zero.
        render (*multiband, sineAt (-6.0), 2048);
    }
}
