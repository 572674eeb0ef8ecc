// Two instruments in one process, as a host holding two instances runs them: each plays its own players, and each
// keeps its own settings in the section they share.
#include "MainWindowRig.h"

#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "framework/SafeValueTreeReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ql::test;

namespace
{
// Instruments made as a host makes its instances, their settings loaded: one after the other, or with their
// settings passes running at once.
std::vector<std::unique_ptr<QuillonProcessor>> makeInstruments (int count, bool atOnce)
{
    std::vector<std::unique_ptr<QuillonProcessor>> made;
    for (int i = 0; i < count; ++i)
    {
        if (!atOnce)
        {
            made.push_back (makePluginProcessor());
            continue;
        }
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        made.emplace_back (static_cast<QuillonProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }
    if (atOnce)
    {
        for (auto& p : made)
            p->startSettingsPass();
        const auto idle = [&made]
        { return std::none_of (made.begin(), made.end(), [] (const auto& p) { return p->isBusy(); }); };
        EXPECT_TRUE (pumpUntil (idle, 300000)) << "the settings loads never ended";
    }
    return made;
}

juce::MidiBuffer controller (int number, int value)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
    return buffer;
}
} // namespace

TEST (InstrumentsInOneProcess, EachPlaysItsOwnPlayersWhileTheOtherRuns)
{
    Instrument first (1000.0, -12.0f);
    const float alone = first.levelDb();
    ASSERT_GT (alone, -40.0f);

    Instrument second (1000.0, -12.0f);
    EXPECT_NEAR (second.levelDb(), alone, 1.0f);
    EXPECT_NEAR (first.levelDb(), alone, 1.0f);
}

// Each instance changes settings of its own (quick-launch names, a MIDI map, the live scratch switch) and an
// editor frame closes; whichever saves last, all of it reaches the next instance.
TEST (InstrumentsInOneProcess, TwoInstrumentsKeepEachOthersSettings)
{
    const auto file = settingsFolder().getChildFile ("Quillon.settings");
    for (const bool atOnce : { false, true })
    {
        SCOPED_TRACE (atOnce ? "loaded at once" : "loaded one after the other");
        file.deleteFile();
        {
            auto instruments = makeInstruments (2, atOnce);
            auto& a = *instruments[0];
            auto& b = *instruments[1];
            a.quickLaunchNames.set (2, "Baby Scratch");
            a.getDeckManager().getCrossfaderParam().addMidiMapEntry (
                MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), {}));
            b.quickLaunchNames.set (7, "Flare");
            b.liveScratch = true;
            {
                std::unique_ptr<juce::AudioProcessorEditor> editor (b.createEditor());
                editor->setSize (editor->getWidth() + 40, editor->getHeight());
            }
            instruments[1].reset();
            instruments[0].reset();
        }
        pump (50);

        EXPECT_TRUE (SafeValueTreeReader::readFromFile (file).hasProperty ("width"));
        auto next = makePluginProcessor();
        EXPECT_EQ (next->quickLaunchNames[2], "Baby Scratch");
        EXPECT_EQ (next->quickLaunchNames[7], "Flare");
        EXPECT_TRUE (next->liveScratch);
        auto& crossfader = next->getDeckManager().getCrossfaderParam();
        EXPECT_TRUE (crossfader.handleIncomingMidi (controller (21, 127), "", crossfader.getValue()));
    }
}
