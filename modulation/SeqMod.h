#pragma once

#include "modulation/AutoMod.h"

#include <array>

struct ClockRun;

// The step sequencer (code 4): a ring of points (128 by default) played over "Length" measures, free-running
// or locked to the transport. The user sets one value per step; the points inside each step are a slope from
// the step's value toward a destination. The same ring records a parameter's movement.
//
// The ring belongs to the editing side under pointsLock. At the start of each block the audio thread copies it
// under a try-lock into a member array of maxPoints values and plays the copy; a busy lock keeps the last copy.
class SeqMod : public AutoMod, public juce::ChangeListener
{
public:
    static constexpr int defaultPoints = 128;
    static constexpr int maxPoints = 4096;

    enum Shape
    {
        linear = 1,
        bezier = 2,
        quad = 3,
        exponential = 4
    };
    enum Destination
    {
        toNext = 1,
        toPrevious = 2,
        toMax = 3,
        toMin = 4,
        toZero = 5
    };

    SeqMod();
    ~SeqMod() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    float getPhase (const ModState* state) const;
    float getPhase() const;
    // The ring's interpolated value at a phase, clamped to -1..1 (for the editor's drawing).
    float valueAt (float phase) const;
    // The point index at which the step holding the phase begins.
    int stepIndexAt (float phase) const;
    // Writes a step value; with interpolateWrites, also the step starts passed since the previous write.
    void writeValue (float phase, float value);
    void setInterpolateWrites (bool shouldInterpolate);
    void fillAll (float value);
    void rebuildSlopes();
    void setRecordingTarget (MidiParam* target);

    void processMod (ModState* state) override;
    juce::Component* createModUI() override;
    juce::Array<MidiParam*> getParams() override;
    void loadFromTree (juce::ValueTree tree) override;
    void saveToTree (juce::ValueTree tree) override;

    int getNumPoints() const;
    float getPoint (int index) const;
    // Replaces the ring (1..maxPoints values; others are cut or, when empty, ignored). Values as loaded.
    void setPoints (const juce::Array<float>& values);

    // A stored step value as the ring holds it: 0 when not finite, else clamped to -1..1.
    static float sanitise (double value) noexcept;

    //==============================================================================
    bool isRecording = false;
    juce::Array<float> points;
    bool interpolateWrites = false;
    int lastWrittenIndex = -1;
    juce::CriticalSection pointsLock;
    int currentShape = 1;
    int currentDest = 1;
    juce::WeakReference<MidiParam> recordTarget;
    float recordBase = -1.0f;

    MidiParam stepsParam;
    MidiParam slopeShapeParam;
    MidiParam skewParam;
    MidiParam destParam;
    MidiParam amountParam;
    MidiParam lengthParam;

private:
    // Under pointsLock.
    void writeValueLocked (float phase, float value);
    void rebuildSlopesLocked();
    int stepIndexIn (double phase, int n, double stepWidth) const noexcept;
    double stepWidth() const noexcept;
    void record (ModState& state);
    // Plays the ring copy over a stretch of the clock without a wrap into out (bipolar).
    void playRun (const ClockRun& run, float* out) const noexcept;

    std::array<float, maxPoints> playCopy{};
    int playCount = defaultPoints;
    bool recordingGestureOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};
