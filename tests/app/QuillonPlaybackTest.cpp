// The players through the whole instrument: a press on a host parameter plays a loaded clip out of the main
// processor at its level and pitch, the deck's pitch and motor act on it, and five playing players with presses
// and controller MIDI allocate nothing.
#include "deck/Turntable.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "app/QuillonProcessor.h"
#include "effects/time/KestroProcessor.h"
#include "effects/dynamics/GainProcessor.h"
#include "rack/EffectsHost.h"
#include "rack/PluginEffect.h"
#include "rack/PluginReferencer.h"
#include "sampler/SamplePlayer.h"

#include "../deck/DeckTestSupport.h"
#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <utility>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace quillon_playback_test
{

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

// The instrument at (48000, 512) on a test play head, its deck playing without sync or slip.
struct Instrument
{
    // The settings pass that the constructor posts has run before the test sets anything: it restores the deck's
    // stored parameters (its pitch among them).
    Instrument() : processor (ql::test::makePluginProcessor())
    {
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (hostRate, hostBlock);
        processor->prepareToPlay (hostRate, hostBlock);
        ql::test::pumpUntil ([&] { return !processor->isBusy(); }, 10000);

        auto& deck = processor->getDeck();
        deck.getParam (Turntable::syncTriggerParam).setPlainValue (0.0f);
        deck.getParam (Turntable::slipModeParam).setPlainValue (0.0f);
        deck.getParam (Turntable::playSpeedParam).setPlainValue (0.0f);
        deck.getParam (Turntable::playParam).setPlainValue (1.0f);
        buffer.setSize (2, hostBlock);
        midi.ensureSize (1024);
    }

    void load (int player, const juce::File& file)
    {
        auto& p = processor->getSamplePlayer (player);
        p.loadAudioFile (file.getFullPathName());
        ASSERT_TRUE (ql::test::pumpUntil ([&] { return !p.getClip().loading.load() && p.getClipLength() > 0; }, 30000));
    }

    // One host block; its output is appended to the recording.
    void block()
    {
        buffer.clear();
        if (input)
            input (buffer, fed);
        fed += hostBlock;
        midi.clear();
        processor->processBlock (buffer, midi);
        head.advance (hostBlock, hostRate);
        for (int ch = 0; ch < 2; ++ch)
            recorded[(size_t)ch].insert (recorded[(size_t)ch].end(), buffer.getReadPointer (ch),
                                         buffer.getReadPointer (ch) + hostBlock);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    void run (double seconds)
    {
        for (int b = 0; b < (int)std::ceil (seconds * hostRate / hostBlock); ++b)
            block();
    }

    // Runs until the platter has reached the speed its motor and pitch ask for.
    void settleDeck()
    {
        auto& deck = processor->getDeck();
        for (int b = 0; b < 1000 && std::abs (deck.getLastSpeed() - deck.getBaseSpeed()) > 1.0e-4f; ++b)
            block();
        ASSERT_NEAR (deck.getLastSpeed(), deck.getBaseSpeed(), 1.0e-4f);
    }

    // "Play 1": pressed and released inside the coming block.
    void pressPlay1 (float value = 1.0f)
    {
        auto& play = *dynamic_cast<MidiParam*> (processor->getParameters()[2]);
        play.setNormalisedValue (value, true, 10.0);
        play.setNormalisedValue (0.0f, true, 20.0);
    }

    // A built-in effect in the first free slot of a player's chain, loaded through the real path.
    juce::AudioProcessor* addEffect (int player, int typeId, int slot)
    {
        auto& p = processor->getSamplePlayer (player);
        juce::PluginDescription description;
        for (const auto& type : MySharedData::getInstance()->knownPlugins.getTypes())
            if (type.category == "Native" && type.uniqueId == typeId)
                description = type;
        EXPECT_TRUE (p.addEffect (std::make_unique<juce::PluginDescription> (description)));
        auto* host = p.getEffectsHost();
        EXPECT_TRUE (ql::test::pumpUntil ([&] { return host->getExistingSlot (slot) != nullptr && host->getExistingSlot (slot)->isLoaded(); }, 10000));
        EXPECT_TRUE (ql::test::pumpUntil ([&] { return !p.isBusy(); }, 10000));
        return host->getEffectProcessor (slot);
    }

    ql::test::TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::array<std::vector<float>, 2> recorded;
    // Writes the instrument's input of each block (given the samples fed before it); none: silence.
    std::function<void (juce::AudioBuffer<float>&, juce::int64)> input;
    juce::int64 fed = 0;
};

// The amplitude of one frequency in a stretch of the recording (whole periods), in dB.
double levelDb (const std::vector<float>& x, size_t start, size_t length, double frequency)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (double)i / hostRate;
        re += x[start + i] * std::cos (phase);
        im += x[start + i] * std::sin (phase);
    }
    return juce::Decibels::gainToDecibels (2.0 * std::sqrt (re * re + im * im) / (double)length, -200.0);
}

