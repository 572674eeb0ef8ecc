#pragma once

#include "filters/FilterTopology.h"
#include "framework/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>

// Owner data of the equaliser's response curve: one refinement record for a steep segment of the curve.
struct ResponseDetail
{
    int32_t pointIndex = 0; // index of the curve point that ends the segment
    float minMagnitude = 0.0f;
    float maxMagnitude = 0.0f;
    float minFrequency = 0.0f; // Hz
    float maxFrequency = 0.0f; // Hz
};

// The stereo filter engine: one filter model per channel for the current type, a separate display model that
// answers magnitude queries, and during a type change the pair of the old type, cross-faded out over 10 ms.
// Four smoothed parameters (cutoff, second knob, third knob, slope) drive the models sample by sample; owners
// may replace them per sample with modulation buffers.
//
// Threads. The audio thread runs process / processMono (and the per-block setters). A type change is made on
// another thread, one at a time: setFilterType, relabel, setters and jumpSmoothedValuesToTargets,
// applyFilterType, then switchPending = true, then displayDirty = true. The new pair reaches the audio thread as
// one atomic pointer; models the audio thread lets go of are retired to a fixed lock-free list that the caller's
// thread empties (next applyFilterType, prepare, destructor): the audio thread never frees memory. The display
// model is guarded by a lock that caller-thread operations take and the audio thread only tries. A mode change
// reaches the display at once and the current pair at the start of the next block.
class CreativeFilter
{
public:
    // The two models of one type, one per channel, as built by applyFilterType.
    struct ModelPair
    {
        int32_t typeId = FilterTypeIds::linearSVF;
        std::unique_ptr<FilterTopology> left, right;
    };

    CreativeFilter();
    ~CreativeFilter();

    CreativeFilter (const CreativeFilter&) = delete;
    CreativeFilter& operator= (const CreativeFilter&) = delete;

    // Owner's prepare: prepares the current pair, rebuilds the display model when the rate moved by more than
    // 0.5 Hz, sizes the work buffer, sets the fade increment and the smoothing ramps (values jump to targets).
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the filter state of the current pair.
    void reset();

    // Audio thread. Filters channels 0 and 1 of the block in place (one channel: the mono path).
    void process (const juce::dsp::ProcessContextReplacing<float>& context);
    // Audio thread. Filters one channel in place with the current left model.
    void processMono (float* data, int numSamples);
    // Audio thread. Filters a stereo block in place through engines in series, engine 0 first: what process on
    // each in turn gives. Where every engine holds its values for the whole block and runs a state-variable
    // cascade, the stages of all of them run together (see StateVariableCascade::processStereoBlockInSeries).
    static void processInSeries (CreativeFilter* const* engines, int count, float* left, float* right,
                                 int numSamples);

    void setCutoff (float hz);         // target, limited to 20 .. 20000
    void setResonance (float value);   // target of the second knob
    void setDrive (float value);       // target of the third knob
    void setOrder (float slopeDb);     // target of the fourth knob; marks the display dirty
    void setFilterMode (int32_t mode); // caller's thread; any value is stored

    // Records the requested type when it differs from the one recorded and is below numFilterTypes.
    void setFilterType (int32_t typeId);
    // Caller's thread: builds and prepares the next pair and a new display model for the type.
    void applyFilterType (int32_t typeId);

    // Audio thread: per-sample values (in knob units) for the next block that is not cross-faded; any pointer
    // may be null. That block forgets them at its end.
    void setModulationBuffers (const float* cutoffValues, const float* resonanceValues, const float* driveValues,
                               const float* orderValues, int length);

    // Caller's thread: sets the display model to these values.
    void updateDisplayFilter (float cutoff, float resonance, float drive, float order);
    // Caller's thread: magnitude of the displayed response (linear, 1 = unity).
    float getMagnitudeForFrequency (float frequency, float rate);

    // Caller's thread: knob descriptions for the type in effect and the engine's mode, or any type and mode.
    FilterKnobInfo getKnobInfo (int knobIndex) const;
    FilterKnobInfo getKnobInfoForType (int knobIndex, int32_t typeId, int32_t mode) const;
    juce::String getKnobName (int knobIndex) const;

    // No effect: the engine does not pass a pitch to its models.
    void setTargetPitch (float pitchHz) { juce::ignoreUnused (pitchHz); }

    // The type in effect: the pending type while a switch is pending, else the current one.
    int32_t getTypeInEffect() const noexcept;
    // Whether an editor offers the morphing modes: for the pending type (Quorran or Morph) while a switch is
    // pending, else as the display model says.
    bool offersMorphingModes() const;
    // True while any of the four smoothed values is still ramping.
    bool isSmoothing() const noexcept;
    // Makes each of the four smoothed values jump to its target (owners do so on a type change and on load).
    void jumpSmoothedValuesToTargets() noexcept;

