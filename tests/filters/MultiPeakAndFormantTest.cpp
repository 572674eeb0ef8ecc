/*
 * Checks two banks of four parallel resonators, MultiPeakFilter and FormantFilter, for tuning,
 * limits, sound and state handling. Expected sounds come from an analytic band-pass response
 * summed as complex numbers, and small sines played through a model are compared with it. Several
 * tests read or overwrite a model's fields directly to show when coefficients are computed again,
 * how the states leak and how bad values are cleared. The last tests cover what the two banks
 * share: leaks, reset, factory rows and knob names.
 */
#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/FilterMath.h"
#include "filters/FormantFilter.h"
#include "filters/MultiPeakFilter.h"

#include <gtest/gtest.h>

#include <complex>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace multi_peak_and_formant_test
{

using namespace ql::test;

namespace
{
// Amplitude 0.01 is -40 dB, the level at which the sines are played for the comparisons with the
// linear response.
constexpr float minus40Db = 0.01f;
// 0.999999 taken in single precision, 0.99999898672.
constexpr double leak = (double)0.999999f;
using Complex = std::complex<double>;

// A wrong type from the factory throws std::bad_cast here. The reference must not outlive the
// model it was taken from.
MultiPeakFilter& asMultiPeak (std::unique_ptr<FilterTopology>& model)
{
    return dynamic_cast<MultiPeakFilter&> (*model);
}

FormantFilter& asFormant (std::unique_ptr<FilterTopology>& model)
{
    return dynamic_cast<FormantFilter&> (*model);
}

// Normalised band-pass jwR / (1 - w^2 + jwR) of a trapezoidal resonator with integrator gain g, at f.
Complex resonatorBandPass (double f, double g, double damping, double rate = filterTestRate)
{
    // Frequency relative to the tuning after the bilinear warping: with g = tan (pi fc / rate), w
    // is exactly 1 at fc.
    const double w = std::tan (juce::MathConstants<double>::pi * f / rate) / g;
    const Complex jwR (0.0, w * damping);
    // At w = 1 the real part vanishes and the result is jwR / jwR = 1, so the peak is unity
    // whatever the damping.
    return jwR / (1.0 - w * w + jwR);
}

// Local maxima of the model's graph between two frequencies, scanned in 1 Hz steps.
std::vector<double> graphMaxima (FilterTopology& model, double from, double to, double rate)
{
    std::vector<double> maxima;
    auto at = [&] (double f) { return model.getMagnitudeForFrequency ((float)f, (float)rate); };
    // Strictly greater on the left but greater or equal on the right, so a flat top two steps wide
    // counts once. The two end frequencies are never reported, though they are read as neighbours.
    for (double f = from + 1.0; f < to; f += 1.0)
        if (at (f) > at (f - 1.0) && at (f) >= at (f + 1.0))
            maxima.push_back (f);
    return maxima;
}
} // namespace

//==============================================================================
TEST (MultiPeakFilter, ResonatorsSitAtRootThirdFifthAndOctaveBelowTheLimit)
{
    auto model = makeDrivenModel (FilterTypeIds::multiPeak, FilterModes::bandPass, 15000.0f, 20.0f, 1.0f, 12.0f);
    auto& filter = asMultiPeak (model);
    // 15000 Hz times 1, 1.25, 1.5 and 2 is 15000, 18750, 22500 and 30000 Hz. The last two exceed
    // the limit of 0.48 x 44100 = 21168 Hz and are both tuned there.
    const double expected[] = {15000.0, 18750.0, 21168.0, 21168.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (filter.peakG[i], tanApprox ((float)(expected[i] / filterTestRate))) << i;

    // The scan stops at 22049 Hz, just below half the sample rate of 22050 Hz.
    const auto maxima = graphMaxima (*model, 10000.0, 22049.0, filterTestRate);
    // Four resonators show only three maxima, because the two held at the limit coincide.
    ASSERT_EQ (maxima.size(), 3u);
    for (size_t i = 0; i < maxima.size(); ++i)
        EXPECT_NEAR (maxima[i], expected[i], 0.005 * expected[i]) << i;
}

// With a peak gain of 1 the resonators must add nothing, so the sound and the graph are both the
// plain drive factor.
TEST (MultiPeakFilter, PeakAtUnityGainReturnsTheInputTimesDrive)
{
    auto model = makeDrivenModel (FilterTypeIds::multiPeak, FilterModes::peak, 1000.0f, 5.0f, 2.0f, 5.0f);
    EXPECT_EQ (asMultiPeak (model).peakGain, 1.0f);
    // Exact equality is fair here because doubling a float is exact. ASSERT stops at the first
    // wrong sample instead of reporting thousands.
    for (float x : sineSignal (1000.0, 4096, 0.9f))
        ASSERT_EQ (model->processSample (x), 2.0f * x);
    for (float f : {50.0f, 1000.0f, 2000.0f})
        EXPECT_FLOAT_EQ (model->getMagnitudeForFrequency (f, 44100.0f), 2.0f);

    // The fourth value of a slope (12 dB or more) is +24 dB.
    auto slope = makeDrivenModel (FilterTypeIds::multiPeak, FilterModes::peak, 1000.0f, 5.0f, 1.0f, 12.0f);
    // 10^(24 / 20) is about 15.85, against the gain of 1 that the value 5 gave above.
    EXPECT_NEAR (asMultiPeak (slope).peakGain, std::pow (10.0, 24.0 / 20.0), 1e-4);
}

// 50 Hz lies far below the 2 kHz cutoff. Graph and sound are each held to 0 dB, then to each other
// more tightly, so they cannot drift apart inside the wider tolerance.
TEST (MultiPeakFilter, LowPassPassesTheLowsAtUnityAsTheGraphReads)
{
    auto model = makeDrivenModel (FilterTypeIds::multiPeak, FilterModes::lowPass, 2000.0f, 0.707f, 1.0f, 12.0f);
    const double graph = toDb (model->getMagnitudeForFrequency (50.0f, 44100.0f));
    EXPECT_NEAR (graph, 0.0, 0.1);
    EXPECT_NEAR (smallSignalDb (*model, 50.0, minus40Db), 0.0, 0.1);
    EXPECT_NEAR (smallSignalDb (*model, 50.0, minus40Db), graph, 0.05);
}

TEST (MultiPeakFilter, BandPassSoundIsTheComplexSumOfTheFourResonators)
{
    const double q = 5.0;
    for (double f : {700.0, 1000.0, 1250.0, 1400.0, 2000.0, 5000.0})
    {
        auto model = makeDrivenModel (FilterTypeIds::multiPeak, FilterModes::bandPass, 1000.0f, (float)q, 1.0f, 12.0f);
        Complex sum = 0.0;
        // The terms are added as complex numbers because between two resonators their phases
        // differ; adding magnitudes would give another level, for example at 1400 Hz between the
        // third and the fifth.
        for (float ratio : MultiPeakFilter::ratios)
            sum += resonatorBandPass (f, tanApprox (ratio * 1000.0f / (float)filterTestRate), 1.0 / q);
        // The factor 0.25 is the bank's averaging over its four resonators.
        EXPECT_NEAR (smallSignalDb (*model, f, minus40Db), toDb (0.25 * std::abs (sum)), 0.05) << f;
    }
}

TEST (MultiPeakFilter, RecomputesOnlyWhenCutoffOrQMoveAndRetunesAtANewRate)
{
    auto model = makeDrivenModel (FilterTypeIds::multiPeak, FilterModes::lowPass, 1000.0f, 2.0f, 1.0f, 12.0f);
    auto& filter = asMultiPeak (model);
    // A marker value the tuning would not produce at 1000 Hz: if it is still there after a call,
    // the coefficients were not computed again.
    filter.peakG[0] = 0.5f;
    // Only the drive and the fourth value move, so the marker stays while the new drive is taken
    // over.
    model->setParameters (1000.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ (filter.peakG[0], 0.5f);
    EXPECT_EQ (filter.drive, 3.0f);
    model->setParameters (1000.0f, 40.0f, 3.0f, 4.0f); // q limited to 20: moved
    EXPECT_EQ (filter.q, 20.0f);
    // Damping is 1 / Q: 1 / 20 = 0.05, computed from the limited Q and not from the 40 passed in.
    EXPECT_EQ (filter.peakDamping[3], 0.05f);
    EXPECT_FLOAT_EQ (filter.peakG[0], tanApprox (1000.0f / 44100.0f));
    filter.peakG[0] = 0.5f;
    // The comparison is made after limiting: 25 becomes 20, equals the stored Q and counts as no
    // change.
    model->setParameters (1000.0f, 25.0f, 3.0f, 4.0f); // still 20 after the limit
    EXPECT_EQ (filter.peakG[0], 0.5f);

    // Tuning depends on the sample rate, so prepare has to compute it again by itself; no
    // setParameters call follows. The fourth resonator, at twice the cutoff, is checked as well.
    model->prepare ({96000.0, 512, 2});
    EXPECT_FLOAT_EQ (filter.peakG[0], tanApprox (1000.0f / 96000.0f));
    EXPECT_FLOAT_EQ (filter.peakG[3], tanApprox (2000.0f / 96000.0f));
}

//==============================================================================
TEST (FormantFilter, VowelPositionInterpolatesTheTableAndCutoffScales)
{
    // One row pairs a cutoff and a vowel position with the four formant frequencies and gains they
    // must give.
    struct Case
    {
        float cutoff, vowel;
        float frequency[4], gain[4];
    };
    // Position 2.5 lies halfway between two vowels. Positions outside 0 to 4 are held at the ends,
    // so 12 and 96 equal 4, and -3 equals 0. The cutoff scales the frequencies by cutoff / 1000,
    // held between 0.1 and 4: 50 Hz gives 700 x 0.1 = 70 Hz and 9000 Hz gives 700 x 4 = 2800 Hz.
    // The gains do not scale.
    const Case cases[] = {
        {1000.0f, 2.5f, {425.0f, 1400.0f, 2600.0f, 3800.0f}, {1.0f, 0.75f, 0.55f, 0.35f}},
        {1000.0f, 4.0f, {300.0f, 870.0f, 2600.0f, 3800.0f}, {1.0f, 0.7f, 0.5f, 0.3f}},
        {1000.0f, 12.0f, {300.0f, 870.0f, 2600.0f, 3800.0f}, {1.0f, 0.7f, 0.5f, 0.3f}},
        {1000.0f, 96.0f, {300.0f, 870.0f, 2600.0f, 3800.0f}, {1.0f, 0.7f, 0.5f, 0.3f}},
        {1000.0f, -3.0f, {700.0f, 1200.0f, 2600.0f, 3800.0f}, {1.0f, 0.8f, 0.6f, 0.4f}},
        {1000.0f, 1.0f, {270.0f, 2300.0f, 3000.0f, 3800.0f}, {1.0f, 0.9f, 0.5f, 0.3f}},
        {500.0f, 0.0f, {350.0f, 600.0f, 1300.0f, 1900.0f}, {1.0f, 0.8f, 0.6f, 0.4f}},
        {50.0f, 0.0f, {70.0f, 120.0f, 260.0f, 380.0f}, {1.0f, 0.8f, 0.6f, 0.4f}},
        {9000.0f, 0.0f, {2800.0f, 4800.0f, 10400.0f, 15200.0f}, {1.0f, 0.8f, 0.6f, 0.4f}},
    };
    for (const auto& c : cases)
        for (double rate : {44100.0, 0.0}) // the vowel moves even without a rate
        {
            auto model = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, c.cutoff, 1.0f, 1.0f, c.vowel,
                                          0.0f, rate);
            auto& filter = asFormant (model);
            for (int k = 0; k < 4; ++k)
            {
                // The frequency tolerance is relative, 0.1 %, since the expected values run from
                // 70 to 15200 Hz.
                EXPECT_NEAR (filter.formantFrequency[k], c.frequency[k], 1e-3f * c.frequency[k])
                    << c.cutoff << " " << c.vowel << " " << k;
                EXPECT_NEAR (filter.formantGain[k], c.gain[k], 1e-6f) << c.cutoff << " " << c.vowel << " " << k;
            }
        }
}

TEST (FormantFilter, HighFormantsAreTunedAtTheLimit)
{
    const double rate = 22050.0;
    // A cutoff of 4000 Hz scales by 4, which puts the fourth formant at 3800 x 4 = 15200 Hz, above
    // half of this low sample rate.
    auto model = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 4000.0f, 1.0f, 1.0f, 0.0f, 0.0f, rate);
    auto& filter = asFormant (model);
    const float expected[] = {2800.0f, 4800.0f, 10400.0f, 15200.0f};
    for (int k = 0; k < 4; ++k)
    {
        // The stored frequency keeps the unlimited value; only the integrator gain derived from it
        // is limited.
        EXPECT_FLOAT_EQ (filter.formantFrequency[k], expected[k]) << k;
        const float tuned = std::min (expected[k], 0.48f * (float)rate);
        // Two limits apply in turn: the frequency is held at 0.48 of the rate, then the resulting
        // gain at 0.97.
        EXPECT_FLOAT_EQ (filter.formantG[k], std::min (tanApprox (tuned / (float)rate), 0.97f)) << k;
    }
    EXPECT_EQ (std::min (expected[3], 0.48f * (float)rate), 10584.0f);

    // The graph's fourth resonator sits at 10584 Hz too: at that frequency its term is its full gain.
    auto single = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 4000.0f, 1.0f, 1.0f, 0.0f, 0.0f, rate);
    auto& bank = asFormant (single);
    // Silences the first three formants so that the graph shows the fourth alone. The override
    // holds because no setParameters call follows.
    for (int k = 0; k < 3; ++k)
        bank.formantGain[k] = 0.0f;
    // Formant gain 0.4 x output gain 10 x averaging 0.25 = 1.
    EXPECT_NEAR (single->getMagnitudeForFrequency (10584.0f, (float)rate), 0.4f * 10.0f * 0.25f, 1e-4f);
}

