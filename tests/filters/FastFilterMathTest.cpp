#include "FilterTestHelpers.h"
#include "support/AllocationCounter.h"

#include "filters/FilterMath.h"
#include "filters/FilterSaturation.h"
#include "filters/LadderFilter.h"
#include "filters/OberheimFilter.h"
#include "filters/SallenKeyFilter.h"
#include "filters/SaturatedSVF.h"
#include "filters/StateVariableCascade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using namespace ql::test;

namespace
{
// Worst absolute error of an approximation against its exact function on a dense grid over [from, to].
double worstError (const std::function<double (double)>& fast, const std::function<double (double)>& exact,
                   double from, double to, int points = 400001)
{
    double worst = 0.0;
    for (int i = 0; i < points; ++i)
    {
        const double x = from + (to - from) * (double) i / (double) (points - 1);
        worst = std::max (worst, std::abs (fast (x) - exact (x)));
    }
    return worst;
}

std::vector<float> noiseBlock (int numSamples)
{
    juce::Random random (44);
    std::vector<float> block ((size_t) numSamples);
    for (auto& x : block)
        x = 0.8f * (random.nextFloat() * 2.0f - 1.0f);
    return block;
}

// One model type and how to run a sample through it with the fast or the exact functions.
struct ModelUnderTest
{
    const char* name;
    int typeId;
    std::function<float (FilterTopology&, float)> fast, exact;
    // Copies what an instance draws at random from one twin to the other.
    std::function<void (FilterTopology& from, FilterTopology& to)> matchTwins = [] (FilterTopology&, FilterTopology&) {};
};

template <typename Model>
ModelUnderTest modelUnderTest (const char* name, int typeId)
{
    return { name, typeId, [] (FilterTopology& m, float x) { return static_cast<Model&> (m).template processSampleWith<FastFilterMath> (x); },
             [] (FilterTopology& m, float x) { return static_cast<Model&> (m).template processSampleWith<ExactFilterMath> (x); } };
}

std::vector<ModelUnderTest> fasterModels()
{
    auto saturated = modelUnderTest<SaturatedSVF> ("Saturated", FilterTypeIds::saturatedSVF);
    // Both twins get the same tolerances, drawn as an instance draws them but from a fixed seed: with tolerances
    // drawn at random each run, some draws put the driven full-resonance case into its chaotic range, where the
    // two computations cannot be compared sample by sample, and the test passed or failed by chance.
    saturated.matchTwins = [] (FilterTopology& from, FilterTopology& to)
    {
        juce::Random random (1234);
        for (auto& t : static_cast<SaturatedSVF&> (from).tolerance)
            t = 1.0f + (2.0f * random.nextFloat() - 1.0f) * 0.015f;
        auto& source = static_cast<SaturatedSVF&> (from);
        std::copy (std::begin (source.tolerance), std::end (source.tolerance),
                   std::begin (static_cast<SaturatedSVF&> (to).tolerance));
    };
    return { modelUnderTest<OberheimFilter> ("Oberheim", FilterTypeIds::oberheim), saturated,
             modelUnderTest<LadderModel> ("Ladder", FilterTypeIds::ladder),
             modelUnderTest<LadderModel> ("ModernLadder", FilterTypeIds::modernLadder) };
}

struct Drive
{
    const char* name;
    float cutoffFrom, cutoffTo, resonance, knob2, slopeDb;
};

// Settings the stereo functions are checked over: cutoff, resonance, drive, slope, rate, mode, a swept cutoff.
struct StereoSetting
{
    float cutoff, resonance, knob2, slope;
    double rate;
    int mode;
    bool sweep;
};

const StereoSetting stereoSettings[] = {
    { 60.0f, 0.707f, 0.0f, 12.0f, 44100.0, FilterModes::lowPass, false },
    { 1000.0f, 5.0f, 60.0f, 96.0f, 48000.0, FilterModes::lowPass, false },
    { 1000.0f, 10.0f, 100.0f, 96.0f, 96000.0, FilterModes::lowPass, false },
    { 8000.0f, 2.0f, 30.0f, 50.0f, 96000.0, FilterModes::highPass, false },
    { 200.0f, 10.0f, 100.0f, 48.0f, 96000.0, FilterModes::bandPass, true },
    { 3000.0f, 6.0f, 25.0f, 72.0f, 48000.0, FilterModes::peak, true },
    { 500.0f, 0.707f, 80.0f, 30.0f, 192000.0, FilterModes::lowShelf, false },
};

// Channels that differ: noise, then a full-scale burst on the left and a far louder one on the right.
void loudStereoInput (std::vector<float>& left, std::vector<float>& right)
{
    left = noiseBlock (3000);
    right = noiseBlock (3000);
    std::reverse (right.begin(), right.end());
    for (size_t i = 1000; i < 1200; ++i)
        left[i] = (i / 20) % 2 == 0 ? 1.0f : -1.0f;
    for (size_t i = 1200; i < 1300; ++i)
        right[i] = (i / 10) % 2 == 0 ? 40.0f : -40.0f;
}

// A stereo pair of instances and a twin of each, all set to the setting.
void makeTwinPairs (const ModelUnderTest& model, const StereoSetting& setting, std::unique_ptr<FilterTopology> (&pair)[2],
                    std::unique_ptr<FilterTopology> (&mono)[2])
{
    for (int c = 0; c < 2; ++c)
    {
        pair[c] = makeDrivenModel (model.typeId, setting.mode, setting.cutoff, setting.resonance, setting.knob2,
                                   setting.slope, (float) c, setting.rate);
        mono[c] = makeDrivenModel (model.typeId, setting.mode, setting.cutoff, setting.resonance, setting.knob2,
                                   setting.slope, (float) c, setting.rate);
        model.matchTwins (*pair[c], *mono[c]);
        for (auto* twin : { pair[c].get(), mono[c].get() })
        {
            twin->forceCoefficientUpdate();
            twin->setParameters (setting.cutoff, setting.resonance, setting.knob2, setting.slope);
        }
    }
}
} // namespace