float peakDb (const std::vector<float>& x, size_t start, size_t end)
{
    float peak = 0.0f;
    for (auto i = start; i < std::min (end, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return juce::Decibels::gainToDecibels (peak, -200.0f);
}

// Half the distance between the highest and lowest sample of a stretch, in dB.
float swingDb (const std::vector<float>& x, size_t start, size_t end)
{
    const auto [low, high] = std::minmax_element (x.begin() + (std::ptrdiff_t)start, x.begin() + (std::ptrdiff_t)end);
    return juce::Decibels::gainToDecibels (0.5f * (*high - *low), -200.0f);
}

juce::File writeTone (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::flac24,
                                              { ql::test::FixtureSignal::tone, 0.1f, 1000.0, 2, 48000.0, 96000 }));
    return file;
}
} // namespace

TEST (QuillonPlayback, APressOnPlay1PlaysTheClipAtItsLevelPitchAndLength)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-e2e-" + juce::Uuid().toString());
    const auto file = writeTone (folder, "tone.flac");

    Instrument rig;
    ASSERT_DOUBLE_EQ (rig.processor->getSamplePlayer (0).getSampleRate(), 96000.0);
    rig.load (0, file);
    rig.settleDeck();
    rig.pressPlay1();
    rig.block();
    EXPECT_TRUE (rig.processor->getSamplePlayer (0).isPlaying());
    const auto start = rig.recorded[0].size();
    rig.run (2.5);

    const size_t window = 480; // ten periods of 1 kHz
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const auto& x = rig.recorded[(size_t)ch];
        for (size_t at = start + 960; at + window < start + 96000 - 960; at += 4800)
            EXPECT_NEAR (levelDb (x, at, window, 1000.0), -20.0, 0.5) << (at - start);
        EXPECT_LT (peakDb (x, start + 96000 + 2400, x.size()), -60.0f);
    }

    // The deck's pitch at +12 semitones doubles it.
    rig.processor->getDeck().getParam (Turntable::playSpeedParam).setPlainValue (12.0f);
    rig.settleDeck();
    rig.pressPlay1();
    rig.block();
    const auto octave = rig.recorded[0].size();
    rig.run (0.5);
    EXPECT_GT (levelDb (rig.recorded[0], octave + 4800, 4800, 2000.0), -21.0);
    EXPECT_LT (levelDb (rig.recorded[0], octave + 4800, 4800, 1000.0), -40.0);

    // The deck's motor off: the tone runs down to silence.
    rig.processor->getDeck().getParam (Turntable::playSpeedParam).setPlainValue (0.0f);
    rig.settleDeck();
    rig.pressPlay1();
    rig.run (0.2);
    rig.processor->getDeck().getParam (Turntable::playParam).setPlainValue (0.0f);
    rig.settleDeck();
    rig.run (0.2);
    // A still platter holds one sample of the clip: no tone is left.
    EXPECT_LT (swingDb (rig.recorded[0], rig.recorded[0].size() - 4800, rig.recorded[0].size()), -60.0f);

    rig.processor.reset();
    folder.deleteRecursively();
}

