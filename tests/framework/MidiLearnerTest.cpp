/*
 * Takes a MIDI-controlled parameter through its life: learning a message, being driven by it,
 * storing the map in a settings tree and reading it back. Buffers are offered directly on the
 * test's thread, but a learned entry reaches the map only once the message loop has run, so
 * learning tests pump it before looking at the map. The remaining tests cover the learn menu and
 * the monitor that shows recent messages.
 */
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
// Runs the message loop for a moment so that work posted to the message thread gets done before
// the test goes on.
void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    // Rising positions keep the messages in the order given.
    int t = 0;
    for (const auto& m : messages)
        buffer.addEvent (m, t++);
    return buffer;
}

bool offer (MidiParam& p, const juce::MidiMessage& m, float value = -2.0f)
{
    // The default of -2 stands for the parameter's present value. The limit of -1.5 lets a caller
    // still pass -1 itself, as the fine controller test does.
    return p.handleIncomingMidi (bufferOf ({m}), "", value < -1.5f ? p.getValue() : value);
}

juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}
} // namespace

TEST (MidiLearner, LearnsTheNextControllerOnTheMessageThread)
{
    // Empties the record of shown messages, so that the text looked for at the end must come from
    // this test.
    clearShownDisplayMessages();
    MidiParam p ("Cutoff", {0.0f, 1.0f});
    p.startLearning();

    // The pitch wheel and program change come first on purpose: learning has to pass over them and
    // take the controller.
    const auto buffer =
        bufferOf ({juce::MidiMessage::pitchWheel (1, 3000), juce::MidiMessage::programChange (1, 5), cc (1, 74, 64)});
    // The learned message is not applied, so the result is false and the value stays 0. Waiting
    // ends at once, while the map is still empty until the loop runs.
    EXPECT_FALSE (p.handleIncomingMidi (buffer, "", p.getValue()));
    EXPECT_EQ (p.getPlainValue(), 0.0f);
    EXPECT_FALSE (p.isWaitingForMidi());
    EXPECT_TRUE (p.getMidiMap().empty());

    pump();
    const auto map = p.getMidiMap();
    ASSERT_EQ (map.size(), 1u);
    EXPECT_TRUE (map[0].message.isController());
    EXPECT_EQ (map[0].message.getControllerNumber(), 74);
    EXPECT_TRUE (getShownDisplayMessages().contains ("Mapped Controller Sound Brightness: 64 Channel 1"));
}

// Learning what is already mapped (the same controller or note, at another value) adds nothing, in the map or in
// its stored form, so that a later read of the stored map does not stop at a duplicate and lose the rest.
TEST (MidiLearner, LearningAMappedMessageAgainAddsNothing)
{
    MidiParam p ("Again", {0.0f, 1.0f});
    // Six messages but three distinct ones: controller 74, note 60 and controller 75. A new value
    // or velocity does not make a new entry.
    const juce::MidiMessage learned[] = { cc (1, 74, 64), cc (1, 74, 10), juce::MidiMessage::noteOn (2, 60, (juce::uint8)100),
                                          juce::MidiMessage::noteOn (2, 60, (juce::uint8)20), cc (1, 75, 64), cc (1, 74, 127) };
    for (const auto& m : learned)
    {
        p.startLearning();
        EXPECT_FALSE (offer (p, m));
        pump();
        EXPECT_FALSE (p.isWaitingForMidi()) << m.getDescription();
    }
    EXPECT_EQ (p.getMidiMap().size(), 3u);
    // The stored form is counted as well as the map in memory, since a repeat could slip into
    // either one.
    const auto stored = p.getSettings().getChildWithName ("Again").getChildWithName ("midiMap");
    EXPECT_EQ (stored.getNumChildren(), 3);

    MidiParam loaded ("Again", {0.0f, 1.0f});
    loaded.readMidiMap (p.getSettings());
    EXPECT_EQ (loaded.getMidiMap().size(), 3u);
    // Matching goes by type, channel and number, not by value, and a note-off matches the entry
    // learned from its note-on.
    for (const auto& m : { cc (1, 74, 1), juce::MidiMessage::noteOff (2, 60), cc (1, 75, 1) })
        EXPECT_TRUE (loaded.matchesMessage (m, "", false, true)) << m.getDescription();
}

