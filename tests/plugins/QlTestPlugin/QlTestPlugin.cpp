/*
 * Implements a small stereo gain plug-in with fixed, predictable answers for plug-in host tests.
 * Constructing the processor builds the parameter tree from the layout function and then keeps a
 * pointer to the live gain value, which the audio callback reads once per block. Saving and
 * restoring go through the same tree as XML packed into binary. The name of the binary on disk can
 * change what construction does, so a copy under another name behaves differently without being
 * rebuilt.
 */
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <csignal>
#include <dlfcn.h>
#include <thread>

namespace
{
// Values within 0.0001 of an integer print without decimals, others with two: 3.00005 gives "3",
// -2.5 gives "-2.50", and 2.999 gives "3.00" because it is 0.001 away.
juce::String wholeOrTwoPlaces (float value)
{
    if (std::abs (value - std::round (value)) < 1.0e-4f)
        return juce::String (juce::roundToInt (value));
    return juce::String (value, 2);
}

// The scanner's broken plug-ins are copies of this one under another bundle name: a "Crash" copy brings its
// process down and a "Hang" copy never finishes when its processor is made. Only scanner children load them.
void misbehaveAsNamed()
{
    // Looking up the address of this very function yields the path of the binary that contains it,
    // not that of the host process.
    Dl_info info{};
    if (dladdr (reinterpret_cast<const void*> (&misbehaveAsNamed), &info) == 0 || info.dli_fname == nullptr)
        return;
    // Only the last path component counts, and case matters: a folder called "Crash" has no
    // effect.
    const auto library = juce::File (juce::String (info.dli_fname)).getFileName();
    if (library.contains ("Crash"))
        std::raise (SIGSEGV);
    if (library.contains ("Hang"))
        for (;;)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
}

// The order of the calls sets the parameter indices: gain 0, mode 1, resonance 2, then p3 to p11
// at the index in their name, twelve in all.
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{"gain", 1}, "Gain", juce::NormalisableRange<float> (-12.0f, 12.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (
            [] (float value, int) { return wholeOrTwoPlaces (value); })));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"mode", 1}, "Mode",
                                                              juce::StringArray{"Soft", "Hard"}, 0));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"resonance", 1}, "Resonance Amount",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
    for (int i = 3; i <= 11; ++i)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"p" + juce::String (i), 1},
                                                                 "P" + juce::String (i),
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    return layout;
}
} // namespace

class QlTestPlugin : public juce::AudioProcessor
{
public:
    QlTestPlugin()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          state (*this, nullptr, "QlTestPlugin", makeLayout())
    {
        // Runs before the constructor can return, so a host meets the crash or the hang while it
        // creates the instance.
        misbehaveAsNamed();
        gain = state.getRawParameterValue ("gain");
    }

    const juce::String getName() const override { return "QlTestPlugin"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // The stored value is in decibels, not normalised: 12 dB multiplies the samples by about
        // 3.98, the default 0 dB by 1.
        buffer.applyGain (juce::Decibels::decibelsToGain (gain->load()));
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
               && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // Two programs, the second without a name: hosts list them, the unnamed one too.
    int getNumPrograms() override { return 2; }
    int getCurrentProgram() override { return currentProgram; }
    // Out-of-range indices are clamped: -1 selects program 0 and 7 selects program 1.
    void setCurrentProgram (int index) override { currentProgram = juce::jlimit (0, 1, index); }
    const juce::String getProgramName (int index) override { return index == 0 ? "Default" : ""; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        if (auto xml = state.copyState().createXml())
            copyXmlToBinary (*xml, destination);
    }

    // Bytes that are not this plug-in's state are kept, as hex, in the state's "rejected" property, so that a
    // host's test can read back what it handed over.
    void setStateInformation (const void* data, int size) override
    {
        if (auto xml = getXmlFromBinary (data, size))
        {
            // Well-formed XML with another root tag falls through to the rejected path, just like
            // bytes that hold no XML.
            if (xml->hasTagName (state.state.getType()))
            {
                state.replaceState (juce::ValueTree::fromXml (*xml));
                return;
            }
        }
        // A negative size counts as zero bytes. The property leaves with the next saved state,
        // until an accepted state replaces the whole tree.
        state.state.setProperty ("rejected", juce::String::toHexString (data, juce::jmax (0, size)), nullptr);
    }

private:
    juce::AudioProcessorValueTreeState state;
    // Points into a parameter owned by the tree above, so it must not outlive it.
    std::atomic<float>* gain = nullptr;
    // Not part of the saved state.
    int currentProgram = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QlTestPlugin)
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QlTestPlugin();
}
