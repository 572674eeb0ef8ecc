/*
 * Checks what a processor tells its host and what it does with blocks it must leave alone or
 * silence, then looks at the gain effect in detail. PlainProcessor serves for the base behaviour
 * and GainProcessor for a complete effect, while two tests derive a small struct that registers
 * parameters of its own. The methods are called directly, as a host would call them. The helpers
 * at the top build audio and MIDI that can be compared byte for byte, so an untouched block is
 * told apart from one that is merely close. The noAudioProcessing flag is shared state, so the
 * test that sets it must also reset it.
 */
#include "framework/CommonConstants.h"
#include "effects/dynamics/GainProcessor.h"
#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "rack/EffectsHost.h"
#include "support/TestProcessor.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

using ql::test::PlainProcessor;

namespace
{
// Zero channels become the disabled set, which is how JUCE describes a bus that is switched off.
// Other counts take the canonical set, so 1 gives mono and 2 gives stereo.
juce::AudioChannelSet channelSet (int channels)
{
    return channels == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (channels);
}

// Gives neighbouring samples and channels different values, so a swap, a shift or a gain change
// shows. Sample 3 is 0.1003 in channel 0 and 0.2003 in channel 1, and over 64 samples the
// channels' ranges do not overlap.
juce::AudioBuffer<float> numberedBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (float)(ch + 1) * 0.1f + (float)i * 1.0e-4f);
    return buffer;
}

// Compares raw bytes, not float values, so even 0.0 against -0.0 counts as a difference. The sizes
// are compared first, which keeps the reads below inside both buffers.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}

// Builds the same two events on each call, so a test can compare against a fresh buffer instead of
// keeping a copy. Positions 3 and 10 lie inside the 64-sample blocks used here.
juce::MidiBuffer someMidi()
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 10);
    return midi;
}

bool sameMidi (const juce::MidiBuffer& a, const juce::MidiBuffer& b)
{
    // Equal counts let the loop below advance both iterators while testing just one of them for
    // its end.
    if (a.getNumEvents() != b.getNumEvents())
        return false;
    auto ia = a.begin();
    for (auto ib = b.begin(); ib != b.end(); ++ia, ++ib)
    {
        // The sizes are compared before the bytes, so memcmp never reads past the shorter message.
        const auto ma = *ia, mb = *ib;
        if (ma.samplePosition != mb.samplePosition || ma.numBytes != mb.numBytes ||
            std::memcmp (ma.data, mb.data, (size_t)ma.numBytes) != 0)
            return false;
    }
    return true;
}
} // namespace

TEST (ProcessorBase, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    struct Case
    {
        int in, out;
        bool accepted;
    };
    // The refused layouts fail for different reasons: 1 in and 2 out are both allowed counts but
    // unequal, 4 and 4 are equal but too wide, and 0 and 0 are equal but disabled.
    const Case cases[] = {{1, 1, true}, {2, 2, true}, {1, 2, false}, {2, 1, false}, {4, 4, false}, {0, 0, false}};

    PlainProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet (c.in));
        layout.outputBuses.add (channelSet (c.out));
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.in << " in, " << c.out << " out";
    }
}

TEST (ProcessorBase, FixedAnswersForTailMidiAndPrograms)
{
    PlainProcessor processor;
    EXPECT_EQ (processor.getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 1);

    // Hosts list the one program by name: the processor's until a preset is loaded, then the preset's.
    EXPECT_EQ (processor.getProgramName (0), "Plugin");
    const auto file = presetsFolder().getChildFile ("Plugin/User/Warm Room.fx");
    // The folder has to exist before the preset can be written into it.
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<Preset name=\"Warm Room\" product_version=\"9.37\"><asset/><Plugin/></Preset>");
    processor.loadPresetFromFile ("Warm Room");
    // The file is gone before the name is asked for, so the answer has to come from what the load
    // kept in the processor, not from disk.
    file.deleteFile();
    EXPECT_EQ (processor.getProgramName (0), "Warm Room");
}