TEST (MidiLearner, MappedControllersAndNotesDriveTheValue)
{
    MidiParam p ("Amount", {0.0f, 1.0f});
    p.addMidiMapEntry (MidiMapEntry (cc (1, 74, 64), {}));

    struct Case
    {
        juce::MidiMessage message;
        bool applied;
        float expected;
    };
    // The value is the controller's divided by 127. The last two rows differ in channel or number,
    // so they must leave the 0 set by the third row.
    const Case cases[] = {
        {cc (1, 74, 127), true, 1.0f}, {cc (1, 74, 64), true, 64.0f / 127.0f}, {cc (1, 74, 0), true, 0.0f},
        {cc (2, 74, 90), false, 0.0f}, {cc (1, 75, 90), false, 0.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (offer (p, c.message), c.applied) << c.message.getDescription();
        EXPECT_NEAR (p.getPlainValue(), c.expected, 1.0e-6f) << c.message.getDescription();
    }

    MidiParam note ("Note", {0.0f, 1.0f});
    note.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), {}));
    EXPECT_TRUE (offer (note, juce::MidiMessage::noteOn (1, 60, (juce::uint8)100)));
    EXPECT_NEAR (note.getPlainValue(), 100.0f / 127.0f, 1.0e-6f);
    // Without a trigger mode the note's velocity sets the value (100 gives 100/127) and its
    // release sets it back to 0.
    EXPECT_TRUE (offer (note, juce::MidiMessage::noteOff (1, 60)));
    EXPECT_EQ (note.getPlainValue(), 0.0f);
}

TEST (MidiLearner, FineControllerAddsTheLowHalf)
{
    struct Case
    {
        int fineValue;
        bool passOwnValue;
        float expected;
    };
    for (auto c : {Case{127, false, 64.0f / 127.0f}, Case{0, false, 63.0f / 127.0f}, Case{127, true, 64.0f / 127.0f},
                   Case{0, true, 63.0f / 127.0f}})
    {
        MidiParam p ("Fine", {0.0f, 1.0f});
        p.addMidiMapEntry (MidiMapEntry (cc (1, 10, 0), {}));
        // Controller 42 is 10 + 32, the number the MIDI standard pairs with controller 10 for the
        // low half of its value.
        p.addMidiMapEntry (MidiMapEntry (cc (1, 42, 0), {}));
        p.setFineController (cc (1, 42, 0), true);
        // 0.5 lies at 63.5 on a scale of 127, within coarse step 63. A fine value of 0 then gives
        // 63/127, and 127 completes the step to 64/127.
        p.setNormalisedValue (0.5f, true, 0.0);

        // Handing over -1 in place of the present value must lead to the same results.
        EXPECT_TRUE (offer (p, cc (1, 42, c.fineValue), c.passOwnValue ? -1.0f : p.getValue()));
        EXPECT_NEAR (p.getPlainValue(), c.expected, 1.0e-5f) << c.fineValue << " " << c.passOwnValue;
    }
}

TEST (MidiLearner, ToggleAndMomentaryTriggers)
{
    MidiParam toggle ("Toggle", {0.0f, 1.0f});
    toggle.triggerMode = 1;
    toggle.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), {}));
    // In this mode each note-on flips the value and the note-off between them changes nothing.
    const float toggled[] = {1.0f, 1.0f, 0.0f};
    const juce::MidiMessage toggleInput[] = {juce::MidiMessage::noteOn (1, 60, (juce::uint8)100),
                                             juce::MidiMessage::noteOff (1, 60),
                                             juce::MidiMessage::noteOn (1, 60, (juce::uint8)100)};
    for (int i = 0; i < 3; ++i)
    {
        offer (toggle, toggleInput[i]);
        EXPECT_EQ (toggle.getPlainValue(), toggled[i]) << i;
    }

    MidiParam momentary ("Momentary", {0.0f, 1.0f});
    momentary.triggerMode = 2;
    momentary.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8)127), {}));
    momentary.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 62, (juce::uint8)127), {}));
    offer (momentary, juce::MidiMessage::noteOn (1, 60, (juce::uint8)127));
    offer (momentary, juce::MidiMessage::noteOn (1, 62, (juce::uint8)127));
    EXPECT_EQ (momentary.getPlainValue(), 1.0f);
    // One of the two mapped notes is still held, so the value stays up; it falls only when the
    // last is released.
    offer (momentary, juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (momentary.getPlainValue(), 1.0f);
    offer (momentary, juce::MidiMessage::noteOff (1, 62));
    EXPECT_EQ (momentary.getPlainValue(), 0.0f);
}

