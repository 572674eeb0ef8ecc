#pragma once

#include "framework/InternalPlugin.h"

// The filter effect, for now as its owners see it: its eleven parameters and its filter mode, with the audio
// passed through unfiltered. The filter engine, its LFO and its editor come with the filter effect itself.
class KestroProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 2;
    static constexpr int numParameters = 11;

    KestroProcessor();
    ~KestroProcessor() override;

    const juce::String getName() const override { return "Kestro"; }
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createUI() override;

    // 1 "LP" .. 11; 3 is the band-pass.
    void setFilterMode (int mode) noexcept { filterMode = mode; }
    int getFilterMode() const noexcept { return filterMode; }

private:
    int filterMode = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestroProcessor)
};