TEST (QuillonPlayback, FivePlayingPlayersWithPressesAllocateNothing)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-e2e-" + juce::Uuid().toString());
    Instrument rig;
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
    {
        rig.load (p, writeTone (folder, "tone" + juce::String (p) + ".flac"));
        // Each player's processed block, through a built-in effect in its chain, reaches the mix.
        ASSERT_NE (rig.addEffect (p, GainProcessor::typeId, 0), nullptr) << p;
    }

    const int pressEvery = (int)(0.1 * hostRate / hostBlock);
    int allocatingBlocks = 0;
    for (int b = 0; b < (int)(5.0 * hostRate / hostBlock); ++b)
    {
        if (b % pressEvery == 0)
            for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
                rig.processor->getSamplePlayer (p).getLaunchParam().setNormalisedValue ((b / pressEvery) % 2 == 0 ? 1.0f : 0.0f,
                                                                                       true, (double)(37 * p));
        rig.buffer.clear();
        rig.midi.clear();
        // Controller traffic reaches the deck and every player each block.
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 40, (b * 7) % 128), 1);
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, b % 3 == 0 ? 63 : 66), 100);
        rig.midi.addEvent (juce::MidiMessage::pitchWheel (3, (b * 900) % 16383), 60);
        if (b % 10 == 3)
            rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 2);
        if (b % 10 == 5)
            rig.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 2);
        const auto allocations = ql::test::countAllocations ([&] { rig.processor->processBlock (rig.buffer, rig.midi); });
        if (b > 2 && allocations != 0)
        {
            ++allocatingBlocks;
            ADD_FAILURE() << "block " << b << ": " << allocations;
        }
        rig.head.advance (hostBlock, hostRate);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    EXPECT_EQ (allocatingBlocks, 0);
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        EXPECT_GT (rig.processor->getSamplePlayer (p).getPlayPosition(), 0.0) << p;
    rig.processor.reset();
    folder.deleteRecursively();
}

//==============================================================================
// What the deck mixes is each player's processed block: its output strip and its effects chain act on what the
// instrument plays.
TEST (QuillonPlayback, EveryStageOfAPlayerActsOnTheInstrumentsOutput)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-e2e-" + juce::Uuid().toString());
    Instrument rig;
    rig.load (0, writeTone (folder, "tone.flac"));
    rig.settleDeck();
    auto& p = rig.processor->getSamplePlayer (0);
    ASSERT_EQ (p.getPlayMode(), 1);

    // Level at 1 kHz of both channels some 0.2 s into a press, past every fade of the player's stages.
    const auto pressAndMeasure = [&] (float value, bool onCuePad) {
        if (onCuePad)
        {
            auto& cue = p.getParam (SamplePlayer::firstCueParam);
            cue.setNormalisedValue (value, true, 10.0);
            cue.setNormalisedValue (0.0f, true, 20.0);
        }
        else
        {
            rig.pressPlay1 (value);
        }
        rig.block();
        const auto start = rig.recorded[0].size();
        rig.run (0.3);
        return std::array<double, 2> { levelDb (rig.recorded[0], start + 9600, 4800, 1000.0),
                                       levelDb (rig.recorded[1], start + 9600, 4800, 1000.0) };
    };

    struct Row
    {
        const char* change;
        std::function<void()> apply, undo;
        float velocity;
        double left, right, tolerance; // expected dB; a tolerance of 0 means "below the level"
        bool onCuePad = false;         // pressed on the player's first cue pad instead of "Play 1"
    };
    const Row rows[] = {
        { "none", [] {}, [] {}, 1.0f, -20.0, -20.0, 0.5 },
        { "volume -6 dB", [&] { p.getOutputStrip().getVolume().setPlainValue (-6.0f); },
          [&] { p.getOutputStrip().getVolume().setPlainValue (0.0f); }, 1.0f, -26.0, -26.0, 0.5 },
        { "mute", [&] { p.getOutputStrip().getMute().setPlainValue (1.0f); },
          [&] { p.getOutputStrip().getMute().setPlainValue (0.0f); }, 1.0f, -90.0, -90.0, 0.0 },
        // The balance law keeps the left side whole at hard left and silences the right.
        { "pan hard left", [&] { p.getOutputStrip().getPan().setPlainValue (-100.0f); },
          [&] { p.getOutputStrip().getPan().setPlainValue (0.0f); }, 1.0f, -20.0, -60.0, 0.5 },
        // A press's velocity sets the strip's gain: 64 of 127 is (64/127)^(1/5) of the 80 dB span below 0 dB,
        // from the player's cue pads and from "Play 1" alike.
        { "cue pad press at velocity 64", [] {}, [] {}, 64.0f / 127.0f, -30.25, -30.25, 0.5, true },
        { "Play 1 press at velocity 64", [] {}, [] {}, 64.0f / 127.0f, -30.25, -30.25, 0.5 },
        { "gain effect at -12 dB",
          [&] {
              auto* gain = dynamic_cast<InternalPlugin*> (rig.addEffect (0, GainProcessor::typeId, 0));
              ASSERT_NE (gain, nullptr);
              gain->params[0]->setPlainValue (-12.0f);
          },
          [] {}, 1.0f, -32.0, -32.0, 0.5 },
        { "gain effect, slot disabled",
          [&] { p.getEffectsHost()->getExistingSlot (0)->getEffect()->getEnabledParam().setPlainValue (0.0f); },
          [] {}, 1.0f, -20.0, -20.0, 0.5 },
        { "low-pass at 200 Hz",
          [&] {
              // Beside the disabled Gain, in the next slot.
              auto* filter = dynamic_cast<InternalPlugin*> (rig.addEffect (0, 2, 1));
              ASSERT_NE (filter, nullptr);
              for (auto* param : filter->params)
                  if (param->getName (100) == "Freq")
                      param->setPlainValue (200.0f);
          },
          [] {}, 1.0f, -40.0, -40.0, 0.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.change);
        row.apply();
        const auto level = pressAndMeasure (row.velocity, row.onCuePad);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = ch == 0 ? row.left : row.right;
            if (row.tolerance > 0.0 && expected > -60.0)
                EXPECT_NEAR (level[(size_t)ch], expected, row.tolerance) << ch;
            else
                EXPECT_LT (level[(size_t)ch], expected) << ch;
        }
        row.undo();
    }

    rig.processor.reset();
    folder.deleteRecursively();
}