// Every approximation the filter models run with, against the exact function over the range they use.
TEST (FastFilterMath, ApproximationsStayWithinTheirBounds)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> fast, exact;
        double from, to, bound;
    };
    const Case cases[] = {
        { "fastTanh, solver range", [] (double x) { return fastTanh (x); }, [] (double x) { return std::tanh (x); },
          -30.0, 30.0, fastTanhBound },
        { "fastTanh, near zero", [] (double x) { return fastTanh (x); }, [] (double x) { return std::tanh (x); },
          -1.0e-3, 1.0e-3, fastTanhBound },
        // The solvers' one-division forms: tanh x = (e - 1) / (e + 1), 1 - tanh^2 x = 4 e / (e + 1)^2.
        { "tanh through e", [] (double x) { const double e = fastTanhExp (x); return (e - 1.0) / (e + 1.0); },
          [] (double x) { return std::tanh (x); }, -30.0, 30.0, fastTanhBound },
        { "1 - tanh^2 through e", [] (double x) { const double e = fastTanhExp (x); return 4.0 * e / ((e + 1.0) * (e + 1.0)); },
          [] (double x) { const double t = std::tanh (x); return 1.0 - t * t; }, -30.0, 30.0, fastTanhBound },
        { "1 - tanh^2 through e, near zero",
          [] (double x) { const double e = fastTanhExp (x); return 4.0 * e / ((e + 1.0) * (e + 1.0)); },
          [] (double x) { const double t = std::tanh (x); return 1.0 - t * t; }, -1.0e-3, 1.0e-3, fastTanhBound },
    };
    for (const auto& c : cases)
    {
        const double worst = worstError (c.fast, c.exact, c.from, c.to);
        EXPECT_LE (worst, c.bound) << c.name;
    }
    EXPECT_EQ (fastTanh (0.0), 0.0);
    EXPECT_NEAR (fastTanh (1000.0), 1.0, fastTanhBound);
    EXPECT_NEAR (fastTanh (-1000.0), -1.0, fastTanhBound);
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<double>::quiet_NaN())));
}

// The fast form of each model (fast functions, solver stopping once converged) against the exact form (library
// functions, every solver step) on the same noise: a cutoff sweep, a fixed cutoff, and full resonance and drive.
TEST (FastFilterMath, FastModelsFollowTheirExactForm)
{
    constexpr double bound = 1.0e-5; // output units; the noise peaks at 0.8
    const auto models = fasterModels();
    // Steep, driven cascades turn chaotic towards high cutoffs: there a change in the last bit of the input grows
    // to a different waveform, and no two computations can be compared sample by sample. The cases stay below.
    const Drive drives[] = {
        { "cutoff sweep", 60.0f, 4000.0f, 0.707f, 25.0f, 96.0f },
        { "fixed cutoff", 1000.0f, 1000.0f, 0.707f, 25.0f, 48.0f },
        { "full resonance and drive", 1000.0f, 1000.0f, 10.0f, 100.0f, 96.0f },
    };
    const auto input = noiseBlock (8192);

    for (const auto& model : models)
        for (const auto& drive : drives)
        {
            auto fast = makeDrivenModel (model.typeId, FilterModes::lowPass, drive.cutoffFrom, drive.resonance,
                                         drive.knob2, drive.slopeDb, 0.0f, 48000.0);
            auto exact = makeDrivenModel (model.typeId, FilterModes::lowPass, drive.cutoffFrom, drive.resonance,
                                          drive.knob2, drive.slopeDb, 0.0f, 48000.0);
            model.matchTwins (*fast, *exact);
            fast->forceCoefficientUpdate();
            exact->forceCoefficientUpdate();
            fast->setParameters (drive.cutoffFrom, drive.resonance, drive.knob2, drive.slopeDb);
            exact->setParameters (drive.cutoffFrom, drive.resonance, drive.knob2, drive.slopeDb);

            double worst = 0.0, peak = 0.0;
            const auto n = input.size();
            for (size_t i = 0; i < n; ++i)
            {
                if (drive.cutoffFrom != drive.cutoffTo)
                {
                    // An exponential sweep with new coefficients every sample.
                    const float cutoff = drive.cutoffFrom
                                         * std::pow (drive.cutoffTo / drive.cutoffFrom, (float) i / (float) n);
                    fast->setParameters (cutoff, drive.resonance, drive.knob2, drive.slopeDb);
                    exact->setParameters (cutoff, drive.resonance, drive.knob2, drive.slopeDb);
                }
                const float a = model.fast (*fast, input[i]);
                const float b = model.exact (*exact, input[i]);
                worst = std::max (worst, (double) std::abs (a - b));
                peak = std::max (peak, (double) std::abs (b));
            }
            EXPECT_LE (worst, bound) << model.name << ", " << drive.name;
            EXPECT_GT (peak, 0.01) << model.name << ", " << drive.name; // the exact form passed signal
        }
}

// The models made faster, through the engine with a swept cutoff (per-sample modulation) and settled, in blocks
// of several sizes: nothing allocates.
TEST (FastFilterMath, FasterModelsAllocateNothingPerBlock)
{
    const int types[] = { FilterTypeIds::oberheim, FilterTypeIds::saturatedSVF, FilterTypeIds::saturatedStageSVF,
                          FilterTypeIds::ladder, FilterTypeIds::modernLadder, FilterTypeIds::linearSVF };
    std::vector<float> cutoffs (4096);
    for (size_t i = 0; i < cutoffs.size(); ++i)
        cutoffs[i] = 300.0f + 5000.0f * (0.5f + 0.5f * std::sin ((float) i * 0.01f));
    const auto noise = noiseBlock (4096);

    for (int type : types)
    {
        CreativeFilter engine;
        engine.setFilterMode (FilterModes::lowPass);
        engine.setOrder (96.0f);
        engine.setResonance (5.0f);
        engine.setDrive (50.0f);
        engine.prepare ({ 48000.0, 4096, 2 });
        changeFilterType (engine, type);
        juce::AudioBuffer<float> buffer (2, 4096);

        for (int n : { 1, 64, 512, 4096 })
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, noise.data(), n);
            const auto allocations = countAllocations (
                [&]
                {
                    engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, n);
                    processStereo (engine, buffer.getWritePointer (0), buffer.getWritePointer (1), n);
                    processStereo (engine, buffer.getWritePointer (0), buffer.getWritePointer (1), n);
                    engine.processMono (buffer.getWritePointer (0), n);
                });
            EXPECT_EQ (allocations, 0u) << type << ", " << n;
            EXPECT_TRUE (std::isfinite (buffer.getSample (0, n - 1))) << type << ", " << n;
        }
    }
}