TEST (FormantFilter, DampingAndOutputGainLimits)
{
    struct Case
    {
        float resonance, damping;
    };
    // Damping is 1 / resonance with a ceiling of 100, so zero and negative resonance end at the
    // ceiling instead of dividing by zero or turning negative, while 0.02 still gives 50.
    for (const auto& c : {Case{0.01f, 100.0f}, Case{0.0f, 100.0f}, Case{-2.0f, 100.0f}, Case{0.02f, 50.0f},
                          Case{10.0f, 0.1f}, Case{0.707f, 1.0f / 0.707f}})
    {
        auto model = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1000.0f, c.resonance, 1.0f, 0.0f);
        for (float d : asFormant (model).formantDamping)
            EXPECT_FLOAT_EQ (d, c.damping) << c.resonance;
    }

    // Drive 0 makes the output gain 0, so the samples and the graph must be exactly zero and not
    // merely small.
    auto silent = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1000.0f, 5.0f, 0.0f, 0.0f);
    for (float x : sineSignal (700.0, 2048, 0.9f))
        ASSERT_EQ (silent->processSample (x), 0.0f);
    EXPECT_EQ (silent->getMagnitudeForFrequency (700.0f, 44100.0f), 0.0f);

    // The output gain is 10 x drive with drive held at 1, so 1, 5 and 100 all give 10, and 0.5
    // below gives 5.
    for (float drive : {1.0f, 5.0f, 100.0f})
    {
        auto model = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1000.0f, 5.0f, drive, 0.0f);
        EXPECT_EQ (asFormant (model).outputGain, 10.0f) << drive;
    }
    auto half = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1000.0f, 5.0f, 0.5f, 0.0f);
    EXPECT_EQ (asFormant (half).outputGain, 5.0f);
}