TEST (ProcessorBase, ChannelAndParameterNamesForHosts)
{
    struct LongNamed : public PlainProcessor
    {
        LongNamed()
        {
            // The host sees a parameter after registerParameters has run, so the parameter is
            // added first.
            params.add (new MidiParam ("Seventeen Letters", {0.0f, 1.0f}));
            registerParameters();
        }
    } processor;

    // JUCE marks these name queries as deprecated, but hosts may still ask them, so the warning is
    // silenced for this stretch alone.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (processor.getInputChannelName (0), "1");
    // Channel names count from one while the index counts from zero, so index 1 answers "2".
    EXPECT_EQ (processor.getOutputChannelName (1), "2");
    EXPECT_EQ (processor.getParameterName (0), "Seventeen Letters");
    // Nine letters, a space and seven letters make 17, so a name cut to 16 characters would fail
    // here.
    EXPECT_EQ (processor.getParameterName (0).length(), 17);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // The base parameters are members the host never sees.
    EXPECT_EQ (processor.getParameters().size(), 1);
}

TEST (ProcessorBase, GainDescribesItselfAsABuiltInEffect)
{
    GainProcessor gain;
    juce::PluginDescription d;
    // The description is filled from a newly built processor that was never prepared, so none of
    // these answers may depend on prepareToPlay.
    gain.fillInPluginDescription (d);

    EXPECT_EQ (d.name, "Gain");
    EXPECT_EQ (d.descriptiveName, "Gain");
    EXPECT_EQ (d.fileOrIdentifier, "Gain");
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Pellowick Software");
    EXPECT_EQ (d.version, "9.37");
    EXPECT_EQ (d.uniqueId, 43);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);
}

TEST (ProcessorBase, EarlyExitsLeaveOrClearTheBlock)
{
    // Bypassed, with more channels than the processor has: bit-identical, MIDI untouched.
    {
        GainProcessor gain;
        gain.prepareToPlay (44100.0, 64);
        auto buffer = numberedBuffer (4, 64);
        const auto original = buffer;
        auto midi = someMidi();
        gain.processBlockBypassed (buffer, midi);
        EXPECT_TRUE (identical (buffer, original));
        EXPECT_TRUE (sameMidi (midi, someMidi()));
    }

    // Never prepared, and a block of no samples: untouched.
    {
        GainProcessor gain;
        auto buffer = numberedBuffer (2, 64);
        const auto original = buffer;
        auto midi = someMidi();
        gain.processBlock (buffer, midi);
        EXPECT_TRUE (identical (buffer, original));
        EXPECT_TRUE (sameMidi (midi, someMidi()));

        gain.prepareToPlay (44100.0, 64);
        // The processor is prepared by now, so it is the empty block that is tested here and not
        // the exit for an unprepared processor.
        juce::AudioBuffer<float> empty (2, 0);
        gain.processBlock (empty, midi);
        EXPECT_TRUE (sameMidi (midi, someMidi()));
    }

    // "No Audio Processing": silence and no MIDI.
    {
        GainProcessor gain;
        gain.prepareToPlay (44100.0, 64);
        // The flag lives in the shared data and not in this processor. It is cleared again
        // straight after the block, so that it does not silence processors used later.
        auto shared = gain.getSharedData();
        shared->noAudioProcessing = true;
        auto buffer = numberedBuffer (2, 64);
        auto midi = someMidi();
        gain.processBlock (buffer, midi);
        shared->noAudioProcessing = false;

        // The magnitude is the peak over all channels, so exactly 0 means that no sample is left
        // over.
        EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
        EXPECT_TRUE (midi.isEmpty());
    }
}

TEST (ProcessorBase, PlayHeadIgnoresNullAndTheSameOne)
{
    PlainProcessor processor;
    auto shared = processor.getSharedData();
    processor.setPlayHead (&shared->playHead);
    EXPECT_EQ (processor.getPlayHead(), &shared->playHead);
    // A null play head is ignored, so the pointer set before stays in place.
    processor.setPlayHead (nullptr);
    EXPECT_EQ (processor.getPlayHead(), &shared->playHead);
}