// The deck's input reaches every linked player (for recording) but the deck's mix through none of them, from
// the first block after preparation on.
TEST (QuillonPlayback, TheDeckInputIsNotMixedInByItsPlayers)
{
    const auto measure = [] (int linked) {
        Instrument rig;
        for (int i = linked; i < QuillonProcessor::numSamplePlayers; ++i)
            rig.processor->getSamplePlayer (i).setLinkedTurntable (nullptr);
        rig.input = [] (juce::AudioBuffer<float>& block, juce::int64 fed) {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, 0.1f * (float)std::sin (juce::MathConstants<double>::twoPi * 500.0 * (double)(fed + i) / hostRate));
        };
        rig.run (0.5);
        std::array<double, 2> levels{};
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = rig.recorded[(size_t)ch];
            levels[(size_t)ch] = levelDb (x, x.size() - 9600, 9600, 500.0);
            // No stretch of the run carries the tone through a player.
            for (size_t at = 4800; at + 960 <= x.size(); at += 960)
                EXPECT_LT (levelDb (x, at, 960, 500.0), -60.0) << linked << " " << at;
        }
        return levels;
    };
    const auto one = measure (1);
    const auto five = measure (5);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        if (one[ch] > -120.0 || five[ch] > -120.0)
        {
            EXPECT_NEAR (five[ch], one[ch], 0.1) << ch;
        }
    }
}