TEST (MidiLearner, DisabledLearnerIgnoresEverything)
{
    MidiParam p ("Off", {0.0f, 1.0f});
    p.addMidiMapEntry (MidiMapEntry (cc (1, 7, 0), {}));
    // Disabling outranks both the existing entry and a learning request: the mapped controller
    // neither moves the value nor adds to the map.
    p.midiDisabled = true;
    p.startLearning();
    EXPECT_FALSE (offer (p, cc (1, 7, 127)));
    pump();
    EXPECT_EQ (p.getPlainValue(), 0.0f);
    EXPECT_EQ (p.getMidiMap().size(), 1u);
}

TEST (MidiLearner, StoredMapEntries)
{
    MidiParam p ("Stored", {0.0f, 1.0f});
    p.addMidiMapEntry (MidiMapEntry (cc (1, 74, 64), {}));
    p.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (2, 60, (juce::uint8)100), {}));
    p.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::pitchWheel (1, 8192), {}));

    const auto map = p.getSettings().getChildWithName ("Stored").getChildWithName ("midiMap");
    ASSERT_EQ (map.getNumChildren(), 3);

    // The entry added last is child 0, so the note is child 1 and the controller child 2.
    const auto pitch = map.getChild (0); // newest first
    EXPECT_EQ (pitch.getProperty ("type").toString(), "PitchWheel");
    // The number of a pitch wheel entry is the low seven bits of its position: 8192 is 64 * 128,
    // which leaves 0.
    EXPECT_EQ ((int)pitch.getProperty ("number"), 0);
    // The position divided by 127 twice: 8192 / 16129 is 0.507905.
    EXPECT_NEAR ((double)pitch.getProperty ("midiValueNormalized"), 0.507905, 1.0e-6);

    const auto note = map.getChild (1);
    EXPECT_EQ (note.getProperty ("type").toString(), "NoteOn");
    EXPECT_EQ ((int)note.getProperty ("channel"), 2);
    EXPECT_EQ ((int)note.getProperty ("number"), 60);
    // Velocity 100 divided by 127.
    EXPECT_NEAR ((double)note.getProperty ("midiValueNormalized"), 0.787402, 1.0e-6);

    juce::ValueTree expected ("mapEntry");
    expected.setProperty ("device", "", nullptr);
    expected.setProperty ("type", "Control", nullptr);
    expected.setProperty ("channel", 1, nullptr);
    expected.setProperty ("number", 74, nullptr);
    expected.setProperty ("midiValueNormalized", 64.0, nullptr);
    expected.setProperty ("deviceMode", 0, nullptr);
    expected.setProperty ("fine", false, nullptr);
    expected.setProperty ("controllerNumber", 74, nullptr);
    expected.setProperty ("controllerValue", 64, nullptr);
    // The comparison covers the full set of properties, so one added to or dropped from the stored
    // form fails here. A controller entry keeps its value as 64.0, not as a fraction like the two
    // above.
    EXPECT_TRUE (map.getChild (2).isEquivalentTo (expected));
}

