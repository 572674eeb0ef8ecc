// A performer's first hour, played from the window: the instrument as the standalone program builds it (its own
// transport running, blocks through the processor, the message loop between them), its window on the desktop
// driven through the window's peer, and what the players then read and the instrument puts out.
#include "MainWindowRig.h"
#include "support/AudioFixtures.h"
#include "support/TransportForTests.h"

#include "deck/TT_LinearWaveDisplay.h"
#include "deck/TurntableMidiAdaptor.h"
#include "deck/VinylAdaptor.h"
#include "sampler/CueControlUI.h"
#include "sampler/PadsContainer.h"
#include "sampler/SamplePlayerUI.h"
#include "sampler/SamplerPad.h"
#include "sampler/TransportButtons.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace ql::test;

namespace
{
// The standalone master at 48 kHz in 512-sample blocks, its deck at its own speed without sync or slip, the
// crossfader in the middle, the window on the desktop with the deck strip's pads open.
struct Performer
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    Performer() : processor (rack::makeStandaloneMaster())
    {
        // The settings load the constructor posts runs first, as in the program before the window opens.
        processor->startSettingsPass();
        pumpUntil ([this] { return ! processor->isBusy(); });
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        pumpUntil ([this] { return ! processor->isBusy(); });
        auto& deck = processor->getDeck();
        for (auto [index, value] : { std::pair { Turntable::syncTriggerParam, 0.0f }, { Turntable::slipModeParam, 0.0f },
                                     { Turntable::playSpeedParam, 0.0f }, { Turntable::playParam, 1.0f },
                                     { Turntable::sensitivityParam, 100.0f }, { Turntable::frictionParam, 0.5f } })
            deck.getParam (index).setPlainValue (value);
        deck.getVinylAdaptor().setVinylType (0);
        deck.getMidiAdaptor().mode.store (TurntableMidiAdaptor::modeNone);
        deck.setMidiTouch (false);
        processor->getDeckManager().getCrossfaderParam().setPlainValue (0.5f);
        buffer.setSize (2, block);
        midi.ensureSize (1024);
        window = std::make_unique<EditorOnScreen> (*processor);
        strip = &window->content->waveform;
        pads = dynamic_cast<PadsContainer*> (strip->getToolStrip().getView (0));
        // Past the fade-in after preparing, the deck at its speed.
        run (20);
        allocations = 0;
    }

    ~Performer()
    {
        window.reset();
        SamplePlayer::setClockOffsetForTesting (0);
    }

    SamplePlayer& player (int i) { return processor->getSamplePlayer (i); }
    // The players count their positions at the instrument's inner rate (the host's times the oversampling).
    double inner() const { return (double) processor->getOversamplingFactor(); }
    double ppq() const { return *MySharedData::getInstance()->playHead.getPosition()->getPpqPosition(); }

    // Loads the file into the player through its own load and waits for it (a sanitized decode on a busy machine
    // takes its time).
    void load (int i, const juce::File& file)
    {
        player (i).loadAudioFile (file.getFullPathName());
        ASSERT_TRUE (pumpUntil ([&] { return ! player (i).isLoadPending() && player (i).isReady() && ! player (i).isBusy(); }, 60000));
    }

    // One block through the processor, its allocations counted, the message loop run after it; returns its
    // output appended to `out` when given.
    void runBlock (std::vector<float>* out = nullptr)
    {
        buffer.clear();
        midi.clear();
        allocations += countAllocations ([this] { processor->processBlock (buffer, midi); });
        if (out != nullptr)
            out->insert (out->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        pump (1);
    }
    void run (int blocks, std::vector<float>* out = nullptr)
    {
        for (int b = 0; b < blocks; ++b)
            runBlock (out);
    }

    // A click on a pad: in its launch corner, or, to focus its player only, in its lower right.
    void clickPad (int i, bool launch)
    {
        auto* pad = pads->getPad (i);
        const auto at = juce::Point<float> ((float) pad->getWidth(), (float) pad->getHeight()) * (launch ? 0.25f : 0.8f);
        window->clickAt (*pad, at);
    }

    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::unique_ptr<EditorOnScreen> window;
    TT_LinearWaveDisplay* strip = nullptr;
    PadsContainer* pads = nullptr;
    std::size_t allocations = 0;
};

juce::File fixtureFile (const char* name, const FixtureSpec& spec)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-performer").getChildFile (name);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (writeAudioFixture (file, FixtureFormat::wav32, spec));
    return file;
}

// The largest step from one output sample to the next.
float largestStep (const std::vector<float>& out, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = from + 1; i < to && i < out.size(); ++i)
        largest = std::max (largest, std::abs (out[i] - out[i - 1]));
    return largest;
}