TEST (FormantFilter, SoundIsTheSignedComplexSumAndTheGraphAddsMagnitudes)
{
    struct Case
    {
        double frequency, expectedDb;
    };
    for (const auto& c : {Case{300.0, -21.17}, Case{700.0, 7.92}, Case{1200.0, 5.95}, Case{2600.0, 3.42}})
    {
        auto model = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1000.0f, 10.0f, 1.0f, 0.0f);
        auto& filter = asFormant (model);
        Complex sum = 0.0;
        // Neighbouring formants enter with opposite signs. Below the first formant the four terms
        // have nearly the same phase, so they largely cancel, which is why 300 Hz is expected at
        // -21 dB.
        const double sign[] = {1.0, -1.0, 1.0, -1.0};
        for (int k = 0; k < 4; ++k)
            sum += sign[k] * (double)filter.formantGain[k] *
                   resonatorBandPass (c.frequency, filter.formantG[k], filter.formantDamping[k]);
        // 2.5 is the output gain of 10 times the averaging factor 0.25.
        const double mathDb = toDb (2.5 * std::abs (sum));
        // Pins the reference itself to a fixed number before the sound is compared with it, so an
        // error in the formula shows up on its own.
        EXPECT_NEAR (mathDb, c.expectedDb, 0.1) << c.frequency;
        EXPECT_NEAR (smallSignalDb (*model, c.frequency, minus40Db), mathDb, 0.05) << c.frequency;
    }

    auto model = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1000.0f, 10.0f, 1.0f, 0.0f);
    // The graph has its own expected value at 700 Hz: it reads 7.42 dB where the sound above gives
    // 7.92 dB, so the two are not compared with each other.
    EXPECT_NEAR (toDb (model->getMagnitudeForFrequency (700.0f, 44100.0f)), 7.42, 0.05);
}

