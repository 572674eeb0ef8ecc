#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "framework/InternalPlugin.h"
#include "framework/LinearRamp.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// One band of the graphic equaliser: a low-pass at its own centre after a high-pass at the previous centre
// (the lowest band has no high-pass, the highest no low-pass), one filter per channel, and its gain.
struct GraphicEQBand
{
    using Filter = juce::dsp::IIR::Filter<float>;

    std::array<std::unique_ptr<Filter>, 2> lowPass;
    std::array<std::unique_ptr<Filter>, 2> highPass;
    LinearRamp gain;
};

// The graphic equaliser "Graphic Equalizer": n adjacent bands split at mel-spaced centres between 20 Hz and
// 20 kHz, each scaled by its gain in dB and summed (the input itself is not added). "Q" sets the quality of all
// filters. The filters are created once, at prepare; a redesign after a "Q" change is computed on the message
// thread and handed to the audio thread through a lock-free triple buffer, which copies the new coefficients
// into the filters' own coefficient objects at the start of its next block.
class GraphicEQProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 42;
    static constexpr int qIndex = 1;
    static constexpr int firstGainIndex = 2;

    explicit GraphicEQProcessor (int numBands);
    ~GraphicEQProcessor() override;

    const juce::String getName() const override { return "Graphic Equalizer"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    // Message thread: designs the filters for the present "Q" and designSampleRate and publishes the design to
    // the audio thread. Does nothing before the first prepare.
    void updateBandFilters();

    // The centre of band k of n: the mel position (k + 1) / n.
    static float getBandCentre (int band, int numBands);

    FFTProcessor analyser;
    const int32_t bandCount;
    std::atomic<int32_t> designSampleRate { 0 };
    juce::AudioBuffer<float> sumBuffer;
    juce::AudioBuffer<float> bandBuffer;
    juce::OwnedArray<GraphicEQBand> bands;

private:
    using Coefficients = std::array<float, 6>;

    // One complete design: the low-pass of band b and the high-pass of band b + 1 for each crossover b.
    struct Design
    {
        int32_t sampleRate = 0;
        int32_t rampLength = 0;
        std::vector<Coefficients> lowPass, highPass;
    };

    // Requests from threads other than the message thread, picked up here.
    struct RedesignPoller : public juce::Timer
    {
        explicit RedesignPoller (GraphicEQProcessor& o) : owner (o) {}
        void timerCallback() override;
        GraphicEQProcessor& owner;
        std::atomic<bool> requested { false };
    };

    void computeDesign (Design& design, int32_t sampleRate) const;
    void applyDesign (const Design& design) noexcept;
    void takeNewestDesign() noexcept;
    void createFilters();

    static constexpr int freshBit = 4;
    std::array<Design, 3> designs;
    int writerSlot = 0;                 // message thread's
    int readerSlot = 1;                 // audio thread's
    std::atomic<int> middleSlot { 2 };  // the newest published slot, with freshBit while not taken
    juce::CriticalSection designerLock; // writers only; the audio thread never takes it
    RedesignPoller poller { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