float peak (const std::vector<float>& out, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = from; i < to && i < out.size(); ++i)
        largest = std::max (largest, std::abs (out[i]));
    return largest;
}
} // namespace

// A one-bar loop (a 500 Hz tone: a whole number of periods, so it is seamless; at the instrument's inner rate, so
// that loading keeps it as it is) stepped to Loop on its transport panel and launched from its pad comes in at
// the next bar line, repeats on every bar line for five bars exactly in phase with the transport, without a click
// at any seam, and leaves at the bar line after Launch is pressed again, ending in silence.
TEST (PerformerEndToEnd, ALoopLaunchedFromItsPadRepeatsOnTheBarsWithoutAClick)
{
    Performer p;
    ASSERT_NE (p.pads, nullptr);
    const auto innerRate = Performer::rate * p.inner();
    const auto bar = 2.0 * innerRate;
    p.load (0, fixtureFile ("loop.wav", { FixtureSignal::tone, 0.5f, 500.0, 2, innerRate, (int) bar }));
    auto& player = p.player (0);
    ASSERT_EQ (player.getClipLength(), (int) bar);

    // Focused from its pad, the player's transport panel shows; its mode toggle steps Sample, Drum, Loop.
    p.clickPad (0, false);
    SamplePlayerUI* transport = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        transport = findChild<SamplePlayerUI> (*p.window->editor);
        return transport != nullptr && &transport->getPlayer() == &player && transport->getModeToggle().isShowing();
    }));
    for (int click = 0; click < 2; ++click)
        p.window->click (transport->getModeToggle());
    ASSERT_EQ (player.getPlayMode(), 0);
    p.run (3);
    ASSERT_EQ (player.getTransportState(), SamplePlayer::idle);

    // The transport moves on at the start of each block: a block plays from the position it then reports.
    constexpr double blockPpq = 512.0 / 24000.0;
    std::vector<float> out;
    p.run (40, &out);
    p.clickPad (0, true);
    const auto entrance = std::ceil ((p.ppq() + blockPpq) / 4.0) * 4.0;
    // Silent until the block that holds the bar line.
    while (player.getTransportState() == SamplePlayer::idle && p.ppq() < entrance + 1.0)
        p.runBlock (&out);
    ASSERT_TRUE (player.isPlaying());
    ASSERT_LE (p.ppq(), entrance);
    ASSERT_GT (p.ppq() + blockPpq, entrance);
    const auto entranceSample = out.size() - 512 + (size_t) std::llround ((entrance - p.ppq()) * 24000.0);

    // Five bars: after every block the player stands where the transport's bar clock says, in a one-bar loop.
    int wraps = 0;
    auto last = player.getPlayPosition();
    while (p.ppq() < entrance + 5 * 4.0)
    {
        p.runBlock (&out);
        ASSERT_TRUE (player.isPlaying());
        const auto expected = std::fmod ((p.ppq() + blockPpq - entrance) * 24000.0 * p.inner(), bar);
        const auto position = player.getPlayPosition();
        ASSERT_NEAR (std::min (std::abs (position - expected), bar - std::abs (position - expected)), 0.0, 1.0)
            << "at ppq " << p.ppq();
        wraps += position < last ? 1 : 0;
        last = position;
    }
    EXPECT_GE (wraps, 4);

    // The tone's steepest slope bounds every step of the output: at each seam (the bar lines after the entrance)
    // and everywhere past the entrance's fade-in of one grain (20 ms). The loader fades the last 10 ms of a clip
    // that does not end at zero, as this tone does not, so the tone comes back at the seam from a fade: the
    // reader's anti-alias filter rounds that bend with a small overshoot of the slope. A click (the loop coming
    // back at another phase) steps by up to twice the level, thirty times as far.
    const auto level = peak (out, entranceSample + 2400, out.size());
    ASSERT_GT (level, 0.05f);
    const auto slope = level * 2.0f * juce::MathConstants<float>::pi * 500.0f / (float) Performer::rate;
    const auto seamBound = 1.25f * slope;
    for (size_t seam = entranceSample + 96000; seam + 256 < out.size(); seam += 96000)
        EXPECT_LE (largestStep (out, seam - 256, seam + 256), seamBound) << seam;
    EXPECT_LE (largestStep (out, entranceSample + 1200, out.size()), seamBound);
    EXPECT_LT (peak (out, 0, entranceSample - 1), 1.0e-6f);

    // Pressed again (a second later), it leaves at the next bar line, fading out through a grain, and is silent.
    SamplePlayer::setClockOffsetForTesting (1000);
    p.clickPad (0, true);
    const auto exit = std::ceil ((p.ppq() + blockPpq) / 4.0) * 4.0;
    while (player.isPlaying() && p.ppq() < exit + 1.0)
        p.runBlock (&out);
    EXPECT_EQ (player.getTransportState(), SamplePlayer::stopped);
    EXPECT_FALSE (player.isLaunched());
    ASSERT_LE (p.ppq(), exit);
    ASSERT_GT (p.ppq() + blockPpq, exit);
    const auto exitSample = out.size() - 512 + (size_t) std::llround ((exit - p.ppq()) * 24000.0);
    p.run (40, &out);
    EXPECT_LE (largestStep (out, entranceSample + 1200, out.size()), seamBound);
    EXPECT_GT (peak (out, exitSample - 2400, exitSample), 0.5f * level);
    EXPECT_LT (peak (out, exitSample + 1200, out.size()), 1.0e-6f);
    EXPECT_EQ (p.allocations, 0u);
}

