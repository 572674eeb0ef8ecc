/*
 * Shifts pitch by taking overlapping frames apart into bins, moving the bins and adding the
 * resynthesised frames back together. processHook cuts the block into pieces; processPiece queues
 * each piece in the input ring, runs a hop for every hopLength samples waiting, and hands out what
 * the output ring holds. Analysis phases, synthesis phases and the overlap accumulator persist per
 * channel from hop to hop, so hops have to run in order, and prepareHook clears all of it.
 * Parameter changes take a separate path and end in a change message.
 */
#include "effects/time/Vocoder.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float vocoderTwoPi = juce::MathConstants<float>::twoPi;
// Bins weaker than this count as silent, because the phase of a nearly zero value says nothing
// about its frequency.
constexpr float quietBin = 0.00001f;

float wrapPhase (float d) noexcept
{
    return d - vocoderTwoPi * std::floor (d / vocoderTwoPi + 0.5f);
}

MidiParam& addPitchShift (InternalPlugin& owner, const juce::String& name)
{
    auto& p = *owner.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.setCurrentRange (-24.0f, 24.0f);
    // Normalised 0.5 is the middle of -24 to 24, so the default is 0 semitones, no shift.
    p.setDefaultValue (0.5f, true);
    p.setPlainValue (0.0f);
    p.setUnits ("semis");
    return p;
}

// Copies n samples of one channel into a ring from position, wrapping at its end.
void writeRing (juce::AudioBuffer<float>& ring, int channel, int position, const float* source, int n) noexcept
{
    const auto length = ring.getNumSamples();
    // Needs position inside the ring and n no larger than it. With a length of 32768, position
    // 32000 and n = 1000, 768 samples go to the end and 232 to the start.
    const auto first = juce::jmin (n, length - position);
    auto* destination = ring.getWritePointer (channel);
    juce::FloatVectorOperations::copy (destination + position, source, first);
    if (first < n)
        juce::FloatVectorOperations::copy (destination, source + first, n - first);
}

void readRing (const juce::AudioBuffer<float>& ring, int channel, int position, float* destination, int n) noexcept
{
    const auto length = ring.getNumSamples();
    const auto first = juce::jmin (n, length - position);
    const auto* source = ring.getReadPointer (channel);
    juce::FloatVectorOperations::copy (destination, source + position, first);
    if (first < n)
        juce::FloatVectorOperations::copy (destination + first, source, n - first);
}
} // namespace

// Uses assign rather than a vector resize so that old contents are zeroed too; phases or overlap
// left from an earlier run would otherwise leak into the first frames.
void Vocoder::ChannelState::resize (int n)
{
    for (auto* v : { &inputFrame, &timeFrame, &magnitudes, &phases, &lastPhases, &trueFrequencies, &synthMagnitudes,
                     &synthFrequencies, &synthPhases, &accumulator })
        v->assign ((size_t) n, 0.0f);
    spectrum.assign ((size_t) n, {});
    outputSpectrum.assign ((size_t) n, {});
}

Vocoder::Vocoder()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    analyser.autoLoadDefaultPreset = false;

    EffectParameters::addMirror (*this, getMixParam(), "Mix");
    addPitchShift (*this, "Pitch Shift");
    addPitchShift (*this, "Pitch Shift 2"); // saved and shown; the processing reads only "Pitch Shift"
    for (auto* p : params)
        p->addListener (this);

    changeRelay.startTimer (50);
    registerParameters();
}

Vocoder::~Vocoder()
{
    // The timer stops first because its callback reaches back into this object. The listeners are
    // removed because params belongs to the base class and outlives this part of the object.
    changeRelay.stopTimer();
    for (auto* p : params)
        p->removeListener (this);
}

void Vocoder::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void Vocoder::ChangeRelay::timerCallback()
{
    // Reading and clearing in one atomic step keeps a request that arrives at the same moment;
    // several requests between two ticks merge into one message.
    if (requested.exchange (false))
        owner.sendChangeMessage();
}

// Only once the instrument has been prepared. A change on another thread (host automation on the audio thread)
// is relayed by the message-thread timer: posting from there could allocate.
void Vocoder::parameterValueChanged (int, float)
{
    if (getSharedData()->getCurrentSampleRate() == 0.0f)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        sendChangeMessage();
    else
        changeRelay.requested = true;
}