// A model's stereo function (what the engine runs) gives exactly what processSample gives on each instance.
TEST (FastFilterMath, StereoFunctionMatchesTwoMonoInstances)
{
    const auto input = noiseBlock (2048);
    for (const auto& model : fasterModels())
    {
        std::unique_ptr<FilterTopology> pair[2], mono[2];
        for (int c = 0; c < 2; ++c)
        {
            pair[c] = makeDrivenModel (model.typeId, FilterModes::lowPass, 1500.0f, 5.0f, 60.0f, 96.0f, (float) c,
                                       48000.0);
            mono[c] = makeDrivenModel (model.typeId, FilterModes::lowPass, 1500.0f, 5.0f, 60.0f, 96.0f, (float) c,
                                       48000.0);
            model.matchTwins (*pair[c], *mono[c]);
            for (auto* twin : { pair[c].get(), mono[c].get() })
            {
                twin->forceCoefficientUpdate();
                twin->setParameters (1500.0f, 5.0f, 60.0f, 96.0f);
            }
        }
        ASSERT_NE (pair[0]->stereoSample, nullptr) << model.name;

        for (size_t i = 0; i < input.size(); ++i)
        {
            float l = input[i], r = -input[input.size() - 1 - i];
            const float expectedLeft = mono[0]->processSample (l);
            const float expectedRight = mono[1]->processSample (r);
            pair[0]->stereoSample (*pair[0], *pair[1], l, r);
            ASSERT_EQ (l, expectedLeft) << model.name << " at " << i;
            ASSERT_EQ (r, expectedRight) << model.name << " at " << i;
        }
    }
}

// Every model with a stereo function gives, through it, exactly what processSample gives on each instance, over a
// table of settings (cutoff, resonance, drive, slope, rate, a swept cutoff), on inputs that differ between the
// channels and drive one channel far into its limits or give it a non-finite sample while the other runs on:
// lanes that stop early or are cleared must leave the other lane's result alone.
TEST (FastFilterMath, StereoFunctionsMatchTwoMonoInstancesOverSettings)
{
    auto models = fasterModels();
    models.push_back (modelUnderTest<SallenKeyFilter> ("SallenKey", FilterTypeIds::sallenKey));

    // Noise and the bursts, then a NaN and an infinity on the left channel only.
    std::vector<float> left, right;
    loudStereoInput (left, right);
    left[2000] = std::numeric_limits<float>::quiet_NaN();
    left[2300] = std::numeric_limits<float>::infinity();

    for (const auto& model : models)
        for (const auto& setting : stereoSettings)
        {
            std::unique_ptr<FilterTopology> pair[2], mono[2];
            makeTwinPairs (model, setting, pair, mono);
            ASSERT_NE (pair[0]->stereoSample, nullptr) << model.name;

            double peak = 0.0;
            for (size_t i = 0; i < left.size(); ++i)
            {
                if (setting.sweep)
                {
                    const float cutoff = setting.cutoff * std::pow (40.0f, (float) i / (float) left.size());
                    for (auto& m : { pair[0].get(), pair[1].get(), mono[0].get(), mono[1].get() })
                        m->setParameters (cutoff, setting.resonance, setting.knob2, setting.slope);
                }
                float l = left[i], r = right[i];
                const float expectedLeft = mono[0]->processSample (l);
                const float expectedRight = mono[1]->processSample (r);
                pair[0]->stereoSample (*pair[0], *pair[1], l, r);
                ASSERT_EQ (l, expectedLeft) << model.name << ", " << setting.cutoff << " Hz at " << setting.rate
                                            << ", sample " << i;
                ASSERT_EQ (r, expectedRight) << model.name << ", " << setting.cutoff << " Hz at " << setting.rate
                                             << ", sample " << i;
                peak = std::max (peak, (double) std::abs (expectedRight));
            }
            EXPECT_GT (peak, 0.001) << model.name << ", " << setting.cutoff << " Hz at " << setting.rate;
        }
}

// A model's block function (what the engine runs on a block whose parameters hold) gives exactly what
// processSample gives on each instance, sample after sample, over a table of settings, in runs of many lengths
// (a single sample, runs shorter and longer than the cascade), with the parameters moved between runs, and on
// inputs that differ between the channels and drive one of them far into its limits.
TEST (FastFilterMath, StereoBlockFunctionsMatchTwoMonoInstances)
{
    const int runLengths[] = { 1, 2, 7, 8, 9, 64, 3, 512, 1, 300 };
    std::vector<float> left, right;
    loudStereoInput (left, right);

    int modelsWithBlocks = 0;
    for (const auto& model : fasterModels())
    {
        if (createFilterTopology (model.typeId)->stereoBlock == nullptr)
            continue;
        ++modelsWithBlocks;
        for (const auto& setting : stereoSettings)
        {
            std::unique_ptr<FilterTopology> pair[2], mono[2];
            makeTwinPairs (model, setting, pair, mono);

            std::vector<float> l = left, r = right;
            double peak = 0.0;
            size_t start = 0;
            for (int run = 0; start < left.size(); ++run)
            {
                const auto n = std::min ((size_t) runLengths[run % std::size (runLengths)], left.size() - start);
                // Between runs the cutoff moves, as a ramp or modulation moves it between steady blocks.
                const float cutoff = setting.cutoff * std::pow (40.0f, (float) start / (float) left.size());
                for (auto& m : { pair[0].get(), pair[1].get(), mono[0].get(), mono[1].get() })
                    m->setParameters (cutoff, setting.resonance, setting.knob2, setting.slope);

                ASSERT_TRUE (pair[0]->stereoBlock (*pair[0], *pair[1], l.data() + start, r.data() + start, (int) n))
                    << model.name;
                for (size_t i = start; i < start + n; ++i)
                {
                    const float expectedLeft = mono[0]->processSample (left[i]);
                    const float expectedRight = mono[1]->processSample (right[i]);
                    ASSERT_EQ (l[i], expectedLeft) << model.name << ", " << setting.cutoff << " Hz at "
                                                   << setting.rate << ", sample " << i;
                    ASSERT_EQ (r[i], expectedRight) << model.name << ", " << setting.cutoff << " Hz at "
                                                    << setting.rate << ", sample " << i;
                    peak = std::max (peak, (double) std::abs (expectedRight));
                }
                start += n;
            }
            EXPECT_GT (peak, 0.001) << model.name << ", " << setting.cutoff << " Hz at " << setting.rate;
        }
    }
    EXPECT_GE (modelsWithBlocks, 4);

    // Instances that run different numbers of stages are left to the sample-by-sample path, untouched.
    auto twoStages = makeDrivenModel (FilterTypeIds::saturatedSVF, FilterModes::lowPass, 1000.0f, 0.707f, 25.0f, 24.0f);
    auto eightStages = makeDrivenModel (FilterTypeIds::saturatedSVF, FilterModes::lowPass, 1000.0f, 0.707f, 25.0f, 96.0f);
    float l[3] = { 0.5f, -0.25f, 0.125f }, r[3] = { -0.5f, 0.25f, -0.125f };
    EXPECT_FALSE (twoStages->stereoBlock (*twoStages, *eightStages, l, r, 3));
    EXPECT_EQ (l[1], -0.25f);
    EXPECT_EQ (r[2], -0.125f);
}