// A one-shot clip whose last samples hold a level (0.165) launched from its pad plays to its end, fades out
// through its grain and stops: the output ends in silence and the player reports it stopped.
TEST (PerformerEndToEnd, AOneShotClipEndsInSilence)
{
    Performer p;
    p.load (0, fixtureFile ("shot.wav", { FixtureSignal::dc, 0.165f, 0.0, 2, Performer::rate, 24000 }));
    auto& player = p.player (0);
    ASSERT_EQ (player.getPlayMode(), 1);

    std::vector<float> out;
    p.clickPad (0, true);
    p.run (4, &out);
    ASSERT_TRUE (player.isPlaying());

    const auto sounding = peak (out, out.size() - 512, out.size());
    EXPECT_GT (sounding, 0.05f);
    // Half a second of clip, then a second more.
    p.run (150, &out);
    EXPECT_EQ (player.getTransportState(), SamplePlayer::stopped);
    EXPECT_LT (peak (out, out.size() - 48000, out.size()), 1.0e-6f);
    // The end is a fade of one grain (20 ms, 960 samples), never a step.
    size_t lastFull = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::abs (out[i]) >= 0.99f * sounding)
            lastFull = i;
    size_t silent = lastFull;
    while (silent < out.size() && std::abs (out[silent]) > 1.0e-4f)
        ++silent;
    EXPECT_NEAR ((double) (silent - lastFull), 960.0, 60.0);
    EXPECT_LE (largestStep (out, lastFull, out.size()), sounding / 400.0f);
    EXPECT_EQ (p.allocations, 0u);
}

// Every player of a fresh instrument rides its deck: with all five playing, a press on the strip holds them, and a
// drag 100 pixels to the left moves each of them forward by what those pixels show on the strip.
TEST (PerformerEndToEnd, ADragOnTheStripMovesEveryLinkedPlayerByTheDraggedDistance)
{
    Performer p;
    const auto file = fixtureFile ("long.wav", { FixtureSignal::tone, 0.25f, 440.0, 2, Performer::rate, 20 * 48000 });
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
    {
        ASSERT_EQ (p.player (i).getLinkedTurntable(), &p.processor->getDeck());
        p.load (i, file);
        p.clickPad (i, true);
    }
    p.run (20);
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
        ASSERT_TRUE (p.player (i).isPlaying()) << i;

    auto& strip = *p.strip;
    const juce::Point<float> at ((float) strip.getWidth() * 0.6f, (float) strip.getHeight() * 0.2f);
    const auto perPixel = (double) p.processor->getDeck().getDisplayStep (strip.getWidth(), 6.0f);
    ASSERT_GT (perPixel, 0.0);

    const auto start = p.window->editor->getLocalPoint (&strip, at).toInt().toFloat();
    p.window->mouse.press (start.x, start.y);
    p.run (60);
    double held[QuillonProcessor::numSamplePlayers];
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
        held[i] = p.player (i).getPlayPosition();
    p.run (5);
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
        EXPECT_NEAR (p.player (i).getPlayPosition(), held[i], 1.0e-3) << i;

    for (int step = 1; step <= 10; ++step)
    {
        p.window->mouse.drag (start.x - 10.0f * (float) step, start.y);
        p.run (2);
    }
    p.run (100);
    // The window may show the strip scaled: the pixels that count are the strip's own under the pointer.
    const auto end = start - juce::Point<float> (100.0f, 0.0f);
    const auto pixels = -juce::roundToInt (strip.getLocalPoint (p.window->editor.get(), end).x
                                           - strip.getLocalPoint (p.window->editor.get(), start).x);
    EXPECT_NEAR (pixels, 100, 2);
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
        EXPECT_NEAR (p.player (i).getPlayPosition() - held[i], pixels * perPixel, 1.0) << i;
    p.window->mouse.release (start.x - 100.0f, start.y);
    EXPECT_EQ (p.allocations, 0u);
}

