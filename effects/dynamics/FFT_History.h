#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "effects/dynamics/SpectralFrame.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class MySharedData;

// Turns the last bar of audio that an analyser keeps in its bar ring into 128 analysis frames per bar,
// aligned to the shared transport's bar position. Its thread "Frame Allocator" walks behind the play
// position and computes each frame once the audio under it has been written: magnitudes, phases and their
// changes per bin, 128 mel bands with their change, and cepstral coefficients.
//
// The thread starts at the analyser's next change message (its next size change). Readers fetch a frame
// pointer under framesLock. Lock order: the analyser's resize lock, then framesLock; the bar ring is read under
// the analyser's bar ring lock, never together with framesLock. The history keeps its
// own transform and work buffers, so spectrum views reading the same analyser never share them.
class FFT_History : public juce::Thread, public juce::ChangeListener
{
public:
    static constexpr int numFrames = 128;

    explicit FFT_History (FFTProcessor& analyserToFollow);
    ~FFT_History() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void run() override;

    // (Re)sizes the frames to the analyser's present length and rebuilds the history's transform.
    void allocateFrames();
    // One pass: follows the transport, computing every frame up to the present bar position.
    void update();
    // Computes frame k from the bar ring.
    void computeFrame (int k);

    int getNumFrames() const;
    // Frame i (fetched under framesLock), or null.
    SpectralFrame* getFrame (int index) const;

    // The bar position of a transport position in 0 .. 1.
    static float barPositionOf (const juce::AudioPlayHead::PositionInfo& position);
    // Sample offset of frame k within a bar of samplesPerBar samples.
    static int frameStart (int k, int samplesPerBar) noexcept;
    // Whether the writer (at writeEnd in a ring of ringLength) has left the span start .. end, which wraps
    // past the ring's end when end > ringLength.
    static bool frameIsComplete (int start, int end, int ringLength, int writeEnd) noexcept;

    std::shared_ptr<MySharedData> sharedData;
    FFTProcessor& analyser;
    juce::OwnedArray<SpectralFrame> frames;
    juce::CriticalSection framesLock;
    float frameSpacing = 1.0f / (float)numFrames;
    std::atomic<float> frameLength{1024.0f};
    std::atomic<bool> reallocPending{false};
    FFTProcessor mfccAnalyser;
    std::vector<float> mfccInput;
    std::vector<std::complex<float>> mfccSpectrum;
    std::atomic<int> nextFrame{0};

private:
    void stopFollowing();
    bool isPlaying() const;
    void rewind();

    std::unique_ptr<juce::dsp::FFT> transform;
    std::vector<float> transformBuffer;
    std::vector<std::complex<float>> transformSpectrum;
    std::vector<float> window;
    bool useWindow = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_History)
};