// The ladders' block function from states the linearised passes cannot solve from (far out on the left) and
// states a modern ladder's guard clears (not finite on the right): each channel gives exactly what its own
// processSample gives, the iteration's and the guard's samples included. A pair of different variants is left
// to the sample-by-sample path, untouched.
TEST (FastFilterMath, LadderBlocksMatchMonoFromStatesOutOfRange)
{
    const auto input = noiseBlock (256);
    for (int type : { FilterTypeIds::ladder, FilterTypeIds::modernLadder })
    {
        std::unique_ptr<FilterTopology> models[4];
        for (int c = 0; c < 4; ++c)
            models[c] = makeDrivenModel (type, FilterModes::lowPass, 1000.0f, 8.0f, 60.0f, 48.0f, (float) (c % 2));
        for (int c = 0; c < 4; c += 2)
            std::fill (std::begin (static_cast<LadderModel&> (*models[c]).stageState),
                       std::end (static_cast<LadderModel&> (*models[c]).stageState), 1.0e4);
        static_cast<LadderModel&> (*models[1]).stageState[2] = std::numeric_limits<double>::infinity();
        static_cast<LadderModel&> (*models[3]).stageState[2] = std::numeric_limits<double>::infinity();

        auto l = input, r = input;
        std::reverse (r.begin(), r.end());
        ASSERT_TRUE (models[0]->stereoBlock (*models[0], *models[1], l.data(), r.data(), (int) l.size()));
        double peak = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], models[2]->processSample (input[i])) << type << " at " << i;
            ASSERT_EQ (r[i], models[3]->processSample (input[input.size() - 1 - i])) << type << " at " << i;
            peak = std::max (peak, (double) std::abs (r[i]));
        }
        // The guard brings the right channel back; without it the ladder stays silent.
        if (type == FilterTypeIds::modernLadder)
        {
            EXPECT_GT (peak, 0.001);
        }
    }

    auto vintage = makeDrivenModel (FilterTypeIds::ladder, FilterModes::lowPass, 1000.0f, 5.0f, 50.0f, 48.0f);
    auto modern = makeDrivenModel (FilterTypeIds::modernLadder, FilterModes::lowPass, 1000.0f, 5.0f, 50.0f, 48.0f, 1.0f);
    float l[3] = { 0.5f, -0.25f, 0.125f }, r[3] = { -0.5f, 0.25f, -0.125f };
    EXPECT_FALSE (vintage->stereoBlock (*vintage, *modern, l, r, 3));
    EXPECT_EQ (l[1], -0.25f);
    EXPECT_EQ (r[2], -0.125f);
}

// The engine runs a steady stereo block through the pair's block function, and a block holding a non-finite
// sample sample by sample: both give what two mono engines give, and the channel with the NaN recovers.
TEST (FastFilterMath, EngineStereoBlocksMatchMonoEngines)
{
    for (int type : { FilterTypeIds::oberheim, FilterTypeIds::saturatedSVF })
    {
        CreativeFilter stereo, monoLeft, monoRight;
        for (auto* engine : { &stereo, &monoLeft, &monoRight })
        {
            engine->setFilterMode (FilterModes::lowPass);
            engine->setOrder (96.0f);
            engine->setResonance (5.0f);
            engine->setDrive (50.0f);
            engine->prepare ({ 48000.0, 512, 2 });
            changeFilterType (*engine, type);
        }
        // Silent blocks hand the new pair over and finish the fade, so that the blocks below run the model alone.
        std::vector<float> silentLeft (512), silentRight (512);
        for (int block = 0; block < 4; ++block)
        {
            std::fill (silentLeft.begin(), silentLeft.end(), 0.0f);
            std::fill (silentRight.begin(), silentRight.end(), 0.0f);
            processStereo (stereo, silentLeft.data(), silentRight.data(), 512);
            monoLeft.processMono (silentLeft.data(), 512);
            monoRight.processMono (silentRight.data(), 512);
        }
        ASSERT_EQ (stereo.current->typeId, type);
        // Each engine draws its own instances: the mono engines' take the tolerances of the stereo pair's.
        if (type == FilterTypeIds::saturatedSVF)
        {
            auto& own = static_cast<SaturatedSVF&> (*stereo.current->left);
            auto& ownRight = static_cast<SaturatedSVF&> (*stereo.current->right);
            auto& leftTwin = static_cast<SaturatedSVF&> (*monoLeft.current->left);
            auto& rightTwin = static_cast<SaturatedSVF&> (*monoRight.current->left);
            std::copy (std::begin (own.tolerance), std::end (own.tolerance), std::begin (leftTwin.tolerance));
            std::copy (std::begin (ownRight.tolerance), std::end (ownRight.tolerance), std::begin (rightTwin.tolerance));
            for (auto* m : { &own, &ownRight, &leftTwin, &rightTwin })
                m->updateCoefficients();
        }

        auto l = noiseBlock (2048), r = noiseBlock (2048);
        std::reverse (r.begin(), r.end());
        l[700] = std::numeric_limits<float>::quiet_NaN();
        auto expectedLeft = l, expectedRight = r;
        for (int start = 0; start < 2048; start += 512)
        {
            processStereo (stereo, l.data() + start, r.data() + start, 512);
            monoLeft.processMono (expectedLeft.data() + start, 512);
            monoRight.processMono (expectedRight.data() + start, 512);
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], expectedLeft[i]) << type << " at " << i;
            ASSERT_EQ (r[i], expectedRight[i]) << type << " at " << i;
        }
        EXPECT_EQ (l[700], 0.0f) << type;
        EXPECT_NE (l[2047], 0.0f) << type;
    }
}

