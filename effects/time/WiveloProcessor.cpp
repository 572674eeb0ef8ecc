/*
 * Widens a signal by summing it to mono and giving the right channel other phases than the left
 * inside a chosen frequency band. processHook feeds the mono sum sample by sample into an input
 * ring; after every quarter frame runHop transforms the latest frame, turns the right-hand phases
 * and adds both rebuilt frames to an output ring. processHook reads that ring one frame less one
 * sample behind the input. Both methods share the ring positions, and prepareHook has to size the
 * buffers before either can work. parameterValueChanged keeps the two band limits apart.
 */
#include "effects/time/WiveloProcessor.h"

#include "effects/time/ScopeFeed.h"
#include "framework/CommonConstants.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MySharedData.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float minimumBand = 0.1f;

// Value and default are separate arguments: "Min Freq" is given 20 Hz with a default of 200 Hz.
MidiParam& addFrequency (InternalPlugin& owner, const char* name, float value, float defaultValue)
{
    auto* p = owner.params.add (new MidiParam (name, melFrequencyRange));
    p->setParamName (name);
    p->setUnits ("Hz");
    p->setPlainValue (value);
    p->setDefaultValue (defaultValue, false);
    return *p;
}
} // namespace

WiveloProcessor::WiveloProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    analyser.autoLoadDefaultPreset = false;

    // A fixed random turn per bin, different for every instance.
    randomPhases.ensureStorageAllocated (numRandomPhases);
    // nextFloat lies in 0 .. 1, so the turns run from -pi to pi: 0.75 gives +pi / 2.
    for (int i = 0; i < numRandomPhases; ++i)
        randomPhases.add (random.nextFloat() * twoPi - juce::MathConstants<float>::pi);

    EffectParameters::addMirror (*this, getMixParam(), "Mix");

    // Parameters are looked up by position, so the order of adding has to match the index
    // constants: Mix 0, Width 1, then the frequencies.
    auto* width = params.add (new MidiParam ("Width", juce::NormalisableRange<float> (0.0f, 1.0f)));
    width->setParamName ("Width");
    width->setCurrentRange (0.0f, 1.0f);
    width->setPlainValue (0.5f);
    width->setDefaultValue (0.5f, true);

    addFrequency (*this, "Min Freq", 20.0f, 200.0f);
    addFrequency (*this, "Max Freq", 20000.0f, 8000.0f);

    makeScopeQueues (*this, 1000);
    registerParameters();
}

WiveloProcessor::~WiveloProcessor()
{
    // This class's members are gone by the time the base destructor runs, so a load still running
    // has to end here.
    waitForLoadThread();
}

void WiveloProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);
    if (adjustingBand || (parameterIndex != minFreqIndex && parameterIndex != maxFreqIndex))
        return;

    // Moving one limit below can call back into this method for the other; the guard makes that
    // nested call return early instead of pushing the limits back and forth.
    const juce::ScopedValueSetter<bool> guard (adjustingBand, true);
    auto& low = *params[minFreqIndex];
    auto& high = *params[maxFreqIndex];
    if (parameterIndex == minFreqIndex)
    {
        const auto v = low.getNormalisedValue();
        // The gap is measured on the normalised scale. With the minimum at 0.7 and the maximum at
        // 0.75, the maximum moves to 0.8; a minimum of 0.95 pushes it only to 1, where the clamp
        // stops it.
        if (v > high.getNormalisedValue() - minimumBand)
            high.setNormalisedValue (juce::jlimit (0.0f, 1.0f, v + minimumBand), true, 0.0);
    }
    else
    {
        const auto v = high.getNormalisedValue();
        // The same rule downwards: a maximum of 0.3 over a minimum of 0.25 moves the minimum to
        // 0.2.
        if (v < low.getNormalisedValue() + minimumBand)
            low.setNormalisedValue (juce::jlimit (0.0f, 1.0f, v - minimumBand), true, 0.0);
    }
}

void WiveloProcessor::prepareHook (double sampleRate, int blockSize)
{
    analyser.prepareToPlay (sampleRate, blockSize);
    // A power of two for the transform, at least 512: a block of 441 gives 512 and a hop of 128, a
    // block of 1000 gives 1024 and 256.
    const auto n = (int) juce::nextPowerOfTwo (juce::jmax (512, blockSize));
    analyser.setFFTSize (n);
    frameSize = n;
    hopSize = n / 4;

    monoBuffer.setSize (1, juce::jmax (1, blockSize));
    for (auto* frame : {&windowedFrame, &inputFrame, &leftFrame, &rightFrame, &inputRing})
        frame->assign ((size_t) n, 0.0f);
    // Has to hold at least one frame, since a hop adds to the n slots ending at outputPosition and
    // the index sums rely on ringLength to stay non-negative.
    outputRing.setSize (2, 4 * n);
    outputRing.clear();
    outputPosition = 0;
    inputPosition = 0;
    samplesSinceHop = 0;
    // Full length, so the forward transform never grows them.
    for (auto* s : {&spectrum, &leftSpectrum, &rightSpectrum})
        s->assign ((size_t) n, {});
}