TEST (FormantFilter, ModeChangesNothing)
{
    const auto signal = sineSignal (900.0, 2048, 0.5f);
    // Its output is recorded from a new model; the models below must also start new, or their
    // states would differ from the first sample on.
    auto reference = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1200.0f, 4.0f, 1.0f, 1.5f);
    std::vector<float> expected;
    for (float s : signal)
        expected.push_back (reference->processSample (s));

    for (int mode : {2, 3, 4, 5, 6, 7, 9, 10, 11, 99})
    {
        // Only the mode differs from the reference, so exact equality is required, even for 99,
        // which names no mode.
        auto model = makeDrivenModel (FilterTypeIds::formant, mode, 1200.0f, 4.0f, 1.0f, 1.5f);
        EXPECT_EQ (model->getMagnitudeForFrequency (900.0f, 44100.0f),
                   reference->getMagnitudeForFrequency (900.0f, 44100.0f))
            << mode;
        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_EQ (model->processSample (signal[i]), expected[i]) << mode << " " << i;
    }
}

TEST (FormantFilter, NonFiniteStatesBecomeZero)
{
    auto model = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1000.0f, 5.0f, 1.0f, 0.0f);
    auto& filter = asFormant (model);
    // One bad value of each kind goes into a different formant and a different state array, so
    // clearing only one of the arrays would be noticed.
    filter.bandState[0] = std::numeric_limits<double>::quiet_NaN();
    filter.lowState[1] = std::numeric_limits<double>::infinity();
    // The sample that meets the bad states comes out as 0, so no NaN leaves the filter.
    EXPECT_EQ (model->processSample (0.5f), 0.0f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_TRUE (std::isfinite (filter.bandState[k])) << k;
        EXPECT_TRUE (std::isfinite (filter.lowState[k])) << k;
    }
    EXPECT_EQ (filter.bandState[0], 0.0);
    EXPECT_EQ (filter.lowState[1], 0.0);
    // The next sample must be finite without a call to reset.
    EXPECT_TRUE (std::isfinite (model->processSample (0.5f)));
}