// One cascade of a series: model type, mode, second knob (resonance or boost), spread and slope.
struct CascadeSetting
{
    int typeId, mode;
    float knob1, spread, slope;
};

// The engine's guard on one instance: an output that is not finite resets the instance and gives 0. Counts the
// resets.
float guardedSample (FilterTopology& model, float input, int& resets)
{
    const float output = model.processSample (input);
    if (std::isfinite (output))
        return output;
    model.reset();
    ++resets;
    return 0.0f;
}

// State-variable cascades in series, their stages run together by the block function: each sample exactly what
// each instance's processSample gives under the engine's guard, cascade after cascade, over a table of series
// (one to eight stages, odd and even counts, spread channels, the pass, shelf, peak and morphing mixes), in runs
// of many lengths (shorter and longer than the wavefront and than its pieces) with the cutoff moved between runs,
// on loud channels that differ and on a burst that overflows the stages (the guard's resets happen inside a
// run). More stages than a model holds, or instances of a cascade that run different numbers of stages, are left
// untouched.
TEST (FastFilterMath, StateVariableCascadesInSeriesMatchMonoInstances)
{
    using Series = std::vector<CascadeSetting>;
    const Series table[] = {
        { { FilterTypeIds::linearSVF, FilterModes::lowPass, 0.707f, 0.0f, 12.0f } },
        { { FilterTypeIds::linearSVF, FilterModes::lowPass, 5.0f, 0.0f, 24.0f } },
        { { FilterTypeIds::cleanSVF, FilterModes::highShelf, 12.0f, 50.0f, 36.0f } },
        { { FilterTypeIds::linearSVF, FilterModes::bandPass, 8.0f, 30.0f, 96.0f } },
        { { FilterTypeIds::linearSVF, FilterModes::peak, 6.0f, 0.0f, 12.0f },
          { FilterTypeIds::linearSVF, FilterModes::lowShelf, -9.0f, 0.0f, 84.0f },
          { FilterTypeIds::linearSVF, FilterModes::highPass, 3.0f, 20.0f, 12.0f },
          { FilterTypeIds::cleanSVF, FilterModes::notch, 1.0f, 0.0f, 12.0f } },
        { { FilterTypeIds::morph, FilterModes::lowBandHigh, 4.0f, 40.0f, 36.0f },
          { FilterTypeIds::linearSVF, FilterModes::lowNotchHigh, 2.0f, 70.0f, 36.0f },
          { FilterTypeIds::cleanSVF, FilterModes::shelfPeakShelf, 10.0f, 0.0f, 84.0f } },
    };
    const int runLengths[] = { 1, 2, 3, 130, 7, 64, 65, 512, 1, 300 };
    const float cutoffs[] = { 150.0f, 2000.0f, 700.0f };

    std::vector<float> left, right;
    loudStereoInput (left, right);
    // A burst far past what the stages can hold: their sums overflow, and the guard resets the instances.
    for (size_t i = 2000; i < 2400; ++i)
    {
        left[i] = 3.0e38f;
        right[i + 100] = -3.0e38f;
    }

    for (size_t s = 0; s < std::size (table); ++s)
    {
        const auto& series = table[s];
        const int count = (int) series.size();
        std::vector<std::unique_ptr<FilterTopology>> pair[2], mono[2];
        int stages = 0;
        for (int c = 0; c < count; ++c)
        {
            const auto& k = series[(size_t) c];
            for (int side = 0; side < 2; ++side)
                for (auto* set : { &pair[side], &mono[side] })
                    set->push_back (makeDrivenModel (k.typeId, k.mode, cutoffs[c % 3], k.knob1, k.spread, k.slope,
                                                     (float) side, 48000.0));
            stages += static_cast<StateVariableCascade&> (*pair[0].back()).activeStages;
        }
        ASSERT_LE (stages, FilterTopology::maxStages);

        std::vector<StateVariableCascade*> lefts, rights;
        for (int c = 0; c < count; ++c)
        {
            lefts.push_back (static_cast<StateVariableCascade*> (pair[0][(size_t) c].get()));
            rights.push_back (static_cast<StateVariableCascade*> (pair[1][(size_t) c].get()));
        }

        std::vector<float> l = left, r = right;
        int resets = 0;
        double peak = 0.0;
        size_t start = 0;
        for (int run = 0; start < left.size(); ++run)
        {
            const auto n = std::min ((size_t) runLengths[run % std::size (runLengths)], left.size() - start);
            const float sweep = std::pow (8.0f, (float) start / (float) left.size());
            for (int c = 0; c < count; ++c)
            {
                const auto& k = series[(size_t) c];
                for (int side = 0; side < 2; ++side)
                    for (auto* set : { &pair[side], &mono[side] })
                        (*set)[(size_t) c]->setParameters (cutoffs[c % 3] * sweep, k.knob1, k.spread, k.slope);
            }

            ASSERT_TRUE (StateVariableCascade::processStereoBlockInSeries (lefts.data(), rights.data(), count,
                                                                           l.data() + start, r.data() + start, (int) n));
            for (size_t i = start; i < start + n; ++i)
            {
                float expectedLeft = left[i], expectedRight = right[i];
                for (int c = 0; c < count; ++c)
                {
                    expectedLeft = guardedSample (*mono[0][(size_t) c], expectedLeft, resets);
                    expectedRight = guardedSample (*mono[1][(size_t) c], expectedRight, resets);
                }
                ASSERT_EQ (l[i], expectedLeft) << "series " << s << ", sample " << i;
                ASSERT_EQ (r[i], expectedRight) << "series " << s << ", sample " << i;
                if (i < 2000)
                    peak = std::max (peak, (double) std::abs (expectedLeft));
            }
            start += n;
        }
        EXPECT_GT (peak, 0.001) << "series " << s;
        EXPECT_GT (resets, 0) << "series " << s;
        // After the burst the channels play again.
        EXPECT_NE (l.back(), 0.0f) << "series " << s;
    }

    // Nine stages together, and a pair whose instances run two and eight stages: nothing is done.
    auto eight = makeDrivenModel (FilterTypeIds::linearSVF, FilterModes::lowPass, 1000.0f, 1.0f, 0.0f, 96.0f);
    auto eightRight = makeDrivenModel (FilterTypeIds::linearSVF, FilterModes::lowPass, 1000.0f, 1.0f, 0.0f, 96.0f, 1.0f);
    auto one = makeDrivenModel (FilterTypeIds::linearSVF, FilterModes::lowPass, 1000.0f, 1.0f, 0.0f, 12.0f);
    auto oneRight = makeDrivenModel (FilterTypeIds::linearSVF, FilterModes::lowPass, 1000.0f, 1.0f, 0.0f, 12.0f, 1.0f);
    auto two = makeDrivenModel (FilterTypeIds::linearSVF, FilterModes::lowPass, 1000.0f, 1.0f, 0.0f, 24.0f);
    StateVariableCascade* nineLeft[] = { static_cast<StateVariableCascade*> (eight.get()),
                                         static_cast<StateVariableCascade*> (one.get()) };
    StateVariableCascade* nineRight[] = { static_cast<StateVariableCascade*> (eightRight.get()),
                                          static_cast<StateVariableCascade*> (oneRight.get()) };
    float l[3] = { 0.5f, -0.25f, 0.125f }, r[3] = { -0.5f, 0.25f, -0.125f };
    EXPECT_FALSE (StateVariableCascade::processStereoBlockInSeries (nineLeft, nineRight, 2, l, r, 3));
    EXPECT_FALSE (two->stereoBlock (*two, *eightRight, l, r, 3));
    EXPECT_EQ (l[1], -0.25f);
    EXPECT_EQ (r[2], -0.125f);
}

