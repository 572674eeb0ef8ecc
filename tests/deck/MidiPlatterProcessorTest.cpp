// The MIDI platter through the whole processor: hostile MIDI changes nothing, floods stay bounded, nothing
// allocates, and a platter scratch reaches the deck at its internal rate.
#include "DeckTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace midi_platter_processor_test
{

namespace
{
using T = Turntable;

std::unique_ptr<QuillonProcessor> makeProcessor()
{
    auto processor = ql::test::makePluginProcessor();
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->prepareToPlay (44100.0, 512);
    return processor;
}

juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

void addBytes (juce::MidiBuffer& midi, std::initializer_list<juce::uint8> bytes, int time)
{
    std::vector<juce::uint8> data (bytes);
    midi.addEvent (data.data(), (int)data.size(), time);
}

void addHostile (juce::MidiBuffer& midi)
{
    std::vector<juce::uint8> sysex (300, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    midi.addEvent (sysex.data(), (int)sysex.size(), 3);
    addBytes (midi, { 0xB2, 0x09 }, 4);
    addBytes (midi, { 0xB2, 0x09, 0xFF }, 5);
    addBytes (midi, { 0x09, 0x41 }, 6);
    addBytes (midi, { 0xFF, 0x2F, 0x00 }, 7);
    addBytes (midi, { 0xF8 }, 8);
    addBytes (midi, { 0xFE }, 9);
    midi.addEvent (cc (16, 119, 5), 11);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 12);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 40), 13);
}

// Mode-specific platter messages of block b, the same in every run.
void addScript (juce::MidiBuffer& midi, int mode, int b)
{
    midi.addEvent (cc (1, 40, (b * 7) % 128), 1); // the profile's "Play Speed"
    if (b % 10 == 3)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 2); // the profile's "Play" toggle
    if (mode == TurntableMidiAdaptor::modePosition)
        midi.addEvent (cc (1, 20, b % 3 == 0 ? 63 : 66), 100 + b % 50);
    if (mode == TurntableMidiAdaptor::modeVelocity)
        midi.addEvent (cc (1, 30, b % 128), 200);
    if (mode == TurntableMidiAdaptor::modeHerculesT7)
    {
        midi.addEvent (cc (3, 9, b % 128), 50);
        midi.addEvent (juce::MidiMessage::pitchWheel (3, (b * 900) % 16383), 60);
    }
}

