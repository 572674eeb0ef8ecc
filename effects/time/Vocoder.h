#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <atomic>
#include <complex>
#include <vector>

// The built-in pitch shifter: a phase vocoder. Each channel is analysed with Hann-windowed transforms of N
// samples every H = N / 4 samples; every bin's true frequency is estimated from its phase advance, magnitudes
// and frequencies move to the bins of the shifted pitch, phases are accumulated and the frames overlap-add back.
// N follows the prepared block size. Input and output pass through rings, so any block length works and the
// output hands out exactly what the hops have produced (silence until the first hops are done).
class Vocoder : public InternalPlugin
{
public:
    static constexpr int typeId = 31;
    static constexpr int ringLength = 32768;
    // The longest frame: it keeps the hop arithmetic well inside the rings.
    static constexpr int maxFrameLength = 8192;
    static constexpr float synthesisGain = 0.6666667f;

    enum ParameterIndex
    {
        mixIndex = 0,
        pitchShiftIndex,
        pitchShift2Index
    };

    struct ChannelState
    {
        std::vector<float> inputFrame, timeFrame;
        std::vector<std::complex<float>> spectrum;
        std::vector<float> magnitudes, phases, lastPhases, trueFrequencies;
        std::vector<float> synthMagnitudes, synthFrequencies, synthPhases;
        std::vector<std::complex<float>> outputSpectrum;
        std::vector<float> accumulator;

        void resize (int n);
    };

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    int getFrameLength() const noexcept { return frameLength; }
    int getHopLength() const noexcept { return hopLength; }

    FFTProcessor analyser;

private:
    // Sends the change message that an automation change on another thread asked for.
    struct ChangeRelay : public juce::Timer
    {
        explicit ChangeRelay (Vocoder& v) : owner (v) {}
        void timerCallback() override;
        Vocoder& owner;
        std::atomic<bool> requested{false};
    };

    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n);
    void runHop (int channels);
    void processSpectrum (ChannelState& state, float ratio) const;

    juce::AudioBuffer<float> inputRing{2, ringLength}, outputRing{2, ringLength};
    int inputWritePosition = 0, inputReadPosition = 0, outputWritePosition = 0, outputReadPosition = 0;
    int pendingSamples = 0, availableSamples = 0;
    std::array<ChannelState, 2> channelStates;
    std::vector<float> windowedFrame;
    int frameLength = 0, hopLength = 0;
    ChangeRelay changeRelay{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