TEST (ProcessorBase, LiveModeDrivesEnabledFromGestures)
{
    // Two parameters are needed so that two gestures can overlap.
    struct TwoParams : public PlainProcessor
    {
        TwoParams()
        {
            params.add (new MidiParam ("A", {0.0f, 1.0f}));
            params.add (new MidiParam ("B", {0.0f, 1.0f}));
            registerParameters();
        }
    } processor;

    auto& enabled = processor.getEnabledParam();

    // "Live" off: gestures leave "Enabled" alone.
    enabled.setPlainValue (0.0f);
    processor.parameterGestureChanged (0, true);
    EXPECT_EQ (enabled.getPlainValue(), 0.0f);
    // Ends the gesture, so that none is open when "Live" is switched on.
    processor.parameterGestureChanged (0, false);

    // Switching the mode also sets the "Live" parameter and the look and trigger mode of
    // "Enabled".
    processor.setLiveMode (true);
    EXPECT_EQ (processor.getLiveParam().getPlainValue(), 1.0f);
    EXPECT_EQ (enabled.tint, juce::Colours::lightblue);
    EXPECT_EQ (enabled.triggerMode, 2);

    // "Enabled" follows whether a gesture is still open, not the last event. Parameter 0 goes down
    // and it turns on; parameter 1 goes down and 0 comes up, and it stays on; parameter 1 comes up
    // and it turns off.
    processor.parameterGestureChanged (0, true);
    EXPECT_EQ (enabled.getPlainValue(), 1.0f);
    processor.parameterGestureChanged (1, true);
    processor.parameterGestureChanged (0, false);
    EXPECT_EQ (enabled.getPlainValue(), 1.0f);
    processor.parameterGestureChanged (1, false);
    EXPECT_EQ (enabled.getPlainValue(), 0.0f);

    processor.setLiveMode (false);
    EXPECT_EQ (enabled.tint, juce::Colours::gold);
    EXPECT_EQ (enabled.triggerMode, 1);
}

TEST (ProcessorBase, EnabledAndLiveTakeTheStyleSheetIcons)
{
    PlainProcessor processor;
    // The icons are compared with those of the default look and feel, so that has to be a
    // StyleSheet. The assertion ends the test before a null pointer is used.
    auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (styleSheet, nullptr);

    auto* enabled = processor.getEnabledParam().getValueObject();
    auto* live = processor.getLiveParam().getValueObject();
    ASSERT_NE (enabled, nullptr);
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (live->icon.toString(), styleSheet->liveIcon.getPath().toString());
    EXPECT_EQ (enabled->icon.toString(), styleSheet->powerIcon.getPath().toString());
    EXPECT_EQ (enabled->secondIcon.toString(), styleSheet->powerOnIcon.getPath().toString());
    // Two empty paths would also give equal text, so this makes sure that there is an icon to
    // compare.
    EXPECT_FALSE (enabled->secondIcon.isEmpty());
}