void Vocoder::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    analyser.prepareToPlay (sampleRate, blockSize);
    analyser.setFFTSize (juce::jlimit (1, maxFrameLength, blockSize));

    // Read back from the analyser, so that the frame length is the one its transforms really use.
    // A length of 512 gives a hop of 128; a length below 4 gives a hop of 0, on which processHook
    // returns and leaves the block as it is.
    frameLength = analyser.fftSize.load();
    hopLength = frameLength / 4;

    resizeRing (inputRing, 2, ringLength);
    resizeRing (outputRing, 2, ringLength);
    inputRing.clear();
    outputRing.clear();
    inputWritePosition = inputReadPosition = outputWritePosition = outputReadPosition = 0;
    pendingSamples = availableSamples = 0;

    for (auto& state : channelStates)
        state.resize (frameLength);
    windowedFrame.assign ((size_t) frameLength, 0.0f);
}

void Vocoder::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (hopLength <= 0)
        return;

    // Pieces no longer than a frame limit keep the rings from overrunning whatever block arrives.
    for (int start = 0; start < buffer.getNumSamples(); start += maxFrameLength)
        processPiece (buffer, start, juce::jmin (maxFrameLength, buffer.getNumSamples() - start));
}

// The input is queued before the buffer is cleared, since the same buffer receives the output.
// With a hop of 128 and pieces of 100 samples, the first piece only queues and comes out silent;
// the second brings the queue to 200, runs one hop, hands out 100 samples and keeps 28 for later.
void Vocoder::processPiece (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    for (int c = 0; c < channels; ++c)
        writeRing (inputRing, c, inputWritePosition, buffer.getReadPointer (c, start), n);
    inputWritePosition = (inputWritePosition + n) % ringLength;
    pendingSamples += n;

    while (pendingSamples >= hopLength)
        runHop (channels);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, start, n);

    // When fewer than n samples are ready, they go to the front of the piece and the rest keeps
    // the silence written above.
    const auto h = juce::jmin (availableSamples, n);
    for (int c = 0; c < channels; ++c)
        readRing (outputRing, c, outputReadPosition, buffer.getWritePointer (c, start), h);
    outputReadPosition = (outputReadPosition + h) % ringLength;
    availableSamples -= h;
}

void Vocoder::runHop (int channels)
{
    const auto n = frameLength;
    const auto hop = hopLength;
    // Twelve semitones double the frequency: 12 gives 2, 0 gives 1 and -12 gives 0.5. Computed
    // once per hop, so both channels shift alike.
    const auto ratio = std::pow (2.0f, params[pitchShiftIndex]->getPlainValue() / 12.0f);
    const auto* window = analyser.window.data();

    for (int c = 0; c < channels; ++c)
    {
        auto& state = channelStates[(size_t) c];

        // The frame slides left by one hop and the new samples fill its tail. Copying forwards
        // over the overlap works because the destination lies before the source.
        std::copy (state.inputFrame.begin() + hop, state.inputFrame.end(), state.inputFrame.begin());
        readRing (inputRing, c, inputReadPosition, state.inputFrame.data() + n - hop, hop);

        // Windowed into a scratch buffer, because inputFrame must stay unwindowed for the
        // following hops that reuse its samples.
        juce::FloatVectorOperations::multiply (windowedFrame.data(), state.inputFrame.data(), window, n);
        analyser.forwardTransform (windowedFrame.data(), state.spectrum, false);

        processSpectrum (state, ratio);

        analyser.inverseTransform (state.timeFrame.data(), state.outputSpectrum);
        juce::FloatVectorOperations::multiply (state.timeFrame.data(), window, n);
        // The Hann window is applied twice, and squared Hann windows a quarter frame apart add up
        // to 1.5; 1.5 x 2/3 brings the sum back to 1.
        juce::FloatVectorOperations::multiply (state.timeFrame.data(), synthesisGain, n);

        juce::FloatVectorOperations::add (state.accumulator.data(), state.timeFrame.data(), n);
        // The first hop of the accumulator has now received its last overlapping frame, so it is
        // final and can leave. The remainder moves down and the tail is zeroed for the next frame.
        writeRing (outputRing, c, outputWritePosition, state.accumulator.data(), hop);
        std::copy (state.accumulator.begin() + hop, state.accumulator.end(), state.accumulator.begin());
        std::fill (state.accumulator.end() - hop, state.accumulator.end(), 0.0f);
    }

    // Moved only after the channel loop, as both channels read and write at the same positions.
    inputReadPosition = (inputReadPosition + hop) % ringLength;
    outputWritePosition = (outputWritePosition + hop) % ringLength;
    pendingSamples -= hop;
    availableSamples += hop;
}

