/*
 * Equalises a stereo signal in four bands through a tree of nine filter sections: a split at the
 * centre frequency, then one of the lower half at the low crossover and one of the upper half at
 * the high crossover. processHook sets the targets of the gain and frequency ramps once per block
 * and steps them per sample, redesigning the sections only when a frequency moves. prepareHook has
 * to come first, since it gives the sections their rate and the ramps their length and starting
 * values.
 */
#include "effects/dynamics/MultiBandEQProcessor.h"

#include "effects/dynamics/DynamicsHelpers.h"
#include "effects/dynamics/EqualiserParameters.h"
#include "framework/CommonConstants.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/MidiParam.h"

#include <cmath>

using DynamicsHelpers::decibelsToGainOrZero;

MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    usesBaseMix = true;
    autoLoadDefaultPreset = false;

    EqualiserParameters::addMixMirror (*this);
    // These four have to stay adjacent and in this order, because prepareHook reads their gains as
    // lowIndex + i.
    for (const auto* name : { "Low", "Mid", "Mid Hi", "Hi" })
        EqualiserParameters::addRanged (*this, name, -80.0f, 6.0f, 0.0f, 0.0f, "dB", 0.0);

    for (const auto& [name, value] : { std::pair { "Freq Lo", 200.0f }, std::pair { "Freq Hi", 8000.0f } })
    {
        auto* p = params.add (new MidiParam (name, melFrequencyRange));
        p->setUnits ("Hz");
        p->setSkewFactor (0.3);
        p->setCurrentRange (20.0f, 20000.0f);
        p->setPlainValue (value);
    }

    for (auto* p : params)
        p->addListener (this);
    registerParameters();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

ColorShiftingComponent* MultiBandEQProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<MultiBandEQProcessor> (*this);
}

// Puts the two frequencies in order and in range: the low one within 20 to 18000 Hz, the high one
// at least 10 Hz above it and at most 20000. The centre is their geometric mean, halfway on a
// logarithmic scale. 200 and 8000 give about 1265 Hz; a crossed pair of 500 and 300 becomes 500
// and 510.
MultiBandEQProcessor::Crossovers MultiBandEQProcessor::computeCrossovers (float a, float b) noexcept
{
    const auto lo = juce::jlimit (20.0f, 18000.0f, a);
    const auto hi = b < lo + 10.0f ? lo + 10.0f : juce::jmin (b, 20000.0f);
    return { lo, hi, std::sqrt (lo * hi) };
}

float MultiBandEQProcessor::gainOf (int parameterIndex) const noexcept
{
    return decibelsToGainOrZero (params.getUnchecked (parameterIndex)->getPlainValue());
}

// Each split owns three sections in a row: 0 to 2 the centre, 3 to 5 the low crossover, 6 to 8 the
// high one. processHook depends on this layout.
void MultiBandEQProcessor::setSectionCoefficients (const Crossovers& crossovers) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        sections[(size_t) i].setCoefficients (crossovers.centre, butterworthQ, 0.0f);
        sections[(size_t) i + 3].setCoefficients (crossovers.lo, butterworthQ, 0.0f);
        sections[(size_t) i + 6].setCoefficients (crossovers.hi, butterworthQ, 0.0f);
    }
}

void MultiBandEQProcessor::updateSectionsFrom (float a, float b) noexcept
{
    // The coefficients depend only on the two smoothed frequencies: while they hold still, recomputing them
    // would give the same values.
    if (a == lastLo && b == lastHi)
        return;
    lastLo = a;
    lastHi = b;
    setSectionCoefficients (computeCrossovers (a, b));
}

void MultiBandEQProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // Ramps last 20 ms, 960 samples at 48 kHz.
    const auto rampLength = (int) std::floor (sampleRate * 0.02);

    const std::array<LinearRamp*, 4> gains { &lowGainSmoother, &midGainSmoother, &midHiGainSmoother, &hiGainSmoother };
    for (size_t i = 0; i < gains.size(); ++i)
    {
        gains[i]->reset (rampLength);
        // Setting current and target value together makes playback start at the knob's gain, with
        // no glide from an older one.
        gains[i]->setCurrentAndTargetValue (gainOf (lowIndex + (int) i));
    }

    freqLoSmoother.reset (rampLength);
    freqLoSmoother.setCurrentAndTargetValue (params.getUnchecked (freqLoIndex)->getPlainValue());
    freqHiSmoother.reset (rampLength);
    freqHiSmoother.setCurrentAndTargetValue (params.getUnchecked (freqHiIndex)->getPlainValue());

    for (auto& section : sections)
    {
        section.sampleRate = sampleRate;
        section.resetStates();
    }

    // No usable frequency equals -1, so the next update recomputes the coefficients even if the
    // knobs have not moved; the sample rate may have changed.
    lastLo = lastHi = -1.0f;
    if ((float) getSampleRate() > 0.0f)
        updateSectionsFrom (freqLoSmoother.getCurrentValue(), freqHiSmoother.getCurrentValue());

    analyser.prepareToPlay (sampleRate, blockSize);
}

void MultiBandEQProcessor::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    if (block.getNumChannels() < 2)
        return;

    lowGainSmoother.setTargetValue (gainOf (lowIndex));
    midGainSmoother.setTargetValue (gainOf (midIndex));
    midHiGainSmoother.setTargetValue (gainOf (midHiIndex));
    hiGainSmoother.setTargetValue (gainOf (hiIndex));
    freqLoSmoother.setTargetValue (params.getUnchecked (freqLoIndex)->getPlainValue());
    freqHiSmoother.setTargetValue (params.getUnchecked (freqHiIndex)->getPlainValue());

    auto* left = block.getWritePointer (0);
    auto* right = block.getWritePointer (1);
    auto& s = sections;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        // The ramps step once per sample, outside the channel loop; inside it they would run at
        // double speed and the channels would get different values.
        const auto a = freqLoSmoother.getNextValue();
        const auto b = freqHiSmoother.getNextValue();
        updateSectionsFrom (a, b);

        const auto gLow = lowGainSmoother.getNextValue();
        const auto gMid = midGainSmoother.getNextValue();
        const auto gMidHi = midHiGainSmoother.getNextValue();
        const auto gHi = hiGainSmoother.getNextValue();

        for (int c = 0; c < 2; ++c)
        {
            auto* data = c == 0 ? left : right;
            const auto x = data[i];
            // One section yields both sides of a split, and a further section per side repeats the
            // filtering to steepen it. highHalf and lowHalf are then split the same way, which
            // gives four bands.
            const auto split = s[0].process (c, x);
            const auto lowHalf = s[1].process (c, split.lp).lp;
            const auto highHalf = s[2].process (c, split.hp).hp;
            const auto lowSplit = s[3].process (c, lowHalf);
            const auto low = s[4].process (c, lowSplit.lp).lp;
            const auto lowMid = s[5].process (c, lowSplit.hp).hp;
            const auto highSplit = s[6].process (c, highHalf);
            const auto highMid = s[7].process (c, highSplit.lp).lp;
            const auto high = s[8].process (c, highSplit.hp).hp;
            data[i] = lowMid * gMid + low * gLow + highMid * gMidHi + high * gHi;
        }
    }

    // Comes after the loop, so the analyser is handed the equalised signal.
    analyser.processHook (block, midi);
}