TEST (ProcessorBase, ProcessorDeletedRightAfterConstructionIsClean)
{
    for (int i = 0; i < 3; ++i)
    {
        auto gain = std::make_unique<GainProcessor>();
        gain.reset();
        auto master = std::make_unique<PlainProcessor>();
        master->setAsMasterProcessor (true);
        master.reset();
    }
    // Messages posted during construction arrive here, after their processors are gone. There is
    // no value to check: the test passes if handling them touches no deleted object.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST (ProcessorBase, MasterGetsAFourSlotEffectsHost)
{
    PlainProcessor plain;
    // Asking a plain processor for its effects host returns null and does not create one, as the
    // second query confirms.
    EXPECT_EQ (plain.getEffectsHost(), nullptr);
    EXPECT_FALSE (plain.isBusy());
    EXPECT_EQ (plain.getEffectsHostIfCreated(), nullptr);

    PlainProcessor master;
    master.setAsMasterProcessor (true);
    ASSERT_NE (master.getEffectsHostIfCreated(), nullptr);
    EXPECT_EQ (master.getEffectsHost()->getNumSlots(), 4);
    EXPECT_EQ (master.getEffectsHost()->getHostName(), "FXHost");

    // A description the chain cannot load is deleted by the base, not leaked.
    auto description = std::make_unique<juce::PluginDescription>();
    // Ownership moves into the call. The result is true even for this blank description, so it
    // does not tell the caller that an effect now sits in a slot.
    EXPECT_TRUE (master.addEffect (std::move (description)));
}

TEST (ProcessorBase, EditorWrapsThePanel)
{
    GainProcessor gain;
    // The caller owns the editor. It is declared after the processor and so destroyed before it,
    // as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (gain.createEditor());
    ASSERT_NE (editor, nullptr);
    // The 150 x 150 panel is enlarged to 300 x 200 under the top bar; the frame opens at the bar's size.
    EXPECT_EQ (editor->getWidth(), 308);
    EXPECT_EQ (editor->getHeight(), 229);
}

//==============================================================================
TEST (GainProcessor, GainParameterAndPanel)
{
    GainProcessor gain;
    ASSERT_EQ (gain.params.size(), 1);
    auto& param = *gain.params[0];
    EXPECT_EQ (param.getName (100), "Gain");
    EXPECT_EQ (param.getUnits(), "dB");
    EXPECT_EQ (param.getPlainValue(), 0.0f);
    // This skew puts 0 dB in the middle of a range from -100 to 24 dB: 0 lies 100/124 = 0.806 of
    // the way up, and 0.806 to the power 3.222 is 0.5.
    EXPECT_NEAR (param.getNormalisableRange().skew, 3.222271f, 1.0e-5f);
    EXPECT_NEAR (param.getNormalisableRange().convertTo0to1 (0.0f), 0.5f, 1.0e-6f);
    EXPECT_FALSE (gain.usesBaseMix);
    EXPECT_EQ (gain.getParameters().size(), 1);

    GainUI ui (gain);
    EXPECT_EQ (ui.getWidth(), 150);
    EXPECT_EQ (ui.getHeight(), 150);
    ASSERT_EQ (ui.getSliders().size(), 1u);
    auto& knob = *ui.getSliders().front();
    // A 60-pixel knob centred in the 150-pixel panel starts at (150 - 60) / 2 = 45.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (45, 45, 60, 60));
    EXPECT_TRUE (knob.isVisible());
    EXPECT_EQ (knob.style, 7);
    EXPECT_EQ (knob.getParam(), &param);
}

TEST (GainProcessor, HookRampsFromTheLastGain)
{
    GainProcessor gain;
    auto& param = *gain.params[0];
    constexpr int n = 100;
    juce::MidiBuffer midi;

    // The input is a constant 1, so each output sample is the gain that was applied to it. The
    // hook is called directly, which keeps the fades of processBlock out of the result.
    const auto runDc = [&]
    {
        juce::AudioBuffer<float> block (2, n);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, n);
        gain.processHook (block, midi);
        return block;
    };

    // The first block after construction rises from silence to 0 dB.
    auto first = runDc();
    // The ramp divides by n, not n - 1, so the last sample is 0.99 and the full gain is reached at
    // the start of the next block.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (first.getSample (1, i), (float)i / (float)n, 1.0e-6f);

    // 0 dB to -6 dB: a linear ramp across the next block, flat afterwards.
    param.setPlainValue (-6.0f);
    // This is 0.5011872. The last sample of the ramp is therefore 1 - 0.4988128 * 0.99 =
    // 0.5061753, just short of the target.
    const auto target = std::pow (10.0f, -6.0f / 20.0f);
    auto ramp = runDc();
    EXPECT_FLOAT_EQ (ramp.getSample (0, 0), 1.0f);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (ramp.getSample (0, i), 1.0f + (target - 1.0f) * (float)i / (float)n, 1.0e-6f);
    auto flat = runDc();
    EXPECT_NEAR (flat.getSample (0, 0), 0.5011872f, 1.0e-6f);
    EXPECT_NEAR (flat.getSample (0, n - 1), 0.5011872f, 1.0e-6f);

    struct Case
    {
        float dB, gain;
    };
    for (const auto c : {Case{24.0f, 15.848932f}, Case{-100.0f, 0.0f}})
    {
        param.setPlainValue (c.dB);
        // This block holds the ramp to the new gain and is thrown away; the next one is flat.
        runDc();
        auto settled = runDc();
        EXPECT_NEAR (settled.getSample (0, n / 2), c.gain, 1.0e-4f) << c.dB;
        if (c.gain == 0.0f)
        {
            // By the formula -100 dB would be a gain of 0.00001, which the tolerance above lets
            // through. The exact test shows that the bottom of the range means true silence.
            EXPECT_EQ (settled.getMagnitude (0, n), 0.0f);
        }
    }
}
