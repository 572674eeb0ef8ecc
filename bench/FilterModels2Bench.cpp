/*
 * Builds JUCE filter chains or banks and hands them to runAgainst as a lambda that filters a
 * stereo block in place, next to a Setting that picks the engine's model. The peer is tuned partly
 * from that setting's cutoff and partly from constants here, so a change on one side has to be
 * mirrored on the other. The static and sweep cases share one function, whose flag turns on
 * per-sample retuning for both sides.
 */
#include "FilterBenchSupport.h"

#include <array>
#include <vector>

// The biquad cascade, multi-peak and formant models through CreativeFilter::process (stereo 512-sample blocks at
// 48 kHz) against JUCE peers doing the same work.
namespace
{
using namespace filterbench;

// Sets both the length of the peer's chain and the fourth value of the engine's Setting, so the
// two change together.
constexpr int biquadSections = 8;

// Per channel: eight double-precision JUCE sections in series, each sample converted in and out as ours is.
struct SectionChain
{
    // One reference-counted object shared by all eight sections: writing through this pointer
    // retunes the whole channel at once.
    juce::dsp::IIR::Coefficients<double>::Ptr coefficients;
    std::array<juce::dsp::IIR::Filter<double>, biquadSections> sections;

    explicit SectionChain (float cutoff)
        : coefficients (new juce::dsp::IIR::Coefficients<double> (
              juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (benchRate, (double)cutoff, 0.707)))
    {
        for (auto& section : sections)
        {
            section.coefficients = coefficients;
            // Reset follows the assignment because it sizes the section's state for the order of
            // the coefficients now in place.
            section.reset();
        }
    }

    float process (float x) noexcept
    {
        double y = x;
        for (auto& section : sections)
            y = section.processSample (y);
        return (float)y;
    }
};

// A per-sample cutoff sweep across the block: every sample moves by more than the engine's 1 Hz threshold.
std::vector<float> sweepValues()
{
    // With 512 samples the ramp runs from 500 Hz at index 0 to 500 + 10 * 511 = 5610 Hz at index
    // 511.
    std::vector<float> values ((size_t)benchBlock);
    for (int i = 0; i < benchBlock; ++i)
        values[(size_t)i] = 500.0f + 10.0f * (float)i;
    return values;
}

void biquadAgainstSections (benchmark::State& state, bool sweep)
{
    const Setting setting{FilterTypeIds::biquad, 0.707f, 0.0f, (float)biquadSections};
    SectionChain left (setting.cutoff), right (setting.cutoff);
    const auto sweepCutoffs = sweepValues();

    auto peer = [&] (juce::dsp::AudioBlock<float>& block)
    {
        SectionChain* chains[] = {&left, &right};
        for (size_t c = 0; c < 2; ++c)
        {
            auto* data = block.getChannelPointer (c);
            auto& chain = *chains[c];
            for (size_t i = 0; i < block.getNumSamples(); ++i)
            {
                // Retuning comes before filtering, so sample i uses cutoff i, which needs blocks
                // of at most benchBlock samples. One assignment serves eight sections, but each
                // channel has its own coefficients, so a stereo frame costs two designs.
                if (sweep)
                    *chain.coefficients = juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (
                        benchRate, (double)sweepCutoffs[i], 0.707);
                data[i] = chain.process (data[i]);
            }
        }
    };

    runAgainst (state, setting, peer,
                [&] (CreativeFilter& engine)
                {
                    if (sweep)
                        engine.setModulationBuffers (sweepCutoffs.data(), nullptr, nullptr, nullptr, benchBlock);
                });
}

// Four band-pass TPT filters in parallel per channel, summed.
void againstParallelBandPasses (benchmark::State& state, const Setting& setting)
{
    constexpr float ratios[] = {1.0f, 1.25f, 1.5f, 2.0f};
    std::array<juce::dsp::StateVariableTPTFilter<float>, 4> peers;
    for (size_t i = 0; i < peers.size(); ++i)
    {
        peers[i].setType (juce::dsp::StateVariableTPTFilterType::bandpass);
        peers[i].setCutoffFrequency (ratios[i] * setting.cutoff);
        peers[i].setResonance (5.0f);
        // Gives each filter separate state for two channels, which processSample picks by index.
        // It follows the setters and recomputes the coefficients for benchRate.
        peers[i].prepare ({benchRate, (juce::uint32)benchBlock, 2});
    }

    runAgainst (state, setting,
                [&] (juce::dsp::AudioBlock<float>& block)
                {
                    for (size_t c = 0; c < 2; ++c)
                    {
                        auto* data = block.getChannelPointer (c);
                        for (size_t i = 0; i < block.getNumSamples(); ++i)
                        {
                            float sum = 0.0f;
                            for (auto& peer : peers)
                                sum += peer.processSample ((int)c, data[i]);
                            // All four filters have read data[i] before it is overwritten. The
                            // factor 0.25 turns the sum into a mean: four outputs of 0.4 add up to
                            // 1.6 and give 0.4.
                            data[i] = 0.25f * sum;
                        }
                    }
                });
}
} // namespace

void BM_FilterModels2_BiquadEightSectionsStatic (benchmark::State& s)
{
    biquadAgainstSections (s, false);
}
void BM_FilterModels2_BiquadEightSectionsSweep (benchmark::State& s)
{
    biquadAgainstSections (s, true);
}
void BM_FilterModels2_MultiPeak (benchmark::State& s)
{
    againstParallelBandPasses (s, {FilterTypeIds::multiPeak, 5.0f, 1.0f, 12.0f, FilterModes::bandPass});
}
void BM_FilterModels2_Formant (benchmark::State& s)
{
    againstParallelBandPasses (s, {FilterTypeIds::formant, 5.0f, 1.0f, 1.5f});
}

BENCHMARK (BM_FilterModels2_BiquadEightSectionsStatic);
BENCHMARK (BM_FilterModels2_BiquadEightSectionsSweep);
BENCHMARK (BM_FilterModels2_MultiPeak);
BENCHMARK (BM_FilterModels2_Formant);
