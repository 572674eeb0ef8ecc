#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "effects/dynamics/SvfSection.h"
#include "framework/HistoryMeter.h"
#include "framework/InternalPlugin.h"
#include "framework/LevelMeter.h"
#include "framework/LinearRamp.h"
#include "framework/LockFreeQueue.h"
#include "framework/SimpleLimiter.h"
#include "modulation/Curve.h"

#include <array>
#include <atomic>

// The built-in effect "Tavisk": a dynamics processor whose static transfer curve the user draws.
//
// Two crossovers (fourth-order Linkwitz-Riley pairs) split the signal into three bands. The middle band runs
// through a per-channel level detector and a gain computer that reads two drawn curves (bank A and bank B,
// blended by "Morph"); the low and high bands are added back through the matching all-passes, so a 0 dB curve
// leaves the magnitude flat. Around that core sit a pre gain, a drive into the curves, an output gain (by hand
// or automatic make-up) and the output limiter.
//
// The curves are turned into gain tables on the message thread; the audio thread reads only the tables (their
// length never changes) and never touches a Curve or its lock. The editor writes bandOnly and historyRate, and
// the "bankB" property of the state tree, which reaches the audio thread through an atomic.
class TaviskAP : public InternalPlugin
{
public:
    static constexpr int typeId = 19;
    static constexpr int maxRestoredPoints = 1024;
    static constexpr float maxMakeupGain = 15.848932f; // +24 dB, the top of "PostGain"

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        loCrossoverIndex,
        hiCrossoverIndex,
        morphIndex,
        driveIndex,
        attackIndex,
        releaseIndex,
        smoothIndex,
        postGainIndex,
        autoMakeupIndex,
        autoReleaseIndex,
        usePeakIndex,
        numParameters
    };

    TaviskAP();
    ~TaviskAP() override;

    const juce::String getName() const override { return "Tavisk"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // The named property of the "state" tree, or the default when absent. Message thread.
    juce::var getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const;
    // The editor's bank buttons and morph switch: "bankB" and "morphEnabled" in the state tree; the switch also
    // greys the "Morph" knob out (message thread). Once the switch is set it decides whether the curves morph; until
    // then the knob's flag does. A switch made after a load was asked for outlasts the load.
    void selectBank (bool bankB);
    void setMorphEnabled (bool on);
    // The morph switch as the editor shows it: off until switched on.
    bool isMorphSwitchedOn() const noexcept { return morphSwitch.load() == 1; }

    //==============================================================================
    // Curve banks and gain computer.

    // Rebuilds bank b's gain table from its curve (unchanged when the bank has no points). Takes the bank's lock.
    void rebuildGainTable (int bank);
    // The gain in dB that the blended transfer curve asks for at a linear level; morph 0 is bank A, 1 bank B.
    float computeGainDb (float level, float morph) const noexcept;
    // Restores or stores one bank: bank A with an empty suffix, bank B with "B".
    void loadCurveBank (int bank, juce::ValueTree tree, const juce::String& suffix);
    void saveCurveBank (int bank, juce::ValueTree tree, const juce::String& suffix);

    // Fills gainBuffers from the band: detectors, envelopes, gain computer, smoothing and the curve traces.
    void processBand (juce::AudioBuffer<float>& band);

    //==============================================================================
    juce::AudioBuffer<float> restBuffer;
    FFTProcessor analyser;
    LinearRamp loCrossoverSmoother;
    LinearRamp hiCrossoverSmoother;
    std::array<SvfSection, 6> crossoverSections;
    // The low band's all-pass at the high crossover, so the low band meets the other two in phase.
    SvfSection lowBandAllPass;
    SimpleLimiter limiter;
    std::array<Curve, 2> curveBanks;
    std::array<juce::Array<float>, 2> gainTables;
    int32_t historyCounter = 0;
    LockFreeQueue::Ptr inputHistory;
    LockFreeQueue::Ptr outputHistory;
    HistoryMeter inputHistoryMeter;
    HistoryMeter outputHistoryMeter;
    int32_t traceCounter = 0;
    std::array<LevelMeter, 2> detectorMeters;
    std::atomic<float> lastTraceLevelDb{0.0f};
    LockFreeQueue::Ptr gainHistory;
    LockFreeQueue::Ptr envelopeTrace;
    LockFreeQueue::Ptr outputTrace;
    std::array<float, 2> smoothedGains{};
    std::array<juce::Array<float>, 2> gainBuffers;
    std::array<float, 2> envelopes{};
    LinearRamp preGainSmoother;
    LinearRamp driveSmoother;
    LinearRamp outputGainSmoother;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> bandBuffer;
    std::atomic<bool> bandOnly{false};
    // 20..2000; history every floor(2 fs / historyRate) samples, traces every floor(fs / historyRate).
    std::atomic<float> historyRate{600.0f};
    const float floorDb = -60.0f;
    const int32_t tableSize = 1000;
    bool useMidSideMode = false;
    int32_t midCompBy = 0;
    int32_t sideCompBy = 2;
    std::array<float, 2> inputRms{};

    // The state tree's "bankB", mirrored for the audio thread.
    std::atomic<bool> bankBSelected{false};

protected:
    void sessionLoadRequested() override;

private:
    MidiParam& param (int index) const noexcept { return *params.getUnchecked (index); }
    float plain (int index) const noexcept { return param (index).getPlainValue(); }

    // The crossover frequencies for smoothed values: lo within 20..18000, hi at least 10 Hz above lo and at
    // most 20000. Recomputes the sections' coefficients when either changed.
    void setCrossovers (float lo, float hi) noexcept;
    void splitBands (juce::AudioBuffer<float>& block, int n) noexcept;
    void meterHistory (const juce::AudioBuffer<float>& block, int n, float rate) noexcept;
    void applyOutputGain (juce::AudioBuffer<float>& block, int n) noexcept;
    void resetNonFiniteFilterStates() noexcept;
    void refreshBankSelection (const juce::ValueTree& session);

    // Clicks on the bank buttons and the morph switch, and their counts when the last load was asked for.
    std::atomic<int> bankClicks{0}, bankClicksAtLoad{0};
    std::atomic<int> morphClicks{0}, morphClicksAtLoad{0};
    // The morph switch: -1 never set (a new effect, or a session from before the switch was kept), 0 off, 1 on.
    std::atomic<int> morphSwitch{-1};

    float appliedLo = -1.0f, appliedHi = -1.0f;
    bool transportPlaying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaviskAP)
};