// Engines in series as an equaliser runs its bands: steady bands of state-variable cascades run together, and
// blocks that cannot (a band's cutoff modulated or ramping, a band fading to a new model, a NaN in the input) run
// band after band; every block gives exactly what each engine's own stereo process gives in turn.
TEST (FastFilterMath, EnginesInSeriesMatchEnginesRunInTurn)
{
    constexpr int bands = 4, blockSize = 256;
    const int modes[bands] = { FilterModes::peak, FilterModes::lowShelf, FilterModes::highPass, FilterModes::notch };
    const float cutoffs[bands] = { 1000.0f, 120.0f, 40.0f, 6000.0f };
    CreativeFilter series[bands], inTurn[bands];
    for (int b = 0; b < bands; ++b)
        for (auto* engine : { &series[b], &inTurn[b] })
        {
            engine->setFilterMode (modes[b]);
            engine->setCutoff (cutoffs[b]);
            engine->setResonance (b == 2 ? 2.0f : 6.0f);
            engine->setOrder (b == 1 ? 84.0f : 12.0f); // the low shelf runs two stages, the others one
            engine->prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
        }
    CreativeFilter* engines[bands] = { &series[0], &series[1], &series[2], &series[3] };

    auto left = noiseBlock (blockSize * 24), right = noiseBlock (blockSize * 24);
    std::reverse (right.begin(), right.end());
    left[(size_t) blockSize * 9 + 17] = std::numeric_limits<float>::quiet_NaN();
    auto expectedLeft = left, expectedRight = right;
    std::vector<float> modulation ((size_t) blockSize);
    for (int block = 0; block < 24; ++block)
    {
        const auto offset = (size_t) (block * blockSize);
        if (block == 4 || block == 5)
        {
            // The second band's cutoff moved sample by sample.
            for (int i = 0; i < blockSize; ++i)
                modulation[(size_t) i] = 120.0f + 10.0f * (float) (block * blockSize + i);
            for (auto* engine : { &series[1], &inTurn[1] })
                engine->setModulationBuffers (modulation.data(), nullptr, nullptr, nullptr, blockSize);
        }
        if (block == 12)
            for (auto* engine : { &series[3], &inTurn[3] })
                changeFilterType (*engine, FilterTypeIds::cleanSVF);
        // A cutoff ramped to a new value, and one jumped to as an owner jumps on a load: the steady block that
        // follows applies it at its first sample.
        if (block == 8)
            for (auto* engine : { &series[2], &inTurn[2] })
                engine->setCutoff (80.0f);
        if (block == 16)
            for (auto* engine : { &series[0], &inTurn[0] })
            {
                engine->setCutoff (3000.0f);
                engine->jumpSmoothedValuesToTargets();
            }

        CreativeFilter::processInSeries (engines, bands, left.data() + offset, right.data() + offset, blockSize);
        for (auto& engine : inTurn)
            processStereo (engine, expectedLeft.data() + offset, expectedRight.data() + offset, blockSize);
        for (size_t i = offset; i < offset + (size_t) blockSize; ++i)
        {
            ASSERT_EQ (left[i], expectedLeft[i]) << "block " << block << ", sample " << i;
            ASSERT_EQ (right[i], expectedRight[i]) << "block " << block << ", sample " << i;
        }
    }
    EXPECT_EQ (series[3].current->typeId, FilterTypeIds::cleanSVF);
    EXPECT_NE (left.back(), 0.0f);
}

// Keeps an engine on its per-sample stereo path: its current pair, and a pair built for a switch, lose their
// block function.
void withoutBlockFunction (CreativeFilter& engine)
{
    for (auto* pair : { engine.current.get(), engine.next.load() })
        if (pair != nullptr)
            pair->left->stereoBlock = pair->right->stereoBlock = nullptr;
}

// One engine of a chain: model type, mode, cutoff, second and third knob (resonance or boost, spread), slope.
struct ChainEngine
{
    int typeId, mode;
    float cutoff, knob1, knob2, slope;
};