// Eight clicks on a cue pad of the strip's cue row jump the playing player back to that cue eight times.
TEST (PerformerEndToEnd, EightCueClicksJumpEightTimes)
{
    Performer p;
    p.load (0, fixtureFile ("long.wav", { FixtureSignal::tone, 0.25f, 440.0, 2, Performer::rate, 20 * 48000 }));
    auto& player = p.player (0);
    p.clickPad (0, true);
    p.run (4);
    ASSERT_TRUE (player.isPlaying());

    // The strip's "cues" tool opens the cue row of its first player.
    p.window->click (*p.strip->getToolStrip().getButton (2));
    auto* cues = dynamic_cast<CueControlUI*> (p.strip->getToolStrip().getView (2));
    ASSERT_NE (cues, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return cues->isShowing() && cues->getCueButton (1) != nullptr; }));
    const auto cue = (double) player.getCueControl().getCue (1) * player.getClipLength();
    ASSERT_GT (cue, 0.0);

    // Each click lands the player on the cue (within the block that follows it), from before the cue the first
    // time and from past it after that.
    int jumps = 0;
    for (int click = 0; click < 8; ++click)
    {
        p.run (20);
        const auto before = player.getPlayPosition();
        ASSERT_GT (std::abs (before - cue), 10000.0) << click;
        p.window->click (*cues->getCueButton (1));
        EXPECT_EQ (player.getParam (SamplePlayer::firstCueParam + 1).getPlainValue(), 0.0f);
        p.runBlock();
        jumps += player.getPlayPosition() >= cue && player.getPlayPosition() <= cue + 512.0 * p.inner() ? 1 : 0;
    }
    EXPECT_EQ (jumps, 8);
    EXPECT_EQ (p.allocations, 0u);
}

// Every player keeps the velocity of a Launch press, also once its transport panel has been built and through the
// host's "Play 1" ... "Play 5": a press of 0.3 plays at 80 x 0.3^(1/5) - 80 dB; the panel's own launch button is
// a full, momentary press.
TEST (PerformerEndToEnd, EveryPlayerKeepsTheVelocityOfALaunchPress)
{
    Performer p;
    const auto file = fixtureFile ("long.wav", { FixtureSignal::tone, 0.25f, 440.0, 2, Performer::rate, 20 * 48000 });
    const auto expected = juce::Decibels::decibelsToGain (80.0f * std::pow (0.3f, 0.2f) - 80.0f);
    std::vector<std::unique_ptr<juce::Component>> panels;
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
    {
        auto& player = p.player (i);
        p.load (i, file);
        panels.emplace_back (player.getEffectsHost()->createPanel (1));

        juce::AudioProcessorParameter* play = nullptr;
        for (auto* param : p.processor->getParameters())
            if (param->getName (100) == "Play " + juce::String (i + 1))
                play = param;
        ASSERT_NE (play, nullptr) << i;
        EXPECT_FALSE (play->isDiscrete()) << i;

        play->setValueNotifyingHost (0.3f);
        EXPECT_FLOAT_EQ (player.getLaunchParam().getPlainValue(), 0.3f) << i;
        p.runBlock();
        play->setValueNotifyingHost (0.0f);
        p.runBlock();
        EXPECT_TRUE (player.isPlaying()) << i;
        EXPECT_NEAR (player.getVelocityGain(), expected, 1.0e-4f) << i;

        // The panel's launch button: a full press while held, 0 again on release.
        auto* transport = dynamic_cast<SamplePlayerUI*> (panels.back().get());
        ASSERT_NE (transport, nullptr);
        OnScreen shown (*transport, { 50, 50, 300, 180 });
        PeerMouse mouse (*transport);
        const auto centre = transport->getLocalPoint (&transport->getLaunchButton(), transport->getLaunchButton().getLocalBounds().getCentre()).toFloat();
        mouse.press (centre.x, centre.y);
        EXPECT_EQ (player.getLaunchParam().getPlainValue(), 1.0f) << i;
        p.runBlock();
        mouse.release (centre.x, centre.y);
        EXPECT_EQ (player.getLaunchParam().getPlainValue(), 0.0f) << i;
        p.runBlock();
        EXPECT_FLOAT_EQ (player.getVelocityGain(), 1.0f) << i;
    }
}