    std::atomic<bool> displayDirty { true };
    juce::Array<double> responseCurve;              // owner data
    juce::Path responsePath;                        // owner data
    juce::Array<ResponseDetail> responseDetails;    // owner data
    // Owner data that an owner's audio thread reads every block while its editor writes them.
    std::atomic<bool> bandSet { false };
    std::atomic<bool> bandEnabled { false };
    std::atomic<bool> useLeft { true };
    std::atomic<bool> useRight { true };
    juce::Colour bandColour { 0xffffa500 };         // owner data
    double sampleRate = 44100.0;
    double displaySampleRate = -1.0;
    std::atomic<int32_t> currentType { FilterTypeIds::linearSVF };
    std::atomic<int32_t> previousType { FilterTypeIds::linearSVF };
    std::unique_ptr<ModelPair> current;             // audio thread's pair
    std::unique_ptr<FilterTopology> display;        // guarded by displayLock
    std::unique_ptr<ModelPair> fading;              // audio thread's pair fading out
    std::atomic<ModelPair*> next { nullptr };       // built by applyFilterType, taken by the audio thread
    std::atomic<bool> switchPending { false };
    std::atomic<int32_t> pendingType { FilterTypeIds::linearSVF };
    std::atomic<float> fadePosition { 1.0f };
    float fadeIncrement = 0.0f;
    float fadeTime = 0.01f;
    juce::AudioBuffer<float> workBuffer;
    std::atomic<int32_t> filterMode { FilterModes::peak };
    LinearRamp smoothedCutoff { 1000.0f };
    LinearRamp smoothedResonance { 0.707f };
    LinearRamp smoothedDrive { 1.0f };
    LinearRamp smoothedOrder { 1.0f };
    const float* cutoffModulation = nullptr;
    const float* resonanceModulation = nullptr;
    const float* driveModulation = nullptr;
    const float* orderModulation = nullptr;
    int32_t modulationLength = 0;
    float appliedCutoff = 1000.0f;
    float appliedResonance = 0.707f;
    float appliedDrive = 1.0f;
    float appliedOrder = 1.0f;

    // The mono cross-fade works through the block in pieces of this many samples.
    static constexpr int monoScratchSize = 4096;

private:
    struct Values
    {
        float cutoff, resonance, drive, order;
    };

    // Fixed-size lock-free hand-back of pairs from the audio thread to the caller's thread.
    class RetireList
    {
    public:
        ~RetireList() { drain(); }
        bool push (ModelPair* pair) noexcept;
        void drain() noexcept;

    private:
        std::array<std::atomic<ModelPair*>, 8> slots {};
    };

    void beginBlock() noexcept;
    void swapInNextPair() noexcept;
    bool isFading() const noexcept;
    void processStereoBody (float* left, float* right, int numSamples) noexcept;
    // True when every sample of the block reads the values the first sample's look gives.
    bool isSteady() const noexcept { return ! hasModulation() && ! isSmoothing(); }
    void processMonoBody (float* data, int numSamples) noexcept;
    void crossFade (float* left, float* right, int numSamples) noexcept;
    void crossFadeMono (float* data, int numSamples) noexcept;
    void finishBlock (int numSamples, bool modulated, bool stereo) noexcept;
    void updateDisplayFromAudioThread (bool applyMode) noexcept;
    void applyToCurrentPair (const Values& values, bool force) noexcept;
    void retire (std::unique_ptr<ModelPair>& pair) noexcept;

    Values currentValues() const noexcept;
    Values targetValues() const noexcept;
    Values nextValues (int sampleIndex) noexcept;
    bool movedFromApplied (const Values& values) const noexcept;
    // A sample's look: the pair takes the values when they moved from the applied ones.
    void applyToPairIfMoved (const Values& values, FilterTopology& leftModel, FilterTopology& rightModel) noexcept;
    void setApplied (const Values& values) noexcept;
    bool hasModulation() const noexcept;

    std::unique_ptr<FilterTopology> buildModel (int32_t typeId, float position, const juce::dsp::ProcessSpec& spec,
                                                const Values& values, bool forDisplay) const;
    void installDisplay (std::unique_ptr<FilterTopology> model);

    juce::CriticalSection displayLock;
    RetireList retired;
    std::atomic<bool> modeChangePending { false };
    bool displayUpdatePending = false;
    bool displayModePending = false;
    bool settlePending[2] = { false, false }; // parameters reached the left / right model since its last settle
    std::array<float, monoScratchSize> monoScratch {};
};
