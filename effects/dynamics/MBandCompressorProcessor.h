#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/SvfSection.h"
#include "framework/InternalPlugin.h"

#include <array>

// The three-band "Multiband Compressor": the block is split at the crossover's two frequencies into fourth-order
// Linkwitz-Riley bands (the low band passes the high split's all-pass, so the bands sum to a flat all-pass), each
// band runs through its own compressor, and the bands are summed. Bands with a shorter look-ahead are delayed
// to the longest one, which is the effect's latency. Its 24 parameters are named copies of the compressors'
// and the crossover's "Mix"; that one "Mix" is the wet share of all three compressors.
class MBandCompressorProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 3;
    static constexpr int numParameters = 24;

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override { return "Multiband Compressor"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    // The longest of the three bands' look-ahead delays, in samples at the prepared rate.
    int getMaxLookaheadDelay() const;
    // The ring that delays a band (0 low, 1 mid, 2 high) to the longest look-ahead.
    const juce::AudioBuffer<float>& getAlignRing (int band) const { return alignRings[(size_t) band]; }

    CompressorProcessor hiCompressor, midCompressor, loCompressor;
    MultiBandEQProcessor crossover;
    juce::AudioBuffer<float> workBuffer1, workBuffer2;

private:
    // A parameter changed off the message thread: the latency report waits for the message thread.
    PolledRequest latencyReport{ [this] { setLatencySamples (getMaxLookaheadDelay()); }, 30 };
    // Low-pass and high-pass pairs at both splits, and the high split's all-pass for the low band.
    enum Section
    {
        loLp1, loLp2, loHp1, loHp2, hiLp1, hiLp2, hiHp1, hiHp2, hiAllPass, numSections
    };

    void split (juce::AudioBuffer<float>& block, int n) noexcept;
    void alignBand (int band, juce::AudioBuffer<float>& buffer, int n, int delay) noexcept;

    std::array<SvfSection, numSections> sections;
    std::array<juce::AudioBuffer<float>, 3> alignRings;
    std::array<int32_t, 3> alignWritePos{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
