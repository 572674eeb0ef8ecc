/*
 * Follows the transport on a background thread and turns the analyser's bar ring into spectral
 * frames, each compared with the one before it. A change message stops the thread, marks the
 * buffers for reallocation and starts it again, and the thread reallocates before its next pass.
 * Each pass lets nextFrame catch up with the bar position, waiting until the writer is outside a
 * frame's span before computing it. When playback stops, nextFrame, the write position and the
 * ring go back to the start.
 */
#include "effects/dynamics/FFT_History.h"

#include "effects/dynamics/SpectrumBands.h"
#include "framework/MySharedData.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr int cepstrumLength = 256;
} // namespace

FFT_History::FFT_History (FFTProcessor& analyserToFollow)
    : juce::Thread ("Frame Allocator")
    , sharedData (MySharedData::getInstance())
    , analyser (analyserToFollow)
{
    allocateFrames();
    analyser.addChangeListener (this);
}

FFT_History::~FFT_History()
{
    // The thread has to end here, while the members it uses still exist: they are destroyed before
    // the juce::Thread base.
    stopFollowing();
    analyser.removeChangeListener (this);
}

void FFT_History::stopFollowing()
{
    // Never killed: the thread leaves at its next check, at the latest after the frame it is computing, and
    // killing it could leave the analyser's resize lock or framesLock held.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void FFT_History::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Waits for the old run to end, since startThread has no effect on a thread that is still
    // running.
    stopFollowing();
    frameLength = (float)analyser.fftSize.load();
    reallocPending = true;
    startThread();
}

void FFT_History::run()
{
    while (!threadShouldExit())
    {
        analyser.serviceBarRingRequest();
        if (reallocPending)
            allocateFrames();
        update();
        wait (2);
    }
}

void FFT_History::allocateFrames()
{
    const juce::ScopedLock resize (analyser.getResizeLock());
    const int length = analyser.fftSize.load();
    frameLength = (float)length;
    {
        const juce::ScopedLock lock (framesLock);
        frames.ensureStorageAllocated (2 * numFrames);
        for (int i = 0; i < numFrames; ++i)
        {
            if (i < frames.size())
                frames[i]->resize (length);
            else
                frames.add (new SpectralFrame (length));
        }
        while (frames.size() > numFrames)
            frames.removeLast();
    }

    // The transform takes the exponent, so the length has to be a power of two: 1024 gives order
    // 10.
    transform = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (length)));
    transformBuffer.assign ((size_t)(2 * length), 0.0f);
    transformSpectrum.assign ((size_t)length, {});
    window = analyser.window;
    reallocPending = false;
}