// Chains of state-variable engines, run one alone through its stereo process (as a Kestro runs) or several in
// series (as an equaliser runs its bands), against the same chain kept on the per-sample path: every sample the
// same bits, over blocks of many lengths (a single sample, shorter and longer than the wavefront's pieces and
// than the prepared size) with the settings changed between blocks (a cutoff ramped and one jumped to, the
// spread that makes the channels differ, a slope that changes the number of stages, a mode, a switch to a fresh
// pair of the same type, a reset), on channels that differ, with a NaN in one channel and a burst that
// overflows the stages of the other.
TEST (FastFilterMath, SteadyEngineChainsMatchThePerSamplePathOverBlockSplitsAndChanges)
{
    using Chain = std::vector<ChainEngine>;
    const Chain chains[] = {
        { { FilterTypeIds::linearSVF, FilterModes::lowPass, 8000.0f, 1.0f, 1.0f, 24.0f } },
        { { FilterTypeIds::linearSVF, FilterModes::bandPass, 900.0f, 4.0f, 60.0f, 60.0f } },
        { { FilterTypeIds::cleanSVF, FilterModes::highShelf, 3000.0f, 9.0f, 30.0f, 36.0f } },
        { { FilterTypeIds::morph, FilterModes::lowBandHigh, 500.0f, 3.0f, 40.0f, 36.0f } },
        { { FilterTypeIds::linearSVF, FilterModes::peak, 1000.0f, 6.0f, 0.0f, 12.0f },
          { FilterTypeIds::linearSVF, FilterModes::lowShelf, 120.0f, -6.0f, 0.0f, 84.0f },
          { FilterTypeIds::linearSVF, FilterModes::highPass, 40.0f, 2.0f, 20.0f, 12.0f },
          { FilterTypeIds::cleanSVF, FilterModes::notch, 6000.0f, 1.0f, 0.0f, 12.0f } },
        { { FilterTypeIds::linearSVF, FilterModes::lowPass, 2000.0f, 2.0f, 10.0f, 48.0f },
          { FilterTypeIds::linearSVF, FilterModes::highPass, 100.0f, 1.0f, 50.0f, 24.0f } },
    };
    const int blockLengths[] = { 512, 1, 3, 64, 65, 130, 4096, 7, 511, 256, 2, 1000 };
    constexpr int blocks = 30, prepared = 512;

    for (size_t c = 0; c < std::size (chains); ++c)
    {
        const auto& chain = chains[c];
        const auto count = chain.size();
        std::vector<std::unique_ptr<CreativeFilter>> fast, reference;
        for (const auto& k : chain)
            for (auto* set : { &fast, &reference })
            {
                set->push_back (std::make_unique<CreativeFilter>());
                auto& engine = *set->back();
                engine.setFilterMode (k.mode);
                engine.setCutoff (k.cutoff);
                engine.setResonance (k.knob1);
                engine.setDrive (k.knob2);
                engine.setOrder (k.slope);
                engine.prepare ({ 48000.0, (juce::uint32) prepared, 2 });
                if (k.typeId != FilterTypeIds::linearSVF)
                    changeFilterType (engine, k.typeId);
            }
        std::vector<CreativeFilter*> series;
        for (auto& engine : fast)
            series.push_back (engine.get());

        size_t total = 0;
        for (int b = 0; b < blocks; ++b)
            total += (size_t) blockLengths[b % std::size (blockLengths)];
        auto left = noiseBlock ((int) total), right = noiseBlock ((int) total);
        std::reverse (right.begin(), right.end());
        left[total / 3] = std::numeric_limits<float>::quiet_NaN();
        for (size_t i = total / 2; i < total / 2 + 300; ++i)
            right[i] = (i / 7) % 2 == 0 ? 3.0e38f : -3.0e38f;
        auto expectedLeft = left, expectedRight = right;

        size_t start = 0;
        for (int b = 0; b < blocks; ++b)
        {
            const int n = blockLengths[b % std::size (blockLengths)];
            for (size_t e = 0; e < count; ++e)
            {
                for (auto* set : { &fast, &reference })
                {
                    auto& engine = *(*set)[e];
                    const auto& k = chain[e];
                    switch (b)
                    {
                        case 4: engine.setCutoff (k.cutoff * 1.5f); break; // ramped over the next blocks
                        case 9:
                            engine.setCutoff (k.cutoff * 0.7f);
                            engine.jumpSmoothedValuesToTargets();
                            break;
                        case 12:
                            engine.setDrive (k.knob2 + 35.0f);
                            engine.jumpSmoothedValuesToTargets();
                            break;
                        case 15:
                            engine.setOrder (k.slope + 36.0f);
                            engine.jumpSmoothedValuesToTargets();
                            break;
                        case 18: engine.setFilterMode (e == 0 ? FilterModes::notch : k.mode); break;
                        case 21: changeFilterType (engine, k.typeId); break; // a fresh pair, no fade
                        case 24: engine.reset(); break;
                        case 26: engine.setResonance (k.knob1 * 0.5f); break;
                        default: break;
                    }
                }
                withoutBlockFunction (*reference[e]);
            }

            if (count == 1)
                processStereo (*fast[0], left.data() + start, right.data() + start, n);
            else
                CreativeFilter::processInSeries (series.data(), (int) count, left.data() + start,
                                                 right.data() + start, n);
            for (auto& engine : reference)
            {
                processStereo (*engine, expectedLeft.data() + start, expectedRight.data() + start, n);
                withoutBlockFunction (*engine);
            }
            for (size_t i = start; i < start + (size_t) n; ++i)
            {
                ASSERT_EQ (left[i], expectedLeft[i]) << "chain " << c << ", block " << b << ", sample " << i;
                ASSERT_EQ (right[i], expectedRight[i]) << "chain " << c << ", block " << b << ", sample " << i;
            }
            start += (size_t) n;
        }
        EXPECT_EQ (fast[0]->current->left->stereoBlock, &StateVariableCascade::processStereoBlock) << "chain " << c;
        EXPECT_NE (left.back(), 0.0f) << "chain " << c;
        EXPECT_NE (right.back(), 0.0f) << "chain " << c;
    }
}

// The stereo function of the warm stage cascade gives exactly what processSample gives on each instance, under a
// swept and a fixed cutoff, in low-pass and peak mode.
TEST (FastFilterMath, StereoFunctionOfTheStageCascadeMatchesTwoMonoInstances)
{
    const auto input = noiseBlock (2048);
    const int type = FilterTypeIds::saturatedStageSVF;
    for (int mode : { FilterModes::lowPass, FilterModes::peak })
        for (bool sweep : { false, true })
        {
            std::unique_ptr<FilterTopology> pair[2], mono[2];
            for (int c = 0; c < 2; ++c)
            {
                pair[c] = makeDrivenModel (type, mode, 1500.0f, 5.0f, 60.0f, 96.0f, (float) c, 48000.0);
                mono[c] = makeDrivenModel (type, mode, 1500.0f, 5.0f, 60.0f, 96.0f, (float) c, 48000.0);
            }
            ASSERT_NE (pair[0]->stereoSample, nullptr) << type;

            for (size_t i = 0; i < input.size(); ++i)
            {
                if (sweep)
                {
                    const float cutoff = 100.0f * std::pow (80.0f, (float) i / (float) input.size());
                    for (int c = 0; c < 2; ++c)
                    {
                        pair[c]->setParameters (cutoff, 5.0f, 60.0f, 96.0f);
                        mono[c]->setParameters (cutoff, 5.0f, 60.0f, 96.0f);
                    }
                }
                float l = input[i], r = -input[input.size() - 1 - i];
                const float expectedLeft = mono[0]->processSample (l);
                const float expectedRight = mono[1]->processSample (r);
                pair[0]->stereoSample (*pair[0], *pair[1], l, r);
                ASSERT_EQ (l, expectedLeft) << type << ", mode " << mode << ", sweep " << sweep << " at " << i;
                ASSERT_EQ (r, expectedRight) << type << ", mode " << mode << ", sweep " << sweep << " at " << i;
            }
        }
}