//==============================================================================
TEST (ResonatorBanks, LeaksAndSharedReset)
{
    // Without a rate the integrator gains stay 0, so one silent sample shows what each state keeps.
    auto formant = makeDrivenModel (FilterTypeIds::formant, FilterModes::lowPass, 1000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0);
    auto multiPeak =
        makeDrivenModel (FilterTypeIds::multiPeak, FilterModes::lowPass, 1000.0f, 1.0f, 1.0f, 12.0f, 0.0f, 0.0);
    auto& f = asFormant (formant);
    auto& m = asMultiPeak (multiPeak);
    for (int k = 0; k < 4; ++k)
    {
        // Starting from exactly 1, each state holds its own leak factor after one silent sample.
        f.bandState[k] = f.lowState[k] = 1.0;
        m.bandState[k] = m.lowState[k] = 1.0;
    }
    formant->processSample (0.0f);
    multiPeak->processSample (0.0f);
    // Widening the float gives 0.99999898672 and not 0.999999. The difference of about 1.3e-8
    // would break the exact comparisons below if the constant were written as a double.
    EXPECT_NEAR (leak, 0.99999898672, 1e-11);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (f.bandState[k], 1.0) << k; // only the formants' low state leaks
        EXPECT_EQ (f.lowState[k], leak) << k;
        EXPECT_EQ (m.bandState[k], leak) << k;
        EXPECT_EQ (m.lowState[k], leak) << k;
    }

    // The states are still close to 1 at this point, so zeros afterwards can only come from reset.
    formant->reset();
    multiPeak->reset();
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (f.bandState[k] + f.lowState[k], 0.0);
        EXPECT_EQ (m.bandState[k] + m.lowState[k], 0.0);
    }
}

TEST (ResonatorBanks, FactoryRowsAndBaseKnobSets)
{
    EXPECT_NE (dynamic_cast<MultiPeakFilter*> (createFilterTopology (FilterTypeIds::multiPeak).get()), nullptr);
    EXPECT_NE (dynamic_cast<FormantFilter*> (createFilterTopology (FilterTypeIds::formant).get()), nullptr);

    const char* standard[] = {"Cutoff", "Res", "Drive", "Slope"};
    const char* shelf[] = {"Cutoff", "Boost", "Shape", "Slope"};
    for (int type : {FilterTypeIds::multiPeak, FilterTypeIds::formant})
    {
        auto model = createFilterTopology (type);
        EXPECT_FALSE (model->isMorphing());
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (model->getKnobInfo (k, FilterModes::lowPass).name, standard[k]) << type;
            // Peak mode uses the shelf names: the second knob turns from Res into Boost and the
            // third from Drive into Shape, while Cutoff and Slope stay.
            EXPECT_EQ (model->getKnobInfo (k, FilterModes::peak).name, shelf[k]) << type;
        }
        // An unknown mode number is stored as given; it is neither rejected nor replaced by a
        // default.
        model->setFilterMode (99);
        EXPECT_EQ (model->filterMode, 99);
    }
}
} // namespace multi_peak_and_formant_test
