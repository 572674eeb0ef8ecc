#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class MySharedData;

// One learned MIDI mapping of a parameter.
class MidiMapEntry
{
public:
    MidiMapEntry() = default;
    // learnedValue: a controller's raw value (0 to 127), a note-on's velocity / 127, a program number, a
    // pitch-wheel position / 16129, else 0.
    MidiMapEntry (const juce::MidiMessage& m, const juce::String& deviceName);
    MidiMapEntry (const MidiMapEntry& other);
    MidiMapEntry& operator= (const MidiMapEntry& other);

    // As the constructor, but a controller value of 3 or less is learned as 0.
    static MidiMapEntry fromMessage (const juce::MidiMessage& m, const juce::String& deviceName = {});

    // Notes match on channel and note number whatever the velocity and on/off; anything else needs the same
    // size and equal first two bytes (all bytes with compareAllBytes).
    bool matches (const juce::MidiMessage& m, bool compareAllBytes) const;
    bool isSameMapping (const MidiMapEntry& other) const;

    float getLastValue() const noexcept { return lastValue.load (std::memory_order_relaxed); }
    void setLastValue (float v) noexcept { lastValue.store (v, std::memory_order_relaxed); }

    juce::String device;
    juce::MidiMessage message;
    int deviceMode = 0;
    float learnedValue = 0.0f;
    bool fine = false;

private:
    std::atomic<float> lastValue{-1.0f}; // written by the audio thread when a message matches
};

// A glow with its own radius and colour, ending with a light fill of the whole area in that colour.
class MidiGlowEffect : public juce::GlowEffect
{
public:
    void setGlow (float newRadius, juce::Colour newColour);
    float getRadius() const noexcept { return radius; }
    juce::Colour getColour() const noexcept { return colour; }

    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;

private:
    float radius = 2.0f;
    juce::Colour colour{juce::Colours::transparentBlack};
};

// The MIDI-learn state of a parameter: its learned mappings, its keyboard trigger, its names and learn id.
//
// Threads: handleIncomingMidi and matchesMessage run on the audio thread and only read. They match against
// an immutable snapshot of the mappings that the writers (addMidiMapEntry, readMidiMap, clearMidiMap,
// setFineController, setMappedKey; message or load-save thread) publish atomically under a writer lock the
// audio thread never takes. A message learned on the audio thread is handed to the message thread through a
// one-slot lock-free hand-over and committed there.
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    using MidiMap = std::vector<MidiMapEntry>;

    static constexpr int addMidiTriggerId = 221;
    static constexpr int clearTriggersId = 222;
    static constexpr int addKeyboardTriggerId = 223;
    static constexpr int keyItemId = 9999;
    static constexpr int firstMappingItemId = 3;

    MidiLearner();
    ~MidiLearner() override;

    //==============================================================================
    virtual bool isMapped();
    virtual bool isLearning();
    virtual void setLearning (bool shouldLearn);
    virtual juce::KeyPress getMappedKey();
    virtual void setMappedKey (const juce::KeyPress& key);
    // A copy of the mappings (not for the audio thread).
    virtual MidiMap getMidiMap();
    virtual void addMidiMapEntry (const MidiMapEntry& entry);
    virtual void applyMidiValue (float value, double time);
    virtual int getMidiValue();
    virtual void clearMidiMap();

    //==============================================================================
    bool isWaitingForMidi() const noexcept { return waitingForMidi.load(); }
    void startLearning();

    void readMidiMap (juce::ValueTree tree);
    void setFineController (const juce::MidiMessage& m, bool fine);

    // Offers a block's MIDI; returns true when a value was applied. A negative currentValue stands for the
    // parameter's own normalised value.
    bool handleIncomingMidi (const juce::MidiBuffer& buffer, const juce::String& device, float currentValue);
    bool matchesMessage (const juce::MidiMessage& m, const juce::String& device, bool compareAllBytes,
                         bool includeFine);
    static float messageValue (const juce::MidiMessage& m);
    // True for a channel message whose size is the one its status implies and whose data bytes are below 0x80.
    // Anything else (SysEx, meta and system messages, truncated or malformed events) is skipped before a
    // juce::MidiMessage is built from it.
    static bool isWellFormedChannelMessage (const juce::uint8* data, int size) noexcept;
    // The message of the first mapping, without copying the map (for the audio thread); false when unmapped.
    bool getFirstMappedMessage (juce::MidiMessage& result) const;
    bool anyTriggerFullyOn();

    // For audio-thread callers: hands a mapping to the message thread, which then clears the map first
    // (when asked), adds the entry and shows displayPrefix + device + the message's description.
    // displayPrefix must be a string literal. Returns false while an earlier hand-over is still pending.
    bool postMidiMapEntry (const MidiMapEntry& entry, bool clearFirst, const char* displayPrefix);

    //==============================================================================
    bool showLearnMenu (juce::Component* target);
    // The mapping entries are numbered firstMappingId + their index.
    void addLearnItemsToMenu (juce::PopupMenu& menu, int firstMappingId = firstMappingItemId);
    void handleLearnMenuResult (int id);

    //==============================================================================
    void setParamName (const juce::String& newName);
    juce::String getParamName() const { return paramName; }
    juce::String getHostName() const { return hostName; }
    juce::String getLearnId() const { return learnId; }
    // The key of this parameter in every tree: the learn id, or "invalid" when it is empty.
    juce::Identifier getTreeKey() const;

    void setInverted (bool shouldInvert) noexcept { inverted.store (shouldInvert); }
    bool isInverted() const noexcept { return inverted.load(); }

    juce::ValueTree getSettings() const { return settings; }

    MidiGlowEffect glow;
    double lastMidiTime = 0.0;
    std::atomic<bool> midiDisabled{false};

    // Keeps only A-Z, a-z, 0-9 and "_".
    static juce::String filterLearnId (const juce::String& text);

