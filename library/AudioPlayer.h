#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

// The process-wide preview player of the browsers: a local audio file, or the first bytes of a web address, is
// decoded, converted to the output rate and added into the master processor's output block. It has no device of
// its own. Requests come from the message thread; downloads run on their own threads; the audio thread only
// copies decoded samples, and skips a block while anyone else holds previewLock.
class AudioPlayer : public juce::AudioSource, public juce::ChangeBroadcaster
{
public:
    AudioPlayer();
    ~AudioPlayer() override; // cancels any download and waits for its thread

    // Guards the reader, previewBuffer, downloadData, position and the start of playback.
    static juce::CriticalSection previewLock;

    static constexpr int initialPreviewSamples = 10000;
    static constexpr int bytesPerPreviewSample = 10;
    static constexpr int previewSeconds = 3;
    static constexpr int maxPreviewChannels = 64;
    static constexpr int connectionTimeoutMs = 10000;

    // Stores the output rate and sizes the download for three seconds at it.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    // Adds the preview onto the block from its first sample; never waits and never allocates.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Preview of a web address (https, or http to this machine); anything else is refused.
    void play (const juce::URL& url);
    // Preview of a local file by its absolute path; a path with no file behind it stops the preview.
    void playOrStop (const juce::String& path);
    void playFile (const juce::File& file);
    void stop();

    bool isPlaying() const noexcept { return playing.load(); }
    // The address (with its parameters) or the full path of what is sounding; empty when nothing is.
    juce::String getCurrentSource() const;

    // Read-outs for the owner's views and for tests.
    int getDeviceRate() const noexcept { return deviceRate.load(); }
    int getMaxPreviewSamples() const noexcept { return maxPreviewSamples.load(); }
    int getDownloadBytes() const noexcept { return downloadBytes.load(); }
    int getPosition() const noexcept { return position; }
    const juce::AudioBuffer<float>& getPreviewBuffer() const noexcept { return previewBuffer; }
    const juce::MemoryBlock& getDownloadData() const noexcept { return downloadData; }

private:
    class Download;

    // Under previewLock: makes a reader of the given one (none when it is not usable), decodes it and starts it.
    bool startReader (std::unique_ptr<juce::AudioFormatReader> newReader);
    void decodePreview();
    // Under previewLock, from a download thread whose request is still current.
    void installDownload (juce::MemoryBlock&& bytes);
    void cancelDownloads();
    void restart();

    // The current web address as text with its parameters (a juce::URL copy-assigned from one without post
    // data passes a null pointer to memcpy in 7.0.5).
    juce::String currentUrl;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioFormatManager formatManager;
    std::atomic<int> deviceRate { 0 };
    std::atomic<bool> playing { false };
    int position = 0;
    juce::AudioBuffer<float> previewBuffer { 2, 6000 };
    juce::MemoryBlock downloadData { (size_t) initialPreviewSamples * bytesPerPreviewSample, true };
    juce::String currentFile;
    std::atomic<bool> previewReady { false }; // previewBuffer holds the decoded audio of the current source
    std::atomic<int> maxPreviewSamples { initialPreviewSamples };
    std::atomic<int> downloadBytes { initialPreviewSamples * bytesPerPreviewSample };
    std::atomic<juce::int64> requestId { 0 };
    std::atomic<juce::int64> requestCounter { 0 };

    std::vector<std::unique_ptr<Download>> downloads; // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
