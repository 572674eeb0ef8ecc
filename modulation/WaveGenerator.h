#pragma once

#include "ui/WavetableManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>

// The shape engine of every low-frequency oscillator: its owner advances a phase in radians and asks for the
// value of the selected shape there. Reads the band-limited tables of the wavetable manager, falls back to exact
// analytic shapes while a table is not ready, renders display cycles and saves its settings.
//
// Threads: table and tableType belong to the owner's audio thread (getSample, getWavetable); the message thread
// uses getValueAtPhase and renderCycle, which fetch their own table. The settings below that the audio thread
// reads while the message thread writes are relaxed atomics.
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    enum WaveType
    {
        Sine = 0,
        SawDown,
        SawUp,
        Triangle,
        Square,
        Noise
    };

    static constexpr int numTableTypes = 6;

    WaveGenerator();

    // The reads of one block: the table row, the skew and the wave type are taken once when it is made, so that
    // a block's loop does no per-sample set-up. Each read gives exactly what getSample gives for the same table,
    // angle and ratio while the settings stay as they were when the reader was made. The caller keeps the table
    // alive while it reads.
    class BlockReader
    {
    public:
        BlockReader (const WaveGenerator& generator, const WavetableManager::GridPtr& table, float ratio = 1.0f) noexcept;

        // The shape value at angle (radians, any value).
        float read (float angle) const noexcept;
        // Replaces each of the n angles in data by the shape value there.
        void read (float* data, int n) const noexcept;

    private:
        float readRow (float d) const noexcept;
        int readRowBlock (float* data, int n) const noexcept;

        const float* row = nullptr; // null: the analytic shapes
        int length = 0;
        float skew = 0.0f;
        bool warp = false;
        int waveType = 0;
    };

    // The shape value at angle (radians, any value) read from table (may be null: analytic). Callers pass ratio 1.
    float getSample (const WavetableManager::GridPtr& table, float angle, float ratio) const noexcept;

    // A reader of table with the present settings, for one block on the owner's thread.
    BlockReader getBlockReader (const WavetableManager::GridPtr& table) const noexcept { return BlockReader (*this, table); }

    // std::fmod (x, 2 pi) for doubles, exactly, without the library call for x in [0, 4 pi) (where the remainder
    // is x or x - 2 pi, both exact).
    static double wrapTwoPi (double x) noexcept
    {
        constexpr auto twoPi = juce::MathConstants<double>::twoPi;
        if (x >= 0.0 && x < twoPi)
            return x;
        if (x >= twoPi && x < 2.0 * twoPi)
            return x - twoPi;
        return std::fmod (x, twoPi);
    }

    // The table of the current wave type, fetched once per wave-type change.
    const WavetableManager::GridPtr& getWavetable() noexcept;

    // Looks the current type's table up afresh and reads it (message thread).
    float getValueAtPhase (float angle, float ratio) const;

    // Fills buffer (resized to 1 x length) with one and a half display cycles of wave type (-1: the current one).
    void renderCycle (juce::AudioBuffer<float>& buffer, int length, int type) const;

    void setFrequency (float increment) noexcept;
    void setSampleRate (float rate) noexcept { sampleRate = rate; }
    void setToneOffset (float semitones);
    void refreshWavetable();
    bool isUnmodifiedShape() const noexcept { return volume.load (std::memory_order_relaxed) == 0.0f; }

    void loadState (const juce::ValueTree& tree);
    void saveState (juce::ValueTree& tree) const;

    // Table column for a skew and band-limit level for an overtone depth (getSample's rules).
    static int columnFor (float skew, int columns) noexcept;
    static int levelFor (float depth, float ratio) noexcept;

    // The analytic shape of a wave type at a phase x in [0, 2pi).
    static float analyticShape (int waveType, float x) noexcept;

    std::shared_ptr<WavetableManager> manager;
    WavetableManager::GridPtr table;
    int tableType = -1;

    std::atomic<float> blepOvertoneDepth { 50.0f };
    std::atomic<float> skew { 0.0f };
    float toneOffset = 0.0f;
    std::atomic<float> toneRatio { 1.0f };
    std::atomic<int> waveType { 0 };
    std::atomic<float> phaseIncrement { 0.0f };
    std::atomic<float> displayIncrement { 0.1f };
    std::atomic<float> phase { 0.0f };
    float sampleRate = 44100.0f;
    // Written by the LFO modulator's block on the audio thread and read by its graph and by saveState.
    std::atomic<float> volume { 1.0f };
    float pan = 0.5f;
    std::atomic<float> phaseAngleTarget { 0.0f };
    // Cleared by the LFO effect at the start of every block.
    std::atomic<bool> stereo { false };
    bool hardSync = true;

private:
    // The cached table of a type; the placeholder for types without a table (no lookup, no string).
    WavetableManager::GridPtr lookUp (int type) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenerator)
};
