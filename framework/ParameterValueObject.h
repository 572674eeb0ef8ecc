#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <vector>

class PolledRequest;

// The shared state of one parameter: its value in range units and the normalised position the host sees,
// three range modes (free, beat, pitch) with quantisation, a time-stamped queue that turns the changes of one
// block into a per-sample curve, the storage the modulation passes write into, and the looks of its controls.
// Every parameter that shows this value (the owner's own and any mirrors) holds the same object.
class ParameterValueObject : public juce::ReferenceCountedObject, public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void valueObjectChanged (ParameterValueObject&) = 0;
    };

    enum RangeMode : int
    {
        FREE = 0,
        BEAT = 1,
        PITCH = 2
    };

    struct ModeRecord
    {
        bool configured = false;
        juce::NormalisableRange<float> maxRange, currentRange;
        int baseKey = 0;
        bool offersBaseKey = false;
        juce::String units;
        float defaultValue = 0.0f;
    };

    struct TimedValue
    {
        float value = 0.0f;
        double time = 0.0; // samples from the start of the block in which the queue is rendered
    };

    // The pending timed values: a sorted, fixed-capacity list that never allocates after construction.
    // Guarded by getQueueLock(); peers that edit it (copy, remove, clear) hold that lock while they do. Other
    // threads only insert; entries leave it only on the audio thread that renders it.
    class TimedQueue
    {
    public:
        static constexpr int capacity = 256;

        int size() const noexcept { return numEntries.load (std::memory_order_relaxed); }
        bool isEmpty() const noexcept { return size() == 0; }
        // Readable without the lock, by the thread that removes entries: true means that no insert had finished
        // when it looked, just as if it had taken the lock before the next insert, so it may skip the lock.
        bool isEmptyWithoutLock() const noexcept { return numEntries.load (std::memory_order_acquire) == 0; }
        const TimedValue& operator[] (int i) const noexcept { return entries[(size_t)i]; }

        // Inserts in time order, after any entry for the same time (two events at one time both play, in the
        // order they came); a full queue drops it.
        bool insert (TimedValue entry) noexcept;
        void removeFirst (int count = 1) noexcept;
        void clear() noexcept { numEntries.store (0, std::memory_order_release); }

        // Removes every entry for which pred (const TimedValue&) is true, keeping the order.
        template <typename Pred> void removeIf (Pred&& pred) noexcept
        {
            const auto count = size();
            int kept = 0;
            for (int i = 0; i < count; ++i)
                if (!pred (entries[(size_t)i]))
                    entries[(size_t)kept++] = entries[(size_t)i];
            numEntries.store (kept, std::memory_order_release);
        }

    private:
        std::array<TimedValue, capacity> entries{};
        std::atomic<int> numEntries{0};
    };

    static constexpr int maxBlockSize = 8192; // per-sample storage of the modulation buffers
    static constexpr int historySize = 64;

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }
    void setValueAtTime (float x, bool notify);

    float getNormalisedValue() const noexcept { return normalisedValue.load (std::memory_order_relaxed); }
    void setNormalisedValueField (float x) noexcept { normalisedValue.store (x, std::memory_order_relaxed); }

    void pushTimedValue (float newValue, float time);
    // Renders the block's per-sample values (range units); called once per block by the owning audio thread.
    // The values stay as they are until its next call. With oneValue given, it tells whether the block holds
    // one value throughout because nothing was due and no ramp ran (false leaves the block unknown).
    const float* getValueBuffer (int numSamples, int sampleRate, bool* oneValue = nullptr);
    // Sizes that buffer for blocks of up to numSamples, so that rendering them allocates nothing (call it while
    // the owner prepares, before its audio thread renders).
    void reserveValueBuffer (int numSamples);

    juce::SpinLock& getQueueLock() noexcept { return queueLock; }
    TimedQueue& getQueue() noexcept { return queue; }

    //==============================================================================
    const juce::NormalisableRange<float>& getMaxRange() const noexcept { return getActiveRecord().maxRange; }
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return getActiveRecord().currentRange; }
    juce::NormalisableRange<float>& getMaxRange() noexcept { return getActiveRecord().maxRange; }
    juce::NormalisableRange<float>& getCurrentRange() noexcept { return getActiveRecord().currentRange; }

    ModeRecord& getModeRecord (RangeMode mode) noexcept;
    const ModeRecord& getModeRecord (RangeMode mode) const noexcept;
    RangeMode getActiveMode() const noexcept { return activeMode; }

    void setModeRange (RangeMode mode, juce::NormalisableRange<float> range, int baseKey = 0,
                       bool offersBaseKey = false);
    void setRanges (float start, float end);
    void setCurrentRange (float start, float end);
    void resetCurrentRange();
    void setSkew (double skew);

    void setBeatQuantisation (int type);
    int getBeatQuantisation() const noexcept { return beatQuantisation; }
    void setPitchQuantisation (int mask);
    int getPitchMask() const noexcept { return pitchMask; }
    void setBaseKey (int key);
    float quantise (float x) const;
    static float quantiseToBeat (float x, int type);

    void setUnits (const juce::String& u);
    const juce::String& getUnits() const noexcept { return units; }

    // The units the audio thread tells apart, worked out by setUnits, so that a block reads one word instead
    // of comparing text another thread may be replacing.
    enum class UnitKind : int
    {
        other,
        milliseconds, // "ms"
        measures,     // "meas"
        decibels,     // "dB"
        percent,      // "%"
        hertz,        // "Hz"
        semitones,    // "semis"
        seconds       // "sec"
    };
    UnitKind getUnitKind() const noexcept { return unitKind.load (std::memory_order_relaxed); }

    void setDefaultValue (float x, bool isNormalised);
    float getDefaultValue() const;

    //==============================================================================
    // Audio thread: clears the block's audio-rate buffer, then (after the passes wrote it) renders the per-sample
    // values from it, once per block.
    void prepareAudioModBuffer (int n);
    void renderPerSampleValues (int n);
    // Any thread: the audio-rate modulation ends. The shown peaks and history count clear at once; the buffers,
    // which the audio thread writes, are cleared by that thread at its next use, and no per-sample values of a
    // block rendered before are handed out after this call.
    void resetModulation();
    void clearModBuffer (int n);
    void publishModOffset();
    bool hasModLinks() const noexcept { return modLinkCount > 0; }

    float* getAudioModBuffer() noexcept { return audioModBuffer.get(); }
    const float* getPerSampleValues() const noexcept { return perSampleValues.get(); }
    // The block's per-sample values when an audio-rate pass rendered them, else null (audio thread).
    const float* getRenderedPerSampleValues() noexcept;

    //==============================================================================
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    // Synchronous: calls the listeners now. Asynchronous: on the message thread, a posted update; anywhere else
    // (an audio callback included) only a flag and a request to the hand-off attached by the owning parameter,
    // whose message-thread timer delivers it (takePendingNotification): posting there could allocate.
    void notifyListeners (bool synchronous);
    void setNotificationHandOff (PolledRequest* handOff) noexcept { notificationHandOff.store (handOff); }
    // Detaches the hand-off when it is the given one.
    void releaseNotificationHandOff (PolledRequest* handOff) noexcept { notificationHandOff.compare_exchange_strong (handOff, nullptr); }
    bool takePendingNotification() noexcept { return notificationPending.exchange (false); }

    void openGesture() { gestureOpen = true; }

    void setColour (juce::Colour c, bool sameForSecondFill);
    juce::Colour getColour() const noexcept { return colour.withAlpha (1.0f); }
    juce::Colour getStoredColour() const noexcept { return colour; }
    void setIcon (const juce::Path& p) { icon = p; }
    void setSecondIcon (const juce::Path& p) { secondIcon = p; }

    void handleAsyncUpdate() override;

    //==============================================================================
    // Fields that controls, processors and the modulation passes read and write directly.
    juce::Path icon, secondIcon;
    std::array<juce::FillType, 4> fills;
    bool integerSteps = false;
    std::atomic<bool> firstSetDone{false};
    bool stepMark = false;
    bool timedQueue = false;

    // The block-rate modulation: the audio thread's passes sum into modSum and move modOffset; a modulator's
    // removal on the message thread clears both.
    std::atomic<float> modOffset{0.0f};
    std::array<float, maxBlockSize> modBuffer{};
    std::atomic<float> publishedModOffset{0.0f};
    std::atomic<float> modSum{0.0f};
    int modLinkCount = 0;
    juce::uint32 applyStamp = 0; // the last modulation application pass that moved this value
    bool acceptsAudioMod = false;
    bool perSampleRendered = false;
    int audioModCapacity = 0;
    std::atomic<float> audioModMax{0.0f}, audioModMin{0.0f};
    juce::Colour audioModColour{0xffffff00};
    std::array<float, historySize> modHistory{};
    // Entries written to modHistory so far (the next entry goes to this count modulo historySize); read by
    // the message thread.
    std::atomic<int> modHistoryIndex{0};
    static constexpr int historyCountWrap = historySize * (1 << 20);
    static int nextHistoryCount (int count) noexcept;

    juce::Value gestureOpen{juce::var (false)};
    juce::Value enabled{juce::var (true)};
    bool debugFlag = false;
    std::atomic<juce::uint32> lastChangeMs{0};