void Vocoder::processSpectrum (ChannelState& s, float ratio) const
{
    const auto n = frameLength;
    const auto half = n / 2;
    const auto hop = (float) hopLength;
    const auto step = vocoderTwoPi / (float) n;
    // Ratios within 0.001 of 1, about 0.017 semitones, count as no shift and pass the spectrum
    // through.
    const auto shifting = std::abs (ratio - 1.0f) >= 0.001f;

    // Cleared on each hop because magnitudes are summed into their target bins and bins nothing
    // lands on must stay silent. synthPhases is left alone, as it carries the running phase from
    // hop to hop.
    std::fill (s.synthMagnitudes.begin(), s.synthMagnitudes.end(), 0.0f);
    std::fill (s.synthFrequencies.begin(), s.synthFrequencies.end(), 0.0f);
    std::fill (s.outputSpectrum.begin(), s.outputSpectrum.end(), std::complex<float>{});

    for (int i = 0; i < half; ++i)
    {
        const auto m = std::abs (s.spectrum[(size_t) i]);
        if (m < quietBin)
        {
            s.magnitudes[(size_t) i] = 0.0f;
            s.phases[(size_t) i] = 0.0f;
            s.trueFrequencies[(size_t) i] = (float) i;
            s.lastPhases[(size_t) i] = 0.0f;
            continue;
        }

        const auto a = std::arg (s.spectrum[(size_t) i]);
        // Bin i is expected to turn by i x 2 pi x hop / N per hop; what remains after subtracting
        // that, wrapped, is the deviation from the bin's centre.
        const auto d = wrapPhase (a - s.lastPhases[(size_t) i] - (float) i * step * hop);
        // Expressed in bins: with a hop of N/4, a deviation of pi/4 is half a bin, so bin 10
        // yields 10.5.
        s.trueFrequencies[(size_t) i] = d * (float) n / hop / vocoderTwoPi + (float) i;
        s.magnitudes[(size_t) i] = m;
        s.phases[(size_t) i] = a;
        s.lastPhases[(size_t) i] = a;

        if (!shifting)
        {
            s.synthMagnitudes[(size_t) i] = m;
            s.synthFrequencies[(size_t) i] = s.trueFrequencies[(size_t) i];
            // Keeping the analysis phase here lets the synthesis phases continue from the current
            // signal once a shift is turned on.
            s.synthPhases[(size_t) i] = a;
            s.outputSpectrum[(size_t) i] = std::polar (m, a);
            // The upper half mirrors the lower as complex conjugates, which makes the inverse
            // transform real. Bin 0 has no mirror.
            if (i > 0)
                s.outputSpectrum[(size_t) (n - i)] = std::conj (s.outputSpectrum[(size_t) i]);
            continue;
        }

        // Rounds to the nearest bin. At ratio 0.5, bins 9 and 10 both land on 5: their magnitudes
        // add up, while the frequency of the later one wins. The bound check matters for upward
        // shifts, where the target can pass the end of the arrays.
        const auto j = (int) std::floor ((float) i * ratio + 0.5f);
        if (j >= 0 && j < n)
        {
            s.synthMagnitudes[(size_t) j] += m;
            if (s.synthMagnitudes[(size_t) j] < quietBin)
                s.synthPhases[(size_t) j] = 0.0f;
            s.synthFrequencies[(size_t) j] = s.trueFrequencies[(size_t) i] * ratio;
        }
    }

    if (!shifting)
        return;

    // Bins shifted to N/2 or above are dropped; bin N/2 stays 0.
    for (int i = 0; i < half; ++i)
    {
        const auto magnitude = s.synthMagnitudes[(size_t) i];
        if (magnitude == 0.0f)
            continue;
        const auto f = s.synthFrequencies[(size_t) i];
        // The two terms add up to f x 2 pi x hop / N, the turn of frequency f in one hop. For f =
        // 15.5 and a hop of N/4 that is 3.875 turns, which wraps to -pi/4 on top of the previous
        // phase.
        const auto p = wrapPhase (s.synthPhases[(size_t) i] + step * hop * (f - (float) i) + (float) i * step * hop);
        s.outputSpectrum[(size_t) i] = std::polar (magnitude, p);
        if (i > 0)
            s.outputSpectrum[(size_t) (n - i)] = std::conj (s.outputSpectrum[(size_t) i]);
        // Stored wrapped, so the running phase stays small and keeps its float precision however
        // long the effect runs.
        s.synthPhases[(size_t) i] = p;
    }
}

juce::AudioProcessorEditor* Vocoder::createEditor()
{
    // The cast yields null when another look-and-feel is the default, and the seed colour is then
    // left as it is. It is set before the panel is created.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::aquamarine.interpolatedWith (juce::Colours::goldenrod, 0.8f).withBrightness (0.1f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* Vocoder::createUI()
{
    return EffectEditorRegistry::createPanel<Vocoder> (*this);
}