// The ladder's solver takes the clipper as linear over its step: the slope it uses is the clipper's derivative,
// and the clipper's curvature stays within the bound its error estimate assumes, over every argument.
TEST (FastFilterMath, ClipperSlopeAndCurvatureStayWithinTheirBounds)
{
    const auto exactSat = [] (double z) { return z * (27.0 + z * z) / (27.0 + 9.0 * z * z + z * z * z * z); };
    double worstSlope = 0.0, largestCurvature = 0.0;
    constexpr double step = 1.0e-4;
    for (int i = -300000; i <= 300000; ++i)
    {
        const double z = (double) i * 1.0e-4; // -30 .. 30
        const double slope = (exactSat (z + 1.0e-6) - exactSat (z - 1.0e-6)) / 2.0e-6;
        worstSlope = std::max (worstSlope, std::abs (satSlope (z, (double) sat ((float) z), 1.0 / satDenominator (z)) - slope));
        const double curvature = (exactSat (z + step) - 2.0 * exactSat (z) + exactSat (z - step)) / (step * step);
        largestCurvature = std::max (largestCurvature, std::abs (curvature));
    }
    EXPECT_LE (worstSlope, 1.0e-6); // the single-precision clipper value it is given rounds at about 1e-7
    EXPECT_LE (largestCurvature, satCurvatureBound);
    EXPECT_GT (largestCurvature, 0.9); // the bound is tight: the curvature reaches 0.91
}

// The two-pole model's fast form (the divisions by coefficient values taken as multiplications, the clipper's
// gain in one division) against its exact form on the same noise: a cutoff sweep, a fixed cutoff, and full
// resonance, drive and saturation. Its stereo function gives what processSample gives on each instance.
TEST (FastFilterMath, TwoPoleModelFollowsItsExactForm)
{
    const auto model = modelUnderTest<SallenKeyFilter> ("SallenKey", FilterTypeIds::sallenKey);
    constexpr double bound = 1.0e-5;
    const Drive drives[] = {
        { "cutoff sweep", 60.0f, 12000.0f, 0.707f, 25.0f, 50.0f },
        { "fixed cutoff", 1000.0f, 1000.0f, 2.0f, 25.0f, 50.0f },
        { "full resonance, drive and saturation", 1000.0f, 1000.0f, 10.0f, 100.0f, 100.0f },
    };
    const auto input = noiseBlock (8192);
    for (const auto& drive : drives)
    {
        std::unique_ptr<FilterTopology> fast[3], exact; // fast[1] and fast[2]: a stereo pair fed the same input
        for (auto& f : fast)
            f = makeDrivenModel (model.typeId, FilterModes::lowPass, drive.cutoffFrom, drive.resonance, drive.knob2,
                                 drive.slopeDb, 0.0f, 48000.0);
        exact = makeDrivenModel (model.typeId, FilterModes::lowPass, drive.cutoffFrom, drive.resonance, drive.knob2,
                                 drive.slopeDb, 0.0f, 48000.0);
        ASSERT_NE (fast[0]->stereoSample, nullptr);

        double worst = 0.0, peak = 0.0;
        const auto n = input.size();
        for (size_t i = 0; i < n; ++i)
        {
            if (drive.cutoffFrom != drive.cutoffTo)
            {
                const float cutoff
                    = drive.cutoffFrom * std::pow (drive.cutoffTo / drive.cutoffFrom, (float) i / (float) n);
                for (auto* m : { fast[0].get(), fast[1].get(), fast[2].get(), exact.get() })
                    m->setParameters (cutoff, drive.resonance, drive.knob2, drive.slopeDb);
            }
            const float a = model.fast (*fast[0], input[i]);
            const float b = model.exact (*exact, input[i]);
            float l = input[i], r = input[i];
            fast[1]->stereoSample (*fast[1], *fast[2], l, r);
            worst = std::max (worst, (double) std::abs (a - b));
            peak = std::max (peak, (double) std::abs (b));
            ASSERT_EQ (l, a) << drive.name << " at " << i;
            ASSERT_EQ (r, a) << drive.name << " at " << i;
        }
        EXPECT_LE (worst, bound) << drive.name;
        EXPECT_GT (peak, 0.01) << drive.name;
    }
}

// A type change cross-fades two pairs through their stereo functions, and the models given one (the two-pole
// model, the linear cascades) run the engine's steady blocks through it: nothing allocates in either, in blocks
// of several sizes.
TEST (FastFilterMath, StereoCrossFadesAllocateNothingPerBlock)
{
    const auto noise = noiseBlock (1024);
    const int types[] = { FilterTypeIds::sallenKey, FilterTypeIds::cleanSVF, FilterTypeIds::linearSVF,
                          FilterTypeIds::morph, FilterTypeIds::ladder };
    CreativeFilter engine;
    engine.setFilterMode (FilterModes::lowPass);
    engine.setOrder (24.0f);
    engine.prepare ({ 48000.0, 1024, 2 });
    juce::AudioBuffer<float> buffer (2, 1024);

    for (int type : types)
        for (int n : { 1, 64, 1024 })
        {
            changeFilterType (engine, type == engine.getTypeInEffect() ? FilterTypeIds::biquad : type);
            for (int block = 0; block < 3; ++block) // the swap and its fade, then steady blocks
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, noise.data(), n);
                const auto allocations = countAllocations (
                    [&] { processStereo (engine, buffer.getWritePointer (0), buffer.getWritePointer (1), n); });
                EXPECT_EQ (allocations, 0u) << type << ", " << n << ", block " << block;
                EXPECT_TRUE (std::isfinite (buffer.getSample (1, n - 1))) << type << ", " << n;
            }
        }
}