void WiveloProcessor::runHop()
{
    const auto n = frameSize;
    const auto& window = analyser.window;
    // The frame buffers hold frameSize values. If the analyser's size differs, the hop adds
    // nothing rather than index past the window or the frames.
    if ((int) window.size() != n || analyser.fftSize.load() != n)
        return;

    // The ring unrolled, oldest sample first.
    for (int j = 0; j < n; ++j)
    {
        inputFrame[(size_t) j] = inputRing[(size_t) ((inputPosition + j) % n)];
        windowedFrame[(size_t) j] = inputFrame[(size_t) j] * window[(size_t) j];
    }
    analyser.forwardTransform (windowedFrame.data(), spectrum, false);

    const auto width = params[widthIndex]->getPlainValue();
    const auto lo = params[minFreqIndex]->getPlainValue();
    const auto hi = params[maxFreqIndex]->getPlainValue();
    // Without shared data the rate is 0 and each bin counts as 0 Hz, so no phase is turned while
    // the lower limit is above 0.
    const auto sr = getSharedData() != nullptr ? getSharedData()->getCurrentSampleRate() : 0.0f;

    for (int i = 0; i < n / 2; ++i)
    {
        const auto m = std::abs (spectrum[(size_t) i]);
        const auto a = std::arg (spectrum[(size_t) i]);
        auto right = a;
        const auto frequency = (float) i * sr / (float) n;
        if (lo <= frequency && frequency <= hi)
        {
            const auto turn = i < numRandomPhases ? randomPhases.getUnchecked (i) : 0.0f;
            // Width scales both terms, so at 0 the channels are equal. The sine adds at most 0.15
            // rad and drifts across the bins from hop to hop. With turn 1, width 0.5 and the sine
            // at its peak, the right phase moves by 0.5 + 0.075 = 0.575 rad. Magnitudes stay equal
            // in both channels.
            right = a + turn * width + std::sin (0.02f * (float) i + sweepPhase) * width * 0.15f;
        }
        leftSpectrum[(size_t) i] = std::polar (m, a);
        rightSpectrum[(size_t) i] = std::polar (m, right);
        if (i > 0)
        {
            // The upper half mirrors the lower as conjugates, as the spectrum of a real signal
            // must.
            leftSpectrum[(size_t) (n - i)] = std::conj (leftSpectrum[(size_t) i]);
            rightSpectrum[(size_t) (n - i)] = std::conj (rightSpectrum[(size_t) i]);
        }
    }
    // Bin n / 2 has no mirror partner and is not set in the loop; zeroing it keeps out what the
    // last hop or transform left there.
    leftSpectrum[(size_t) (n / 2)] = rightSpectrum[(size_t) (n / 2)] = {};

    // Only its sine is used: kept in [0, 2 pi) so the step never drowns in a growing float.
    sweepPhase = std::fmod (sweepPhase + sweepStep, twoPi);

    analyser.inverseTransform (leftFrame.data(), leftSpectrum);
    analyser.inverseTransform (rightFrame.data(), rightSpectrum);
    // Turned phases no longer fade out at the frame's edges, so the window is applied again before
    // the frames overlap.
    juce::FloatVectorOperations::multiply (leftFrame.data(), window.data(), n);
    juce::FloatVectorOperations::multiply (rightFrame.data(), window.data(), n);

    const auto ringLength = outputRing.getNumSamples();
    auto* outL = outputRing.getWritePointer (0);
    auto* outR = outputRing.getWritePointer (1);
    // The frame ends at outputPosition. With n = 512, a ring of 2048 and position 0 it starts at
    // slot 1537 and wraps round to 0.
    const auto first = (outputPosition - n + 1 + ringLength) % ringLength;
    for (int j = 0; j < n; ++j)
    {
        const auto k = (first + j) % ringLength;
        outL[k] += leftFrame[(size_t) j];
        outR[k] += rightFrame[(size_t) j];
    }
}

void WiveloProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Returns before anything moves: rings, positions and hop counter keep their state while the
    // effect is off.
    if (getEnabledParam().getPlainValue() == 0.0f)
        return;

    const auto channels = buffer.getNumChannels();
    const auto n = juce::jmin (buffer.getNumSamples(), monoBuffer.getNumSamples());
    // The ring is empty until prepareHook has run; frameSize is the divisor below and has to be
    // set by then.
    if (n <= 0 || channels <= 0 || inputRing.empty())
        return;

    // The mono sum; a one-channel block is its own sum.
    auto* mono = monoBuffer.getWritePointer (0);
    juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (0), n);
    if (channels > 1)
    {
        juce::FloatVectorOperations::add (mono, buffer.getReadPointer (1), n);
        juce::FloatVectorOperations::multiply (mono, 0.5f, n);
    }

    const auto ringLength = outputRing.getNumSamples();
    auto* outL = outputRing.getWritePointer (0);
    auto* outR = outputRing.getWritePointer (1);
    auto* left = buffer.getWritePointer (0);
    auto* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        inputRing[(size_t) inputPosition] = mono[i];
        inputPosition = (inputPosition + 1) % frameSize;
        // The hop runs after the new sample is stored and before the output is read, because the
        // slot read next is the first one this frame adds to.
        if (++samplesSinceHop >= hopSize)
        {
            samplesSinceHop = 0;
            runHop();
        }

        // The sample that entered N - 1 samples ago is complete: every frame holding it has been added.
        const auto k = (outputPosition - frameSize + 1 + ringLength) % ringLength;
        left[i] = outL[k];
        if (right != nullptr)
            right[i] = outR[k];
        // Frames are added with +=, so a slot has to be zero again before the ring comes round to
        // it. Both channels are cleared even when only the left is used.
        outL[k] = outR[k] = 0.0f;
        outputPosition = (outputPosition + 1) % ringLength;
    }

    feedStereoScope (*this, left, right != nullptr ? right : left, n, scopePhase);
}

ColorShiftingComponent* WiveloProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<WiveloProcessor> (*this);
}