TEST (QuillonPlayback, ASoloOnAnotherPlayerSilencesThePlayerWhileItsPositionRuns)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-e2e-" + juce::Uuid().toString());
    Instrument rig;
    rig.load (0, writeTone (folder, "tone.flac"));
    rig.settleDeck();
    rig.processor->getSamplePlayer (1).getOutputStrip().getSolo().setPlainValue (1.0f);
    rig.pressPlay1();
    rig.block();
    auto& p = rig.processor->getSamplePlayer (0);
    const auto before = p.getPlayPosition();
    const auto start = rig.recorded[0].size();
    rig.run (0.3);
    EXPECT_GT (p.getPlayPosition(), before + 0.25 * 96000.0);
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_LT (levelDb (rig.recorded[ch], start, rig.recorded[ch].size() - start - 512, 1000.0), -90.0) << ch;

    // The solo off again: the tone is back.
    rig.processor->getSamplePlayer (1).getOutputStrip().getSolo().setPlainValue (0.0f);
    rig.pressPlay1();
    rig.block();
    const auto back = rig.recorded[0].size();
    rig.run (0.3);
    EXPECT_NEAR (levelDb (rig.recorded[0], back + 9600, 4800, 1000.0), -20.0, 0.5);
    rig.processor.reset();
    folder.deleteRecursively();
}

// A one-shot recording from the instrument's input plays back through the player's output strip.
TEST (QuillonPlayback, ARecordingFromTheInputPlaysBackAtThePlayersVolume)
{
    Instrument rig;
    rig.settleDeck();
    auto& p = rig.processor->getSamplePlayer (0);
    p.setPlayMode (1);
    p.serviceRequestsForTesting();
    rig.input = [] (juce::AudioBuffer<float>& block, juce::int64 fed) {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, 0.1f * (float)std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double)(fed + i) / hostRate));
    };
    p.startLiveRecording();
    rig.block();
    ASSERT_TRUE (p.isLiveRecording());
    const auto during = rig.recorded[0].size();
    rig.run (1.0);
    // While recording the input is not heard.
    EXPECT_LT (levelDb (rig.recorded[0], during, 4800, 1000.0), -60.0);
    p.finishLiveRecording();
    rig.block();
    ASSERT_FALSE (p.isLiveRecording());
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return p.getClipLength() > 48000; }, 10000));
    rig.input = nullptr;

    double levels[2]{};
    for (int i = 0; i < 2; ++i)
    {
        p.getOutputStrip().getVolume().setPlainValue (i == 0 ? 0.0f : -6.0f);
        rig.pressPlay1();
        rig.block();
        const auto start = rig.recorded[0].size();
        rig.run (0.4);
        levels[i] = levelDb (rig.recorded[0], start + 9600, 4800, 1000.0);
    }
    EXPECT_NEAR (levels[0], -20.0, 1.0);
    EXPECT_NEAR (levels[1] - levels[0], -6.0, 0.1);
}

//==============================================================================
namespace
{
// A steady tone's fit per 10 ms window: the phase of each window against a reference frequency, and the power
// of the tone and of what the fit leaves.
struct ToneFit
{
    std::vector<double> times, phases;
    double signalPower = 0.0, residualPower = 0.0;

    ToneFit (const std::vector<float>& x, size_t start, size_t length, double reference)
    {
        const size_t window = (size_t)(0.01 * hostRate);
        const auto w = juce::MathConstants<double>::twoPi * reference / hostRate;
        for (size_t at = start; at + window <= start + length; at += window)
        {
            // Least squares for x ~ a cos + b sin over the window (the time origin is the recording's).
            double cc = 0.0, ss = 0.0, cs = 0.0, xc = 0.0, xs = 0.0;
            for (size_t i = at; i < at + window; ++i)
            {
                const auto c = std::cos (w * (double)i), s = std::sin (w * (double)i);
                cc += c * c;
                ss += s * s;
                cs += c * s;
                xc += x[i] * c;
                xs += x[i] * s;
            }
            const auto det = cc * ss - cs * cs;
            const auto a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
            for (size_t i = at; i < at + window; ++i)
            {
                const auto e = x[i] - (a * std::cos (w * (double)i) + b * std::sin (w * (double)i));
                residualPower += e * e;
            }
            signalPower += 0.5 * (a * a + b * b) * (double)window;
            times.push_back ((double)(at - start) / hostRate);
            phases.push_back (std::atan2 (-b, a));
        }
        // Unwrapped.
        for (size_t k = 1; k < phases.size(); ++k)
            while (phases[k] - phases[k - 1] > juce::MathConstants<double>::pi)
                phases[k] -= juce::MathConstants<double>::twoPi;
        for (size_t k = 1; k < phases.size(); ++k)
            while (phases[k] - phases[k - 1] < -juce::MathConstants<double>::pi)
                phases[k] += juce::MathConstants<double>::twoPi;
    }