float FFT_History::barPositionOf (const juce::AudioPlayHead::PositionInfo& position)
{
    if (const auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0f;

    int beats = 4; // a position without a time signature counts four beats
    if (const auto signature = position.getTimeSignature())
        beats = juce::jlimit (2, 20, signature->numerator);
    const double quarterNotes = position.getPpqPosition().orFallback (0.0);
    // Quarter note 5 in a bar of four leaves 1, hence 0.25. fmod keeps the sign, so a negative
    // position gives a negative h, which is returned as 0.
    const double h = std::fmod (quarterNotes, (double)beats) / (double)beats;
    return h >= 0.0 && h < 1.0 ? (float)h : 0.0f;
}

int FFT_History::frameStart (int k, int samplesPerBar) noexcept
{
    return (int)((float)k * (float)samplesPerBar / (float)numFrames);
}

bool FFT_History::frameIsComplete (int start, int end, int ringLength, int writeEnd) noexcept
{
    if (ringLength <= 0)
        return false;
    // Span inside the ring: with start 689 and end 1713, a writer at 1000 is still inside, one at
    // 1713 has passed, and one at 500 counts as wrapped round.
    if (end <= ringLength)
        return writeEnd < start || writeEnd >= end;
    // Span across the ring's end: start 87510 and end 88534 in a ring of 88200 also cover 0 to
    // 333, so the writer has to stand between 334 and 87509.
    return writeEnd < start && writeEnd >= end % ringLength;
}

bool FFT_History::isPlaying() const
{
    const auto position = sharedData->playHead.getPosition();
    return position.hasValue() && position->getIsPlaying();
}

void FFT_History::rewind()
{
    nextFrame = 0;
    analyser.ringWriteEnd = 0;
    const juce::ScopedLock ring (analyser.getBarRingLock());
    // update comes here on every pass while the transport is stopped; the flag saves clearing a
    // silent ring again each time.
    if (!analyser.barRing.hasBeenCleared())
        analyser.barRing.clear();
}

void FFT_History::update()
{
    const auto position = sharedData->playHead.getPosition();
    if (!position.hasValue() || !position->getIsPlaying())
    {
        rewind();
        return;
    }

    const int current = (int)(barPositionOf (*position) * (float)numFrames);
    const int samplesPerBar = sharedData->getSamplesPerBar();

    // nextFrame walks round modulo 128: from 126 to a current of 2 it computes 126, 127, 0 and 1.
    // The frame at the play position itself is left for a later pass.
    while (nextFrame.load() != current && !threadShouldExit())
    {
        const int k = nextFrame.load();
        const int start = frameStart (k, samplesPerBar);
        const int end = start + analyser.fftSize.load();
        int ringLength = 0;
        {
            const juce::ScopedLock ring (analyser.getBarRingLock());
            ringLength = analyser.barRing.getNumSamples();
        }

        if (frameIsComplete (start, end, ringLength, analyser.ringWriteEnd.load()))
        {
            computeFrame (k);
            nextFrame = (k + 1) % numFrames;
            continue;
        }

        wait (2);
        // A transport that stops while we wait for a frame's audio rewinds at once.
        if (!isPlaying())
        {
            rewind();
            return;
        }
    }
}

void FFT_History::computeFrame (int k)
{
    const int samplesPerBar = sharedData->getSamplesPerBar();
    const int hop = samplesPerBar / numFrames;
    const float sampleRate = sharedData->getCurrentSampleRate();

    SpectralFrame* frame = nullptr;
    SpectralFrame* previous = nullptr;
    {
        const juce::ScopedLock lock (framesLock);
        frame = frames[k];
        previous = frames[(k + numFrames - 1) % numFrames];
    }
    if (frame == nullptr || previous == nullptr)
        return;

    const int n = analyser.fftSize.load();
    // A frame not yet resized to the analyser's length waits for the next reallocation.
    if ((int)frame->spectrum.size() != n || (int)transformSpectrum.size() != n)
        return;

    // The frame's audio: the mono mix of the bar ring from the frame's start, wrapping at the ring's end.
    {
        const juce::ScopedLock ringLock (analyser.getBarRingLock());
        const auto& ring = analyser.barRing;
        const int ringLength = ring.getNumSamples();
        if (ringLength <= 0 || ring.getNumChannels() < 2)
        {
            std::fill (transformBuffer.begin(), transformBuffer.begin() + n, 0.0f);
        }
        else
        {
            const float* left = ring.getReadPointer (0);
            const float* right = ring.getReadPointer (1);
            const auto first = (juce::int64)k * hop;
            for (int i = 0; i < n; ++i)
            {
                const auto index = (size_t)((first + i) % ringLength);
                transformBuffer[(size_t)i] = 0.5f * right[index] + 0.5f * left[index];
            }
        }
    }
    std::fill (transformBuffer.begin() + n, transformBuffer.end(), 0.0f);

    const juce::ScopedLock lock (framesLock);
    frame->reset();
    if ((int)frame->bins.size() != n)
        frame->resize (n);

    if (analyser.windowType != 0 && (int)window.size() == n)
        juce::FloatVectorOperations::multiply (transformBuffer.data(), window.data(), n);
    // With false the negative frequencies are filled in too, so the 2n floats hold n interleaved
    // complex values, the layout the copy below relies on.
    transform->performRealOnlyForwardTransform (transformBuffer.data(), false);
    std::memcpy (reinterpret_cast<float*> (transformSpectrum.data()), transformBuffer.data(),
                 sizeof (float) * (size_t)(2 * n));
    std::copy (transformSpectrum.begin(), transformSpectrum.end(), frame->spectrum.begin());

    const int half = n / 2;
    const int previousBins = (int)previous->bins.size();
    for (int i = 0; i < half; ++i)
    {
        auto& bin = frame->bins[(size_t)i];
        const auto value = frame->spectrum[(size_t)i];
        bin.magnitude = std::hypot (value.real(), value.imag());
        bin.phase = std::atan2 (value.imag(), value.real());

        const auto* before = i < previousBins ? &previous->bins[(size_t)i] : nullptr;
        const float previousMagnitude = before != nullptr ? before->magnitude : 0.0f;
        const float previousPhase = before != nullptr ? before->phase : 0.0f;
        bin.magnitudeChange = bin.magnitude - previousMagnitude;
        // Both phases lie within -pi .. pi, so adding 2 pi before fmod keeps the result from going
        // negative: -3 after 3 gives -6 + 6.283 = 0.283.
        bin.phaseChange = std::fmod (bin.phase - previousPhase + twoPi, twoPi);
        // The phase a steady tone at this bin's frequency gains over one hop. Bin 10 with n 1024
        // and hop 689 makes 6.729 turns, and the fraction 0.729 is 4.58 radians. A measured change
        // of 4.0 then gives a deviation of 0.18.
        const float expectedAdvance = std::fmod ((float)i / (float)n * twoPi * (float)hop, twoPi);
        bin.phaseDeviation = (expectedAdvance - bin.phaseChange) / pi;
    }

    std::fill (frame->mel.begin(), frame->mel.end(), 0.0f);
    mapSpectrumToBands (frame->spectrum.data(), n, frame->mel.data(), (int)frame->mel.size(), sampleRate, nullptr,
                        true);

    if (previous->mel.size() == frame->mel.size())
        for (size_t j = 0; j < frame->mel.size(); ++j)
            frame->melChange[j] = frame->mel[j] - previous->mel[j];

    // Cepstrum: 2 x the type-II cosine transform of the mel bands, through a real transform of their even
    // extension: c-th coefficient = Re (X_c e^(-j pi c / 256)).
    mfccAnalyser.setFFTSize (cepstrumLength);
    if (mfccInput.size() != 2 * cepstrumLength)
        mfccInput.assign (2 * cepstrumLength, 0.0f);
    if (mfccSpectrum.size() != cepstrumLength)
        mfccSpectrum.assign (cepstrumLength, {});

    constexpr int halfCepstrum = cepstrumLength / 2;
    std::fill (frame->mfcc.begin(), frame->mfcc.end(), 0.0f);
    // Band j goes in at j and again at 255 - j: band 0 at 0 and 255, band 127 at 127 and 128.
    for (int j = 0; j < halfCepstrum; ++j)
    {
        const float band = j < (int)frame->mel.size() ? frame->mel[(size_t)j] : 0.0f;
        mfccInput[(size_t)j] = band;
        mfccInput[(size_t)(cepstrumLength - 1 - j)] = band;
    }
    mfccAnalyser.forwardTransform (mfccInput.data(), mfccSpectrum, false);
    // Coefficient 0 would be the plain sum of the bands; it stays 0, which keeps the overall level
    // out of the cepstrum.
    for (int c = 1; c < (int)frame->mfcc.size(); ++c)
    {
        const float angle = pi * (float)c / (float)cepstrumLength;
        const auto x = mfccSpectrum[(size_t)c];
        // The mirror axis lies half a sample before index 0. Turning the value by -pi c / 256
        // makes up for that, and this is the real part of the product.
        frame->mfcc[(size_t)c] = x.real() * std::cos (angle) + x.imag() * std::sin (angle);
    }
}

int FFT_History::getNumFrames() const
{
    const juce::ScopedLock lock (framesLock);
    return frames.size();
}

SpectralFrame* FFT_History::getFrame (int index) const
{
    // The lock covers only the lookup. computeFrame and allocateFrames rewrite frames in place
    // under framesLock, so a caller reading the contents has to hold it meanwhile.
    const juce::ScopedLock lock (framesLock);
    return frames[index];
}