protected:
    // The parameter's own normalised value, used when a caller passes a negative current value.
    virtual float getOwnNormalisedValue() { return 0.0f; }

    void setLearnIdUnconditionally (const juce::String& text);
    void setNamesDirectly (const juce::String& display, const juce::String& host);
    void setDisplayName (const juce::String& display) { paramName = display; }

    std::atomic<bool> waitingForMidi{false}, waitingForKey{false};

private:
    struct Snapshot
    {
        std::vector<std::shared_ptr<MidiMapEntry>> entries;
    };

    // Counts the audio-thread readers of the current snapshot while one is in use.
    class ReadGuard
    {
    public:
        explicit ReadGuard (const MidiLearner& l) noexcept;
        ~ReadGuard() noexcept;
        const Snapshot& get() const noexcept { return *snapshot; }

    private:
        const MidiLearner& learner;
        const Snapshot* snapshot;
    };

    struct Committer : public juce::AsyncUpdater
    {
        explicit Committer (MidiLearner& l) : learner (l) {}
        void handleAsyncUpdate() override { learner.commitPendingMapping(); }
        MidiLearner& learner;
    };

    // Call with writeLock held.
    const Snapshot& current() const noexcept { return *snapshot.load(); }
    void publish (std::unique_ptr<Snapshot> next);
    void releaseRetired();
    void commitPendingMapping();
    juce::ValueTree getLearnNode();
    static juce::ValueTree makeMapEntryTree (const MidiMapEntry& entry);

    juce::String paramName, hostName, learnId{"none"};
    std::atomic<bool> inverted{false};
    juce::KeyPress mappedKey;
    juce::StringArray devices;
    float lastValue = -1.0f;
    juce::ValueTree settings{"settings"};

    juce::CriticalSection writeLock;
    std::atomic<Snapshot*> snapshot;
    mutable std::atomic<int> readers{0};
    std::vector<std::unique_ptr<Snapshot>> retired;

    enum PendingState
    {
        slotFree,
        slotWriting,
        slotReady
    };
    std::atomic<int> pendingState{slotFree};
    MidiMapEntry pendingEntry;
    bool pendingClearFirst = false;
    const char* pendingPrefix = "";
    Committer committer{*this};

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};

// The most recent MIDI messages the master processor recorded, newest first, in a small list.
class MidiMonitor : public juce::Component, private juce::Timer
{
public:
    static constexpr int rowHeight = 20;
    static constexpr int numRows = 10;

    explicit MidiMonitor (std::shared_ptr<MySharedData> sharedData);
    MidiMonitor();
    ~MidiMonitor() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    const juce::MidiMessage& getSelectedMessage() const noexcept { return selected; }

private:
    void timerCallback() override { repaint(); }

    std::shared_ptr<MySharedData> sharedData;
    juce::MidiMessage selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