TEST (MidiLearner, ReadingAMapBackMatchesTheSameMessages)
{
    MidiParam source ("Round", {0.0f, 1.0f});
    source.addMidiMapEntry (MidiMapEntry (cc (3, 11, 20), {}));
    source.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 48, (juce::uint8)90), {}));
    source.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::pitchWheel (1, 8192 + 5), {}));

    MidiParam loaded ("Round", {0.0f, 1.0f});
    loaded.readMidiMap (source.getSettings());
    // Reading the same settings a second time must not double the entries.
    loaded.readMidiMap (source.getSettings());
    EXPECT_EQ (loaded.getMidiMap().size(), 3u);

    // Each message differs in value from its stored entry. Pitch wheel position 5 matches the
    // stored 8197 because both have 5 in their low seven bits.
    for (const auto& m : {cc (3, 11, 99), juce::MidiMessage::noteOff (1, 48), juce::MidiMessage::pitchWheel (1, 5)})
        EXPECT_TRUE (loaded.matchesMessage (m, "", false, true)) << m.getDescription();
    EXPECT_FALSE (loaded.matchesMessage (cc (3, 12, 99), "", false, true));

    // [A, B, A, C] keeps A and B.
    juce::ValueTree settings ("settings");
    auto map = settings.getOrCreateChildWithName ("Dup", nullptr).getOrCreateChildWithName ("midiMap", nullptr);
    // The repeated 1 ends the reading, so 3 is lost. The entries carry just type, channel and
    // number, which is enough to be read.
    for (int number : {1, 2, 1, 3})
    {
        juce::ValueTree entry ("mapEntry");
        entry.setProperty ("type", "Control", nullptr);
        entry.setProperty ("channel", 1, nullptr);
        entry.setProperty ("number", number, nullptr);
        map.appendChild (entry, nullptr);
    }
    MidiParam dup ("Dup", {0.0f, 1.0f});
    dup.readMidiMap (settings);
    EXPECT_EQ (dup.getMidiMap().size(), 2u);
}

TEST (MidiLearner, LearnIdAndMenus)
{
    MidiParam p ("Attack Slope", {0.0f, 1.0f});
    EXPECT_EQ (p.getLearnId(), "AttackSlope");
    p.setParamName ("Renamed");
    // The id is the first name without its spaces and survives renaming, so settings stored under
    // it are still found.
    EXPECT_EQ (p.getLearnId(), "AttackSlope");

    p.addMidiMapEntry (MidiMapEntry (cc (1, 1, 1), {}));
    // With both a MIDI entry and a key mapped, the check for "not mapped" below holds only if
    // clearing removes both.
    p.setMappedKey (juce::KeyPress ('k'));
    juce::PopupMenu menu;
    p.addLearnItemsToMenu (menu);
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        ids.push_back (it.getItem().itemID);
    // The order counts too. The zeros are items without an id of their own, as separators are.
    EXPECT_EQ (ids, (std::vector<int>{221, 223, 222, 0, 9999, 0, 3}));

    // Clears the mappings, and the key has to disappear from the stored settings as well.
    p.handleLearnMenuResult (222);
    EXPECT_FALSE (p.isMapped());
    EXPECT_FALSE (p.getSettings().getChildWithName ("AttackSlope").hasProperty ("mappedKey"));
}

TEST (MidiLearner, MonitorSelectsTheRowUnderTheMouse)
{
    // Declared before the monitor so that it is destroyed after it; the monitor lets go of it at
    // the end of the test.
    StyleSheet lookAndFeel;
    MidiMonitor monitor (MySharedData::getInstance());
    monitor.setLookAndFeel (&lookAndFeel);
    monitor.setBounds (0, 0, 200, 220);

    // Distinct notes, newest last, so that neighbouring rows differ.
    auto shared = MySharedData::getInstance();
    // Fills the whole record of recent messages, so nothing from earlier tests is left in it. The
    // newest note is 30 + recentMidiSize - 1.
    for (int k = 0; k < MySharedData::recentMidiSize; ++k)
        shared->recordRecentMidi (juce::MidiMessage::noteOn (1, 30 + k, (juce::uint8)100));

    juce::Image image (juce::Image::ARGB, 200, 220, true);
    juce::Graphics g (image);
    monitor.paint (g);

    // A height of 130 falls in row 6, counted from 0 at the newest message, hence the 6 subtracted
    // from the newest note below.
    juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 130.0f}, juce::ModifierKeys(),
                            1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &monitor, &monitor, juce::Time::getCurrentTime(),
                            {10.0f, 130.0f}, juce::Time::getCurrentTime(), 1, false);
    monitor.mouseDown (click);
    EXPECT_TRUE (monitor.getSelectedMessage().isNoteOn());
    EXPECT_EQ (monitor.getSelectedMessage().getNoteNumber(), 30 + MySharedData::recentMidiSize - 1 - 6)
        << "row 6 holds the message six places before the newest";
    monitor.setLookAndFeel (nullptr);
}
