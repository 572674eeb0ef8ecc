/*
 * Checks a ten-band equaliser from its parameters and saved state, through the filtered audio, to
 * the response curves it draws. Most tests share a fixture that builds a new processor for each
 * test, then set band flags or knobs directly to reach the case they need. Sound is judged against
 * the support header's closed-form band model, or bit for bit where a block must pass unfiltered.
 * Two orders of calls matter: change messages arrive only after the message loop has run, and
 * computeResponseCurve has to run before a curve or path is read.
 */
#include <gtest/gtest.h>

#include "EqualiserTestSupport.h"
#include "effects/dynamics/TandricEQAP.h"
#include "filters/FilterMath.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "support/AllocationCounter.h"
#include "web/API_Adaptor.h"

#include <cmath>
#include <memory>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace tandric_eqap_test
{

using namespace eqtest;

namespace
{
// JUCE delivers change messages later, on the message thread, and merges pending ones into a
// single callback. The count is therefore meaningful only after pumpMessages, and it counts
// deliveries rather than the calls that asked for them.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Runs the message loop on the calling thread for ms milliseconds, so that messages posted by
// earlier calls are delivered before the test goes on.
void pumpMessages (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// GoogleTest constructs the fixture anew for each test, so band flags, knob values and limiter
// settings do not carry over from one test to the next.
struct TandricFixture : ::testing::Test
{
    TandricFixture()
    {
        // Comes before the processor is built, so that its constructor already finds the local
        // service base.
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        eq = std::make_unique<TandricEQAP>();
        // The tests compare with the constructor's own values, which a preset loaded afterwards
        // could overwrite.
        eq->autoLoadDefaultPreset = false;
    }

    MidiParam& param (int index) { return *eq->params[index]; }
    // The knob counts from 0 to 3 within the band: frequency, resonance, drive and slope at first.
    // A topology or mode change may rename a knob, but its position stays the same.
    MidiParam& bandParam (int band, int knob) { return param (TandricEQAP::firstParamOfBand (band) + knob); }
    float freqOf (int band) { return bandParam (band, 0).getPlainValue(); }

    // Only band b stays placed.
    void keepOnlyBand (int b)
    {
        // The comparison i == b is evaluated first and its result stored in both flags. With b =
        // -1 no index matches, so every band is unplaced.
        for (int i = 0; i < TandricEQAP::numBands; ++i)
            eq->bands[i]->bandSet = eq->bands[i]->bandEnabled = i == b;
    }

    // Calls the effect's hook directly instead of processBlock, so the comparisons see just what
    // the hook does to the samples.
    void processHook (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        eq->processHook (block, midi);
    }

    std::unique_ptr<TandricEQAP> eq;
};

// Gives uniform noise between -0.1 and 0.1. The seed fixes the sequence, so equal arguments give
// equal blocks. The channels are filled one after the other from the same generator and so carry
// different noise.
juce::AudioBuffer<float> noiseBlock (int channels, int n, juce::uint32 seed = 3)
{
    juce::Random random ((juce::int64) seed);
    juce::AudioBuffer<float> block (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            block.setSample (c, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
    return block;
}
} // namespace

//==============================================================================
TEST_F (TandricFixture, ConstructionGivesFortyTwoParametersAndFourPeakBands)
{
    EXPECT_EQ (eq->getName(), "Tandric EQ");
    EXPECT_EQ (eq->effectTypeId, 6);
    EXPECT_TRUE (eq->usesBaseMix);
    EXPECT_EQ (eq->getEnabledParam().getPlainValue(), 1.0f);

    // Two shared parameters and ten bands of four knobs make 42. The count is asserted because the
    // indexing below would run past the end of a shorter list.
    ASSERT_EQ (eq->params.size(), 42);
    EXPECT_EQ (param (0).getParamName(), "Mix");
    EXPECT_FLOAT_EQ (param (0).getPlainValue(), 100.0f);
    EXPECT_EQ (param (1).getParamName(), "Post Gain");
    EXPECT_EQ (param (1).getPlainValue(), 0.0f);

    const float placedFreqs[] = { 94.4f, 429.0f, 1452.2f, 4940.2f };
    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        SCOPED_TRACE (b);
        const auto number = juce::String (b + 1);
        EXPECT_EQ (bandParam (b, 0).getParamName(), "Freq " + number);
        EXPECT_EQ (bandParam (b, 1).getParamName(), "Res " + number);
        EXPECT_EQ (bandParam (b, 2).getParamName(), "Drive " + number);
        EXPECT_EQ (bandParam (b, 3).getParamName(), "Slope " + number);
        EXPECT_EQ (bandParam (b, 3).getUnits(), "dB/Oct");

        // The four placed bands have centres of their own. Bands 4 to 9 are unplaced, but their
        // knob still holds 800 Hz.
        EXPECT_NEAR (freqOf (b), b < 4 ? placedFreqs[b] : 800.0f, 0.051f);
        EXPECT_FLOAT_EQ (bandParam (b, 1).getPlainValue(), 2.0f);
        EXPECT_FLOAT_EQ (bandParam (b, 2).getPlainValue(), 0.5f);
        EXPECT_FLOAT_EQ (bandParam (b, 3).getPlainValue(), 12.0f);

        const auto& band = *eq->bands[b];
        EXPECT_EQ (band.bandSet, b < 4);
        EXPECT_EQ (band.bandEnabled, b < 4);
        EXPECT_TRUE (band.useLeft && band.useRight);
        EXPECT_EQ (band.filterMode.load(), 7);
        EXPECT_EQ (band.getTypeInEffect(), 13);
        // The hues are spread evenly at 36 degrees a band, so band 3 sits at 108. The slack is
        // needed because a colour stores 8-bit channels and the hue is computed back from them.
        EXPECT_NEAR (band.bandColour.getHue() * 360.0f, 36.0f * (float) b, 0.6f);
        EXPECT_EQ (band.bandColour.getAlpha(), 255);
    }

    // "Res" is reset to 0.70710677, its linear position in 0.1 .. 10.
    EXPECT_NEAR (bandParam (0, 1).getDefaultValue(), (0.70710677f - 0.1f) / 9.9f, 1.0e-6f);
}

TEST_F (TandricFixture, StateRoundTripsBandsAndLimiter)
{
    // Each change touches a different band, so a key saved or loaded under the wrong band number
    // shows up in the comparison. Band 5 becomes placed without being enabled, which keeps those
    // two flags distinguishable.
    eq->bands[5]->bandSet = true;
    eq->bands[1]->bandEnabled = false;
    eq->bands[2]->useRight = false;
    eq->setBandFilterMode (3, 1);
    eq->setBandTopology (6, 4, false);
    eq->limiter.enabled = false;

    juce::ValueTree saved ("state");
    eq->saveStateExtras (saved);

    // The six band keys in band order, then the limiter's four.
    juce::StringArray expected;
    for (int b = 0; b < 10; ++b)
        for (auto* key : { "enabled", "set", "filterType", "topology", "use_L", "use_R" })
            expected.add (key + juce::String (b));
    expected.addArray ({ "useLimiter", "limThreshold", "limAtt", "limRel" });
    // Ten bands of six keys and the limiter's four make 64. The loop below also fixes the order,
    // so moving a key within the saving code fails here.
    ASSERT_EQ (saved.getNumProperties(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (saved.getPropertyName (i).toString(), expected[i]);

    EXPECT_EQ ((int) saved["topology6"], 4);
    EXPECT_EQ ((int) saved["filterType3"], 1);

    TandricEQAP other;
    other.autoLoadDefaultPreset = false;
    // The other processor starts from the constructor's values, so the changed settings can have
    // come only from the tree.
    other.loadStateExtras (saved);
    for (int b = 0; b < 10; ++b)
    {
        SCOPED_TRACE (b);
        const auto& x = *eq->bands[b];
        const auto& y = *other.bands[b];
        EXPECT_EQ (x.bandSet, y.bandSet);
        EXPECT_EQ (x.bandEnabled, y.bandEnabled);
        EXPECT_EQ (x.useLeft, y.useLeft);
        EXPECT_EQ (x.useRight, y.useRight);
        EXPECT_EQ (x.filterMode.load(), y.filterMode.load());
        EXPECT_EQ (x.getTypeInEffect(), y.getTypeInEffect());
    }
    EXPECT_FALSE (other.limiter.enabled.load());
}

TEST_F (TandricFixture, TreeWithoutBandKeysLoadsUnplacedDefaults)
{
    // The constructor places bands 0 to 3, so this also shows that a missing key clears a flag
    // instead of leaving it as it was.
    eq->loadStateExtras (juce::ValueTree ("state"));
    for (auto* band : eq->bands)
    {
        EXPECT_FALSE (band->bandSet);
        EXPECT_FALSE (band->bandEnabled);
        EXPECT_TRUE (band->useLeft && band->useRight);
        EXPECT_EQ (band->filterMode.load(), 7);
        EXPECT_EQ (band->getTypeInEffect(), 13);
    }
    EXPECT_TRUE (eq->limiter.enabled.load());
    EXPECT_FLOAT_EQ (eq->limiter.thresholdDb.load(), -6.0f);
}

TEST_F (TandricFixture, LoadedModeEightMeansPeakAndPendingModelIsSaved)
{
    juce::ValueTree tree ("state");
    tree.setProperty ("set3", true, nullptr);
    tree.setProperty ("enabled3", true, nullptr);
    // Mode 8 is accepted from a tree but stored as 7, the mode a new band has.
    tree.setProperty ("filterType3", 8, nullptr);
    eq->loadStateExtras (tree);
    EXPECT_EQ (eq->bands[3]->filterMode.load(), 7);

    eq->setBandTopology (0, 2, true);
    // No block has been processed since the call, so the switch is still waiting. The tree must
    // carry the requested type 2 all the same, or saving right after a change would lose it.
    ASSERT_TRUE (eq->bands[0]->switchPending.load());
    juce::ValueTree saved ("state");
    eq->saveStateExtras (saved);
    EXPECT_EQ ((int) saved["topology0"], 2);
}

TEST_F (TandricFixture, DamagedBandKeysLoadToWorkingBands)
{
    juce::ValueTree tree ("state");
    for (int b = 0; b < 4; ++b)
    {
        tree.setProperty ("set" + juce::String (b), true, nullptr);
        tree.setProperty ("enabled" + juce::String (b), true, nullptr);
    }
    // The values lie on both sides of the valid range, and below come a not-a-number, a number far
    // beyond int and text in place of a flag. The test does not fix which fallback is chosen, only
    // that usable sound comes out.
    tree.setProperty ("topology2", 99, nullptr);
    tree.setProperty ("topology3", -4, nullptr);
    tree.setProperty ("filterType1", 1000, nullptr);
    tree.setProperty ("topology0", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.setProperty ("filterType0", 1.0e300, nullptr);
    tree.setProperty ("use_L0", "garbage", nullptr);
    eq->loadStateExtras (tree);

    eq->prepareToPlay (48000.0, 512);
    const auto out = ql::test::renderOffline (*eq, ql::test::whiteNoise (7, 0.1f), { 48000.0, 512, 40, 2, false });
    EXPECT_TRUE (ql::test::allFinite (out));
    // The peak is checked as well because an output of nothing but zeros would pass the finite
    // check.
    EXPECT_GT (ql::test::peakOf (out), 0.0f);
}

TEST_F (TandricFixture, BandIndicesOutsideTheRangeChangeNothing)
{
    juce::ValueTree before ("state");
    eq->saveStateExtras (before);
    // Knob names are not among the saved keys, so they are recorded separately; comparing the two
    // trees could not reveal a rename.
    std::vector<juce::String> names;
    for (auto* p : eq->params)
        names.push_back (p->getParamName());

    // 10 is the first index past the last band and -1 the one before the first.
    eq->setBandTopology (10, 4, true);
    eq->setBandTopology (-1, 4, true);
    eq->setBandFilterMode (-1, 1);
    eq->setBandFilterMode (10, 1);
    eq->refreshBandParameters (11);

    juce::ValueTree after ("state");
    eq->saveStateExtras (after);
    // isEquivalentTo compares the contents of the trees, whereas == would ask whether both refer
    // to the same tree.
    EXPECT_TRUE (before.isEquivalentTo (after));
    for (int i = 0; i < eq->params.size(); ++i)
        EXPECT_EQ (eq->params[i]->getParamName(), names[(size_t) i]);
    EXPECT_TRUE (eq->getResponsePath (10).isEmpty());
}

//==============================================================================
TEST_F (TandricFixture, FirstTopologyChangeRenamesAndResetsOnlyWhenAsked)
{
    // A new band already reports type 13 but still has its first knob names. The call must
    // therefore rename the knobs although the type number does not change; the final true also
    // resets their values.
    eq->setBandTopology (1, 13, true);
    const char* names[] = { "Cutoff", "Boost", "Spread", "Slope" };
    const float values[] = { 1000.0f, 0.0f, 0.0f, 12.0f };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (bandParam (1, k).getParamName(), names[k]);
        EXPECT_NEAR (bandParam (1, k).getPlainValue(), values[k], 0.05f);
    }
    EXPECT_EQ (bandParam (1, 1).getUnits(), "dB");

    // With false the knobs are renamed but keep their numbers: band 2 stays at 1452.2 Hz, and knob
    // 1 keeps the 2.0 it had as "Res".
    eq->setBandTopology (2, 13, false);
    EXPECT_EQ (bandParam (2, 0).getParamName(), "Cutoff");
    EXPECT_NEAR (bandParam (2, 0).getPlainValue(), 1452.2f, 0.051f);
    EXPECT_FLOAT_EQ (bandParam (2, 1).getPlainValue(), 2.0f);
    EXPECT_FLOAT_EQ (bandParam (2, 3).getPlainValue(), 12.0f);
}

TEST_F (TandricFixture, ModeChangeRenamesOnlyTheChangedKnob)
{
    eq->setBandTopology (0, 13, true);
    eq->setBandFilterMode (0, 1);
    ASSERT_EQ (bandParam (0, 1).getParamName(), "Res");

    // These values differ from the ones a reset gives, such as 1000 Hz and a slope of 12, so an
    // unwanted reset of another knob would be noticed.
    bandParam (0, 0).setPlainValue (2000.0f);
    bandParam (0, 1).setPlainValue (3.0f);
    bandParam (0, 2).setPlainValue (0.3f);
    bandParam (0, 3).setPlainValue (24.0f);
    // Read back instead of assuming 0.3, since the check below asks for exact equality with
    // whatever the parameter stored.
    const auto spread = bandParam (0, 2).getPlainValue();

    // Delivers the messages of the calls above before the listener is added; otherwise they could
    // be counted along with the mode change.
    pumpMessages();
    ChangeCounter changes;
    eq->addChangeListener (&changes);
    eq->setBandFilterMode (0, 5);
    pumpMessages();
    eq->removeChangeListener (&changes);
    EXPECT_EQ (changes.count, 1);

    // Knob 1 turns from a resonance into a gain of -24 to 24 dB, so its old 3.0 gives way to 0 dB
    // while the other three keep their values.
    EXPECT_EQ (bandParam (0, 1).getParamName(), "Boost");
    EXPECT_EQ (bandParam (0, 1).getCurrentRange().start, -24.0f);
    EXPECT_EQ (bandParam (0, 1).getCurrentRange().end, 24.0f);
    EXPECT_EQ (bandParam (0, 1).getPlainValue(), 0.0f);

    EXPECT_EQ (bandParam (0, 0).getParamName(), "Cutoff");
    EXPECT_NEAR (bandParam (0, 0).getPlainValue(), 2000.0f, 0.05f);
    EXPECT_EQ (bandParam (0, 2).getParamName(), "Spread");
    EXPECT_EQ (bandParam (0, 2).getPlainValue(), spread);
    EXPECT_EQ (bandParam (0, 3).getParamName(), "Slope");
    EXPECT_NEAR (bandParam (0, 3).getPlainValue(), 24.0f, 1.0e-4f);
}

TEST_F (TandricFixture, SelectingAnUnplacedBandPlacesItAtOneKilohertz)
{
    pumpMessages();
    ChangeCounter changes;
    eq->addChangeListener (&changes);

    // Band 6 starts unplaced at 800 Hz. Selecting it sets both flags and moves it to 1000 Hz.
    eq->selectBand (6);
    EXPECT_EQ (eq->selectedBand, 6);
    EXPECT_TRUE (eq->bands[6]->bandSet && eq->bands[6]->bandEnabled);
    EXPECT_NEAR (freqOf (6), 1000.0f, 0.05f);

    eq->selectBand (6); // the same band again: no message
    eq->selectBand (2); // a placed band keeps its frequency
    EXPECT_NEAR (freqOf (2), 1452.2f, 0.051f);
    // -1 is the accepted way to select nothing, while an index such as 42 leaves the selection as
    // it was.
    eq->selectBand (-1);
    EXPECT_EQ (eq->selectedBand, -1);
    eq->selectBand (42); // no such band
    EXPECT_EQ (eq->selectedBand, -1);

    pumpMessages();
    eq->removeChangeListener (&changes);
    // Only a lower bound is possible, because pending messages may merge into one callback.
    EXPECT_GE (changes.count, 1);
}

//==============================================================================
TEST_F (TandricFixture, FreshEqualiserMatchesTheProductOfFourPeaks)
{
    struct Row
    {
        double hz, tableDb;
    };
    // Decibels expected for the four default bands. They check the model by itself to 0.0015 dB
    // before the model is used to judge the processor.
    const Row rows[] = { { 20, 0.190 },    { 50, 1.100 },    { 94.4, 2.213 },  { 200, 1.763 },
                         { 429, 2.569 },   { 1000, 2.445 },  { 1452.2, 2.687 }, { 3000, 2.211 },
                         { 4940.2, 2.353 }, { 10000, 0.805 }, { 20000, 0.035 } };

    // The centres are read from the parameters because the stored frequencies may differ slightly
    // from the nominal ones.
    float centres[4];
    for (int b = 0; b < 4; ++b)
        centres[b] = freqOf (b);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.hz);
        // The bands act in series, so their complex responses multiply, starting from unity, and
        // their decibels add. At 94.4 Hz band 0 gives its full 2 dB and the other three add 0.213,
        // which makes the 2.213 of the table.
        Complex expected (1.0, 0.0);
        for (auto fc : centres)
            expected *= peakBand (row.hz, fc, 2.0, 48000.0);
        EXPECT_NEAR (dbOf (expected), row.tableDb, 0.0015);

        const auto measured = measure (*eq, row.hz);
        EXPECT_NEAR (measured.dB, dbOf (expected), 0.05);
        EXPECT_NEAR (angleDifference (measured.degrees, degreesOf (expected)), 0.0, 0.5);
    }
}

TEST_F (TandricFixture, OneRelabelledBandBoostsAndCutsSymmetrically)
{
    const double hz[] = { 125, 250, 500, 707, 1000, 1414, 2000, 4000, 8000 };
    // These are the gains for +12 dB; a cut must give the same numbers negated. The table is not
    // symmetrical about 1000 Hz, with 1.728 dB at 4000 against 1.792 at 250, because tangent
    // warping of the frequency narrows the upper side.
    const double table[] = { 0.488, 1.792, 5.686, 9.255, 12.000, 9.250, 5.658, 1.728, 0.406 };

    keepOnlyBand (0);
    // Resets the band to 1000 Hz and 0 dB and makes knob 1 the gain that the loop sets.
    eq->setBandTopology (0, 13, true);
    for (const double boost : { 12.0, -12.0 })
    {
        bandParam (0, 1).setPlainValue ((float) boost);
        for (size_t i = 0; i < std::size (hz); ++i)
        {
            SCOPED_TRACE (juce::String (boost) + " dB at " + juce::String (hz[i]));
            const auto expected = peakBand (hz[i], 1000.0, boost, 48000.0);
            EXPECT_NEAR (dbOf (expected), boost > 0 ? table[i] : -table[i], 0.0015);

            const auto measured = measure (*eq, hz[i]);
            EXPECT_NEAR (measured.dB, dbOf (expected), 0.05);
            EXPECT_NEAR (angleDifference (measured.degrees, degreesOf (expected)), 0.0, 0.5);
        }
    }
}

TEST_F (TandricFixture, HookFadesInOnceThenAppliesPostGain)
{
    // With no band placed and the limiter off, the post gain is the stage left to change the
    // samples.
    keepOnlyBand (-1);
    eq->limiter.enabled = false;
    eq->prepareToPlay (48000.0, 512);

    const auto input = noiseBlock (2, 512);
    auto block = input;
    processHook (block);
    // The gain climbs from 0 over the first block: sample 0 is silent, sample 256 is halved and
    // sample 511 gets 511/512. Full gain is reached with the next block.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (block.getSample (c, i), input.getSample (c, i) * (float) i / 512.0f) << i;

    block = input;
    processHook (block);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (block.getSample (1, i), input.getSample (1, i));

    // 6 dB is a factor of 10^(6/20) = 1.99526. The first block after the change ramps towards it
    // and its output is discarded; the second runs at a constant gain and can be compared exactly.
    param (1).setPlainValue (6.0f);
    processHook (block = input);
    block = input;
    processHook (block);
    EXPECT_NEAR (eq->lastPostGain, 1.99526f, 1.0e-5f);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (block.getSample (0, i), input.getSample (0, i) * eq->lastPostGain);
}

TEST_F (TandricFixture, ChannelFlagsChooseTheFilteredChannels)
{
    keepOnlyBand (0);
    eq->limiter.enabled = false;
    eq->setBandTopology (0, 13, true);
    bandParam (0, 1).setPlainValue (12.0f);
    eq->prepareToPlay (48000.0, 512);
    auto warm = noiseBlock (2, 512, 9);
    processHook (warm); // the start fade of the post gain

    struct Case
    {
        bool left, right;
    };
    // In both cases the right channel has to leave bit for bit as it came. That equality is
    // possible only because the block above has used up the fade.
    for (const auto flags : { Case { true, false }, Case { false, false } })
    {
        eq->bands[0]->useLeft = flags.left;
        eq->bands[0]->useRight = flags.right;
        const auto input = noiseBlock (2, 512, 11);
        auto block = input;
        processHook (block);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (1, i), input.getSample (1, i));

        bool leftChanged = false;
        for (int i = 0; i < 512; ++i)
            leftChanged = leftChanged || block.getSample (0, i) != input.getSample (0, i);
        EXPECT_EQ (leftChanged, flags.left);
    }
}

//==============================================================================
TEST_F (TandricFixture, ResponseGridFollowsThePointCount)
{
    // Each pair holds the requested count and the count used. Requests are kept between 250 and
    // 1000, so 600 passes as it is.
    const int counts[][2] = { { 100, 250 }, { 5000, 1000 }, { 600, 600 } };
    for (const auto& c : counts)
    {
        eq->computeResponseCurve (c[0]);
        EXPECT_EQ (eq->responseFrequencies.size(), c[1]);
        EXPECT_EQ (eq->combinedResponse.size(), c[1]);
        EXPECT_EQ (eq->bands[0]->responseCurve.size(), c[1]);
    }
    eq->computeResponseCurve (250);
    EXPECT_NEAR (eq->responseFrequencies.getFirst(), 20.0132, 0.0005);
    EXPECT_NEAR (eq->responseFrequencies.getLast(), 20000.0, 0.01);
}

TEST_F (TandricFixture, CombinedResponseMatchesTheBandFormula)
{
    eq->prepareToPlay (48000.0, 512);
    eq->computeResponseCurve (400);

    for (int k = 0; k < eq->responseFrequencies.size(); k += 7)
    {
        const auto f = eq->responseFrequencies[k];
        double expected = 1.0;
        for (int b = 0; b < 4; ++b)
        {
            // The display model warps f with the same approximation as the cutoff.
            const auto fc = freqOf (b);
            const auto s = Complex (0.0, (double) tanApprox ((float) (f / 48000.0)) / (double) tanApprox (fc / 48000.0f));
            const auto r = 0.5 / (0.70699947 * std::pow (10.0, 0.05));
            const auto a = std::pow (10.0, 0.1);
            // At a band's centre s is j, so s * s + 1 vanishes and the quotient is a = 10^0.1, or
            // 2 dB. Far from the centre both polynomials agree and the gain returns to 1.
            expected *= std::abs ((s * s + 2.0 * r * a * s + 1.0) / (s * s + 2.0 * r * s + 1.0));
        }
        EXPECT_NEAR (20.0 * std::log10 (eq->combinedResponse[k]), 20.0 * std::log10 (expected), 0.02) << f;
    }
}

TEST_F (TandricFixture, SteepSegmentsGetRefinementRecords)
{
    keepOnlyBand (0);
    eq->prepareToPlay (48000.0, 512);
    eq->computeResponseCurve (250);
    EXPECT_TRUE (eq->bands[0]->responseDetails.isEmpty()); // a gentle +2 dB hump

    bandParam (0, 0).setPlainValue (1000.0f);
    // Applied without a reset so that the 1000 Hz just set survives. Mode 1 then makes knob 1 a
    // resonance, which is raised to 10.
    eq->setBandTopology (0, 13, false);
    eq->setBandFilterMode (0, 1);
    bandParam (0, 1).setPlainValue (10.0f);
    // No block is processed after the knob has moved, so the band is refreshed by hand before the
    // curve is computed.
    eq->refreshBandParameters (0);
    eq->computeResponseCurve (250);

    const auto& details = eq->bands[0]->responseDetails;
    ASSERT_EQ (details.size(), 2);
    const int indices[] = { 135, 136 };
    for (int i = 0; i < 2; ++i)
    {
        const auto& d = details.getReference (i);
        // A record's pointIndex names the end of its segment, so the segment starts one point
        // earlier: 135 covers 1016.8 to 1041.4 Hz and 136 goes on to 1066.5 Hz.
        const auto fA = (float) eq->responseFrequencies[d.pointIndex - 1];
        EXPECT_EQ (d.pointIndex, indices[i]);
        EXPECT_EQ (d.minMagnitude, 1.0f);
        EXPECT_EQ (d.minFrequency, fA);
        EXPECT_EQ (d.maxFrequency, fA);
        EXPECT_GT (d.maxMagnitude, 1.0f);
    }
    EXPECT_NEAR (eq->responseFrequencies[134], 1016.8, 0.1);
    EXPECT_NEAR (eq->responseFrequencies[135], 1041.4, 0.1);
    EXPECT_NEAR (eq->responseFrequencies[136], 1066.5, 0.1);

    // Marks the band for recomputation. With 600 points the neighbours lie closer together, so no
    // step is steep enough for a record, and the old records must be gone.
    eq->bands[0]->displayDirty = true;
    eq->computeResponseCurve (600);
    EXPECT_TRUE (eq->bands[0]->responseDetails.isEmpty());
}

TEST_F (TandricFixture, PathsStartAndEndOnTheirBaseLevel)
{
    keepOnlyBand (0);
    eq->bands[1]->bandSet = eq->bands[1]->bandEnabled = true;
    eq->setBandFilterMode (0, 1);
    eq->setBandFilterMode (1, 6);
    eq->prepareToPlay (48000.0, 512);
    eq->computeResponseCurve (250);

    const float bases[] = { 0.0f, -24.0f };
    for (int b = 0; b < 2; ++b)
    {
        const auto path = eq->getResponsePath (b);
        juce::Path::Iterator it (path);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.x1, 0.0f);
        EXPECT_EQ (it.y1, bases[b]);
        float lastX = 0.0f, lastY = 0.0f;
        while (it.next())
        {
            lastX = it.x1;
            lastY = it.y1;
        }
        // The x coordinate counts grid points rather than hertz, so a curve of 250 points runs
        // from 0 to 249.
        EXPECT_EQ (lastX, 249.0f);
        EXPECT_EQ (lastY, bases[b]);
    }
    EXPECT_TRUE (eq->getResponsePath (5).isEmpty());
}

TEST_F (TandricFixture, OneChannelBandIsDrawnButLeftOutOfTheCombinedCurve)
{
    keepOnlyBand (2);
    eq->bands[2]->useRight = false;
    eq->prepareToPlay (48000.0, 512);
    eq->computeResponseCurve (250);

    EXPECT_FALSE (eq->getResponsePath (2).isEmpty());
    for (auto value : eq->combinedResponse)
        ASSERT_EQ (value, 1.0);
    // A flat combined curve is a horizontal line, whose bounds have no height.
    EXPECT_EQ (eq->getResponsePath (-1).getBounds().getHeight(), 0.0f);
}

TEST_F (TandricFixture, PathsAreRebuiltOnlyWhenABandMayHaveChanged)
{
    // Index -1 asks for the combined path, which is empty as long as nothing has been computed.
    EXPECT_TRUE (eq->getResponsePath (-1).isEmpty());

    eq->prepareToPlay (48000.0, 512);
    eq->computeResponseCurve (300);
    const auto before = eq->getResponsePath (0);

    // Behind the processor's back: only a recomputation would pick this up.
    bandParam (0, 1).setPlainValue (8.0f);
    eq->refreshBandParameters (0);
    // With the flag cleared the curve counts as up to date, so the next computation has to return
    // the old path although the knob has moved to 8.
    eq->bands[0]->displayDirty = false;
    eq->computeResponseCurve (300);
    EXPECT_TRUE (eq->getResponsePath (0) == before);

    auto block = noiseBlock (2, 512);
    juce::MidiBuffer midi;
    eq->processBlock (block, midi);
    // Processing a block raises the flag again. The computation that follows rebuilds the path and
    // clears the flag of the four placed bands.
    EXPECT_TRUE (eq->bands[0]->displayDirty.load());
    eq->computeResponseCurve (300);
    EXPECT_FALSE (eq->getResponsePath (0) == before);
    for (int b = 0; b < 4; ++b)
        EXPECT_FALSE (eq->bands[b]->displayDirty.load());
}

TEST (TandricResponseLevels, ZeroMagnitudeIsDrawnAtMinusOneHundred)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    TandricEQAP eq;
    eq.autoLoadDefaultPreset = false;
    for (auto* band : eq.bands)
        band->bandSet = band->bandEnabled = false;
    eq.bands[0]->bandSet = eq.bands[0]->bandEnabled = true;
    // Computing once leaves band 0 up to date, so the zeros written below are not replaced when
    // the paths are drawn again.
    eq.computeResponseCurve (250);
    // Replace the curve by silence and redraw it.
    eq.bands[0]->responseCurve.fill (0.0);
    eq.bands[0]->responseDetails.clear();
    eq.bands[1]->bandSet = eq.bands[1]->bandEnabled = true; // forces a rebuild of every path
    eq.computeResponseCurve (250);
    // Levels are stored in decibels without being flipped, so the smallest y is the lowest level.
    // The logarithm of zero would be minus infinity, which no path can be drawn to.
    const auto bounds = eq.getResponsePath (0).getBounds();
    EXPECT_EQ (bounds.getY(), -100.0f);
}

//==============================================================================
TEST_F (TandricFixture, ProcessingAllocatesNothing)
{
    eq->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    auto block = noiseBlock (2, 512);
    // This block is not counted, so the demand for no allocations applies from the second block
    // on.
    eq->processBlock (block, midi);

    eq->setBandTopology (1, 4, true);
    pumpMessages();
    size_t allocations = 0;
    for (int i = 0; i < 20; ++i)
    {
        eq->bands[5]->bandSet = eq->bands[5]->bandEnabled = (i % 2) == 0;
        // The buffer is built outside the counted call because creating it allocates. Block 10 has
        // 100 samples instead of 512, to cover a change of length.
        auto b = noiseBlock (2, i == 10 ? 100 : 512, (juce::uint32) i);
        allocations += ql::test::countAllocations ([&] { eq->processBlock (b, midi); });
        // Lets the message thread's work happen between blocks, outside the counted call.
        pumpMessages (1);
    }
    EXPECT_EQ (allocations, 0u);
}
} // namespace tandric_eqap_test