    // The phase's straight line: its slope (rad/s) and the largest distance of a window from it.
    std::pair<double, double> line() const
    {
        const auto n = (double)times.size();
        double st = 0.0, sp = 0.0, stt = 0.0, stp = 0.0;
        for (size_t k = 0; k < times.size(); ++k)
        {
            st += times[k];
            sp += phases[k];
            stt += times[k] * times[k];
            stp += times[k] * phases[k];
        }
        const auto slope = (n * stp - st * sp) / (n * stt - st * st);
        const auto offset = (sp - slope * st) / n;
        double worst = 0.0;
        for (size_t k = 0; k < times.size(); ++k)
            worst = std::max (worst, std::abs (phases[k] - (offset + slope * times[k])));
        return { slope, worst };
    }

    double snrDb() const { return 10.0 * std::log10 (signalPower / residualPower); }
};
} // namespace

// Deep into a long clip off nominal speed the read positions keep their fraction: the tone 200 s in is as clean
// and as steady as 1 s in.
TEST (QuillonPlayback, ALongClipOffNominalSpeedStaysCleanDeepIntoIt)
{
    Instrument rig;
    auto& p = rig.processor->getSamplePlayer (0);
    const auto clipRate = p.getSampleRate();
    ASSERT_EQ (clipRate, 96000.0);
    {
        juce::AudioBuffer<float> tone (1, (int)(250.0 * clipRate));
        auto* data = tone.getWritePointer (0);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            data[i] = (float)(0.1 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double)i / clipRate));
        p.setClipForTesting (tone);
    }

    // The deck's pitch at +3 % with its quantisation off.
    auto& pitch = rig.processor->getDeck().getParam (Turntable::playSpeedParam);
    pitch.setPitchQuantisation (0);
    pitch.setPlainValue ((float)(12.0 * std::log2 (1.03)));
    ASSERT_NEAR (rig.processor->getDeck().getBaseSpeed(), 1.03f, 1.0e-6f);
    rig.settleDeck();
    rig.run (1.0);

    struct Measured
    {
        double frequency, phaseResidual, snr;
    };
    const auto measureFrom = [&] (double seconds) {
        p.jumpTo ((int)(seconds * clipRate), 1.0f, false);
        rig.run (0.2);
        const auto start = rig.recorded[0].size();
        rig.run (8.0);
        const ToneFit fit (rig.recorded[0], start, (size_t)(8.0 * hostRate), 1030.0);
        const auto [slope, worst] = fit.line();
        return Measured { 1030.0 + slope / juce::MathConstants<double>::twoPi, worst, fit.snrDb() };
    };
    const auto early = measureFrom (1.0);
    const auto deep = measureFrom (200.0);
    for (const auto& m : { early, deep })
    {
        EXPECT_NEAR (m.frequency, 1030.0, 1030.0e-6);
        EXPECT_LT (m.phaseResidual, 0.001);
    }
    EXPECT_NEAR (deep.snr, early.snr, 1.0);
    // The floor here is the reader's linear interpolation of a 1 kHz tone at 96 kHz (about 76 dB), the same at
    // 1 s, where a float still holds the positions' fraction closely, as 200 s in.
    EXPECT_GE (deep.snr, 70.0) << "early " << early.snr;
    RecordProperty ("snrEarlyDb", juce::String (early.snr, 2).toStdString());
    RecordProperty ("snrDeepDb", juce::String (deep.snr, 2).toStdString());
    std::cout << "tone at 1 s: " << early.frequency << " Hz, phase residual " << early.phaseResidual << ", SNR "
              << early.snr << " dB; at 200 s: " << deep.frequency << " Hz, " << deep.phaseResidual << ", " << deep.snr
              << " dB\n";
}
} // namespace quillon_playback_test