private:
    static size_t recordIndex (RangeMode mode) noexcept;
    ModeRecord& getActiveRecord() noexcept { return getModeRecord (activeMode); }
    const ModeRecord& getActiveRecord() const noexcept { return getModeRecord (activeMode); }
    const ModeRecord& getDefaultRecord() const noexcept;
    void clampToCurrentRange();
    void storeValue (float x);

    std::vector<float> valueBuffer;
    int heldValueCount = 0; // the leading values of valueBuffer that all equal rampTarget, bit for bit
    juce::Colour colour{0x00ffffff};
    juce::String units;
    std::atomic<UnitKind> unitKind{UnitKind::other};
    std::atomic<PolledRequest*> notificationHandOff{nullptr};
    std::atomic<bool> notificationPending{false};
    int beatQuantisation = 0;
    int pitchMask = 1;
    std::atomic<float> normalisedValue{0.0f};
    std::atomic<float> value{0.0f};

    float rampCurrent = 0.0f, rampTarget = 0.0f, rampStep = 0.0f;
    int rampRemaining = 0, rampLength = 0;
    double rampSampleRate = 0.0;

    juce::HeapBlock<float> audioModBuffer, perSampleValues;
    // Set by resetModulation on any thread; the audio thread clears its buffers when it sees it.
    std::atomic<bool> modulationResetPending{false};
    // Audio thread: carries out a reset asked for since its last look; true when there was one.
    bool applyPendingReset() noexcept;

    std::array<ModeRecord, 3> modes; // laid out PITCH, FREE, BEAT: index them with recordIndex
    RangeMode activeMode = FREE;
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    juce::SpinLock queueLock;
    TimedQueue queue;
    // The due entries of the block being rendered, taken out of the queue in one go (audio thread only).
    std::array<TimedValue, TimedQueue::capacity> dueEntries{};

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
