#include "FilterBenchSupport.h"

#include "filters/FilterSaturation.h"

#include <array>
#include <memory>
#include <vector>

// The comb, mirror and morphing filter models through CreativeFilter::process against peers doing comparable
// work: the combs against a loop built from the same JUCE delay line and IIR filter, the mirror against sixteen
// JUCE TPT filters, the morphing models against the linear state-variable cascade at the same slope.
namespace
{
using namespace filterbench;

// One channel of a plain comb loop as the comb models run it: read, the loop filter (a one-pole, or an IIR
// low-pass in place of the advanced comb's state-variable filter), the 20 Hz high-pass, write.
struct CombLoopPeer
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line;
    juce::dsp::IIR::Filter<float> blocker, loopFilter;
    bool useLoopFilter = false;
    float state = 0.0f;

    explicit CombLoopPeer (bool withLoopFilter = false) : useLoopFilter (withLoopFilter)
    {
        line.prepare ({ benchRate, (juce::uint32) benchBlock, 1 });
        line.setMaximumDelayInSamples ((int) benchRate);
        line.setDelay (108.7f);
        blocker.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (benchRate, 20.0f);
        blocker.reset();
        loopFilter.coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (benchRate, 1000.0f);
        loopFilter.reset();
    }

    void process (float* data, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = line.popSample (0);
            const float filtered = useLoopFilter ? loopFilter.processSample (a) : (state += 0.7f * (a - state));
            const float h = blocker.processSample (filtered);
            line.pushSample (0, sat (0.5f * h + data[i]));
            data[i] = h;
        }
    }
};

void againstCombLoop (benchmark::State& state, const Setting& setting, bool withLoopFilter)
{
    std::array<CombLoopPeer, 2> peers { CombLoopPeer (withLoopFilter), CombLoopPeer (withLoopFilter) };
    runAgainst (state, setting,
                [&] (juce::dsp::AudioBlock<float>& block)
                {
                    for (size_t c = 0; c < 2; ++c)
                        peers[c].process (block.getChannelPointer (c), (int) block.getNumSamples());
                });
}

void againstTptFilters (benchmark::State& state, const Setting& setting, int count)
{
    std::vector<std::unique_ptr<juce::dsp::StateVariableTPTFilter<float>>> peers;
    for (int i = 0; i < count; ++i)
    {
        auto peer = std::make_unique<juce::dsp::StateVariableTPTFilter<float>>();
        peer->setType (i % 2 == 0 ? juce::dsp::StateVariableTPTFilterType::lowpass
                                  : juce::dsp::StateVariableTPTFilterType::highpass);
        peer->setCutoffFrequency (i % 2 == 0 ? 1000.0f : 3000.0f);
        peer->prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
        peers.push_back (std::move (peer));
    }
    runAgainst (state, setting,
                [&] (juce::dsp::AudioBlock<float>& block)
                {
                    for (auto& peer : peers)
                        peer->process (juce::dsp::ProcessContextReplacing<float> (block));
                });
}

void againstLinearCascade (benchmark::State& state, const Setting& setting)
{
    CreativeFilter peer;
    prepareEngine (peer, { FilterTypeIds::linearSVF, 0.707f, 0.0f, setting.slope });
    runAgainst (state, setting,
                [&] (juce::dsp::AudioBlock<float>& block)
                { peer.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}
} // namespace

void BM_FilterModels2_CombResonator (benchmark::State& s)
{
    againstCombLoop (s, { FilterTypeIds::combResonator, 10.0f, 1.0f, 100.0f, FilterModes::lowPass, 441.0f }, false);
}
void BM_FilterModels2_AdvancedComb (benchmark::State& s)
{
    againstCombLoop (s, { FilterTypeIds::advancedComb, 66.0f, 1.0f, 5.0f }, true);
}
void BM_FilterModels2_Mirror96 (benchmark::State& s)
{
    againstTptFilters (s, { FilterTypeIds::mirrorSVF, 0.707f, 50.0f, 96.0f }, 16);
}
void BM_FilterModels2_Quorran96 (benchmark::State& s)
{
    againstLinearCascade (s, { FilterTypeIds::quorran, 0.707f, 0.0f, 96.0f, FilterModes::lowBandHigh });
}
void BM_FilterModels2_Morph96 (benchmark::State& s)
{
    againstLinearCascade (s, { FilterTypeIds::morph, 0.707f, 30.0f, 96.0f, FilterModes::lowBandHigh });
}

BENCHMARK (BM_FilterModels2_CombResonator);
BENCHMARK (BM_FilterModels2_AdvancedComb);
BENCHMARK (BM_FilterModels2_Mirror96);
BENCHMARK (BM_FilterModels2_Quorran96);
BENCHMARK (BM_FilterModels2_Morph96);
