/*
 * Delays stereo audio by a time that an embedded LFO sweeps, and adds the result to the input. The
 * constructor adds the parameters in the order of the header's index enum, because processHook
 * looks them up by those indices. A block runs the LFO first, then reads the ring at the swept
 * delay and writes input plus feedback back into it; spread, scope feed and the dry/wet sum
 * follow. Ring contents, write position and depth carry over from block to block, and prepareHook
 * resets them and sizes the buffers for the current rate.
 */
#include "effects/time/FlangerProcessor.h"

#include "effects/time/DryWetSum.h"
#include "effects/time/EmbeddedLfo.h"
#include "effects/time/ScopeFeed.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using EffectParameters::addMirror;

namespace
{
constexpr float baseDelayMs = 1.5f;

// With fullRange false the full range stays as the MidiParam was built and just the current range
// is set. defaultIsNormalised tells which scale defaultValue is on: Spread passes 0.5 with true,
// meaning halfway, while Feedback passes a plain 5.
MidiParam& addOwn (InternalPlugin& owner, const char* name, const char* label, const char* units, float start, float end,
                   bool fullRange, float value, float defaultValue, bool defaultIsNormalised)
{
    auto* p = owner.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setParamName (label);
    p->setUnits (units);
    if (fullRange)
        p->setRange (start, end);
    p->setCurrentRange (start, end);
    p->setPlainValue (value);
    p->setDefaultValue (defaultValue, defaultIsNormalised);
    return *p;
}

// The four-point Catmull-Rom cubic between s1 and s2.
inline float catmullRom (float s0, float s1, float s2, float s3, float f) noexcept
{
    // Horner form of the cubic: f = 0 gives s1 and f = 1 gives s2, so the output stays continuous
    // as the read position passes from one ring sample to the next.
    return (((1.5f * s1 - 0.5f * s0 - 1.5f * s2 + 0.5f * s3) * f + (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3)) * f
            + (0.5f * s2 - 0.5f * s0)) * f
         + s1;
}

// std::fmod (x, length) for a ring of a whole number of samples, without the library call for the read positions
// of a block: within one ring length either side of 0 it is x itself, and from one to two lengths x - length is
// exact.
inline float ringRemainder (float x, float length) noexcept
{
    if (x > -length && x < length)
        return x;
    if (x >= length && x < 2.0f * length)
        return x - length;
    return std::fmod (x, length);
}
} // namespace

FlangerProcessor::FlangerProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    getEnabledParam().setPlainValue (1.0f);
    workBuffer.clear();
    delayRing.clear();
    lfoBuffer.clear();
    lfo.generator->waveType.store (0);

    addMirror (*this, getMixParam(), "Mix");
    addOwn (*this, "Amp", "Depth", "ms", 0.1f, 20.0f, true, 5.0f, 5.0f, false);
    addOwn (*this, "Feedback", "Feedback", "%", 0.0f, 50.0f, true, 5.0f, 5.0f, false);

    auto& freq = addMirror (*this, *lfo.params[WaveGenProcessor::freqIndex], "Freq");
    freq.setUnits ("Hz");
    freq.setRange (0.1f, 10.0f);
    freq.setCurrentRange (0.1f, 10.0f);
    freq.setNormalisedValue (0.1f, true, 0.0);
    freq.setDefaultValue (0.17f, false);
    juce::NormalisableRange<float> beat (1.0f / 64.0f, 4.0f);
    // Puts a quarter at the middle of the range: 1/17 of the way from 1/64 to 4 is 0.015625 +
    // 0.234375 = 0.25, and this skew maps 1/17 to 0.5.
    beat.skew = (float) (std::log (0.5) / std::log (1.0 / 17.0));
    freq.setModeRange (ParameterValueObject::BEAT, beat);
    // 1.09 Hz, a tenth of the way up the free range, whatever skew the LFO's free mode carries.
    freq.setPlainValue (1.09f);

    addMirror (*this, *lfo.params[WaveGenProcessor::warpIndex], "Warp");
    addMirror (*this, *lfo.params[WaveGenProcessor::toneIndex], "Tone");
    params.add (new MidiParam ({}, *lfo.params[WaveGenProcessor::toneDepthIndex]));
    addOwn (*this, "Spread", "Spread", "%", 0.0f, 200.0f, false, 150.0f, 0.5f, true);

    // One LFO channel is enough: processHook reads channel 0 and uses it for both delay lines.
    lfo.generator->stereo.store (false);
    setLfoToFullScale (lfo);

    // The scope queues exist before the first block, so the audio thread never makes one.
    makeScopeQueues (*this, 1000);
    for (auto& queue : displayQueues)
        queue->setSize (1024);

    registerParameters();
}

FlangerProcessor::~FlangerProcessor()
{
    // A load still running may be writing to lfo, a member that is destroyed before the base
    // class.
    waitForLoadThread();
}

// Puts back the ranges processHook counts on after a load. The top Feedback of 50 becomes g = 0.5,
// so the recirculating signal dies away.
void FlangerProcessor::shapeAfterLoad()
{
    setLfoToFullScale (lfo);
    auto& feedback = *params[feedbackIndex];
    feedback.setRange (0.0f, 50.0f);
    feedback.setCurrentRange (0.0f, 50.0f);
}

void FlangerProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    // runEmbeddedLfo passes a play head on just while the LFO has none, so a later change reaches
    // the LFO through here.
    lfo.setPlayHead (newPlayHead);
}

void FlangerProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // Two seconds, 96000 samples at 48 kHz, leave ample room for the longest delay of 21.5 ms; the
    // floor of 4 gives the four-point read distinct samples.
    delayRing.setSize (2, juce::jmax (4, (int) (2.0 * sampleRate)));
    delayRing.clear();
    writePosition = 0.0f;
    // From zero, the first block widens the sweep gradually instead of starting at full depth.
    previousDepth = 0.0f;
    prepareEmbeddedLfo (lfo, lfoBuffer, workBuffer, sampleRate, blockSize);
}

void FlangerProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The flanger runs whatever its "intPlugEnabled" says; the slot or its container decides.
    const auto n = juce::jmin (buffer.getNumSamples(), workBuffer.getNumSamples(), lfoBuffer.getNumSamples());
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    const auto fs = (float) getSampleRate();
    const auto g = params[feedbackIndex]->getPlainValue() / 100.0f;
    // Half the sweep in samples: a Depth of 5 ms at 48 kHz gives 240 / 2 = 120, and base is 72.
    // The delay is base + o * (1 - v), so with o = 120 it runs from 72 at v = 1 to 312 at v = -1.
    const auto half = params[depthIndex]->getPlainValue() * fs / 1000.0f * 0.5f;
    const auto base = fs * baseDelayMs / 1000.0f;

    // The amplitude is put back to 1 before the LFO runs, since v multiplies the sweep directly
    // and its width is meant to come from Depth.
    auto& amp = *lfo.params[WaveGenProcessor::ampIndex];
    if (amp.getPlainValue() != 1.0f)
        amp.setPlainValue (1.0f);
    const auto* v = runEmbeddedLfo (lfo, lfoBuffer, n, midi, getPlayHead());

    juce::AudioBuffer<float> wet (workBuffer.getArrayOfWritePointers(), 2, n);
    wet.clear();
    const auto length = delayRing.getNumSamples();
    if (length <= 3)
        return;

    const auto L = (float) length;
    const auto m = juce::jmin (buffer.getNumChannels(), delayRing.getNumChannels(), 2);
    float* rings[2] = {delayRing.getWritePointer (0), delayRing.getWritePointer (1)};
    float* wetOut[2] = {wet.getWritePointer (0), wet.getWritePointer (1)};
    // For a mono block the second pointer repeats channel 0, which keeps it valid; m is then 1 and
    // the second delay line is not run.
    const float* inputs[2] = {buffer.getReadPointer (0), buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1))};
    // The write position holds whole numbers, so its ring index simply steps and wraps.
    auto w = (int) std::fmod (writePosition, L);
    for (int k = 0; k < n; ++k)
    {
        // The depth glides from the last block's value to half, so turning Depth does not make the
        // read position jump at a block edge.
        const auto o = previousDepth + ((float) k / (float) n) * (half - previousDepth);
        // Example: write position 10, o = 120, base 72 and v = 0 give 10 - 192 = -182, which the
        // next step wraps to 95818 in a ring of 96000.
        auto t = ringRemainder (writePosition - (o + base - o * v[k]), L);
        if (t < 0.0f)
            t += L;
        // t is not negative here (or not a number): truncation is its floor.
        const auto ft = (float) (int) t;
        auto i1 = (int) ft;
        // A tiny negative t plus L can round to L itself, making i1 equal to length; the unsigned
        // test catches that and negative values in one comparison.
        if ((unsigned) i1 >= (unsigned) length)
            i1 = ((i1 % length) + length) % length;
        const auto i0 = i1 == 0 ? length - 1 : i1 - 1;
        const auto i2 = i1 + 1 == length ? 0 : i1 + 1;
        const auto i3 = i2 + 1 == length ? 0 : i2 + 1;
        const auto f = t - ft;

        for (int ch = 0; ch < m; ++ch)
        {
            auto* ring = rings[ch];
            const auto y = catmullRom (ring[i0], ring[i1], ring[i2], ring[i3], f);
            wetOut[ch][k] = y;
            // Written after the read, so y holds earlier audio and the feedback passes through the
            // delay again.
            ring[w] = y * g + inputs[ch][k];
        }
        writePosition += 1.0f;
        if (++w == length)
            w = 0;
    }
    previousDepth = half;
    // Wrapped once a block to keep it small: a float counts whole numbers exactly only up to
    // 16777216.
    writePosition = std::fmod (writePosition, L);

    // Spread: the side signal scaled by 2s (0 mono, 100 % unchanged, 200 % doubled).
    const auto s = params[spreadIndex]->getNormalisedValue();
    auto* left = wet.getWritePointer (0);
    auto* right = wet.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5f;
        // With left 1, right 0 and s = 0.75, mid is 0.5 and side 0.75, giving 1.25 and -0.25.
        const auto side = (left[i] - right[i]) * 0.5f * 2.0f * s;
        left[i] = mid + side;
        right[i] = mid - side;
    }

    feedStereoScope (*this, left, right, n, scopePhase);

    // 0.5 dry + 0.5 flanged on the channels the block has.
    sumDryAndWet (buffer, wet, n, 0.5f);
}

juce::AudioProcessorEditor* FlangerProcessor::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::red.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    auto* content = createUI();
    if (content != nullptr)
        content->setSize (600, 300);
    return new AP_Editor (content, this);
}

ColorShiftingComponent* FlangerProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<FlangerProcessor> (*this);
}

void FlangerProcessor::loadStateExtras (juce::ValueTree tree)
{
    lfo.loadStateExtras (tree);
    // Has to follow the LFO's load, which could otherwise leave its amplitude on another scale.
    shapeAfterLoad();
}

void FlangerProcessor::saveStateExtras (juce::ValueTree tree)
{
    lfo.saveStateExtras (tree);
}
