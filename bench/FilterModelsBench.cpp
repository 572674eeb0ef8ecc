/*
 * Pairs each engine setting with one of two peers: a JUCE ladder whose resonance and drive follow
 * the setting, or a chain of JUCE low-passes whose length the caller gives. Both helpers prepare
 * the peer first and then pass runAgainst a lambda that filters the block in place, so the set-up
 * stays outside that lambda. The benchmark functions only choose a setting and, for the chain, a
 * stage count.
 */
#include "FilterBenchSupport.h"

#include <memory>
#include <vector>

// The nonlinear filter models through CreativeFilter::process (stereo 512-sample blocks at 48 kHz) against JUCE
// peers doing comparable work.
namespace
{
using namespace filterbench;

void againstLadder (benchmark::State& state, const Setting& setting)
{
    juce::dsp::LadderFilter<float> peer;
    peer.setMode (juce::dsp::LadderFilterMode::LPF24);
    peer.setCutoffFrequencyHz (1000.0f);
    // Scales resonance down to JUCE's 0 to 1 range: 5 becomes 0.5 and 10 becomes 1. The clamp
    // keeps larger values within what setResonance accepts.
    peer.setResonance (juce::jlimit (0.0f, 1.0f, setting.resonance / 10.0f));
    // JUCE expects a drive of at least 1, so a setting of 0 gives 1 and 100 gives 2.
    peer.setDrive (1.0f + setting.drive / 100.0f);
    // Comes after the setters because it resets the filter, which snaps the smoothed cutoff and
    // resonance to their targets.
    peer.prepare ({benchRate, (juce::uint32)benchBlock, 2});
    runAgainst (state, setting,
                [&] (juce::dsp::AudioBlock<float>& block)
                { peer.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

// The peer differs between callers only in its stage count: its resonance stays at JUCE's default,
// and the setting's drive reaches the engine alone.
void againstTptChain (benchmark::State& state, const Setting& setting, int stages)
{
    std::vector<std::unique_ptr<juce::dsp::StateVariableTPTFilter<float>>> peers;
    for (int i = 0; i < stages; ++i)
    {
        auto peer = std::make_unique<juce::dsp::StateVariableTPTFilter<float>>();
        peer->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        peer->setCutoffFrequency (1000.0f);
        peer->prepare ({benchRate, (juce::uint32)benchBlock, 2});
        peers.push_back (std::move (peer));
    }
    runAgainst (state, setting,
                [&] (juce::dsp::AudioBlock<float>& block)
                {
                    for (auto& peer : peers)
                        peer->process (juce::dsp::ProcessContextReplacing<float> (block));
                });
}
} // namespace

void BM_FilterModels_LadderRes5 (benchmark::State& s)
{
    againstLadder (s, {FilterTypeIds::ladder, 5.0f, 0.0f, 48.0f});
}
void BM_FilterModels_LadderRes10 (benchmark::State& s)
{
    againstLadder (s, {FilterTypeIds::ladder, 10.0f, 0.0f, 48.0f});
}
void BM_FilterModels_ModernLadderRes5 (benchmark::State& s)
{
    againstLadder (s, {FilterTypeIds::modernLadder, 5.0f, 0.0f, 48.0f});
}
void BM_FilterModels_ModernLadderFullResDrive (benchmark::State& s)
{
    againstLadder (s, {FilterTypeIds::modernLadder, 10.0f, 100.0f, 48.0f});
}
void BM_FilterModels_Korg35 (benchmark::State& s)
{
    againstTptChain (s, {FilterTypeIds::korg35, 0.5f, 0.0f, 12.0f}, 1);
}
void BM_FilterModels_SallenKey (benchmark::State& s)
{
    againstTptChain (s, {FilterTypeIds::sallenKey, 0.707f, 0.0f, 50.0f}, 1);
}
void BM_FilterModels_Unified96 (benchmark::State& s)
{
    // The stages run in series at 12 dB per octave each, so eight of them match the 96 in the
    // setting.
    againstTptChain (s, {FilterTypeIds::unifiedSVF, 0.707f, 0.0f, 96.0f}, 8);
}
void BM_FilterModels_Saturated96 (benchmark::State& s)
{
    againstTptChain (s, {FilterTypeIds::saturatedSVF, 0.707f, 25.0f, 96.0f}, 8);
}
void BM_FilterModels_SaturatedStage96 (benchmark::State& s)
{
    againstTptChain (s, {FilterTypeIds::saturatedStageSVF, 0.707f, 25.0f, 96.0f}, 8);
}
void BM_FilterModels_Oberheim96 (benchmark::State& s)
{
    againstTptChain (s, {FilterTypeIds::oberheim, 0.707f, 25.0f, 96.0f}, 8);
}

BENCHMARK (BM_FilterModels_LadderRes5);
BENCHMARK (BM_FilterModels_LadderRes10);
BENCHMARK (BM_FilterModels_ModernLadderRes5);
BENCHMARK (BM_FilterModels_ModernLadderFullResDrive);
BENCHMARK (BM_FilterModels_Korg35);
BENCHMARK (BM_FilterModels_SallenKey);
BENCHMARK (BM_FilterModels_Unified96);
BENCHMARK (BM_FilterModels_Saturated96);
BENCHMARK (BM_FilterModels_SaturatedStage96);
BENCHMARK (BM_FilterModels_Oberheim96);
