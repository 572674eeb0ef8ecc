#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>

// The audio of one sample player: two channels at the player's rate, the file they came from and the RMS level
// tables that waveform views draw. Files decode on the clip's own "Clip Loader" thread into a separate buffer;
// the clip's audio, path and tables change only when a new file has decoded completely, so a bad file leaves
// the clip as it was.
//
// The owner's audio thread reads and writes `buffer` only inside a ReadScope. Every other thread that changes
// the buffer's storage or length first marks the clip busy and waits (briefly) for the audio thread to leave
// its scope.
class AudioClip : public juce::ChangeBroadcaster, public juce::Thread
{
public:
    enum class LoadCode
    {
        none,
        ok,
        missing,   // no regular file at the path
        notAudio,  // no reader accepts it
        empty,     // zero frames
        badHeader, // channels or sample rate out of range
        truncated, // the file holds less than its header declares
        tooLong,   // over thirty minutes at the clip's rate
        cancelled  // a newer request, a clear or the end of the thread stopped it
    };

    struct LoadResult
    {
        LoadCode code = LoadCode::none;
        juce::String path;
    };

    // Two channels of storage that the buffer refers to while it records, so that its length can change on
    // the audio thread without allocating.
    struct RecordingRoom
    {
        RecordingRoom (int frames, int levelEntries);

        juce::HeapBlock<float> data;
        std::array<float*, 2> channels {};
        int frames = 0;
        int validFrames = 0; // samples copied in when it was prepared
        int levelEntries = 0;
    };

    // Held by the owner's audio thread around every access to `buffer`; active only while the clip is idle.
    class ReadScope
    {
    public:
        explicit ReadScope (AudioClip& clipToRead) noexcept;
        ~ReadScope();
        bool isActive() const noexcept { return active; }
        explicit operator bool() const noexcept { return active; }

    private:
        AudioClip& clip;
        bool active = false;
        JUCE_DECLARE_NON_COPYABLE (ReadScope)
    };

    // Held by a thread that changes the buffer's storage or length: marks the clip busy and waits, at most
    // maxReaderWaitMs, for the audio thread to leave its read scope.
    class ExclusiveScope
    {
    public:
        explicit ExclusiveScope (AudioClip& clipToChange);
        ~ExclusiveScope();

    private:
        AudioClip& clip;
        JUCE_DECLARE_NON_COPYABLE (ExclusiveScope)
    };

    AudioClip();
    ~AudioClip() override;

    // Accepts a load and hands it to the loader thread. False (and nothing changes) when the path is not an
    // existing regular file; true at once when it names the file the clip already holds. Without fadeEnds the
    // file's ends stay as they are: the file holds a recording that the clip wrote itself.
    bool loadFile (const juce::String& filePath, bool fadeEnds = true);
    bool loadFromFile (const juce::File& file);
    // Loads the clip's own file again, at the current sampleRate, with or without end fades as it was loaded.
    // False when the clip has no file.
    bool reload();
    // Resamples what the clip holds from one rate to another, for a clip without a file (message thread; not
    // while a load runs).
    void resample (double fromRate, double toRate);
    // Empties the clip and cancels a load in progress.
    void clear();
    // Writes the clip through a temporary file beside the target: ".wav" 32-bit float WAV, ".aif"/".aiff"
    // 24-bit AIFF, anything else 24-bit FLAC. The path becomes the file's only when the write completed.
    bool saveToFile (const juce::File& file);

    void buildLevelTables (float resolution);
    // Recomputes the entries covering a written range; a negative start counts from the end. With mayWait
    // false (the audio thread) it only tries the lock and leaves the range for the next call when that fails.
    void updateLevels (int startSample, int numSamples, bool mayWait = true);
    float getWaveformLevel (int sample, float samplesPerPixel, int channel);

    // "path" and "fileToLoad" name the clip's file; "keepEnds" marks a file that holds a recording as it was
    // recorded, which loadState then loads without end fades.
    void saveState (juce::ValueTree tree) const;
    void loadState (const juce::ValueTree& tree);
    static bool savedWithEnds (const juce::ValueTree& tree);
    static constexpr const char* keepEndsKey = "keepEnds";

    juce::String getPath() const;
    int getNumSamples() const;
    LoadResult getLastLoadResult() const;
    float getLevelResolution() const;
    juce::Array<float> getLevelTable (int channel) const;

    //==============================================================================
    // Recording storage. Reserve off the audio thread; the buffer then refers to the room, keeping its content.
    bool reserveRecordingRoom (int frames);
    int getRecordingRoomFrames() const noexcept;
    // Audio thread, inside a read scope: sets the length within the room (new samples cleared) or shrinks
    // without reallocating. False when the length does not fit.
    bool setRecordingLength (int frames) noexcept;
    // Another thread: a larger room holding a copy of the first validFrames samples.
    std::unique_ptr<RecordingRoom> prepareLargerRoom (int frames, int validFrames) const;
    // Message thread: offers a prepared room to the audio thread, and frees rooms it gave back.
    void offerRoom (std::unique_ptr<RecordingRoom> room);
    // Audio thread, inside a read scope: moves onto an offered room, copying what was written since its copy.
    bool takeOfferedRoom() noexcept;

    //==============================================================================
    std::atomic<bool> loading { false };
    juce::AudioBuffer<float> buffer;
    juce::CriticalSection lock;
    std::atomic<float> sampleRate { 0.0f };

    static constexpr int readBlockFrames = 32768;
    static constexpr int maxChannels = 64;
    static constexpr double minFileRate = 1000.0, maxFileRate = 768000.0;
    static constexpr double maxSeconds = 30.0 * 60.0;
    static constexpr int maxReaderWaitMs = 2000;

    // Test hook: fails the save's stream after this many blocks (negative: never).
    int failSaveAfterBlocks = -1;

private:
    struct Request
    {
        juce::uint32 serial = 0;
        juce::String path;
        bool fadeEnds = true;
    };

    void run() override;
    LoadCode readFile (const Request& request);
    bool startLoad (const juce::String& filePath, bool fadeEnds);
    bool isCurrent (juce::uint32 serial) const noexcept;
    bool install (juce::AudioBuffer<float>&& decoded, const Request& request, float rate);
    void finishRequest (const Request& request, LoadCode code);
    void deletePreviewBeside (const juce::File& file) const;
    static void fadeEdges (juce::AudioBuffer<float>& audio, double rate);

    void buildLevelTablesLocked (float resolution);
    void computeLevels (int firstIndex, int count);
    void flushDirtyLevels();
    void releaseRoomLocked();
    void collectRetiredRooms();

    mutable juce::SpinLock pathLock;
    juce::String path;
    // The file holds the clip's samples with their ends as recorded (written by saveToFile, or loaded so).
    bool pathKeepsEnds = false;
    LoadResult lastResult;

    juce::SpinLock requestLock;
    Request pending;
    std::atomic<juce::uint32> requestSerial { 0 };
    juce::uint32 handledSerial = 0;

    float levelResolution = 0.0f;
    juce::Array<float> leftLevels, rightLevels;
    std::atomic<int> dirtyStart { -1 }, dirtyEnd { -1 };

    std::atomic<int> writersBusy { 0 }, readersInside { 0 };

    std::unique_ptr<RecordingRoom> room;
    std::atomic<int> roomFrames { 0 };
    std::atomic<RecordingRoom*> offeredRoom { nullptr };
    std::array<std::atomic<RecordingRoom*>, 4> retiredRooms {};

    juce::AudioFormatManager formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClip)
};
