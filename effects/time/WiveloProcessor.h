#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "framework/InternalPlugin.h"

#include <complex>
#include <vector>

// The Wivelo stereo widener: resynthesises the mono sum through a short-time Fourier transform, sends the plain
// resynthesis left and, right, the same spectrum with the phases of a chosen band turned by a fixed random amount
// per bin plus a slowly drifting wobble. The mono input enters the frame sample by sample and a frame is taken
// every hop of input, whatever the block lengths; the output comes a constant N - 1 samples late, 1.5 times the
// mono sum where nothing is turned (a Hann window applied twice over four hops).
class WiveloProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 54;
    static constexpr int numRandomPhases = 4096;
    static constexpr float sweepStep = 0.002f;

    enum ParameterIndex
    {
        mixIndex = 0,
        widthIndex,
        minFreqIndex,
        maxFreqIndex,
        numParameters
    };

    WiveloProcessor();
    ~WiveloProcessor() override;

    const juce::String getName() const override { return "Wivelo"; }
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    // Keeps the band at least 0.1 wide on the normalised scale: moving one edge pushes the other.
    void parameterValueChanged (int parameterIndex, float newValue) override;

    // Transforms, window and frame length. Only this effect's audio thread uses it.
    FFTProcessor analyser;
    juce::Array<float> randomPhases;
    float sweepPhase = 0.0f;
    int hopSize = 128;
    int frameSize = 512;
    juce::AudioBuffer<float> monoBuffer { 1, 512 };
    // The last frameSize mono samples, oldest at inputPosition.
    std::vector<float> inputRing;
    int inputPosition = 0;
    // Input samples since the last hop.
    int samplesSinceHop = 0;
    std::vector<float> windowedFrame, inputFrame, leftFrame, rightFrame;
    // Overlap-add ring of 4N samples, indexed by input time: a frame ending at the current sample is added from
    // outputPosition - N + 1 on, and the output is read there too.
    juce::AudioBuffer<float> outputRing { 2, 2048 };
    int outputPosition = 0;
    std::vector<std::complex<float>> spectrum, leftSpectrum, rightSpectrum;
    int scopePhase = 0;

private:
    // One frame: transform, turn the band's phases on the right, transform back, add into the ring.
    void runHop();

    // Set while the band listener moves the other edge, so that edge's own handler does not answer.
    bool adjustingBand = false;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WiveloProcessor)
};
