#pragma once

#include "effects/dynamics/ChanceSequence.h"
#include "effects/time/BufferHandOver.h"
#include "effects/time/KestroProcessor.h"
#include "framework/ChannelStrip.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <atomic>
#include <memory>

// The built-in glitch "Vantrow". While the transport plays it records its input into a ring of two bars; at every
// new sixteenth it rolls that step's chance, and a successful roll replays a slice of the recorded audio from the
// step's place in the bar, repeated, quieter each pass, reversed or pitched by chance. The slice signal runs
// through a band-pass filter, an envelope that restarts at each slice, and the wet strip; the input through the
// dry strip; the two are summed.
//
// The ring is reserved for the bar at half the tempo met at preparation. A longer bar is asked of the message
// thread, whose timer allocates the ring and hands it over without a lock; until then no wet signal is added.
class GlitchProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 11;

    enum ParameterIndex
    {
        enabledIndex = 0,
        dryIndex,
        wetIndex,
        lengthIndex,
        repeatsIndex,
        decayIndex,
        panIndex,
        reverseChanceIndex,
        pitchChanceIndex,
        pitchShiftIndex,
        pitchRampIndex,
        firstFilterIndex,
        attackIndex = firstFilterIndex + KestroProcessor::numParameters,
        envelopeDecayIndex,
        sustainIndex,
        releaseIndex,
        numParameters
    };

    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override { return "Vantrow"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    double getTailLengthSeconds() const override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    // The step decision, before every sample; the step follows the write position, so it moves once a block.
    void scheduleSlice();
    // Audio thread, with the ring in place: records the block while the transport plays and fills wetBuffer (at
    // least as long as the block) with the slice signal, silent where no slice plays.
    void renderSlices (const juce::AudioBuffer<float>& input);
    // The read head's place in the bar, 0..1, for the editor.
    float getPositionInMeasure() const;

    // Message thread: the ring as the editor draws it, with the logical length that may be read of it. Valid until
    // the calling message-thread callback returns (a ring the audio thread gives up is freed on this thread).
    struct RingView
    {
        const juce::AudioBuffer<float>* ring = nullptr;
        int length = 0;
    };
    RingView getRingView() const noexcept;

    int getRingLength() const noexcept { return ringLength; }
    int getBarLength() const noexcept { return barLength; }
    bool isWaitingForRing() const noexcept { return ! ringReady; }

    int sliceStart = 0, sliceEnd = 0;
    int repeatCount = 0;
    KestroProcessor filter;
    ADSRMod envelope;
    juce::Random stepRandom;
    ChannelStrip dryStrip{juce::String()};
    ChanceSequence sequence;
    juce::AudioBuffer<float> wetBuffer{2, 512};
    int writePosition = 0;
    ChannelStrip wetStrip{juce::String()};
    float readPosition = 0.0f;
    int lastStep = 0;
    float rate = 1.0f;
    float sliceRate = 1.0f;
    float decayGain = 1.0f;

private:
    void setUpReloadedParameters();
    void bindFilterLfo();
    void publishRingView (int length) noexcept;
    // Takes a ring handed over by the message thread, then fits the ring to the bar; false while it waits.
    bool fitRingToBar (int bar);

    std::unique_ptr<juce::AudioBuffer<float>> ring;
    int ringCapacity = 0; // samples per channel the ring holds without reallocating
    int ringLength = 0;   // two bars
    int barLength = 0;
    bool ringReady = false;
    double preparedRate = 0.0;
    BufferHandOver<juce::AudioBuffer<float>> ringHandOver;
    // What the editor may read: a length first published within every ring published after it, because a
    // handed-over ring is always larger than the one it replaces.
    std::atomic<int> viewLength{0};
    std::atomic<const juce::AudioBuffer<float>*> viewRing{nullptr};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
