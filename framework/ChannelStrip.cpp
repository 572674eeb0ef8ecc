/*
 * Applies volume, pan and mute to the first two channels of a buffer, meters the result and feeds
 * optional sample queues. Audio enters through process, which cuts the block into chunks;
 * processChunk works out a target gain per channel and moves the gain kept in lastGain towards it
 * by a limited step, so changes don't click. Metering stays off until a level is first asked for,
 * and a queue is fed only once getMeterQueue has created it. These two switches are atomics,
 * through which the reading side reaches the audio path.
 */
#include "framework/ChannelStrip.h"

#include "framework/MySharedData.h"
#include "framework/ProgramColourIds.h"
#include "framework/ProgramViews.h"
#include "framework/StageClock.h"

#include <algorithm>
#include <cmath>

// A strip parameter: a MidiParam whose display name may differ from its learn id.
struct ChannelStrip::StripParam : public MidiParam
{
    explicit StripParam (const juce::String& learnId) : MidiParam (learnId, juce::NormalisableRange<float> (0.0f, 1.0f))
    {
    }

    using MidiLearner::setDisplayName;
};

namespace
{
constexpr float silenceDb = -100.0f;
constexpr float ln10Over20 = 0.11512925464970229f; // ln (10) / 20

float dbToGain (float db) noexcept
{
    // Converts through exp: -6 dB gives exp (-0.691), about 0.501. At -100 dB and below, and for
    // NaN, the gain is exactly 0.
    return db > silenceDb ? std::exp (db * ln10Over20) : 0.0f;
}

void makeToggle (MidiParam& param, juce::Colour colour)
{
    param.triggerMode = 1;
    param.setDefaultValue (0.0f, true);
    param.setPlainValue (0.0f);
    param.tint = colour;
    // The colour goes to the value object as well as to the parameter's tint; a parameter without
    // a value object keeps only the tint.
    if (auto* object = param.getValueObject())
    {
        object->integerSteps = true;
        object->setColour (colour, false);
    }
}
} // namespace

ChannelStrip::ChannelStrip (const juce::String& stripName)
    : sharedData (MySharedData::getInstance())
    , name (stripName)
    , volume (std::make_unique<StripParam> ("Volume"))
    , pan (std::make_unique<StripParam> ("Pan"))
    , mute (std::make_unique<StripParam> ("Mute"))
    , solo (std::make_unique<StripParam> ("Solo"))
{
    // The parameters start with a 0 to 1 range, so the real range is set before any default or
    // value in dB. The skew puts -12 dB at the middle of the travel.
    volume->setRange (-80.0f, 6.0f);
    volume->setSkewForCentre (-12.0);
    volume->setUnits ("dB");
    volume->setDefaultValue (0.0f, false);
    volume->setPlainValue (0.0f);
    if (auto* object = volume->getValueObject())
        object->acceptsAudioMod = true;

    pan->setRange (-100.0f, 100.0f);
    pan->setUnits ("%");
    // The default is given in normalised form here: 0.5 of -100 to 100 is the same centre as the
    // plain value 0 below.
    pan->setDefaultValue (0.5f, true);
    pan->setPlainValue (0.0f);

    // The look-and-feel provides the colours and the mute icon.
    sharedData->ensureStyleSheet();
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    // Without the style sheet (it is never installed inside auval) the palette's own values stand in.
    auto colourFor = [&lookAndFeel] (int id, juce::uint32 fallback)
    { return lookAndFeel.isColourSpecified (id) ? lookAndFeel.findColour (id) : juce::Colour (fallback); };

    makeToggle (*mute, colourFor (ProgramColourIds::yellow, 0xffffff00));
    if (auto* views = ProgramViews::get())
        if (auto icon = views->getIcon (lookAndFeel, ProgramViews::Icon::mute); ! icon.isEmpty())
            if (auto* object = mute->getValueObject())
                object->setIcon (icon);

    makeToggle (*solo, colourFor (ProgramColourIds::lightBlue, 0xffadd8e6));
    solo->setDisplayName ("S");

    // Null tells processChunk that nobody wants this channel's samples.
    for (auto& q : audioQueues)
        q.store (nullptr);
}

// Defined here, where StripParam is a complete type.
ChannelStrip::~ChannelStrip() = default;

MidiParam& ChannelStrip::getVolume() noexcept
{
    return *volume;
}
MidiParam& ChannelStrip::getPan() noexcept
{
    return *pan;
}
MidiParam& ChannelStrip::getMute() noexcept
{
    return *mute;
}
MidiParam& ChannelStrip::getSolo() noexcept
{
    return *solo;
}