struct PlatterRun
{
    explicit PlatterRun (int mode) : processor (makeProcessor()), deck (processor->getDeck()), adaptor (deck.getMidiAdaptor())
    {
        adaptor.mode = mode;
        adaptor.useControlFilter = false;
        // Settings left by earlier processors must not tell two runs apart.
        deck.getParam (T::playParam).setPlainValue (1.0f);
        deck.getParam (T::playSpeedParam).setPlainValue (0.0f);
        deck.getParam (T::frictionParam).setNormalisedValue (0.5f, true, 0.0);
        deck.getParam (T::sensitivityParam).setNormalisedValue (0.5f, true, 0.0);
        deck.getParam (T::touchParam).setPlainValue (0.0f);
        deck.getParam (T::touchParam).addMidiMapEntry (MidiMapEntry (cc (1, 30, 0), {}));
        deck.getParam (T::tickForwardParam).addMidiMapEntry (MidiMapEntry (cc (1, 20, 65), {}));
        deck.getParam (T::tickBackParam).addMidiMapEntry (MidiMapEntry (cc (1, 20, 63), {}));

        auto def = std::make_unique<MidiProfileDefinition>();
        MidiProfileInput play, speed;
        play.status = 0x90;
        play.number = 60;
        play.flags = MidiProfileInput::toggle;
        play.target = "Play";
        speed.status = 0xB0;
        speed.number = 40;
        speed.target = "Play Speed";
        def->inputs = { play, speed };
        adaptor.getProfile().install (std::move (def));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    void block (juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    std::vector<float> speeds() const
    {
        return { deck.getSpeedBuffer(), deck.getSpeedBuffer() + deck.getSpeedBufferSize() };
    }

    std::unique_ptr<QuillonProcessor> processor;
    Turntable& deck;
    TurntableMidiAdaptor& adaptor;
    juce::AudioBuffer<float> buffer{ 2, 512 };
};
} // namespace

TEST (MidiPlatterProcessor, HostileMidiIsSkippedAndAllocatesNothing)
{
    auto* mm = juce::MessageManager::getInstance();
    for (int mode = 1; mode <= 4; ++mode)
    {
        SCOPED_TRACE (mode);
        PlatterRun clean (mode), hostile (mode);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        for (int b = 0; b < 40; ++b)
        {
            midi.clear();
            addScript (midi, mode, b);
            clean.block (midi);

            midi.clear();
            addScript (midi, mode, b);
            addHostile (midi);
            const auto allocations = ql::test::countAllocations ([&] { hostile.block (midi); });
            if (b > 0)
            {
                EXPECT_EQ (allocations, 0u) << "block " << b;
            }
            // Bit for bit the run without the hostile events.
            ASSERT_EQ (hostile.speeds(), clean.speeds()) << "block " << b;
            for (auto v : hostile.speeds())
                ASSERT_TRUE (std::isfinite (v)) << "block " << b;
            mm->runDispatchLoopUntil (1);
        }
        for (auto& m : hostile.adaptor.getProfile().getHistory())
        {
            EXPECT_GE (m.bytes[0], 0x80);
            EXPECT_LT (m.bytes[0], 0xF0);
            EXPECT_LE (m.size, 3);
        }
    }
}

TEST (MidiPlatterProcessor, FloodsStayBounded)
{
    const float bounds[] = { 0.0f, 1280.0f, 1280.0f, 128.0f, 24.0f };
    auto* mm = juce::MessageManager::getInstance();
    for (int mode = 2; mode <= 4; ++mode)
    {
        SCOPED_TRACE (mode);
        PlatterRun run (mode);
        juce::MidiBuffer midi;
        for (int b = 0; b < 4; ++b)
        {
            midi.clear();
            // Running status parsed as JUCE's MIDI input does: three full messages.
            const juce::uint8 bytes[] = { 0xB2, 0x09, 0x41, 0x09, 0x41, 0x09, 0x41 };
            int used = 0, offset = 0, status = 0;
            while (offset < (int)sizeof (bytes))
            {
                const juce::MidiMessage m (bytes + offset, (int)sizeof (bytes) - offset, used, status, 0.0, false);
                status = m.getRawData()[0];
                midi.addEvent (m, 5);
                offset += used;
            }
            // 4096 platter messages of the mode under test. (A MidiBuffer inserts each event by a walk from its
            // start, so every copy of a flood costs its length squared: the flood stays at one mode's worth.)
            for (int i = 0; i < 4096; ++i)
            {
                const auto time = i * 512 / 4096;
                if (mode == TurntableMidiAdaptor::modeHerculesT7)
                    midi.addEvent (i % 2 == 0 ? juce::MidiMessage::pitchWheel (3, (i * 37 + b) % 16384)
                                              : cc (3, 9, (i + b) % 128),
                                   time);
                else if (mode == TurntableMidiAdaptor::modeVelocity)
                    midi.addEvent (cc (1, 30, i % 128), time);
                else
                    midi.addEvent (cc (1, 20, 65 + i % 10), time);
            }
            midi.addEvent (cc (1, 20, 66), -5);
            midi.addEvent (cc (1, 20, 66), 512 + 100);
            run.block (midi);

            const auto base = run.deck.getBaseSpeed();
            for (auto v : run.adaptor.getSpeedBuffer())
            {
                ASSERT_TRUE (std::isfinite (v));
                ASSERT_LE (std::abs (v + base), 1.1f * bounds[mode]);
            }
            ASSERT_LE ((int)run.adaptor.getPendingEvents().size(), run.adaptor.getEventReserve());
            mm->runDispatchLoopUntil (1);
        }
    }
}

TEST (MidiPlatterProcessor, PlatterScratchReachesTheDeckAtItsInternalRate)
{
    PlatterRun run (TurntableMidiAdaptor::modePosition);
    auto& deck = run.deck;
    deck.getParam (T::touchParam).clearMidiMap();
    deck.getParam (T::touchParam).addMidiMapEntry (
        MidiMapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8)127), {}));
    run.adaptor.getProfile().clear();
    deck.getParam (T::playParam).setPlainValue (1.0f);
    auto* mm = juce::MessageManager::getInstance();

    // The deck starts from rest and closes a "Friction" share of the gap to its base speed every block: it sits
    // at its base speed (to 1e-6) before the platter is touched, so the platter alone sets the speed.
    juce::MidiBuffer midi;
    for (int b = 0; b < 80; ++b)
    {
        midi.clear();
        run.block (midi);
    }
    EXPECT_NEAR (deck.getLastSpeed(), deck.getBaseSpeed(), 1.0e-4f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
    midi.addEvent (cc (1, 20, 65), 100);
    midi.addEvent (cc (1, 20, 65), 235);
    run.block (midi);
    EXPECT_TRUE (deck.isMidiTouch());
    EXPECT_NEAR (run.adaptor.getSmootherTarget(), 0.5f, 0.005f)
        << "base " << deck.getBaseSpeed() << " touch " << deck.getParam (T::touchParam).getPlainValue()
        << " sensitivity " << deck.getParam (T::sensitivityParam).getNormalisedValue() << " rate "
        << deck.getSampleRate() << " block " << deck.getSpeedBufferSize();
    for (int b = 0; b < 3; ++b)
    {
        midi.clear();
        run.block (midi);
    }
    EXPECT_NEAR (deck.getLastSpeed(), 0.5f, 0.005f);

    // 70 ms without ticks: held still.
    for (int b = 0; b < 7; ++b)
    {
        midi.clear();
        run.block (midi);
    }
    EXPECT_NEAR (deck.getLastSpeed(), 0.0f, 0.005f);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    run.block (midi);
    for (int b = 0; b < 400 && deck.isMidiTouch(); ++b)
    {
        midi.clear();
        run.block (midi);
        mm->runDispatchLoopUntil (1);
    }
    EXPECT_FALSE (deck.isMidiTouch());
    EXPECT_NEAR (deck.getLastSpeed(), deck.getBaseSpeed(), 0.05f);
}

