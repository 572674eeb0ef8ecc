/*
 * Passes the input through untouched and keeps one value tree as the saved state. The constructor
 * gives that tree its two children, getStateInformation writes it out whole and
 * setStateInformation swaps in a restored one.
 */
#include "framework/QuillonProcessor.h"

QuillonProcessor::QuillonProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Vinyl In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    state.appendChild (juce::ValueTree ("session"), nullptr);
    state.appendChild (juce::ValueTree ("asset"), nullptr);
}

bool QuillonProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (wrapperType == wrapperType_Standalone)
        return true;

    // Each main bus is judged on its own, so 2 in with 4 out passes, while mono or a disabled bus
    // (0 channels) is refused.
    const auto ins = layouts.getMainInputChannels();
    const auto outs = layouts.getMainOutputChannels();
    return ins >= 2 && ins <= 4 && outs >= 2 && outs <= 4;
}

const juce::String QuillonProcessor::getInputChannelName (int channelIndex) const
{
    switch (channelIndex)
    {
        case 0: return "Vinyl 1-L";
        case 1: return "Vinyl 1-R";
        case 2: return "Vinyl 2-L";
        case 3: return "Vinyl 2-R";
        default: return "none";
    }
}

void QuillonProcessor::prepareToPlay (double, int) {}

void QuillonProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Channels past the inputs may hold leftovers and are silenced: with 2 inputs and a 4-channel
    // buffer, channels 2 and 3.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* QuillonProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void QuillonProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

void QuillonProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size becomes 0 here; cast directly it would turn into a huge size_t.
    auto restored = juce::ValueTree::readFromData (data, (size_t) juce::jmax (0, sizeInBytes));
    // Data that yields no tree of this type leaves the current state in place.
    if (restored.hasType ("state"))
        state = restored;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillonProcessor();
}