//==============================================================================
void ChannelStrip::process (juce::AudioBuffer<float>& buffer) noexcept
{
    process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void ChannelStrip::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // The step size in processChunk divides by the rate, so without a usable one the buffer is
    // left untouched.
    const auto sampleRate = sharedData->getCurrentSampleRate();
    if (!(sampleRate > 0.0f) || !std::isfinite (sampleRate))
        return;

    // Pieces no longer than the gain ramp; the targets are the same for every piece of the block.
    for (int offset = 0; offset < numSamples; offset += rampSize)
        processChunk (channels, numChannels, offset, std::min (rampSize, numSamples - offset), sampleRate);
}

// The gain for one channel from mute, pan and gainFactor, leaving out the volume, which
// processChunk multiplies in. Mute only sets the target to 0, so the sound fades out at the slew
// rate instead of being cut.
float ChannelStrip::targetGain (int channel) const noexcept
{
    auto* muteObject = mute->getValueObject();
    if (muteObject != nullptr && muteObject->getValue() != 0.0f)
        return 0.0f;

    float p = 0.5f;
    if (auto* panObject = pan->getValueObject())
        p = juce::jlimit (0.0f, 1.0f, panObject->getMaxRange().convertTo0to1 (panObject->getValue()));

    // A balance law: both sides are at full gain in the centre, and only the side turned away from
    // is lowered. Pan at 50 gives p = 0.75, so channel 0 gets 2 * 0.25 = 0.5 and channel 1 stays
    // at 1.
    const float panFactor = channel == 0 ? (p <= 0.5f ? 1.0f : 2.0f * (1.0f - p)) : (p >= 0.5f ? 1.0f : 2.0f * p);
    return panFactor * gainFactor.load (std::memory_order_relaxed);
}

void ChannelStrip::processChunk (float* const* channels, int numChannels, int offset, int n, float sampleRate) noexcept
{
    // A Volume that its owner reads sample by sample from its timed queue (a deck's, through its crossfader gain)
    // is applied there: the strip leaves it alone and keeps pan, mute and metering.
    auto* volumeObject = volume->getValueObject();
    if (volumeObject != nullptr && volumeObject->timedQueue)
        volumeObject = nullptr;
    const float blockVolume = volumeObject != nullptr ? dbToGain (volumeObject->getValue()) : 1.0f;

    // Audio-rate modulation of the volume renders per-sample dB values that replace the block's volume.
    const float* perSample = nullptr;
    if (volumeObject != nullptr)
        perSample = volumeObject->getRenderedPerSampleValues();

    // The largest gain change per sample, so that going from 0 to 1 takes slewSeconds whatever the
    // sample rate.
    const float maxStep = 1.0f / (slewSeconds * sampleRate);
    const float snap = maxStep * (1.0f + 1.0e-4f); // absorbs the rounding of repeated float steps
    auto* gains = ramp.data();

    // Channels beyond the second pass through unchanged, as there is ramp and meter state for two.
    for (int c = 0; c < std::min (2, numChannels); ++c)
    {
        float* data = channels[c];
        if (data == nullptr)
            continue;
        data += offset;

        const float rest = targetGain (c);
        float last = lastGain[(size_t)c];
        const bool metering = meteringOn.load (std::memory_order_relaxed);
        bool metered = false;

        // The exact comparison works because the ramp below ends by assigning the target itself.
        // With per-sample volume the target may move at any sample, so this path is skipped.
        if (perSample == nullptr && last == rest * blockVolume)
        {
            // Settled: a constant gain, applied by the meter's own pass over the samples when it meters them.
            const float g = last;
            // At unity gain there is nothing to multiply, and the metering step further down reads
            // the samples as they are.
            if (g != 1.0f && metering)
            {
                const StageClock::Scope stage (StageClock::metering);
                meters[(size_t)c].pushScaledBlock (data, g, n);
                metered = true;
            }
            else if (g != 1.0f)
            {
                juce::FloatVectorOperations::multiply (data, g, n);
            }
        }
        else
        {
            if (perSample != nullptr)
            {
                constexpr int lastIndex = ParameterValueObject::maxBlockSize - 1;
                // The rendered values are indexed from the start of the block, hence offset + i.
                // Past the last rendered index the final value is held.
                for (int i = 0; i < n; ++i)
                    gains[i] = rest * dbToGain (perSample[std::min (offset + i, lastIndex)]);
            }
            else
            {
                std::fill_n (gains, n, rest * blockVolume);
            }

            // gains holds targets on entry and the slewed gains on exit. With a step of 0.01, a
            // gain of 0.985 and a target of 1, it goes to 0.995 and then lands on exactly 1.
            for (int i = 0; i < n; ++i)
            {
                const float target = gains[i];
                const float diff = target - last;
                if (std::abs (diff) <= snap)
                    last = target;
                else
                    last += diff > 0.0f ? maxStep : -maxStep;
                gains[i] = last;
            }

            juce::FloatVectorOperations::multiply (data, gains, n);
            // Kept for the next chunk or block, which continues the ramp from here without a jump.
            lastGain[(size_t)c] = last;
        }

        const StageClock::Scope stage (StageClock::metering);
        if (metering && ! metered)
            meters[(size_t)c].pushBlock (data, n);

        // The acquire pairs with the release in getMeterQueue, so a queue seen here already has
        // its final size. It receives samples after the gain was applied.
        if (auto* queue = audioQueues[(size_t)c].load (std::memory_order_acquire))
        {
            for (int i = 0; i < n; ++i)
            {
                // Only one sample in feedPeriod is pushed; the count lives outside the call, so a
                // chunk border doesn't restart it.
                if (++feedCounter >= feedPeriod)
                {
                    feedCounter = 0;
                    queue->push (data[i]);
                }
            }
        }
    }
}