// "Tick Forward" and "Tick Back" belong to the platter: the generic MIDI learn and control pass them by, and only
// the position mode writes them (the direction of its last tick). A controller mapped to "Tick Forward" leaves it
// at 0 in every other mode.
TEST (MidiPlatterProcessor, TheTickParametersAreWrittenByThePositionModeAlone)
{
    struct Row
    {
        int mode;
        float forwardAfterForwardTick, backAfterBackTick;
    };
    const Row rows[] = {
        { TurntableMidiAdaptor::modeNone, 0.0f, 0.0f },
        { TurntableMidiAdaptor::modePosition, 1.0f, 1.0f },
        { TurntableMidiAdaptor::modeVelocity, 0.0f, 0.0f },
        { TurntableMidiAdaptor::modeHerculesT7, 0.0f, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.mode);
        PlatterRun run (row.mode);
        run.adaptor.getProfile().clear();
        auto& forward = run.deck.getParam (T::tickForwardParam);
        auto& back = run.deck.getParam (T::tickBackParam);
        forward.setPlainValue (0.0f);
        back.setPlainValue (0.0f);

        juce::MidiBuffer midi;
        midi.addEvent (cc (1, 20, 65), 10);
        run.block (midi);
        EXPECT_EQ (forward.getPlainValue(), row.forwardAfterForwardTick);
        EXPECT_EQ (back.getPlainValue(), 0.0f);

        midi.clear();
        midi.addEvent (cc (1, 20, 63), 10);
        run.block (midi);
        EXPECT_EQ (forward.getPlainValue(), 0.0f);
        EXPECT_EQ (back.getPlainValue(), row.backAfterBackTick);
    }

    // The generic learn maps nothing to them: an armed learn on "Tick Forward" lets a controller pass.
    PlatterRun run (TurntableMidiAdaptor::modeNone);
    auto& forward = run.deck.getParam (T::tickForwardParam);
    forward.clearMidiMap();
    forward.startLearning();
    juce::MidiBuffer midi;
    midi.addEvent (cc (1, 21, 127), 10);
    run.block (midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (forward.getMidiMap().empty());
    EXPECT_EQ (forward.getPlainValue(), 0.0f);
}
} // namespace midi_platter_processor_test
