#pragma once

#include "framework/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The impulse tester: JUCE's convolution engine as an effect that convolves the signal with one impulse-response
// file (mono, trimmed, normalised, at most three seconds). It is also the engine of the EchoThief reverb.
//
// Impulse responses are outside input: loadImpulseResponse decodes and checks the file on the calling thread
// (never the audio thread) and refuses a bad one with a reason, leaving the current one sounding. A good one is
// handed to the audio thread through a single-slot mailbox (newest wins); only the audio thread talks to the
// engine, whose own loads are wait-free and whose background thread builds and cross-fades the new engine.
class ConvolutionProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 36;
    static constexpr double maxImpulseSeconds = 3.0;

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void saveStateExtras (juce::ValueTree tree) override;
    void loadStateExtras (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // The framework's reply pass hands over every finished download, newest first.
    void onDownloadFinished (const WebClient::Response& reply) override;

    // Forgets the current file at once; the engine's own reset is carried out by the audio thread. The sounding
    // impulse response stays.
    void reset() override;

    // Decodes, checks and queues the file. False, with getLastError telling why, for a file that is missing, not
    // audio, has no frames, 0 or more than 2 channels, no valid rate, is truncated, holds a non-finite sample or
    // is silent; the current file and the sounding impulse response then stay as they were.
    bool loadImpulseResponse (const juce::File& file);
    juce::String getLastError() const;
    juce::File getCurrentFile() const;

    // The longest impulse response taken, in file samples: three seconds at the shared sample rate.
    int getMaxImpulseSamples() const;
    // Samples of the impulse response the engine is running with (audio thread, or while no block runs).
    int getCurrentIRSize() const { return engine.getCurrentIRSize(); }
    // Impulse responses decoded and accepted so far.
    int getNumAcceptedLoads() const noexcept { return acceptedLoads.load(); }

    // Where the collection's impulse responses are kept: the media cache's "1"/"EchoThief".
    static juce::File getCollectionFolder();
    static constexpr const char* packName = "EchoThief";

private:
    struct Pending
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        Pending* next = nullptr;
    };

    void post (std::unique_ptr<Pending> pending);
    void freeSpent() noexcept;
    // Audio thread (or prepare): carries out a requested reset and hands a waiting impulse response to the engine.
    void serviceRequests() noexcept;
    // Loads a finished download's file when it lies in the downloads folder and the reply is newer than the
    // last one loaded, so that of a batch visited newest first only the newest good one is decoded.
    bool loadDownloadedReply (const WebClient::Response& reply);

    juce::dsp::Convolution engine;
    std::atomic<Pending*> incoming{nullptr};
    // Hand-overs emptied by the audio thread, freed on the loading side.
    std::atomic<Pending*> spent{nullptr};
    std::atomic<bool> resetRequested{false};
    std::atomic<int> acceptedLoads{0};

    mutable juce::CriticalSection fileLock;
    juce::File currentFile;
    juce::String lastError;
    juce::uint32 lastLoadedReplyTime = 0;
    bool anyReplyLoaded = false;

    int lastSampleRate = 0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