void ChannelStrip::handleMidi (const juce::MidiBuffer& midi, const juce::String& device)
{
    volume->handleIncomingMidi (midi, device, -1.0f);
    pan->handleIncomingMidi (midi, device, -1.0f);
    mute->handleIncomingMidi (midi, device, -1.0f);
    solo->handleIncomingMidi (midi, device, -1.0f);
}

//==============================================================================
float ChannelStrip::getLevel (int channel)
{
    // Asking for a level is what switches metering on, and it stays on, so the first reading may
    // come before any audio was metered.
    meteringOn.store (true, std::memory_order_relaxed);

    if (channel == 0 || channel == 1)
        return meters[(size_t)channel].getAverage();
    // Channel -1 stands for the mean of both sides; any other number reads as 0.
    if (channel == -1)
        return 0.5f * (meters[0].getAverage() + meters[1].getAverage());
    return 0.0f;
}

float ChannelStrip::getPeakLevel (int channel)
{
    meteringOn.store (true, std::memory_order_relaxed);

    if (channel == 0 || channel == 1)
        return meters[(size_t)channel].getHistoryValue();
    // This is the mean of the two values and not the larger one: 0.8 and 0.2 give 0.5.
    if (channel == -1)
        return 0.5f * (meters[0].getHistoryValue() + meters[1].getHistoryValue());
    return 0.0f;
}

LockFreeQueue::Ptr ChannelStrip::getMeterQueue (int channel)
{
    if (channel != 0 && channel != 1)
        return nullptr;

    // Created on first request; later calls return the same queue. The reference held in queues
    // keeps it alive while the audio side uses the bare pointer.
    auto& queue = queues[(size_t)channel];
    if (queue == nullptr)
    {
        LockFreeQueue::Ptr created (new LockFreeQueue()); // 1000 slots at creation
        // The size is set before the pointer is published, so the audio side never meets a queue
        // that is being resized.
        created->setSize (1024);
        queue = created;
        audioQueues[(size_t)channel].store (created.get(), std::memory_order_release);
    }
    return queue;
}

//==============================================================================
void ChannelStrip::saveParams (juce::ValueTree tree)
{
    // A juce::ValueTree is a handle to shared data, so writing through this by-value copy changes
    // the caller's tree.
    volume->saveState (tree);
    pan->saveState (tree);
    mute->saveState (tree);
    solo->saveState (tree);
}

void ChannelStrip::loadParams (juce::ValueTree tree)
{
    // Reads the same four parameters that saveParams writes, from a tree of the same kind.
    volume->loadState (tree);
    pan->loadState (tree);
    mute->loadState (tree);
    solo->loadState (tree);
}

void ChannelStrip::loadMidiMaps (juce::ValueTree tree)
{
    // Uses readMidiMap in place of loadState, so a caller can request the controller maps
    // separately.
    volume->readMidiMap (tree);
    pan->readMidiMap (tree);
    mute->readMidiMap (tree);
    solo->readMidiMap (tree);
}
