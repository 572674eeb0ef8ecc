#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "filters/CreativeFilter.h"
#include "framework/InternalPlugin.h"
#include "framework/SimpleLimiter.h"

#include <optional>

// The ten-band parametric equaliser "Tandric EQ". Every band is a whole filter engine with its own model, mode,
// four knobs and channel selection; placed and enabled bands run one after the other, then a ramped post gain
// and the output limiter. Three analysers watch the input, the output and their difference. The processor also
// computes the bands' response curves for its graph.
//
// Band edits (model, mode, relabelling, state loading) may come from the message thread and the load-save
// thread: they hold bandEditLock. The audio thread never takes it; it reads the band flags once per block and
// gets model changes through the engines' own hand-over.
class TandricEQAP : public InternalPlugin
{
public:
    static constexpr int typeId = 6;
    static constexpr int numBands = 10;
    static constexpr int postGainIndex = 1;

    TandricEQAP();
    ~TandricEQAP() override;

    const juce::String getName() const override { return "Tandric EQ"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    // Switches the band to a filter model and relabels its parameters (resetting changed knobs only with
    // resetValues). Bands outside 0..9 are ignored.
    void setBandTopology (int band, int type, bool resetValues);
    void setBandFilterMode (int band, int mode);
    // The band's flags as the editor sets them: placed on the graph, switched on, and its channels.
    void setBandPlaced (int band, bool placed);
    void setBandEnabled (int band, bool enabled);
    void setBandChannels (int band, bool left, bool right);
    // Relabels the band's parameters from its present model and mode, then sends a change message.
    void refreshBandParameters (int band);
    // Selects a band for the editor; an unplaced band is placed and switched on at 1000 Hz.
    void selectBand (int band);

    // Message thread: brings the band curves, the combined curve and their paths up to date (250..1000 points).
    void computeResponseCurve (int requestedPoints);
    // The combined path for -1, a band's path for 0..9, else an empty path.
    juce::Path getResponsePath (int band) const;

    // Index of the first of a band's four parameters (cutoff, second, third and slope knob).
    static constexpr int firstParamOfBand (int band) noexcept { return 2 + 4 * band; }

    SimpleLimiter limiter;
    float lastPostGain = 0.0f;
    FFTProcessor inputAnalyser;
    FFTProcessor outputAnalyser;
    FFTProcessor differenceAnalyser;
    juce::AudioBuffer<float> dryBuffer;
    juce::OwnedArray<CreativeFilter> bands;
    juce::Array<double> responseFrequencies;
    juce::Array<double> combinedResponse;
    juce::Path combinedPath;
    // Counts the updates computeResponseCurve made to the curves and paths: a view that drew them knows by it
    // whether they changed since.
    int responseVersion = 0;
    int32_t selectedBand = 0;
    // Until the first prepare, response queries use 44.1 kHz.
    juce::dsp::ProcessSpec processSpec { 44100.0, 512, 2 };

    juce::CriticalSection& getBandEditLock() noexcept { return bandEditLock; }

private:
    static bool isValidBand (int band) noexcept { return band >= 0 && band < numBands; }
    bool isActive (const CreativeFilter& band) const noexcept { return band.bandSet && band.bandEnabled; }
    // The relabelling shared by setBandTopology (with the new type) and refreshBandParameters (without).
    void relabelBand (int band, std::optional<int> newType, bool resetValues);
    // Hands the band's four parameter values to its engine.
    void pushBandValues (int band);
    void recomputeBandCurve (CreativeFilter& band, int n);
    void rebuildBandPath (CreativeFilter& band, int n);

    juce::CriticalSection bandEditLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TandricEQAP)
};
